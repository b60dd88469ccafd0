// The "hud" and "control" behaviours of the Flash kit stand-in: what plays
// the song's heads-up display in place of its ActionScript.
//
// "hud", the HUD movie: its root functions load the HUD's movies into it,
// each answered by the call "control_loaded" (no arguments) once the movie
// is in (delay "control_loaded" of the loaded movie's file, else of the
// HUD's, else 1 frame; control.h muting either movie drops it):
//   vLoadHudControlIntoObject(movie, name): the movie under "_level0.<name>"
//     (the button icon library);
//   vLoadHudControlIntoLevel(movie, n): the movie as level n (1 to 9999),
//     whose root the game reaches as "_level<n>" or "_level<n>._root".
// A movie that cannot be read (missing, no movie, or failed through
// control.h) is never answered, as a real load that fails is not; so is a
// bad name or level. A level or object loaded again replaces what it held.
// Invokes, frames and keys that belong to a loaded movie go to its own
// behaviour.
//
// "control", a HUD control's movie (beat marker, dance wheel, score meter,
// lyrics): answers every function the game calls on its clips. Functions
// whose names begin with "b" (queries) answer the parameter
// "answer_<function>" ("true", "false" or a number), else false; the
// others answer undefined. What the game asked shows in control.h's log.
// Main thread only.
#pragma once

#include "sdk/flash/gfx_behaviour.h"

class CHudBehaviour : public GFxBehaviour {
public:
    ~CHudBehaviour() override;
    void OnFrame(GFxMovieView& view) override;
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override;
    void OnKey(GFxMovieView& view, const GFxKeyEvent& event) override;

    int GetChildCount() const { return int(children.size()); }
    // The root of the i-th loaded movie ("_level1", "_level0.ButtonIcons").
    const char* GetChildRoot(int i) const
    {
        return (i >= 0 && i < GetChildCount()) ? children[size_t(i)].root.c_str() : "";
    }
    GFxBehaviour* GetChild(int i) const { return (i >= 0 && i < GetChildCount()) ? children[size_t(i)].behaviour : nullptr; }

private:
    struct SChild {
        HostString root;
        GFxBehaviour* behaviour;
    };
    // Loads the movie at root and answers "control_loaded"; nothing when
    // it cannot be read.
    void load(GFxMovieView& view, const char* movie, const HostString& root);
    // The child whose root holds the path, or null.
    GFxBehaviour* childOf(const char* path) const;

    HostVector<SChild> children;
};

class CControlBehaviour : public GFxBehaviour {
public:
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override;
};
