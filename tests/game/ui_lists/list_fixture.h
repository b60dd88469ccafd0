// Fixtures of the list screen tests: the game's menu container over a
// scratch disc with the container movie and the list movie, services that
// record what the screens ask of the game, and player one's remote pressed
// through the game's own control instance.
#pragma once

#include "tests/game/ui_container/container_fixture.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/game/gamebase.h"
#include "game/ui/achievement_data.h"
#include "engine/platform/controller.h"
#include "game/ui/list_screen.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_controls.h"
#include "game/vadiv/game.h"

// Services that answer from fields and record the session changes and the
// voice-over lines.
class CListServices : public CFakeUIGameServices {
public:
    struct SLine {
        std::string line;
        int priority;
    };
    int getDifficulty() const override { return difficulty; }
    bool isSongUnlocked(int player, int song) const override
    {
        ++unlockQueries;
        return player == 0 && song >= 0 && song < 30 && unlocked[song];
    }
    void setSongGameModeAndDifficulty(int song) override { sessionSongs.push_back(song); }
    void setGameMode(int mode) override
    {
        gameMode = mode;
        calls.push_back("mode " + std::to_string(mode));
    }
    void setDifficulty(int value) override
    {
        difficulty = value;
        calls.push_back("difficulty " + std::to_string(value));
    }
    void checkSaveSystemStatus() override { ++statusChecks; }
    bool isSaveSystemSetUp() const override { return saveSetUp; }
    bool isMainMenuWelcomeReady() const override { return welcomeReady; }
    uint32_t sayVO(const char* text, eVOPriority priority, eVOSpeaker, eVOType) override
    {
        lines.push_back({text ? text : "(null)", int(priority)});
        return ++lastHandle;
    }
    // Lines said with the priority (any priority when negative).
    int said(const char* text, int priority = -1) const
    {
        int n = 0;
        for (const SLine& l : lines)
            n += l.line == text && (priority < 0 || l.priority == priority);
        return n;
    }

    // Options, videos and badges.
    bool isCoachingEnabled() const override { return coaching; }
    void setCoachingEnabled(bool enabled) override { coaching = enabled; }
    bool isLyricsDisplayEnabled() const override { return lyrics; }
    void setLyricsDisplayEnabled(bool enabled) override { lyrics = enabled; }
    bool isInSong() const override { return inSong; }
    void saveOptions() override { ++optionSaves; }
    bool isWideScreen() const override { return wideScreen; }
    int getTvFormat() const override { return tvFormat; }
    void playMenuVideo(const char* path, bool localised, bool frontEnd) override
    {
        videos.push_back(std::string(path ? path : "(none)") + (localised ? " localised" : "") +
                         (frontEnd ? " front-end" : ""));
    }
    // Row 0 and the badges 1 to 16: "$Name<id>", "$Desc<id>", "AI_icon<id>.swf".
    int buildAchievementList(SAchievementData* rows) const override
    {
        for (int id = 0; id < kAchievementRowCount; ++id) {
            rows[id].m_eAchievement = id;
            if (id == 0)
                continue;
            snprintf(rows[id].m_szNameKey, sizeof rows[id].m_szNameKey, "$Name%d", id);
            snprintf(rows[id].m_szDescriptionKey, sizeof rows[id].m_szDescriptionKey, "$Desc%d", id);
            snprintf(rows[id].m_szIcon, sizeof rows[id].m_szIcon, "AI_icon%d.swf", id);
        }
        return kAchievementRowCount;
    }
    bool isAchievementAwarded(int id) const override { return id >= 0 && id < kAchievementRowCount && awarded[id]; }
    bool hasFinishedSayingVO(uint32_t) const override { return voFinished; }

    bool coaching = true;
    bool lyrics = true;
    bool inSong = false;
    int optionSaves = 0;
    bool wideScreen = true;
    int tvFormat = 0;
    std::vector<std::string> videos;
    bool awarded[kAchievementRowCount] = {};
    bool voFinished = true;

    int difficulty = 0;
    bool unlocked[30] = {};
    mutable int unlockQueries = 0;
    std::vector<int> sessionSongs;
    std::vector<std::string> calls;
    int statusChecks = 0;
    bool saveSetUp = true;
    bool welcomeReady = true;
    std::vector<SLine> lines;
    uint32_t lastHandle = 0;
};

