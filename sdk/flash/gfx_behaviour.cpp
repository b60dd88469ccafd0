// The Flash kit stand-in's behaviour registry and the plain clip.
#include "sdk/flash/gfx_behaviour.h"

#include <cstdio>
#include <cstring>

#include "sdk/flash/control.h"
#include "sdk/flash/gfx_movie_file.h"

namespace {

// Maps behaviour names to maker functions in a fixed table and supplies the base behaviour's
// defaults. GFxLoadChildMovie joins the two: it creates a movie definition, makes the behaviour
// that the movie's file names, gives it a root path and the definition, builds the movie's objects
// in the view and starts it. A behaviour must therefore be registered before a movie naming it is
// loaded. The base lookups use the behaviour's own movie when it has one and the view's otherwise.
const int kMaxBehaviours = 32;
// Counts the closing zero, so a name has at most 31 characters.
const int kMaxNameSize = 32;

// The plain clip: the base behaviour as it stands.
class CPlainClipBehaviour : public GFxBehaviour {};

GFxBehaviour* makePlainClip()
{
    return new CPlainClipBehaviour;
}

// Plain data, set before any static initialiser runs, so behaviours may
// register from static initialisation in any order. Entry 0 is the
// built-in "clip".
struct SBehaviourEntry {
    char name[kMaxNameSize];
    GFxBehaviourMaker maker;
};
SBehaviourEntry sBehaviours[kMaxBehaviours] = {{"clip", makePlainClip}};
int sBehaviourCount = 1;

// Names compare case-sensitively and null finds nothing. The pointer leads into the table, where
// GFxUnregisterBehaviour may move another entry into its place.
const SBehaviourEntry* findBehaviour(const char* name)
{
    for (int i = 0; name && i < sBehaviourCount; ++i)
        if (std::strcmp(sBehaviours[i].name, name) == 0)
            return &sBehaviours[i];
    return nullptr;
}

}  // namespace

GFxBehaviour::~GFxBehaviour()
{
    GHoldRef(movieDef, static_cast<GFxMovieDef*>(nullptr));
}

HostString GFxBehaviour::MapPath(const char* path) const
{
    return GFxMapRootPath(path, root.c_str());
}

// The choice is made once: when the behaviour's own movie file lacks the name, the view is not
// asked as well.
int GFxBehaviour::GetDelay(GFxMovieView& view, const char* name, int fallback) const
{
    const GFxMovieFile* movie = movieDef ? movieDef->GetMovieFile() : nullptr;
    return movie ? movie->GetDelay(name, fallback) : view.GetDelay(name, fallback);
}

const char* GFxBehaviour::GetParam(GFxMovieView& view, const char* name) const
{
    const GFxMovieFile* movie = movieDef ? movieDef->GetMovieFile() : nullptr;
    return movie ? movie->GetParam(name) : view.GetParam(name);
}

void GFxBehaviour::QueueCallback(GFxMovieView& view, int frames, const char* method, const GFxValue* args,
                                 unsigned argCount, const char* owner)
{
    // Tests the behaviour's own movie path, so one movie loaded into a container can be muted
    // without its neighbours.
    if (movieDef && GFlashControlIsMuted(movieDef->GetFileURL()))
        return;
    view.QueueCallback(frames, method, args, argCount, owner ? owner : GetRoot());
}

