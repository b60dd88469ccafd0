// CVideoToTextureGizmo: an invisible actor that plays a video into one of
// the two special render textures kept for videos, and the manager that
// owns those textures.
//
// The gizmo owns a CVideoPlayer. It opens its video at set-up and decodes
// a frame whenever it is processed; a finished video that does not loop is
// closed (its name kept). Enabling registers it with
// gVideoToTextureGizmoManager (at most two, in registration order; a third
// is never rendered), and so does the first video screen that references
// it. While the base view sets up its render-to-texture scenes the manager
// has each registered gizmo's player draw its current frame into the
// texture of the gizmo's place, before the screens that show it are drawn
// in the same frame. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/render/gizmo_list.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CVideoPlayer;

class CVideoToTextureGizmo : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    static constexpr int kMaxReferences = 256;

    CVideoToTextureGizmo();
    ~CVideoToTextureGizmo() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool enabled) override;
    // Not collided with; a unit box; opens the video named by the level.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override { return nullptr; }

    // Opens the named video in a new player (looping as the level says);
    // a video that fails to open leaves no player and the warning
    // "**WARNING**: Failed to open video (%s)". A player already playing
    // that name is kept.
    void OpenVideo(const char* name, String& error, CStrList& warnings);
    void OpenVideo(const char* name);
    // video_render_target := the gizmo's render texture while its video
    // plays, else -1.
    void selectMap();
    // A screen that shows the video: each at most once, at most
    // kMaxReferences; the first registers the gizmo, removing the last
    // unregisters it.
    void addActorReference(CActor* actor);
    void removeActorReference(CActor* actor);
    int getReferenceCount() const { return references.count(); }

    // The script's "setVideo": the name, the video, then both video
    // textures' sizes.
    void setVideo(const char* path);

    CVideoPlayer* getPlayer() const { return player; }

    bool opened;
    DynamicString videoName;
    int32_t looping;
    int32_t renderTexture;

private:
    CGizmoList<CActor, kMaxReferences> references;
    CVideoPlayer* player;
};

class CVideoToTextureGizmoManager
{
public:
    static constexpr int kMaxGizmos = 2;
    // The size of a video texture whose gizmo has no video to measure.
    static constexpr int kDefaultTextureSize = 64;

    CVideoToTextureGizmoManager();

    void registerGizmo(CVideoToTextureGizmo* gizmo) { gizmos.add(gizmo); }
    // Removes it, keeping the other in its place order; it has no video
    // texture from then on.
    void unregisterGizmo(CVideoToTextureGizmo* gizmo);
    bool isRegistered(const CVideoToTextureGizmo* gizmo) const { return gizmos.contains(gizmo); }
    int getGizmoCount() const { return gizmos.count(); }
    CVideoToTextureGizmo* getGizmo(int place) const { return gizmos[place]; }

    // Reserves the two video textures in gSpecialTextures, each the size of
    // the video of the gizmo in its place (64 x 64 without one), when the
    // table has room for both.
    void setupSpecialTextures();
    // The sizes of the two video textures again, after a gizmo's video
    // changed.
    void updateTextureSizes();
    // Forgets every gizmo (the level is unloaded).
    void reset();
    // Renders each registered gizmo's current frame into its texture;
    // adds no scene (0).
    int addScenesToDisplayList(CDisplayList& list);

    int getRenderTexture(int place) const { return place >= 0 && place < kMaxGizmos ? renderTextures[place] : -1; }
    // The gizmo whose video was rendered last (null after reset).
    CVideoToTextureGizmo* getLastGizmo() const { return lastGizmo; }

private:
    void textureSize(int place, int* width, int* height) const;

    CGizmoList<CVideoToTextureGizmo, kMaxGizmos> gizmos;
    int32_t renderTextures[kMaxGizmos];
    CVideoToTextureGizmo* lastGizmo;
};

extern CVideoToTextureGizmoManager theVideoToTextureGizmoManager;
extern CVideoToTextureGizmoManager* gVideoToTextureGizmoManager;
