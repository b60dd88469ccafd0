// Starting, stopping and skipping the level's cinematics by name.
#include "tests/engine/game/video_recorder.h"

// Runs the cinematic calls against fakes: list[0] is "Intro", list[1] to list[5] are "c1" to "c5",
// and the last is "broken". Tests change list entries after SetUp and the game sees the change, so
// it works on the vector's own elements; the list must not grow or shrink while the game uses it.
class CinematTest : public VideoTest {
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        const char* names[] = {"Intro", "c1", "c2", "c3", "c4", "c5", "broken"};
        for (const char* name : names) {
            // Zeroed, so a fake is not skippable and has no skip time unless a test sets them.
            SFakeCinemat c = {};
            std::snprintf(c.name, sizeof c.name, "%s", name);
            c.beginResult = true;
            list.push_back(c);
        }
        list.back().failed = true;
        // Done once the list is complete, since each push_back may move the elements.
        game.setCinemats(list);
    }
    void TearDown() override
    {
        list.clear();
        // Hands over the empty list, so the game holds no fakes when the base fixture is torn
        // down.
        game.setCinemats(list);
        VideoTest::TearDown();
    }
    std::vector<std::string> activeNames() const
    {
        // Reads names in the order the game keeps them, which lets tests check order as well as
        // membership. The cast undoes the one that passes fakes off as the engine's type.
        std::vector<std::string> out;
        for (int i = 0; i < game.getActiveCinematCount(); ++i)
            out.push_back(reinterpret_cast<SFakeCinemat*>(game.getActiveCinemat(i))->name);
        return out;
    }
    std::vector<SFakeCinemat> list;
    CVideoTestGame game;
    FastString error;
};

TEST_F(CinematTest, PlayFindsTheCinematicIgnoringCaseAndBeginsIt)
{
    EXPECT_TRUE(game.playCinemat("INTRO", error));
    // The trace shows the stored name, not the spelling that was asked for.
    EXPECT_EQ(trace(), "begin Intro");
    EXPECT_EQ(activeNames(), std::vector<std::string>({"Intro"}));
}

TEST_F(CinematTest, PlayReturnsTheBeginResultAndKeepsItActive)
{
    // The result of begin is passed on to the caller, but a false one does not take the cinematic
    // off the active list.
    list[1].beginResult = false;
    EXPECT_FALSE(game.playCinemat("c1", error));
    EXPECT_EQ(game.getActiveCinematCount(), 1);
}