bool GFxLoadChildMovie(GFxMovieView& view, const char* file, const char* rootPath, GFxBehaviour** out)
{
    // Cleared first, so every failure below leaves the caller with null.
    if (out)
        *out = nullptr;
    GFxLoaderStates* states = view.GetMovieDef() ? view.GetMovieDef()->GetStates() : nullptr;
    if (!out || !file || !*file || !states || !GFxIsValidPath(rootPath))
        return false;
    // "flash\<file>" with its extension read as ".gfx".
    char path[GFxMovieFile::kMaxPath + 1];
    const char* dot = std::strrchr(file, '.');
    // Only the part before the last dot is kept: "shop.swf" and "shop" both give "flash\shop.gfx".
    const int baseLength = dot ? int(dot - file) : int(std::strlen(file));
    // snprintf returns the length it needed, so a result that reaches the buffer size means the
    // path was cut, and it is refused.
    if (std::snprintf(path, sizeof path, "flash\\%.*s.gfx", baseLength, file) >= int(sizeof path))
        return false;
    GFxMovieDef* def = states->CreateMovie(path);
    if (!def)
        return false;
    // Made before anything is added to the view, so an unknown behaviour leaves no objects behind.
    GFxBehaviour* behaviour = GFxMakeBehaviour(def->GetMovieFile()->behaviour.c_str());
    if (!behaviour) {
        states->LogError("No behaviour \"%s\" for movie '%s'", def->GetMovieFile()->behaviour.c_str(), path);
        // Released only after the message, which still reads the name out of the definition.
        def->Release();
        return false;
    }
    behaviour->SetRoot(rootPath);
    behaviour->SetMovieDef(def);
    def->Release();  // the behaviour holds it
    // The clip at rootPath is made before the items placed under it, and both before OnStart, so
    // the behaviour starts with its objects in place.
    view.MakeObject(rootPath, true);
    view.MakeItems(*def->GetMovieFile(), rootPath);
    GFlashControlLogMovie(path);
    behaviour->OnStart(view);
    *out = behaviour;
    return true;
}

// Every method is accepted: unknown ones, and gotoAndPlay without a string label, return true with
// an undefined result and change nothing.
bool GFxBehaviour::OnInvoke(GFxMovieView&, GFxObjectNode& target, const char* method, const GFxValue* args,
                            unsigned argCount, GFxValue* result)
{
    if (result)
        result->SetUndefined();
    if (std::strcmp(method, "gotoAndPlay") == 0 && target.IsDisplayObject() && argCount >= 1 && args[0].IsString())
        target.SetFrameLabel(args[0].GetString());
    return true;
}

const GFxMovieFile::Style* GFxBehaviour::FindStyle(GFxMovieView& view, const char* name) const
{
    GFxMovieDef* def = movieDef ? movieDef : view.GetMovieDef();
    const GFxMovieFile* movie = def ? def->GetMovieFile() : nullptr;
    return movie ? movie->FindStyle(name) : nullptr;
}

// An unknown style or a null clip returns false before anything is applied.
bool GFxBehaviour::ApplyStyle(GFxMovieView& view, GFxObjectNode* clip, const char* name) const
{
    const GFxMovieFile::Style* style = clip ? FindStyle(view, name) : nullptr;
    if (!style)
        return false;
    clip->ApplyDisplayInfo(style->display);
    clip->SetLook(style->look);
    return true;
}

bool GFxRegisterBehaviour(const char* name, GFxBehaviourMaker maker)
{
    // A taken name is refused, so the first registration stands, "clip" included. The built-in
    // holds one of the 32 places, which leaves 31. The length test must come before the strcpy
    // below.
    if (!name || !*name || !maker || std::strlen(name) >= std::size_t(kMaxNameSize) || findBehaviour(name) ||
        sBehaviourCount >= kMaxBehaviours)
        return false;
    std::strcpy(sBehaviours[sBehaviourCount].name, name);
    sBehaviours[sBehaviourCount].maker = maker;
    ++sBehaviourCount;
    return true;
}

bool GFxUnregisterBehaviour(const char* name)
{
    const SBehaviourEntry* entry = findBehaviour(name);
    // The built-in clip is recognised by its place in the table and cannot be removed.
    if (!entry || entry == &sBehaviours[0])
        return false;
    // Later entries move down one place.
    for (int i = int(entry - sBehaviours); i + 1 < sBehaviourCount; ++i)
        sBehaviours[i] = sBehaviours[i + 1];
    --sBehaviourCount;
    // The move leaves a second copy of the last entry here, so it is blanked. Removing entry 2 of
    // 5 moves 3 and 4 down and clears place 4.
    sBehaviours[sBehaviourCount] = SBehaviourEntry{};
    return true;
}

bool GFxIsBehaviourRegistered(const char* name)
{
    return findBehaviour(name) != nullptr;
}

// An unknown name gives null, which GFxLoadChildMovie logs as an error.
GFxBehaviour* GFxMakeBehaviour(const char* name)
{
    const SBehaviourEntry* entry = findBehaviour(name);
    return entry ? entry->maker() : nullptr;
}

