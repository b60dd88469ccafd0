// The HUD's sounds: "Play_Star" when a player's stars rise above 0, and
// "Play_Camera" for the movie's "flipbook_camera_flash" callback alone.
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/game/vadiv_hud/dance_hud_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/posted_events.h"

#include <fstream>

namespace {

const char* const kHudSoundBank = "HudSounds.bnk";
const uint32_t kHudSoundBankId = 5400;

class DanceHudSounds : public DanceHudTest, protected CPostedEvents {
protected:
    // The bank file goes under the fixture's root before the sound services are installed, so that
    // startAll can later load it by name.
    void SetUp() override
    {
        DanceHudTest::SetUp();
        // A bank whose events stop everything: a post shows as a playing
        // event until the audio runs.
        CHircBuilder events;
        // Action ids count up from the bank's own id: 5401 for Play_Star and 5402 for Play_Camera,
        // so the two events never share an action.
        uint32_t action = kHudSoundBankId + 1;
        for (const char* name : {"Play_Star", "Play_Camera"}) {
            SBankAction stop;
            stop.id = action++;
            stop.type = 0x1020;
            events.action(stop);
            events.event(bankNameID(name), {stop.id});
        }
        const std::vector<uint8_t> bytes = CBankBuilder(kHudSoundBankId).hirc(events).build();
        const std::string folder = root + "/sound/GeneratedSoundBanks/Wii";
        // Parents come first, because mkdir creates one level at a time.
        for (const std::string& dir : {root + "/sound", root + "/sound/GeneratedSoundBanks", folder})
            ::mkdir(dir.c_str(), 0755);
        // The temporary stream closes at the end of this statement, so the whole bank is on disk
        // before anything opens it.
        std::ofstream(folder + "/" + kHudSoundBank, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
    }
    void TearDown() override
    {
        // The HUD goes first, while the sound engine it posts to is still up.
        hud.reset();
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
        DanceHudTest::TearDown();
    }
    // Draining last leaves out whatever start-up posted, so a test counts its own posts from zero.
    void startAll()
    {
        startHud();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        ASSERT_TRUE(loadBank(kHudSoundBank));
        drain();
    }
};

TEST_F(DanceHudSounds, RisingStarsPostTheStarSoundAndFallingOnesDoNot)
{
    CHudChart chart(16, countingMeasures(4));
    // With gold at 30, the expected stars below fit one per 10 points: 12 gives 1, 20 gives 2 and
    // 30 gives 3.
    sGVar_nSongMinGoldScore = 30;
    startAll();
    struct {
        int score;
        int stars;
        int posts;
    } const steps[] = {
        {5, 0, 0},    // stars from none to 0: no sound
        {20, 2, 1},   // 0 -> 2
        {21, 2, 0},   // a new score, the same stars
        {30, 3, 1},   // 2 -> 3
        {12, 1, 0},   // falling
        {0, 0, 0},
    };
    // The steps share one HUD, so each is judged against the stars the step before left showing.
    for (const auto& step : steps) {
        gPersistentData[0]->m_nScore = step.score;
        hud->vUpdate(1.0f / 60.0f);
        EXPECT_EQ(step.stars, control<ScoreMeterControl>(kMeterLevel).getStarsShown(0)) << step.score;
        EXPECT_EQ(step.posts, posts()) << step.score;
        // Without this, the post from score 20 would still be counted at score 21, which expects
        // none.
        drain();
    }
}

TEST_F(DanceHudSounds, OnlyTheCameraFlashCallbackPostsTheCameraSound)
{
    CHudChart chart(16, countingMeasures(4));
    startAll();
    // This name is the real callback's beginning, so a handler that matched only a prefix would
    // fail here.
    GFlashControlCallGame(hud->getView(), "flipbook_camera");
    GFlashControlCallGame(hud->getView(), "control_loaded_x");
    EXPECT_EQ(0, posts());
    GFlashControlCallGame(hud->getView(), "flipbook_camera_flash");
    EXPECT_EQ(1, posts());
    EXPECT_TRUE(hud->isStarted()) << "the base's handling went on";
}

}  // namespace
