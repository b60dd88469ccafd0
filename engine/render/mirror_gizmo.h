// CMirrorGizmo: an invisible actor that describes a mirror's reflection
// camera (its far clip, fog start, ambient-only switch and box) and hands
// the mirrors that point at it their reflection map.
//
// CMirrorGizmoManager (gMirrorGizmoManager) keeps the enabled gizmos that
// some mirror references (at most 128) and reserves one 256 x 256 special
// render texture for reflections. It adds no reflection scenes to the
// display list, so no gizmo gets a render texture and every reflection map
// is the black texture. A gizmo keeps the mirrors that reference it (at most
// 256, in the order they came); the first reference registers it with the
// manager, the last one leaving unregisters it. Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/math/vector.h"
#include "engine/render/gizmo_list.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CWriter;

class CMirrorGizmo : public CActor
{
public:
    static constexpr int kMaxReferences = 256;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CMirrorGizmo();
    ~CMirrorGizmo() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Not drawn and never a resting place; the box from the size: x and y
    // centred, z from 0 to size.z.
    bool setup(String& error, CStrList& warnings) override;
    // Enabled with at least one reference: registered; otherwise removed.
    void onEnabled(bool on) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override { return nullptr; }
    // The size goes under the key "size" beside the registered properties.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;

    // An actor already present, or one beyond the 256th, changes nothing.
    void addActorReference(CActor* actor);
    void removeActorReference(CActor* actor);
    int getReferenceCount() const { return references.count(); }

    // The gizmo's render texture on stage 33, or the black texture while it
    // has none.
    void selectReflectionMap() const;
    // Black fog from the fog start to the far clip.
    void applyFog() const;

    float farClip;
    float fogStart;
    bool ambientOnly;
    float reflectionPlane[4];
    CVector size;
    int32_t renderTexture;

private:
    CGizmoList<CActor, kMaxReferences> references;
};

class CMirrorGizmoManager
{
public:
    static constexpr int kMaxGizmos = 128;

    CMirrorGizmoManager();

    // Adds the gizmo unless it is listed already or the list is full.
    void registerGizmo(CMirrorGizmo* gizmo) { gizmos.add(gizmo); }
    void unregisterGizmo(CMirrorGizmo* gizmo) { gizmos.remove(gizmo); }
    bool isRegistered(const CMirrorGizmo* gizmo) const { return gizmos.contains(gizmo); }
    int getGizmoCount() const { return gizmos.count(); }

    // Reserves the next special render texture (textureSize square) while
    // fewer than 63 are reserved.
    void setupSpecialTextures();
    // Every registered gizmo loses its render texture; the list is emptied.
    void reset();
    // Adds no reflection scenes; 0.
    int addScenesToDisplayList(CDisplayList& list);

    CGizmoList<CMirrorGizmo, kMaxGizmos> gizmos;
    int32_t renderTexture;
    int32_t textureSize;
};

extern CMirrorGizmoManager theMirrorGizmoManager;
extern CMirrorGizmoManager* gMirrorGizmoManager;
