// The play position repository, as the sound engine's start-up makes it:
// reports of a playing ID's source, queries in milliseconds with and
// without extrapolation, the first source's ownership, pauses, the end,
// removal and a table that grows past its first room.
#include "sound/objects/snd_position_repository.h"

#include "sdk/os/control.h"
#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"
#include "tests/sound/snd_engine_fixture.h"

#include <gtest/gtest.h>

namespace {

// Reports source positions to the repository and reads them back in milliseconds, on a started
// engine whose clock moves when a test advances it. A report stores frame, rate, end and sample
// rate for a playing ID; a query converts the frame and, if asked to extrapolate, adds the time
// since the report multiplied by the rate. The clock and the tick ratio are globals, so the
// fixture saves them before a test and puts them back after it.
class SndPositionRepository : public SndEngineFixture {
protected:
    void SetUp() override
    {
        SndEngineFixture::SetUp();
        start();
        wasFake = OSControlIsFakeClock();
        OSControlUseFakeClock(TRUE);
        OSControlSetFakeTime(1000000);
        savedRatio = SND::SoundEngine::g_fFreqRatio;
        // Clock ticks per millisecond, matching the steps the tests take: OS_TIMER_CLOCK / 100
        // ticks divided by this ratio are 10 ms.
        SND::SoundEngine::g_fFreqRatio = float(OS_TIMER_CLOCK) / 1000.0f;
    }
    void TearDown() override
    {
        SND::SoundEngine::g_fFreqRatio = savedRatio;
        OSControlUseFakeClock(wasFake);
        SndEngineFixture::TearDown();
    }
    static SndBufferPosInformation at(uint32_t frame, float rate = 1.0f, uint32_t end = 320000)
    {
        // At 32000 frames a second, 32 frames make a millisecond, so the default end of 320000
        // lies at 10000 ms.
        return {frame, rate, end, 32000};
    }
    float savedRatio = 0;
    BOOL wasFake = FALSE;
    // Sources are told apart by address; the equal values play no part.
    const int sourceA = 0, sourceB = 0;
};

TEST_F(SndPositionRepository, PositionsAreMillisecondsExtrapolatedByTheRate)
{
    int32_t ms = -1;
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, true), SND_Fail);
    EXPECT_EQ(ms, 0);

    const SndBufferPosInformation info = at(44100, 2.0f);
    ASSERT_EQ(CSndPositionRepository::UpdatePositionInfo(7, &info, &sourceA), SND_Success);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, false), SND_Success);
    EXPECT_EQ(ms, 1378);  // 1000 x 44100 / 32000, truncated
    // 10 ms later at rate 2: 20 ms further.
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK / 100);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, true), SND_Success);
    EXPECT_EQ(ms, 1398);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, false), SND_Success);
    EXPECT_EQ(ms, 1378);

    // A pause freezes the position; extrapolation never passes the end.
    // Another source of the ID cannot pause it; the one that reports can.
    CSndPositionRepository::SetRate(7, 0.0f, &sourceB);
    // Now 20 ms after the report and still at rate 2, since sourceB changed nothing: 1378 + 40 =
    // 1418.
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK / 100);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, true), SND_Success);
    EXPECT_EQ(ms, 1418);
    CSndPositionRepository::SetRate(7, 0.0f, &sourceA);
    // At rate 0 the elapsed time counts for nothing, so the answer falls back to the reported 1378
    // and does not stay at the 1418 read before.
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, true), SND_Success);
    EXPECT_EQ(ms, 1378);
    const SndBufferPosInformation nearEnd = at(319000, 1.0f);
    ASSERT_EQ(CSndPositionRepository::UpdatePositionInfo(7, &nearEnd, &sourceA), SND_Success);
    // Frame 319000 is at 9968 ms; a full second more would give 10968, so the answer is held at
    // the end, 10000.
    OSControlAdvanceFakeTime(OS_TIMER_CLOCK);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(7, &ms, true), SND_Success);
    EXPECT_EQ(ms, 10000);
}

TEST_F(SndPositionRepository, TheFirstSourceKeepsTheEntryUntilTheIdIsRemoved)
{
    const SndBufferPosInformation first = at(3200), second = at(6400);
    ASSERT_EQ(CSndPositionRepository::UpdatePositionInfo(9, &first, &sourceA), SND_Success);
    EXPECT_EQ(CSndPositionRepository::UpdatePositionInfo(9, &second, &sourceB), SND_Fail);
    int32_t ms = 0;
    CSndPositionRepository::GetCurrPosition(9, &ms, false);
    EXPECT_EQ(ms, 100);
    EXPECT_EQ(CSndPositionRepository::RemovePlayingID(9), SND_Success);
    EXPECT_EQ(CSndPositionRepository::GetCurrPosition(9, &ms, false), SND_Fail);
    EXPECT_EQ(CSndPositionRepository::UpdatePositionInfo(9, &second, &sourceB), SND_Success);
    CSndPositionRepository::GetCurrPosition(9, &ms, false);
    EXPECT_EQ(ms, 200);
}

TEST_F(SndPositionRepository, TheTableGrowsPastItsFirstRoomAndKeepsEveryEntry)
{
    EXPECT_EQ(CSndPositionRepository::GetCapacity(), CSndPositionRepository::kInitialEntries);
    const uint32_t ids = CSndPositionRepository::kInitialEntries + 4;
    for (uint32_t i = 1; i <= ids; ++i) {
        // 320 frames are 10 ms, so each ID gets a position of its own and an entry mixed up while
        // the table grows would show.
        const SndBufferPosInformation info = at(320 * i);
        ASSERT_EQ(CSndPositionRepository::UpdatePositionInfo(SndPlayingID(i), &info, &sourceA), SND_Success) << i;
    }
    EXPECT_EQ(CSndPositionRepository::GetEntryCount(), ids);
    EXPECT_GE(CSndPositionRepository::GetCapacity(), ids);
    EXPECT_EQ(CSndPositionRepository::RemovePlayingID(3), SND_Success);
    for (uint32_t i = 1; i <= ids; ++i) {
        // Reset for each ID, so that the 0 expected for the removed one has to be written by the
        // failing call.
        int32_t ms = -1;
        EXPECT_EQ(CSndPositionRepository::GetCurrPosition(SndPlayingID(i), &ms, false), i == 3 ? SND_Fail : SND_Success);
        EXPECT_EQ(ms, i == 3 ? 0 : int32_t(10 * i)) << i;
    }
    CSndPositionRepository::Term();
    EXPECT_EQ(CSndPositionRepository::GetEntryCount(), 0u);
    EXPECT_EQ(CSndPositionRepository::GetCapacity(), 0u);
}

}  // namespace
