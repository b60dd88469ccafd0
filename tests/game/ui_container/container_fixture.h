// Fixtures of the menu container tests: a scratch disc with movie files
// made by a small builder, the kit started over it, fake game services,
// and probe screens and a probe container that record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "game/ui/flash_screen_base.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/scaleform.h"
#include "game/ui/ui_game_services.h"
#include "sdk/dvd/control.h"
#include "sdk/flash/control.h"
#include "tests/support/scratch_folder.h"

// A movie file in the kit stand-in's text format.
class CMovieText {
public:
    explicit CMovieText(const char* behaviour) { text = "GFXMOVIE 1\nbehaviour " + std::string(behaviour) + "\n"; }
    CMovieText& delay(const char* name, int frames)
    {
        text += "delay " + std::string(name) + " " + std::to_string(frames) + "\n";
        return *this;
    }
    CMovieText& param(const char* name, const char* value)
    {
        text += "param " + std::string(name) + " " + value + "\n";
        return *this;
    }
    CMovieText& clip(const char* path)
    {
        text += "clip " + std::string(path) + "\n";
        return *this;
    }
    // "anim PATH LABEL FRAMES from|to KEYS..." (a label's tween), a line
    // of version 2 movies.
    CMovieText& anim(const char* line)
    {
        text.replace(0, std::strlen("GFXMOVIE 1"), "GFXMOVIE 2");
        text += "anim " + std::string(line) + "\n";
        return *this;
    }
    const std::string& str() const { return text; }

private:
    std::string text;
};

// What the menus ask of the game, answered from fields.
class CFakeUIGameServices : public CUIGameServices {
public:
    int getGameMode() const override { return gameMode; }
    bool isSystemDialogActive() const override { return systemDialog; }
    void processScreenFade() override { ++fadeSteps; }
    void cacheFonts() override { ++fontCaches; }
    void renderSystemDialog() override { ++dialogRenders; }

    int gameMode = 0;
    bool systemDialog = false;
    int fadeSteps = 0;
    int fontCaches = 0;
    int dialogRenders = 0;
};

// A screen that records what the container hands it. With finishOn set,
// that callback sends event 13 to the parent and then goes on using its
// own members, as a screen's callback does after it has posted an event.
class CProbeScreen : public FlashScreenBase {
public:
    CProbeScreen(FlashScreenContainerBase* container, int screenId, const char* flashName = "Probe.swf")
    {
        vSetupScreen(screenId, flashName, "");
        // Tests may run a container other than the facade's.
        if (m_poContainer != container) {
            if (m_poContainer)
                m_poContainer->vUnregisterScreen(screenId, this);
            m_poContainer = container;
            container->vRegisterScreen(screenId, this);
        }
        ++sLive;
    }
    ~CProbeScreen() override
    {
        --sLive;
        ++sDeleted;
    }
    void vHandleInput(float dt) override
    {
        ++inputs;
        FlashScreenBase::vHandleInput(dt);
    }
    void vHandleEvent(const FlashEvent& event) override
    {
        events.push_back(event.nCode);
        FlashScreenBase::vHandleEvent(event);
    }
    void vDraw() override { ++draws; }
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override
    {
        callbacks.push_back(method);
        if (!finishOn.empty() && finishOn == method && m_poParent) {
            m_poParent->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
            // Still inside this screen's callback: its members are used
            // after the parent has taken it down.
            finished = true;
            callbacks.push_back("after-finish");
            return;
        }
        FlashScreenBase::vFlashCallback(view, method, args, argCount);
    }

    static int sLive;
    static int sDeleted;
    int inputs = 0;
    int draws = 0;
    bool finished = false;
    std::string finishOn;
    std::vector<int> events;
    std::vector<std::string> callbacks;
};

