// The "hud" and "control" behaviours (see hud_behaviour.h).
#include "game/ui/movies/hud_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

#include "sdk/flash/gfx_movie_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kDefaultLoadDelay = 1;
const int kMaxLevel = 9999;

// Whether path is root itself or lies below it.
bool isUnder(const char* path, const HostString& root)
{
    const size_t n = root.size();
    // The character after the match must end the path or start a new part: root "_level1" holds
    // "_level1" and "_level1.board" but not "_level10". A match of n characters means path[n] can
    // be read.
    return std::strncmp(path, root.c_str(), n) == 0 && (path[n] == 0 || path[n] == '.');
}

}  // namespace

// The list owns its behaviours, so each is deleted here or when its root is loaded again.
CHudBehaviour::~CHudBehaviour()
{
    for (SChild& child : children)
        delete child.behaviour;
}

GFxBehaviour* CHudBehaviour::childOf(const char* path) const
{
    // The deepest root wins, so a movie loaded below another gets its own calls.
    const SChild* best = nullptr;
    for (const SChild& child : children)
        if (path && isUnder(path, child.root) && (!best || child.root.size() > best->root.size()))
            best = &child;
    return best ? best->behaviour : nullptr;
}

void CHudBehaviour::load(GFxMovieView& view, const char* movie, const HostString& root)
{
    GFxBehaviour* behaviour = nullptr;
    // A failed load returns before the list is touched, so whatever the root held before stays in
    // place and no "control_loaded" is queued.
    if (!GFxLoadChildMovie(view, movie, root.c_str(), &behaviour))
        return;
    bool replaced = false;
    // A root has at most one entry. Loading it again deletes the old behaviour and reuses its
    // slot, which keeps the order in which frames and keys are passed on.
    for (SChild& child : children) {
        if (child.root == root) {
            delete child.behaviour;
            child.behaviour = behaviour;
            replaced = true;
        }
    }
    if (!replaced)
        children.push_back(SChild{root, behaviour});
    // The loaded movie reports itself: its own file may give the delay,
    // and control.h may keep it from answering.
    const int frames = behaviour->GetDelay(view, "control_loaded", GetDelay(view, "control_loaded", kDefaultLoadDelay));
    // The callback is queued on the loaded movie's behaviour, not on the HUD's. If only the HUD
    // gives a delay, say 3, frames is 3; if neither does, it is 1.
    behaviour->QueueCallback(view, frames, "control_loaded");
}

void CHudBehaviour::OnFrame(GFxMovieView& view)
{
    for (SChild& child : children)
        child.behaviour->OnFrame(view);
}

void CHudBehaviour::OnKey(GFxMovieView& view, const GFxKeyEvent& event)
{
    // Keys go to every loaded movie, unlike an invoke, which goes to one.
    for (SChild& child : children)
        child.behaviour->OnKey(view, event);
}

bool CHudBehaviour::OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                               unsigned argCount, GFxValue* result)
{
    // Loaded movies are asked first, because one under "_level0.<name>" may lie below the HUD's
    // own root.
    if (GFxBehaviour* child = childOf(target.GetPath()))
        return child->OnInvoke(view, target, method, args, argCount, result);
    if (view.FindObject(GetRoot()) != &target)
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    // Set before the arguments are checked, so a rejected load also answers undefined.
    if (result)
        result->SetUndefined();
    const bool intoObject = std::strcmp(method, "vLoadHudControlIntoObject") == 0;
    const bool intoLevel = std::strcmp(method, "vLoadHudControlIntoLevel") == 0;
    if (!intoObject && !intoLevel)
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    // Bad arguments return true: the call counts as handled, but nothing is loaded.
    if (!args || argCount < 2 || !args[0].IsString())
        return true;
    char root[300];
    if (intoObject) {
        if (!args[1].IsString())
            return true;
        std::snprintf(root, sizeof root, "_level0.%s", args[1].GetString());
        // The name must be a single path part: "ButtonIcons" gives "_level0.ButtonIcons", while
        // "A.B" is refused.
        if (!GFxIsValidPath(root) || std::strchr(args[1].GetString(), '.'))
            return true;
        load(view, args[0].GetString(), root);
        return true;
    }
    // A level that is not a number becomes 0 and fails the range test. Written as a negated range,
    // the test also refuses NaN, and it runs before the cast to int. A level of 2.7 loads as
    // "_level2".
    const double level = args[1].IsNumber() ? args[1].GetNumber() : 0.0;
    if (!(level >= 1.0 && level <= double(kMaxLevel)))
        return true;
    std::snprintf(root, sizeof root, "_level%d", int(level));
    load(view, args[0].GetString(), root);
    // The level's "_root" is the level itself.
    if (GFxObjectNode* node = view.FindObject(root))
        if (!node->FindMember("_root"))
            node->SetMember("_root", GFxValue::FromObject(node));
    return true;
}

bool CControlBehaviour::OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method,
                                   const GFxValue* args, unsigned argCount, GFxValue* result)
{
    // The base runs first, so that for names beginning with "b" the answer below overwrites
    // whatever it put in result. Its return value is passed on unchanged.
    const bool handled = GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    if (!result || method[0] != 'b')
        return handled;
    char name[300];
    std::snprintf(name, sizeof name, "answer_%s", method);
    const char* answer = GetParam(view, name);
    // "true" and "false" give booleans and other text goes through strtod, so "2.5" answers 2.5
    // and text that is no number answers 0.
    if (!answer || std::strcmp(answer, "false") == 0)
        result->SetBoolean(false);
    else if (std::strcmp(answer, "true") == 0)
        result->SetBoolean(true);
    else
        result->SetNumber(std::strtod(answer, nullptr));
    return handled;
}

GFxBehaviour* makeHudBehaviour()
{
    return new CHudBehaviour;
}

GFxBehaviour* makeControlBehaviour()
{
    return new CControlBehaviour;
}
