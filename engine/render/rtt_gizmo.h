// CRTTGizmo: an invisible placeable camera that renders the level into a
// special render texture for the actors that show its picture.
//
// An actor that displays the picture calls addActorReference; from then on
// enabling the gizmo registers it with gRTTGizmoManager and disabling it
// (or destroying it) takes it off again. Each frame, while the base view
// sets up its render-to-texture scenes, the manager chooses at most one
// registered gizmo (the first that is due) and adds one scene of kind 4
// drawn from the gizmo's position and orientation into the manager's one
// reserved render texture. The chosen gizmo's renderTexture is valid for
// that frame only; every other gizmo's is -1.
//
// The setters' range checks and the border check are fatal. Main thread
// only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/render/gizmo_list.h"

class CDisplayList;
class CEntityClassTypeRegistry;

class CRTTGizmo : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    static constexpr int kMaxReferences = 64;
    // Millimetres of film width per unit of zoom (a 36 mm frame is zoom 2).
    static constexpr float kFocalLengthPerZoom = 18.0f;
    static constexpr float kDefaultZoom = 1.27f;
    static constexpr float kDefaultNearClip = 0.25f;
    static constexpr float kDefaultFarClip = 64.0f;

    // Bits of flags.
    enum {
        kOwnFocalLength = 0x2,
        kOwnFOV = 0x4,
        kDerivedAspect = 0x8,
        kOwnAspect = 0x10,
        kOwnNearClip = 0x20,
        kOwnFarClip = 0x40,
        kNoRender = 0x80,
        kNoVisibilityTest = 0x100,
        kClearToColor = 0x200,
    };

    CRTTGizmo();
    ~CRTTGizmo() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool enabled) override;
    // Not drawn, not collided with, not processed; a box 1 wide and deep
    // and 2 high standing on the gizmo's position.
    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override { return nullptr; }

    // The "own" camera settings: a value <= 0 switches the setting off and
    // restores its default.
    virtual void vSetOwnFocalLength(float focalLength);
    virtual void vSetOwnFOV(float fieldOfView);
    virtual void vUseDerivedAspectRatio(bool use);
    virtual void vSetOwnAspectRatio(float aspect);
    virtual void vSetOwnNearClip(float nearClip);
    virtual void vSetOwnFarClip(float farClip);
    virtual void vSetNoRenderSetting(bool noRender);
    virtual void vSetClearToColor(int argb);
    // Fractions of the render texture (0 to 1); out of range is fatal.
    virtual void vSetBorderSize(float size);
    virtual void vSetBorderSizeOffsets(float x, float y);
    virtual bool bClearToColor();
    virtual CVector getViewPos(CDisplayList& list);
    virtual CMatrix getViewOrient(CDisplayList& list);
    // Appends an actor that shows the picture (each at most once, at most
    // kMaxReferences); the first registers the gizmo. `alwaysRender` skips
    // the visibility test while it is the only reference.
    virtual void addActorReference(CActor* actor, bool alwaysRender);

    int getReferenceCount() const { return references.count(); }
    CActor* getReference(int i) const { return references[i]; }

    // Reflected properties.
    float zoom;
    float focalLength;
    float farClip;
    float nearClip;
    float fov;     // radians; -1 = none
    float aspect;  // -1 = none
    // The plane through the gizmo across its viewing axis, set with its
    // scene.
    CVector clipNormal;
    float clipDistance;
    // The render texture of this frame's scene; -1 when the gizmo has none.
    int32_t renderTexture;
    uint32_t flags;
    int32_t clearColor;
    float borderOffsetX, borderOffsetY, borderSize;

private:
    CGizmoList<CActor, kMaxReferences> references;
};

// The enabled, referenced gizmos, the render texture they share, and the
// choice of this frame's gizmo.
class CRTTGizmoManager
{
public:
    static constexpr int kMaxGizmos = 32;
    static constexpr int kTextureSize = 256;

    CRTTGizmoManager();

    // Appends the gizmo unless it is registered or the list is full.
    void registerGizmo(CRTTGizmo* gizmo) { gizmos.add(gizmo); }
    // Removes it, keeping the others in order; it names no render texture
    // any more.
    void unregisterGizmo(CRTTGizmo* gizmo);
    bool isRegistered(const CRTTGizmo* gizmo) const { return gizmos.contains(gizmo); }
    int getGizmoCount() const { return gizmos.count(); }

    // Reserves the gizmos' render texture in gSpecialTextures (256 x 256)
    // when the table has room; otherwise the gizmos render nothing.
    void setupSpecialTextures();
    // Forgets every gizmo (a level is unloaded).
    void reset();
    // Chooses this frame's gizmo and adds its scene; the number of scenes
    // added (0 or 1).
    int addScenesToDisplayList(CDisplayList& list);

    int getRenderTexture() const { return renderTexture; }
    CRTTGizmo* getActiveGizmo() const { return activeCount > 0 ? active : nullptr; }

private:
    bool isDue(CDisplayList& list, CRTTGizmo* gizmo) const;
    bool addScene(CDisplayList& list, CRTTGizmo* gizmo);

    CGizmoList<CRTTGizmo, kMaxGizmos> gizmos;
    int32_t renderTexture;
    int32_t clearedWord;
    int32_t activeCount;
    CRTTGizmo* active;
};

extern CRTTGizmoManager theRTTGizmoManager;
extern CRTTGizmoManager* gRTTGizmoManager;
