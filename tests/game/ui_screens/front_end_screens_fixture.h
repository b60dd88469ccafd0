// Fixtures of the front-end screen tests: the game's own menu container
// (the facade's) over a scratch disc of small movies, fake game services
// that record the session's players and the voice-over lines, and a fake
// game object whose two players' control instances read remotes 1 and 2,
// whose buttons the tests press frame by frame.
#pragma once

#include "tests/game/ui_container/container_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/platform/controller.h"
#include "engine/platform/forcefeedback.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "game/vadiv/game_controls.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sdk/wpad/control.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"
#include "tests/support/posted_events.h"

// The session and voice-over as the screens see them. A line plays until
// the test ends it, or never when linesEndAtOnce is set.
class CScreenServices : public CFakeUIGameServices {
public:
    struct SLine {
        std::string line;
        uint32_t handle;
        float elapsed;  // what the test's clock read when it was said
    };

    void setNumPlayers(int players) override
    {
        numPlayers = players;
        ++numPlayerSets;
    }
    int getNumPlayers() const override { return numPlayers; }
    bool isFirstLoad() const override { return firstLoad; }
    int getCurrentSongBrand() const override { return brand; }
    uint32_t sayVO(const char* text, eVOPriority, eVOSpeaker, eVOType) override
    {
        lines.push_back({text ? text : "", ++lastHandle, clock ? clock() : 0.0f});
        playing = linesEndAtOnce ? 0 : lastHandle;
        return lastHandle;
    }
    void stopVO(uint32_t handle) override
    {
        if (handle == playing)
            playing = 0;
        ++stops;
    }
    bool hasFinishedSayingVO(uint32_t handle) const override { return handle == 0 || handle != playing; }
    void endLine() { playing = 0; }
    int count(const char* line) const
    {
        int n = 0;
        for (const SLine& l : lines)
            n += l.line == line;
        return n;
    }

    int numPlayers = 1;
    int numPlayerSets = 0;
    bool firstLoad = true;
    int brand = 0;
    bool linesEndAtOnce = true;
    uint32_t playing = 0;
    uint32_t lastHandle = 0;
    int stops = 0;
    std::function<float()> clock;
    std::vector<SLine> lines;
};

// Two players' control instances over controller slots 0 and 1.
class CScreenTestGame : public CGameBase {
public:
    CScreenTestGame()
    {
        for (int p = 0; p < 2; ++p) {
            controls[p].mappings.n(kGameControlCount);
            setDefaultControlMapping(&controls[p]);
            controls[p].controllerIndex = p;
        }
    }
    SControlInstance* getControlInstance(int player) override
    {
        return player >= 0 && player < 2 ? &controls[player] : nullptr;
    }
    SControlInstance controls[2];
};

class FrontEndScreenTest : public MenuContainerTest, protected CPostedEvents {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;
    static constexpr int kOkButton = 28;
    static constexpr int kCancelButton = 31;

    void SetUp() override
    {
        MenuContainerTest::SetUp();
        savedGame = gGameBase;
        game = new CScreenTestGame;
        setUIGameServices(&voice);
        for (int slot = 0; slot < 2; ++slot) {
            gController[slot] = SController();
            gController[slot].type = kControllerType_Remote;
            gForceFeedback.attach(slot);
        }
        WPADControlReset();
        WPADControlConnect(0, WPAD_DEV_CORE);
        WPADControlConnect(1, WPAD_DEV_CORE);
        gMenuController->setupMenus();
        container = gMenuController->getTarnContainer();
        ASSERT_NE(nullptr, container);
        addMovie("FrontEndContainer.gfx", CMovieText("container"));
        addMovie("Countdown.gfx", CMovieText("clip"));
    }
    void TearDown() override
    {
        gMenuController->exitMenuSystem();
        stopSound();
        for (int slot = 0; slot < 2; ++slot)
            gController[slot] = SController();
        WPADControlReset();
        delete game;
        gGameBase = savedGame;
        MenuContainerTest::TearDown();
    }
    // One menu frame; a button given is down in this frame's read only.
    int frame(int player = -1, int button = -1)
    {
        for (int slot = 0; slot < 2; ++slot)
            for (int b : {kOkButton, kCancelButton})
                gController[slot].buttons.previous[b] = gController[slot].buttons.current[b];
        if (player >= 0)
            gController[player].setButtonState(button, 1);
        const int result = gMenuController->processInput(kFrame);
        if (player >= 0)
            gController[player].setButtonState(button, 0);
        return result;
    }
    // Frames until the predicate holds (true) or the limit passes (false).
    template <class TPred>
    bool runUntil(TPred pred, int limit = 2000)
    {
        for (int i = 0; i < limit; ++i) {
            if (pred())
                return true;
            lastResult = frame();
            if (lastResult)
                return pred();
        }
        return pred();
    }
    FlashScreenBase* top() const { return container->getTopScreen(); }
    // The disc and the kit, once per test.
    void startOnce()
    {
        if (kitStarted)
            return;
        kitStarted = true;
        start();
    }

    // ---- The game's sound layer, for the events a screen posts by name.
    // Writes a bank whose events are the named ones (each stopping all
    // sound), so that a post of one of them shows as a playing event until
    // the audio runs; call before startOnce().
    void addPostedBank(const char* bank, uint32_t bankId, const std::vector<std::string>& events)
    {
        CHircBuilder hirc;
        uint32_t action = kPostedActionBase + 10 * (bankId - kPostedBankBase);
        for (const std::string& name : events) {
            SBankAction stop;
            stop.id = ++action;
            stop.type = 0x1020;
            hirc.action(stop);
            hirc.event(bankNameID(name.c_str()), {action});
        }
        const std::vector<uint8_t> bytes = CBankBuilder(bankId).hirc(hirc).build();
        const std::string folder = root + "/sound/GeneratedSoundBanks/Wii";
        ::mkdir((root + "/sound").c_str(), 0755);
        ::mkdir((root + "/sound/GeneratedSoundBanks").c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/" + bank, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Starts the sound layer (after startOnce()).
    void startSound()
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        soundStarted = true;
        drain();
    }
    void stopSound()
    {
        if (!soundStarted)
            return;
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
        soundStarted = false;
    }

    static constexpr uint32_t kPostedBankBase = 0x5200;
    static constexpr uint32_t kPostedActionBase = 5200;
    bool kitStarted = false;
    bool soundStarted = false;

    CGameBase* savedGame = nullptr;
    CScreenTestGame* game = nullptr;
    CScreenServices voice;
    TarnScreenContainer* container = nullptr;
    int lastResult = 0;
};
