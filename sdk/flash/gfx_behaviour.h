// The Flash kit stand-in's behaviours: what plays a movie in place of its
// ActionScript. A movie file names its behaviour (gfx_movie_file.h); the
// view makes one behaviour object per view from the registry and hands it
// the game's invokes on the movie's objects, each frame and each key
// event. A behaviour answers through its view (gfx_view.h): objects by
// path, texts shown through the translator, and callbacks to the game's
// external interface after the movie file's frame delays.
//
// Registering: the behaviours are the title's content, not the kit's; the
// title registers each by name (GFxRegisterBehaviour) when it starts and
// unregisters it when it stops. The registry holds 32 names.
//
// Built in: "clip", the plain clip: it starts the file's objects and
// texts, answers every invoke on an object that exists (returning
// undefined), plays "gotoAndPlay" on clips and sends no callbacks. It is
// always registered.
// Main thread only.
#pragma once

#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_view.h"

class GFxBehaviour : public GNewOverrideBase {
public:
    virtual ~GFxBehaviour();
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

    // ---- Where the behaviour's movie lives in its view. A behaviour of a
    // view's own movie has the root "_root" and no movie of its own; one of
    // a child movie (GFxLoadChildMovie) has the child's root clip and the
    // child's definition, whose delays and parameters it reads.
    const char* GetRoot() const { return root.c_str(); }
    void SetRoot(const char* path) { root = path ? path : "_root"; }
    GFxMovieDef* GetMovieDef() const { return movieDef; }
    void SetMovieDef(GFxMovieDef* def) { GHoldRef(movieDef, def); }
    // A path of the movie file ("_root.header") at this behaviour's root
    // ("_root.screen1.header"); other paths stay as they are.
    HostString MapPath(const char* path) const;
    // The frame delay / parameter of this behaviour's movie file.
    int GetDelay(GFxMovieView& view, const char* name, int fallback) const;
    const char* GetParam(GFxMovieView& view, const char* name) const;
    // The named style of this behaviour's movie file (null: none), and the
    // style laid on a clip: its place, scale, alpha and visibility where
    // the style gives them, and its look in place of the clip's. False,
    // the clip unchanged, without such a style.
    const GFxMovieFile::Style* FindStyle(GFxMovieView& view, const char* name) const;
    bool ApplyStyle(GFxMovieView& view, GFxObjectNode* clip, const char* name) const;
    // view.QueueCallback, dropped too when control.h mutes this
    // behaviour's own movie. The call is the clip's at owner (null: this
    // behaviour's root): it is dropped once that clip is removed.
    void QueueCallback(GFxMovieView& view, int frames, const char* method, const GFxValue* args = nullptr,
                       unsigned argCount = 0, const char* owner = nullptr);

private:
    HostString root = "_root";
    GFxMovieDef* movieDef = nullptr;
};

// Loads a child movie into a view, as a movie clip loaded into another:
// reads "flash\<file>" with ".swf" (or no extension) read as ".gfx"
// through the states the view's movie was read with (its opener, asset
// cache and control.h's failures), makes the child file's objects and texts under rootPath
// (the file's "_root" and "_level0" become rootPath), makes the child's
// behaviour with that root and the child's definition, and starts it.
// The caller owns the behaviour (delete) and hands it the invokes, frames
// and keys that belong to the child. False, out null, when the file
// cannot be read, is no movie, its behaviour is unknown or rootPath is
// bad.
bool GFxLoadChildMovie(GFxMovieView& view, const char* file, const char* rootPath, GFxBehaviour** out);

typedef GFxBehaviour* (*GFxBehaviourMaker)();

// False when the name is empty, taken or the registry is full.
bool GFxRegisterBehaviour(const char* name, GFxBehaviourMaker maker);
// False when the name is not registered or is the built-in "clip". Views
// made before keep the behaviours they have.
bool GFxUnregisterBehaviour(const char* name);
bool GFxIsBehaviourRegistered(const char* name);
// A new behaviour of that name, or null when none is registered.
GFxBehaviour* GFxMakeBehaviour(const char* name);