// The check for an active cinematic ignores case too, so "C1" collides with "c1", while the
// message repeats the caller's spelling.
TEST_F(CinematTest, PlayFailuresLeaveTheActiveListUnchanged)
{
    ASSERT_TRUE(game.playCinemat("c1", error));
    struct Case {
        const char* name;
        const char* message;  // null: a warning only
    } cases[] = {
        {"nothere", "CGameBase::playCinemat() failed - cinemat \"nothere\" not found"},
        {"C1", "CGameBase::playCinemat() failed - cinemat \"C1\" already active"},
        {"broken", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a message left by the previous case cannot satisfy this one.
        error = "";
        EXPECT_FALSE(game.playCinemat(c.name, error));
        if (c.message) {
            EXPECT_STREQ((const char*)error, c.message);
        }
        EXPECT_EQ(activeNames(), std::vector<std::string>({"c1"}));
    }
    // Only the first play reached begin; "broken" was turned away before it.
    EXPECT_EQ(trace(), "begin c1");
}

TEST_F(CinematTest, SixthCinematicFailsAndFiveKeepRunning)
{
    for (const char* name : {"c1", "c2", "c3", "c4", "c5"})
        ASSERT_TRUE(game.playCinemat(name, error));
    // "Intro" exists and is idle, so the limit of five is the only thing in its way.
    EXPECT_FALSE(game.playCinemat("Intro", error));
    EXPECT_STREQ((const char*)error,
                 "CGameBase::playCinemat() failed - Too Many active cinemats, max is 5. Can't start 'Intro'");
    EXPECT_EQ(activeNames(), std::vector<std::string>({"c1", "c2", "c3", "c4", "c5"}));
}

TEST_F(CinematTest, StopOfTheMiddleOneKeepsTheOthersInOrder)
{
    for (const char* name : {"c1", "c2", "c3"})
        ASSERT_TRUE(game.playCinemat(name, error));
    EXPECT_TRUE(game.stopCinemat("c2", error));
    // The gap closes without reordering; moving the last entry into a longer list's gap would not
    // keep that order.
    EXPECT_EQ(activeNames(), std::vector<std::string>({"c1", "c3"}));
    EXPECT_EQ(gVideoTrace.back(), "end c2");
}

TEST_F(CinematTest, StopFailures)
{
    ASSERT_TRUE(game.playCinemat("c1", error));
    EXPECT_FALSE(game.stopCinemat("nothere", error));
    EXPECT_STREQ((const char*)error, "CGameBase::endCinemat() failed - cinemat \"nothere\" not found");
    // "c2" is known but was never started, which gives a different message from an unknown name.
    EXPECT_FALSE(game.stopCinemat("c2", error));
    EXPECT_STREQ((const char*)error, "CGameBase::endCinemat() failed - cinemat \"c2\" not active");
    EXPECT_EQ(activeNames(), std::vector<std::string>({"c1"}));
}

// Both conditions are needed, and the skip time must be above zero: 0 and -1 are refused even for
// a skippable one. The query and the skip itself must agree in each case.
TEST_F(CinematTest, SkipNeedsASkippableCinematicWithSkipTime)
{
    struct Case {
        bool skippable;
        float skipTime;
        bool canSkip;
    } cases[] = {
        {true, 1.0f, true},
        {true, 0.0f, false},
        {true, -1.0f, false},
        {false, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipTime);
        list[1].skippable = c.skippable;
        list[1].skipTime = c.skipTime;
        ASSERT_TRUE(game.playCinemat("c1", error));
        EXPECT_EQ(game.canSkipCinematic(), c.canSkip);
        EXPECT_EQ(game.skipCinematic(), c.canSkip);
        EXPECT_EQ(game.getActiveCinematCount(), c.canSkip ? 0 : 1);
        if (!c.canSkip) {
            // A refused skip leaves "c1" running, and the next round could not start it again
            // while it is active.
            ASSERT_TRUE(game.stopCinemat("c1", error));
        }
    }
}

// One skippable cinematic, "c1", is enough to allow the skip for the whole group. Then the skip
// time decides one by one: "c1" with 2 and "c3" with 1 are skipped, while "c2" with 0 leaves the
// list without a trace entry.
TEST_F(CinematTest, SkipEndsThoseWithSkipTimeAndDropsTheRest)
{
    list[1].skippable = true;
    list[1].skipTime = 2.0f;
    list[2].skipTime = 0.0f;
    list[3].skipTime = 1.0f;  // not skippable itself, but has skip time
    for (const char* name : {"c1", "c2", "c3"})
        ASSERT_TRUE(game.playCinemat(name, error));
    // Removes the three begin entries, so the trace holds the skip alone.
    gVideoTrace.clear();
    EXPECT_TRUE(game.skipCinematic());
    EXPECT_EQ(trace(), "skip c1, skip c3");
    EXPECT_EQ(game.getActiveCinematCount(), 0);
    // An index past the active count gives null, here index 0 of an empty list.
    EXPECT_EQ(game.getActiveCinemat(0), nullptr);
}

TEST_F(CinematTest, EndingTheActiveCinematicsEndsEachNewestFirst)
{
    ASSERT_TRUE(game.playCinemat("c1", error));
    ASSERT_TRUE(game.playCinemat("c2", error));
    gVideoTrace.clear();
    game.endActiveCinemats();
    // Started as c1, c2 and ended in reverse, each with its own end call.
    EXPECT_EQ(trace(), "end c2, end c1");
    EXPECT_EQ(game.getActiveCinematCount(), 0);
}
