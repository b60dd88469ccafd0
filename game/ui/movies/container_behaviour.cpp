// The "container" behaviour: a menu container movie in which screens are
// stacked one above the other, dependency movies are loaded into objects
// and levels, and the menus' modal dialog opens and closes.
//
// Invokes on _root it answers:
//   vLoadDependencyIntoObject(movie, name)  makes the clip _root.<name>
//       (for "WiiButtonIconLibrary..." also the icon array object
//       _root.<name>.m_abmpButtonIcons) and calls back "screen_loaded"
//       with the clip after the delay "dependency" (1 frame).
//   vLoadDependencyIntoLevel(movie, level)  the same with the clip _level<N>.
//       A dependency with a movie file of its own ("flash\<movie>" read as
//       ".gfx") is loaded into its clip as a child movie, whose behaviour
//       then gets the invokes on that clip and below it, and the frames.
//   vUnloadDependencies()                   forgets the dependencies'
//       behaviours (their clips stay).
//   vPushScreen(name)  makes the screen's clip _root.screen<k> with a
//       header (text fields dtText and dtShadowText), a character clip
//       with its "contents" (whose loadMovie(movie) loads the screen's
//       character image there as a child movie; an empty or unreadable
//       movie leaves it hidden) and a help-text container holding the help-text
//       object; calls back "screen_loaded" with the clip after "screen_loaded"
//       (1), then "help_text_added" with the help-text object and
//       "set_screen_state" 0 after "screen_ready" (2).
//   vPopScreen()       forgets the top screen and unloads its clip with
//       everything below it (GFxMovieView::RemoveObject): the calls the
//       screen's clips had not made yet are dropped with it.
//   vOpenDialog, vCloseDialog  the menus' dialog (dialog_behaviour.h),
//       which also takes every key while it is open.
// The dependency clip the parameter "backdrop" names ("param backdrop
// Background") lies hidden behind the screens unless the first screen the
// movie shows has the parameter "backdrop_" + its name's key (as for its
// style below): the front end's backdrop, which menus over the running
// song leave hidden.
// A screen clip's gotoAndPlay("intro") answers "set_screen_state" 1 after
// "intro" (2), gotoAndPlay("outro") "set_screen_state" 2 after "outro" (2).
// A screen starts its intro's tween when it is pushed; the game's
// gotoAndPlay("intro") then lets the tween play on.
// The help-text object's vAddHelpText(tag) makes an entry object and calls
// back "help_text_entry_added" with it after one frame.
//
// Looks: a pushed screen's clip takes the container file's style
// "screen_<flash name>" (named as the behaviour parameter below), else
// "screen",
// its header "screen_header", the header's dtText "screen_title" and
// dtShadowText "screen_title_shadow" (drawn under it), and the tweens the
// file gives "_root.screen" for its labels ("intro", "outro"). Only the top
// screen shows.
//
// A screen may be played by a behaviour of its own: the screen's movie file
// ("flash\<flash name>" read as ".gfx") loaded as a child movie under the
// screen's clip, or, without such a file, the behaviour the parameter
// "screen_<flash name>" names (the name cut at its first "." and any other
// character than letters and digits written "_": "param
// screen_AfterActionReviewScreen results" for "AfterActionReviewScreen.swf"). That behaviour gets the invokes on the screen's clip and
// everything below it (except the intro and outro above, which it sees
// too), the frames, and the keys while its screen is on top.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "game/ui/movies/dialog_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

namespace {

const int kDefaultDependencyDelay = 1;
const int kDefaultScreenLoadedDelay = 1;
const int kDefaultScreenReadyDelay = 2;
const int kDefaultIntroDelay = 2;
const int kDefaultOutroDelay = 2;
const int kMaxScreens = 16;
// Dependencies with a movie of their own (the container loads at most eight).
const int kMaxDependencies = 16;
const int kMaxLevel = 9999;
const int kPathSize = 300;

bool isRoot(const GFxObjectNode& target)
{
    return std::strcmp(target.GetPath(), "_root") == 0 || std::strcmp(target.GetPath(), "_level0") == 0;
}

// Whether path is prefix itself or lies below it.
bool isWithin(const char* path, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return std::strncmp(path, prefix, n) == 0 && (path[n] == '\0' || path[n] == '.');
}

bool argString(const GFxValue* args, unsigned argCount, unsigned i)
{
    return args && i < argCount && args[i].IsString();
}

class CContainerBehaviour : public GFxBehaviour {
public:
    ~CContainerBehaviour() override
    {
        while (screenCount > 0)
            popScreen();
        unloadDependencies();
    }