// A container whose screens are probe screens: vLoadScreen builds one at
// the id, or a chain of `chain` screens each the child of the one before.
class CProbeContainer : public FlashScreenContainerBase {
public:
    CProbeContainer(const char* containerMovie, const char* sharedMovie)
    {
        vSetContainerMovieName(containerMovie);
        vSetSharedMovieName(sharedMovie);
    }
    ~CProbeContainer() override { vDeactivate(); }
    void vLoadScreen(int screenId) override
    {
        ++loads;
        lastLoaded = screenId;
        CProbeScreen* shown = new CProbeScreen(this, screenId);
        for (int i = 1; i < chain; ++i) {
            CProbeScreen* child = new CProbeScreen(this, screenId + i);
            shown->vSetChild(child);
            shown = child;
        }
        shown->vLoad();
    }
    void vHandleEvent(const FlashEvent& event) override
    {
        events.push_back(event.nCode);
        if (event.nCode == eFlashEvent_DependencyLoaded)
            dependencyEvents.push_back(event.poObject);
        FlashScreenContainerBase::vHandleEvent(event);
    }
    void setMask(unsigned mask) { m_uDependencyMask = mask; }
    CProbeScreen* top() const { return static_cast<CProbeScreen*>(getTopScreen()); }

    int chain = 1;
    int loads = 0;
    int lastLoaded = -1;
    std::vector<int> events;
    std::vector<GFxValue*> dependencyEvents;
};

// A scratch disc holding the movies, the kit started over it and fake
// services installed; the container movie's delays come from each test.
class MenuContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.init("menus"));
        root = std::string(scratch.path()) + "/disc";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/flash").c_str(), 0755);
        addMovie("Shared.gfx", CMovieText("clip"));
        addMovie("AA_PreloadFrontEnd.gfx", CMovieText("clip"));
        CProbeScreen::sLive = 0;
        CProbeScreen::sDeleted = 0;
        FlashDialog::m_eCurrentDialog = 0;
        GFlashControlReset();
        setUIGameServices(&services);
    }
    void TearDown() override
    {
        probe.reset();
        setUIGameServices(nullptr);
        CScaleformGFx::kill();
        GFlashControlReset();
        DVDControlSetRoot(scratch.path());
        scratch.kill();
    }
    void addMovie(const char* name, const CMovieText& movie)
    {
        std::ofstream out(root + "/flash/" + name, std::ios::binary);
        out << movie.str();
    }
    // Lists the disc and starts the kit; call after adding the movies.
    void start()
    {
        ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
        ASSERT_TRUE(CScaleformGFx::init(0x100000, 0x100000));
    }
    // A probe container over the movie "Box.swf", shown with the screen
    // (a chain of `chain` screens) and stepped one frame.
    CProbeContainer& openMenus(int screenId, int chain = 1, const CMovieText& movie = silentContainer())
    {
        addMovie("Box.gfx", movie);
        start();
        probe.reset(new CProbeContainer("Box.swf", "Shared.swf"));
        probe->chain = chain;
        probe->setScreenToLoad(screenId);
        probe->vActivate();
        step(*probe, 1);
        return *probe;
    }
    // A container movie that answers nothing by itself within a test.
    static CMovieText silentContainer()
    {
        return CMovieText("container").delay("dependency", 1000).delay("screen_loaded", 1000).delay("screen_ready", 1000);
    }
    static void step(FlashScreenContainerBase& container, int frames)
    {
        for (int i = 0; i < frames; ++i)
            container.eUpdate(1.0f / 60.0f);
    }
    static void call(FlashScreenContainerBase& container, const char* method, const GFxValue* args = nullptr,
                     unsigned count = 0)
    {
        GFlashControlCallGame(container.getContainerView(), method, args, count);
    }

    ScratchFolder scratch;
    std::string root;
    CFakeUIGameServices services;
    std::unique_ptr<CProbeContainer> probe;
};

inline int CProbeScreen::sLive = 0;
inline int CProbeScreen::sDeleted = 0;
