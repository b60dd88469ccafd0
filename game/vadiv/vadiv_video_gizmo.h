// CVadivVideoToTextureGizmo: the song stage's looping background video.
//
// The engine's video-to-texture gizmo, taking its video from the song
// chart's "BackgroundMovie": "video\<name>_wii_wide.bik" on a wide-screen
// console, else "video\<name>_wii_full.bik", where <name> is the chart's
// value without its directory and extension. Until a chart is loaded at
// set-up the placeholder "video\placeholder.bik" stays. The session starts
// it looping when the song starts (vActivate); input never ends it. Main
// thread only; wg_poVadivVideo points at the level's gizmo while it lives.
#pragma once

#include "engine/render/video_to_texture_gizmo.h"

class CVadivVideoToTextureGizmo : public CVideoToTextureGizmo {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CVadivVideoToTextureGizmo" (no properties of its own).
    static void initClass(CEntityClassTypeRegistry* registry);

    CVadivVideoToTextureGizmo();
    ~CVadivVideoToTextureGizmo() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // The chart's video name (when the chart is loaded), then the base's
    // set-up.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override { CVideoToTextureGizmo::process(dt); }
    // Opens the video looping, never ended by input; nothing without a name.
    void vActivate();
};

extern CVadivVideoToTextureGizmo* wg_poVadivVideo;

// The background video file of a chart's "BackgroundMovie" value for the
// screen shape, into out (size bytes); false (out empty) for a null or
// empty value or a name that does not fit.
bool backgroundVideoFileName(const char* movie, bool wideScreen, char* out, int size);
