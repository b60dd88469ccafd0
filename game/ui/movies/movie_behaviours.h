// The game's movie behaviours: what plays the game's movies (menu
// container, screens, dialog, results, HUD and its controls) in place of
// their ActionScript, through the Flash kit's behaviour interface
// (sdk/flash/gfx_behaviour.h). The kit knows none of them: the game's
// start-up registers them by name with the kit's registry when it starts
// the kit (CScaleformGFx::init) and its shut-down unregisters them
// (CScaleformGFx::kill), so a second start-up in one process registers
// them again.
//
// Names: "container", "dialog", "list", "results", "hud", "control",
// "beat", "wheel", "meter", "lyrics", "caption" and "countdown"; the
// screens' own "song_select" and "player_select".
// Main thread only.
#pragma once

#include "sdk/flash/gfx_behaviour.h"

// Registers every game behaviour. False when one could not be (its name
// taken or the registry full); the others are registered still.
bool registerGameMovieBehaviours();
// Unregisters every game behaviour; names that are not registered are
// skipped.
void unregisterGameMovieBehaviours();

// A new behaviour of each kind, one maker per behaviour file.
GFxBehaviour* makeContainerBehaviour();
GFxBehaviour* makeDialogBehaviour();
GFxBehaviour* makeListBehaviour();
GFxBehaviour* makeResultsBehaviour();
GFxBehaviour* makeHudBehaviour();
GFxBehaviour* makeControlBehaviour();
GFxBehaviour* makeBeatMarkerBehaviour();
GFxBehaviour* makeWheelBehaviour();
GFxBehaviour* makeScoreMeterBehaviour();
GFxBehaviour* makeLyricsBehaviour();
GFxBehaviour* makeCountdownBehaviour();
GFxBehaviour* makeSongSelectBehaviour();
GFxBehaviour* makePlayerSelectBehaviour();

// A movie loaded into one clip of a view as a child movie (a picture such
// as album art or a character image): it owns the child's behaviour and
// hands it the frames. Loading another movie replaces the one shown; a
// movie that cannot be read leaves the clip hidden.
class CChildMovie {
public:
    CChildMovie() = default;
    ~CChildMovie() { delete behaviour; }
    CChildMovie(const CChildMovie&) = delete;
    CChildMovie& operator=(const CChildMovie&) = delete;

    // Loads movie ("Name.swf", read as "flash\Name.gfx") under clip, unless
    // it is the one already shown there. True when the movie shows.
    bool Load(GFxMovieView& view, const char* movie, const char* clip);
    void OnFrame(GFxMovieView& view)
    {
        if (behaviour)
            behaviour->OnFrame(view);
    }
    bool IsShown() const { return behaviour != nullptr; }

private:
    GFxBehaviour* behaviour = nullptr;  // owned; null when nothing shows
    HostString movie, clip;
};