class ListScreenTest : public MenuContainerTest {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override
    {
        MenuContainerTest::SetUp();
        setUIGameServices(&lists);
        ASSERT_EQ(static_cast<CGameBase*>(&gGame), gGameBase);
        gGame.defaultControls();
        gGame.setPlayerPhysicalControllerPort(0, 0);
        gController[0].resetState();
        gController[0].type = kControllerType_Remote;
        gPastStartMenu = false;
        gMenuController->setupMenus();
        container = gMenuController->getTarnContainer();
        ASSERT_NE(nullptr, container);
        addMovie("FrontEndContainer.gfx", CMovieText("container"));
    }
    void TearDown() override
    {
        gMenuController->exitMenuSystem();
        gController[0].resetState();
        gController[0].type = kControllerType_None;
        gGame.setPlayerPhysicalControllerPort(0, 0);
        gPastStartMenu = false;
        MenuContainerTest::TearDown();
    }
    // The list movie; its delays may be set by a test.
    void addListMovie(const CMovieText& movie = CMovieText("list").param("lists", "r_list l_list"))
    {
        addMovie("ScrollingListScreen.gfx", movie);
    }
    // Starts the kit and shows the screen id through the facade; steps
    // until the top screen is active (at most 40 frames).
    FlashScreenBase* open(int screenId)
    {
        if (!started) {
            start();
            started = true;
        }
        container->setScreenToLoad(screenId);
        gMenuController->activateMenuSystem();
        return stepUntilActive();
    }
    FlashScreenBase* stepUntilActive(int frames = 40)
    {
        for (int i = 0; i < frames; ++i) {
            FlashScreenBase* top = container->getTopScreen();
            if (top && top->getScreenState() == FlashScreenBase::eScreenState_Active)
                return top;
            frame();
        }
        return container->getTopScreen();
    }
    // One menu frame.
    int frame(float dt = kFrame) { return gMenuController->processInput(dt); }
    // One frame with the logical control just pressed on player one's remote.
    int press(int control, float dt = kFrame)
    {
        const int button = gGame.getControlInstance(0)->mappings[control].index;
        gController[0].buttons.previous[button] = 0;
        gController[0].buttons.current[button] = 1;
        const int result = frame(dt);
        gController[0].buttons.current[button] = 0;
        return result;
    }
    // Frames until the top screen is another one, or active again (at most 40).
    FlashScreenBase* stepUntilTopChanges(FlashScreenBase* from, int frames = 40)
    {
        for (int i = 0; i < frames && container->getTopScreen() == from; ++i)
            frame();
        return stepUntilActive();
    }
    // The ids of the chain from the first ancestor down to the top screen.
    std::vector<int> chain() const
    {
        std::vector<int> ids;
        for (FlashScreenBase* s = container->getTopScreen(); s; s = s->getParent())
            ids.insert(ids.begin(), s->eGetScreenType());
        return ids;
    }
    // Invokes logged on the top screen's right list ("vAdd", "vChangeFocus").
    int listInvokes(const char* method) const { return invokes("r_list", method); }
    int rootInvokes(const char* method) const { return invokes(nullptr, method); }
    int invokes(const char* member, const char* method) const
    {
        int n = 0;
        const std::string tail = std::string(member ? "." : "") + (member ? member : "") + "." + method;
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            n += e.kind == eFlashLog_Invoke && name.size() > tail.size() && name.rfind("_root.screen", 0) == 0 &&
                 name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
                 name.find('.', 7) == name.size() - tail.size();
        }
        return n;
    }
    // The args of the last such invoke, or "".
    std::string lastInvokeArgs(const char* member, const char* method) const
    {
        std::string args;
        const std::string tail = std::string(member ? "." : "") + (member ? member : "") + "." + method;
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            if (e.kind == eFlashLog_Invoke && name.size() > tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                args = e.args.c_str();
        }
        return args;
    }
    // The movie calls the game as the list does.
    void movieCalls(const char* method, std::vector<GFxValue> args)
    {
        GFlashControlCallGame(container->getContainerView(), method, args.data(), unsigned(args.size()));
    }

    // Leaves the menus and shows the screen id again, with a fresh log.
    FlashScreenBase* reopen(int screenId)
    {
        gMenuController->exitMenuSystem();
        GFlashControlClearLog();
        lists.calls.clear();
        lists.lines.clear();
        return open(screenId);
    }
    // The top screen's root member as the movie holds it.
    GFxValue rootMember(const char* name) const
    {
        GFxValue value;
        FlashScreenBase* top = container->getTopScreen();
        if (top)
            top->getRoot().GetMember(name, &value);
        return value;
    }
    // Brings the menus up again as the front end does after a level: the
    // remembered return screen replaces the screen asked for. The ids of
    // the chain that comes up.
    std::vector<int> showReturnScreen()
    {
        gMenuController->exitMenuSystem();
        if (!started) {
            start();
            started = true;
        }
        container->setScreenToLoad(kScreen_MainMenu);
        gMenuController->activateMenuSystem();
        for (int i = 0; i < 10 && !container->getTopScreen(); ++i)
            frame();
        std::vector<int> shown = chain();
        gMenuController->exitMenuSystem();
        return shown;
    }
    // Moves the focus down to the entry, chooses it with OK and steps until
    // the next screen is active (or the menus give a result).
    FlashScreenBase* choose(int entry)
    {
        FlashScreenBase* from = container->getTopScreen();
        for (int i = 0; i < entry; ++i) {
            press(eMenuControl_ActionDown);
            frame();
        }
        press(eMenuControl_Ok);
        return stepUntilTopChanges(from);
    }

    CListServices lists;
    TarnScreenContainer* container = nullptr;
    bool started = false;
};
