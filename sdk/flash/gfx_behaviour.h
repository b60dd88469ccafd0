// The Flash kit stand-in's behaviours: what plays a movie in place of its
// ActionScript. A movie file names its behaviour (gfx_movie_file.h); the
// view makes one behaviour object per view from the registry and hands it
// the game's invokes on the movie's objects, each frame and each key
// event. A behaviour answers through its view (gfx_view.h): objects by
// path, texts shown through the translator, and callbacks to the game's
// external interface after the movie file's frame delays.
//
// Registering: a behaviour's file registers it with
//     GFX_REGISTER_BEHAVIOUR(container, CContainerBehaviour)
// which defines the symbol gfxBehaviourLink_container; the build links
// every behaviour named in sdk_flash's link options (CMakeLists.txt), so
// a new behaviour adds its name there. The registry holds 32 names.
//
// Built in: "clip", the plain clip: it starts the file's objects and
// texts, answers every invoke on an object that exists (returning
// undefined), plays "gotoAndPlay" on clips and sends no callbacks.
// Main thread only.
#pragma once

#include "sdk/flash/gfx_view.h"

class GFxBehaviour : public GNewOverrideBase {
public:
    virtual ~GFxBehaviour() {}
    // Once, after the view has made the movie file's objects and texts.
    virtual void OnStart(GFxMovieView& view) {}
    // Each Advance, before the due callbacks are delivered.
    virtual void OnFrame(GFxMovieView& view) {}
    // An invoke of the game on one of the view's objects (the view's
    // "_root.name" invokes arrive with _root as target). True when the
    // movie has the method; result (may be null) takes its return value.
    // The base: true when the target exists, with "gotoAndPlay" going to
    // the clip's frame label.
    virtual bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                          unsigned argCount, GFxValue* result);
    // A key event handed to the view.
    virtual void OnKey(GFxMovieView& view, const GFxKeyEvent& event) {}
};

typedef GFxBehaviour* (*GFxBehaviourMaker)();

// False when the name is empty, taken or the registry is full.
bool GFxRegisterBehaviour(const char* name, GFxBehaviourMaker maker);
bool GFxIsBehaviourRegistered(const char* name);
// A new behaviour of that name, or null when none is registered.
GFxBehaviour* GFxMakeBehaviour(const char* name);

struct GFxBehaviourRegistration {
    GFxBehaviourRegistration(const char* name, GFxBehaviourMaker maker) { GFxRegisterBehaviour(name, maker); }
};

#define GFX_REGISTER_BEHAVIOUR(name, Class)                                                  \
    extern "C" {                                                                            \
    int gfxBehaviourLink_##name = 0;                                                        \
    }                                                                                       \
    static GFxBehaviour* gfxMakeBehaviour_##name() { return new Class; }                    \
    static const GFxBehaviourRegistration gfxBehaviourRegistration_##name(#name, gfxMakeBehaviour_##name)