    void OnFrame(GFxMovieView& view) override
    {
        for (int i = 0; i < dependencyCount; ++i)
            dependencies[i].behaviour->OnFrame(view);
        for (int i = 0; i < screenCount; ++i) {
            if (screens[i].character)
                screens[i].character->OnFrame(view);
            if (screens[i].behaviour)
                screens[i].behaviour->OnFrame(view);
        }
    }

    void OnKey(GFxMovieView& view, const GFxKeyEvent& event) override
    {
        if (dialog.IsOpen()) {
            dialog.OnKey(view, event);
            return;
        }
        if (screenCount > 0 && screens[screenCount - 1].behaviour)
            screens[screenCount - 1].behaviour->OnKey(view, event);
    }

    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        if (result)
            result->SetUndefined();
        if (isRoot(target))
            return invokeRoot(view, target, method, args, argCount, result);
        for (int i = 0; i < dependencyCount; ++i)
            if (isWithin(target.GetPath(), dependencies[i].clip))
                return dependencies[i].behaviour->OnInvoke(view, target, method, args, argCount, result);
        for (int i = screenCount - 1; i >= 0; --i) {
            SScreen& screen = screens[i];
            if (!isWithin(target.GetPath(), screen.clip))
                continue;
            if (std::strcmp(target.GetPath(), screen.clip) == 0 && std::strcmp(method, "gotoAndPlay") == 0 &&
                argString(args, argCount, 0)) {
                const char* label = args[0].GetString();
                if (std::strcmp(label, "intro") == 0) {
                    queueState(view, screen, GetDelay(view, "intro", kDefaultIntroDelay), 1);
                    // The intro began when the screen was pushed: it plays on.
                    if (introPlaying(target))
                        return true;
                } else if (std::strcmp(label, "outro") == 0) {
                    queueState(view, screen, GetDelay(view, "outro", kDefaultOutroDelay), 2);
                }
            }
            if (std::strcmp(target.GetPath(), screen.helpText) == 0 && std::strcmp(method, "vAddHelpText") == 0)
                addHelpEntry(view, screen);
            if (std::strcmp(target.GetPath(), screen.characterClip) == 0 && std::strcmp(method, "loadMovie") == 0) {
                if (result)
                    result->SetUndefined();
                if (!screen.character)
                    screen.character = new CChildMovie;
                if (screen.character)
                    screen.character->Load(view, argString(args, argCount, 0) ? args[0].GetString() : "",
                                           screen.characterClip);
                return true;
            }
            if (screen.behaviour)
                return screen.behaviour->OnInvoke(view, target, method, args, argCount, result);
            return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
        }
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

private:
    struct SScreen {
        char clip[kPathSize];
        char helpText[kPathSize];
        char characterClip[kPathSize];
        int helpEntries;
        GFxBehaviour* behaviour;
        CChildMovie* character;  // owned; null until the screen loads its character image
    };

