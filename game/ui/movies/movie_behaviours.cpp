// The game's movie behaviours registered with the kit by name.
#include "game/ui/movies/movie_behaviours.h"

namespace {

// Ties behaviour names to the functions that make them, and manages child movies placed in single
// clips. Registering and unregistering walk the same table, so a new entry is covered by both.
// CChildMovie::Load swaps the movie in a clip and keeps the behaviour that its OnFrame then
// drives.
struct SGameBehaviour {
    const char* name;
    GFxBehaviourMaker maker;
};

// The movie files name these (their "behaviour" line).
const SGameBehaviour kGameBehaviours[] = {
    {"container", makeContainerBehaviour},
    {"dialog", makeDialogBehaviour},
    {"list", makeListBehaviour},
    {"results", makeResultsBehaviour},
    {"hud", makeHudBehaviour},
    {"control", makeControlBehaviour},
    {"beat", makeBeatMarkerBehaviour},
    {"wheel", makeWheelBehaviour},
    {"meter", makeScoreMeterBehaviour},
    {"lyrics", makeLyricsBehaviour},
    {"caption", makeLyricsBehaviour},  // the loading screens' caption line plays as a lyrics line
    {"countdown", makeCountdownBehaviour},
    {"song_select", makeSongSelectBehaviour},
    {"player_select", makePlayerSelectBehaviour},
};

}  // namespace

bool registerGameMovieBehaviours()
{
    // The call stands to the left of &&, so one failure does not skip the remaining names.
    bool all = true;
    for (const SGameBehaviour& behaviour : kGameBehaviours)
        all = GFxRegisterBehaviour(behaviour.name, behaviour.maker) && all;
    return all;
}

void unregisterGameMovieBehaviours()
{
    for (const SGameBehaviour& behaviour : kGameBehaviours)
        GFxUnregisterBehaviour(behaviour.name);
}

bool CChildMovie::Load(GFxMovieView& view, const char* movieName, const char* clipPath)
{
    if (!movieName || !clipPath)
        return false;
    // A repeated request leaves the running child undisturbed. After a failed load behaviour is
    // null, so the same name is tried again.
    if (behaviour && movie == movieName && clip == clipPath)
        return true;
    GFxBehaviour* loaded = nullptr;
    const bool read = *movieName && GFxLoadChildMovie(view, movieName, clipPath, &loaded);
    // The old behaviour goes even when the new movie cannot be read, and the clip is then hidden.
    delete behaviour;
    behaviour = read ? loaded : nullptr;
    movie = read ? movieName : "";
    clip = clipPath;
    if (GFxObjectNode* node = view.FindObject(clipPath))
        node->ApplyDisplayInfo(GFxValue::DisplayInfo(read));
    return read;
}
