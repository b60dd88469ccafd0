// CVideoToTexture: a video screen, a model that shows the video of its
// CVideoToTextureGizmo.
//
// Enabling the screen references its gizmo (which registers the gizmo);
// disabling or destroying it lets go. Its model's node draws through a
// chain callback that points video_render_target at the gizmo's render
// texture for the draw, so the render context puts the video on stage 0
// of the model's first material; without a playing video the model draws
// with its own textures. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"
#include "engine/render/model_cache.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CVideoToTextureGizmo;
struct SDisplayListCallbackInfo;

class CVideoToTexture : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    CVideoToTexture();
    ~CVideoToTexture() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool enabled) override;
    // Caches the model; drawn only (not collided with, not processed); the
    // model's box.
    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // The gizmo the handle names, or null (none, or not a video gizmo).
    CVideoToTextureGizmo* getGizmo() const;
    // The node callback: the gizmo's map for the model's draw.
    static void vChainDataCallBack(SDisplayListCallbackInfo* info);

    CModelInstance modelInstance;
    CEntityHandle<CActor> hVideoToTextureGizmo;
    // Set by scripts; nothing draws with it.
    float fade;
};