    bool invokeRoot(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                    unsigned argCount, GFxValue* result)
    {
        if (std::strcmp(method, "vLoadDependencyIntoObject") == 0) {
            if (argString(args, argCount, 0) && argString(args, argCount, 1))
                loadDependency(view, args[0].GetString(), "_root.", args[1].GetString());
            return true;
        }
        if (std::strcmp(method, "vLoadDependencyIntoLevel") == 0) {
            if (argString(args, argCount, 0) && argCount > 1 && args[1].IsNumber() && args[1].GetNumber() >= 0 &&
                args[1].GetNumber() <= kMaxLevel) {
                char level[16];
                std::snprintf(level, sizeof level, "%d", int(args[1].GetNumber()));
                loadDependency(view, args[0].GetString(), "_level", level);
            }
            return true;
        }
        if (std::strcmp(method, "vUnloadDependencies") == 0) {
            unloadDependencies();
            return true;
        }
        if (std::strcmp(method, "vPushScreen") == 0) {
            pushScreen(view, argString(args, argCount, 0) ? args[0].GetString() : "");
            return true;
        }
        if (std::strcmp(method, "vPopScreen") == 0) {
            if (screenCount > 0) {
                showScreen(view, screens[screenCount - 1], false);
                char clip[kPathSize];
                std::memcpy(clip, screens[screenCount - 1].clip, sizeof clip);
                popScreen();
                // The screen's clip is unloaded with everything its movies
                // made, so that its memory is back before the next push.
                view.RemoveObject(clip);
                if (screenCount > 0)
                    showScreen(view, screens[screenCount - 1], true);
            }
            return true;
        }
        if (CDialogBehaviour::IsDialogMethod(method))
            return dialog.OnInvoke(view, target, method, args, argCount, result);
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

    void loadDependency(GFxMovieView& view, const char* movie, const char* parent, const char* name)
    {
        char path[kPathSize];
        std::snprintf(path, sizeof path, "%s%s", parent, name);
        GFxObjectNode* clip = view.MakeObject(path, true);
        if (!clip)
            return;  // a name no path can hold: the movie never answers
        if (std::strncmp(movie, "WiiButtonIconLibrary", 20) == 0) {
            char icons[kPathSize];
            std::snprintf(icons, sizeof icons, "%s.m_abmpButtonIcons", path);
            view.MakeObject(icons, false);
        }
        loadDependencyMovie(view, movie, path);
        // Hidden until the first screen asks for it (showBackdrop).
        if (clip == findBackdrop(view) && screensMade == 0)
            clip->ApplyDisplayInfo(GFxValue::DisplayInfo(false));
        const GFxValue value = GFxValue::FromObject(clip);
        QueueCallback(view, GetDelay(view, "dependency", kDefaultDependencyDelay), "screen_loaded", &value, 1);
    }

    // The dependency's own movie file played in its clip (loaded again,
    // its behaviour is made afresh); without a file the clip stays plain.
    void loadDependencyMovie(GFxMovieView& view, const char* movie, const char* clip)
    {
        int slot = 0;
        while (slot < dependencyCount && std::strcmp(dependencies[slot].clip, clip) != 0)
            ++slot;
        if (slot == kMaxDependencies)
            return;
        GFxBehaviour* behaviour = nullptr;
        if (!GFxLoadChildMovie(view, movie, clip, &behaviour))
            return;
        if (slot < dependencyCount) {
            delete dependencies[slot].behaviour;
        } else {
            std::memcpy(dependencies[slot].clip, clip, std::strlen(clip) + 1);  // clip came from a kPathSize buffer
            ++dependencyCount;
        }
        dependencies[slot].behaviour = behaviour;
    }

    void unloadDependencies()
    {
        while (dependencyCount > 0)
            delete dependencies[--dependencyCount].behaviour;
    }

    void pushScreen(GFxMovieView& view, const char* flashName)
    {
        if (screenCount == kMaxScreens)
            return;
        SScreen& screen = screens[screenCount];
        std::snprintf(screen.clip, sizeof screen.clip, "_root.screen%d", ++screensMade);
        std::snprintf(screen.helpText, sizeof screen.helpText, "%s.helpTextContainer.helpText", screen.clip);
        std::snprintf(screen.characterClip, sizeof screen.characterClip, "%s.character.contents", screen.clip);
        screen.helpEntries = 0;
        screen.behaviour = nullptr;
        screen.character = nullptr;
        GFxObjectNode* clip = view.MakeObject(screen.clip, true);
        if (!clip)
            return;
        if (screenCount > 0)
            showScreen(view, screens[screenCount - 1], false);
        if (screensMade == 1)
            showBackdrop(view, flashName);
        // The screen's own look ("screen_" + its name up to the first ".",
        // as for its behaviour parameter below) before the common one.
        char style[kPathSize];
        screenKey("screen_", flashName, style);
        if (!ApplyStyle(view, clip, style))
            ApplyStyle(view, clip, "screen");
        if (const GFxMovieFile* movie = view.GetMovieDef() ? view.GetMovieDef()->GetMovieFile() : nullptr)
            for (const GFxMovieFile::Anim& anim : movie->anims)
                if (anim.path == "_root.screen")
                    clip->SetLabelTween(anim.tween);
        // The screen comes in with its intro from the frame it is pushed: at
        // rest until the game asked for the intro, it showed in full for
        // those frames and then jumped back to the intro's start.
        if (clip->HasLabelTween("intro"))
            clip->SetFrameLabel("intro");
        char path[kPathSize + 32];
        std::snprintf(path, sizeof path, "%s.header", screen.clip);
        ApplyStyle(view, view.MakeObject(path, true), "screen_header");
        // The shadow first, so that it lies under the text.
        std::snprintf(path, sizeof path, "%s.header.dtShadowText", screen.clip);
        ApplyStyle(view, view.MakeObject(path, true), "screen_title_shadow");
        std::snprintf(path, sizeof path, "%s.header.dtText", screen.clip);
        ApplyStyle(view, view.MakeObject(path, true), "screen_title");
        view.MakeObject(screen.characterClip, true);
        GFxObjectNode* helpText = view.MakeObject(screen.helpText, false);
        ++screenCount;

        // The screen's own movie file plays it under its clip; else the
        // parameter "screen_" + the name up to its first "." (other
        // characters than letters and digits as "_") may name a behaviour.
        if (!GFxLoadChildMovie(view, flashName, screen.clip, &screen.behaviour)) {
            char param[kPathSize];
            screenKey("screen_", flashName, param);
            if (const char* behaviourName = GetParam(view, param)) {
                screen.behaviour = GFxMakeBehaviour(behaviourName);
                if (screen.behaviour) {
                    screen.behaviour->SetRoot(screen.clip);
                    screen.behaviour->OnStart(view);
                }
            }
        }

        const GFxValue root = GFxValue::FromObject(clip);
        // The screen's calls are its clip's: a screen popped before they
        // come makes none.
        QueueCallback(view, GetDelay(view, "screen_loaded", kDefaultScreenLoadedDelay), "screen_loaded", &root, 1,
                      screen.clip);
        const int ready = GetDelay(view, "screen_ready", kDefaultScreenReadyDelay);
        const GFxValue help = GFxValue::FromObject(helpText);
        QueueCallback(view, ready, "help_text_added", &help, 1, screen.clip);
        queueState(view, screen, ready, 0);
    }

    // The name's key: prefix + the name up to its first "." with any other
    // character than letters and digits as "_" ("screen_" +
    // "AfterActionReviewScreen.swf": "screen_AfterActionReviewScreen").
    static void screenKey(const char* prefix, const char* flashName, char (&key)[kPathSize])
    {
        const int start = std::snprintf(key, sizeof key, "%s", prefix);
        std::snprintf(key + start, sizeof key - std::size_t(start), "%s", flashName);
        for (char* c = key + start; *c; ++c) {
            if (*c == '.') {
                *c = '\0';
                break;
            }
            if (!std::isalnum(static_cast<unsigned char>(*c)))
                *c = '_';
        }
    }

    // The backdrop: the dependency clip the parameter "backdrop" names. It
    // lies behind the screens when the first screen the container shows
    // has the parameter "backdrop_" + its key (the front end's first
    // screens: their intros and the frames between two screens then show
    // it, not the cleared frame); menus opened over the running song (the
    // pause menu, the results) leave it hidden, so that the stage shows.
    GFxObjectNode* findBackdrop(GFxMovieView& view) const
    {
        const char* backdrop = GetParam(view, "backdrop");
        if (!backdrop || !*backdrop)
            return nullptr;
        char path[kPathSize];
        std::snprintf(path, sizeof path, "_root.%s", backdrop);
        return view.FindObject(path);
    }

    void showBackdrop(GFxMovieView& view, const char* firstScreen) const
    {
        GFxObjectNode* clip = findBackdrop(view);
        if (!clip)
            return;
        char param[kPathSize];
        screenKey("backdrop_", firstScreen, param);
        clip->ApplyDisplayInfo(GFxValue::DisplayInfo(GetParam(view, param) != nullptr));
    }

    static bool introPlaying(const GFxObjectNode& clip)
    {
        const GFxTweenState& tween = clip.GetTweenState();
        return std::strcmp(clip.GetFrameLabel(), "intro") == 0 && tween.active && tween.tween.label == "intro" &&
               tween.frame < tween.tween.frames;
    }

    static void showScreen(GFxMovieView& view, const SScreen& screen, bool shown)
    {
        if (GFxObjectNode* clip = view.FindObject(screen.clip))
            clip->ApplyDisplayInfo(GFxValue::DisplayInfo(shown));
    }

    void popScreen()
    {
        SScreen& screen = screens[--screenCount];
        delete screen.behaviour;
        screen.behaviour = nullptr;
        delete screen.character;
        screen.character = nullptr;
    }

    void addHelpEntry(GFxMovieView& view, SScreen& screen)
    {
        char path[kPathSize + 32];
        std::snprintf(path, sizeof path, "%s.entry%d", screen.helpText, screen.helpEntries++);
        if (GFxObjectNode* entry = view.MakeObject(path, false)) {
            const GFxValue value = GFxValue::FromObject(entry);
            QueueCallback(view, 1, "help_text_entry_added", &value, 1, screen.clip);
        }
    }

    void queueState(GFxMovieView& view, const SScreen& screen, int delay, int state)
    {
        const GFxValue value(state);
        QueueCallback(view, delay, "set_screen_state", &value, 1, screen.clip);
    }

    struct SDependency {
        char clip[kPathSize];
        GFxBehaviour* behaviour;  // owned; never null while counted
    };

    SScreen screens[kMaxScreens] = {};
    int screenCount = 0;
    SDependency dependencies[kMaxDependencies] = {};
    int dependencyCount = 0;
    int screensMade = 0;
    CDialogBehaviour dialog;
};

}  // namespace

GFxBehaviour* makeContainerBehaviour()
{
    return new CContainerBehaviour;
}
