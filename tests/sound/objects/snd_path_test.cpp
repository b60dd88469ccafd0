// Paths: vertex durations in audio frames, the emitter position written to
// the instances that use a path, entries walked in sequence, looping or
// not, still points, pauses, the manager's users and limits, and the
// bank's play-list entries checked against their vertices.
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_path.h"
#include "sdk/ax/control.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"

namespace {

// Moves emitters along paths and compares their positions with values worked out by hand. Most
// tests use a path manager of their own and pass it tick numbers directly, so no audio frame has
// to run. A path is taken from the manager, given its entries and vertices, given a user, started,
// and then moved by ProcessPathsList, which writes the position into the user's 3D sound. Removing
// the last user gives the path back. The final test does the same with the engine's manager and
// real audio frames.
const uint32_t kPathSound = 0x5B1;

TEST(SndPathTicks, AVertexLastsAtLeastOneFrameOfThreeMilliseconds)
{
    // Durations are rounded up to whole frames: 4 ms needs 2 and 7 ms needs 3. Zero and negative
    // times still give 1, so no segment has a length of zero.
    const struct {
        int32_t ms;
        uint32_t ticks;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {3000, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(CSndPath::DurationTicks(c.ms), c.ticks) << c.ms;
}

// The engine's pool holds the copies.
class SndPathRecord : public SndNodeFixture {};

TEST_F(SndPathRecord, PlayListEntriesMustLieWithinTheVertices)
{
    uint8_t vertices[3 * 16] = {};
    // An entry fits when first plus count is at most 3: {2, 1} ends exactly there, {1, 3} ends at
    // 4. The last two cases wrap in 32 bits, 0xFFFFFFFF + 2 giving 1, so a check on the plain sum
    // would let them through.
    const struct {
        uint32_t first, count;
        SNDRESULT result;
    } cases[] = {{0, 3, SND_Success}, {2, 1, SND_Success}, {3, 1, SND_Fail}, {1, 3, SND_Fail},
                 {0xFFFFFFFFu, 2, SND_Fail}, {1, 0xFFFFFFFFu, SND_Fail}};
    for (const auto& c : cases) {
        uint8_t item[8];
        // The entry is laid out as in the bank, two big-endian words.
        writeBE32(item, c.first);
        writeBE32(item + 4, c.count);
        CSndGen3DParams record;
        EXPECT_EQ(record.SetPath(vertices, 3, item, 1), c.result) << c.first << " " << c.count;
        // A refused list must leave no play list behind, not even a partial one.
        EXPECT_EQ(record.pPlayList != nullptr, c.result == SND_Success);
    }
}

class SndPathTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        OSLockMutex(&g_csMain);
        SBankNode block;
        block.positioning.overrideParent = 1;
        block.positioning.is3D = 1;
        block.positioning.type = 2;
        block.positioning.spatialized = 1;
        CHircBuilder items;
        items.sound(kPathSound, SBankSource(), block);
        OSUnlockMutex(&g_csMain);
        ASSERT_EQ(loadItems(items), SND_Success);
        // The lock is released for the load, then taken again and kept until TearDown, so the test
        // bodies call the manager and read positions with it held.
        OSLockMutex(&g_csMain);
        // Room for two paths, which the test of the limits relies on.
        ASSERT_EQ(mPaths.Init(2), SND_Success);
    }
    void TearDown() override
    {
        // The manager ends first, while the instances added to its paths still exist.
        mPaths.Term();
        for (CSndPBI* pbi : mMade) {
            pbi->Term(false);
            delete pbi;
        }
        // The state belongs to the fixture, so flags allocated for it are freed here.
        sndBankFree(mState.playedFlags);
        OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
    // Each instance is recorded for TearDown to end and delete, whether or not a path accepts it
    // as a user.
    CSndPBI* user()
    {
        CSndPBI* pbi = sndMakeInitialisedPBI(node<CSndSound>(kPathSound), nullptr);
        EXPECT_TRUE(pbi && pbi->Get3DSound());
        if (pbi)
            mMade.push_back(pbi);
        return pbi;
    }
    // A path over the entries with one user; the user's emitter position.
    CSndPath* walk(const HostVector<SndPathListItem>& entries, uint32_t mode, bool looping)
    {
        // SetPathsList is handed raw pointers, so the entries are kept in a member and not in the
        // caller's temporary list.
        mEntries = entries;
        CSndPath* path = mPaths.AddPathToList();
        EXPECT_NE(path, nullptr);
        EXPECT_EQ(path->SetPathsList(mEntries.data(), uint32_t(mEntries.size()), mVertices.data(), mode, looping,
                                     &mState),
                  SND_Success);
        mUser = user();
        // The user is added before the test calls Start, because Start already writes the first
        // position to the path's users.
        EXPECT_EQ(mPaths.AddPathUser(path, mUser), SND_Success);
        return path;
    }
    SndVector at() const { return mUser->Get3DSound()->position; }

    CSndPathManager mPaths;
    HostVector<CSndPBI*> mMade;
    HostVector<SndPathVertex> mVertices;
    HostVector<SndPathListItem> mEntries;
    // Plays the part of the sound's own state, which carries the next entry from one play's path
    // to the following one.
    SndPathState mState = {0, nullptr};
    CSndPBI* mUser = nullptr;
};

TEST_F(SndPathTest, VerticesOfZeroAndFourMillisecondsLastOneAndTwoFrames)
{
    mVertices = {{0, 0, 0, 0}, {10, 0, 0, 4}, {10, 0, 30, 3}};
    CSndPath* path = walk({{0, 3, 0, 0}}, eSndPathMode_Continuous, false);
    ASSERT_EQ(mPaths.Start(path, &mState, 100), SND_Success);
    const struct {
        uint32_t tick;
        float x, z;
    } steps[] = {{100, 0, 0}, {101, 10, 0}, {102, 10, 15}, {103, 10, 30}};
    // The first vertex lasts one frame, so tick 101 is at X 10. The second lasts two, so tick 102
    // is half way to Z 30 and tick 103 is there.
    for (const auto& s : steps) {
        mPaths.ProcessPathsList(s.tick);
        EXPECT_FLOAT_EQ(at().X, s.x) << s.tick;
        EXPECT_FLOAT_EQ(at().Z, s.z) << s.tick;
    }
    // Past the last vertex of its only entry a path that does not loop stops.
    EXPECT_TRUE(path->IsIdle());
}

TEST_F(SndPathTest, AContinuousSequenceWalksItsEntriesAndLoopsOnlyWhenAsked)
{
    mVertices = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}};
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping);
        CSndPath* path = walk({{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 0}}, eSndPathMode_Continuous, looping);
        ASSERT_EQ(mPaths.Start(path, nullptr, 0), SND_Success);
        HostVector<float> seen;
        // Start has already shown vertex 1, so the first value seen is 2. Without looping the path
        // goes idle on reaching 6 and the loop ends after five ticks.
        for (uint32_t tick = 1; tick <= 8 && !path->IsIdle(); ++tick) {
            mPaths.ProcessPathsList(tick);
            seen.push_back(at().X);
        }
        // One frame per segment: each vertex in turn, entry after entry.
        const HostVector<float> once = {2, 3, 4, 5, 6};
        // Tick 5 reaches 6, tick 6 is back at the first entry's 1, and tick 8 gives 3.
        const HostVector<float> again = {2, 3, 4, 5, 6, 1, 2, 3};
        EXPECT_EQ(seen, looping ? again : once);
        EXPECT_EQ(path->IsIdle(), !looping);
        // Drops the path with its last user, so the next pass has a free place; walk makes a new
        // user each time.
        mPaths.RemovePathUser(path, mUser);
    }
}

TEST_F(SndPathTest, TwoEqualVerticesHoldTheEmitterAtOneRandomPointWithinTheRanges)
{
    mVertices = {{5, 1, 5, 30}, {5, 1, 5, 30}};
    // The entry's last two fields are the ranges, 2 in X and 3 in Z; Y has none and must stay
    // exactly 1.
    CSndPath* path = walk({{0, 2, 2.0f, 3.0f}}, eSndPathMode_Continuous, true);
    ASSERT_EQ(mPaths.Start(path, nullptr, 0), SND_Success);
    const SndVector first = at();
    EXPECT_NEAR(first.X, 5.0f, 2.0f + 1e-3f);
    EXPECT_NEAR(first.Z, 5.0f, 3.0f + 1e-3f);
    EXPECT_EQ(first.Y, 1.0f);
    // 30 ms are 10 frames, so ticks 1 to 9 lie within one segment and the random point must not be
    // drawn again.
    for (uint32_t tick = 1; tick < 10; ++tick) {
        mPaths.ProcessPathsList(tick);
        EXPECT_FLOAT_EQ(at().X, first.X);
        EXPECT_FLOAT_EQ(at().Z, first.Z);
    }
}

TEST_F(SndPathTest, APauseShiftsTheSegmentSoThePositionContinuesWhereItStopped)
{
    mVertices = {{0, 0, 0, 30}, {100, 0, 0, 30}};
    CSndPath* path = walk({{0, 2, 0, 0}}, eSndPathMode_Continuous, false);
    // A path that was not started cannot be paused, and below, one that is not paused cannot be
    // resumed; each has its own result.
    EXPECT_EQ(mPaths.Pause(path, 0), 38);
    ASSERT_EQ(mPaths.Start(path, nullptr, 0), SND_Success);
    mPaths.ProcessPathsList(4);
    EXPECT_FLOAT_EQ(at().X, 40.0f);
    EXPECT_EQ(mPaths.Resume(path, 4), 39);
    ASSERT_EQ(mPaths.Pause(path, 4), SND_Success);
    mPaths.ProcessPathsList(20);  // paused paths do not move
    EXPECT_FLOAT_EQ(at().X, 40.0f);
    // Paused at 4 and resumed at 34, the segment's start moves on by 30. Tick 35 then counts as
    // frame 5 of 10, which is X 50.
    ASSERT_EQ(mPaths.Resume(path, 34), SND_Success);
    mPaths.ProcessPathsList(35);
    EXPECT_FLOAT_EQ(at().X, 50.0f);
}

TEST_F(SndPathTest, AStepPathPlaysOneEntryAndLeavesTheNextToTheSoundsNextPlay)
{
    mVertices = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    CSndPath* path = walk({{0, 1, 0, 0}, {1, 1, 0, 0}}, 0, false);
    ASSERT_EQ(mPaths.Start(path, &mState, 0), SND_Success);
    EXPECT_FLOAT_EQ(at().X, 1.0f);
    // Start has already moved the state on to the entry for the next play.
    EXPECT_EQ(mState.currentIndex, 1u);
    mPaths.ProcessPathsList(1);
    EXPECT_TRUE(path->IsIdle());
    ASSERT_EQ(mPaths.RemovePathUser(path, mUser), SND_Success);
    // The next play's path starts from the sound's state.
    CSndPath* next = walk(HostVector<SndPathListItem>(mEntries), 0, false);
    // The new path begins at entry 1, taken from the state, and the index wraps from the last
    // entry to 0.
    ASSERT_EQ(mPaths.Start(next, &mState, 5), SND_Success);
    EXPECT_FLOAT_EQ(at().X, 2.0f);
    EXPECT_EQ(mState.currentIndex, 0u);
}

TEST_F(SndPathTest, TheManagerKeepsItsLimitsAndDropsAPathNobodyUses)
{
    mVertices = {{0, 0, 0, 0}};
    CSndPath* path = walk({{0, 1, 0, 0}}, eSndPathMode_Continuous, false);
    EXPECT_EQ(mPaths.AddPathUser(path, mUser), 40u);
    // Seven more besides the user from walk make eight, the most a path takes.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(mPaths.AddPathUser(path, user()), SND_Success);
    EXPECT_EQ(mPaths.AddPathUser(path, user()), SND_Fail);  // a ninth
    CSndPath* second = mPaths.AddPathToList();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mPaths.AddPathToList(), nullptr);  // the list holds two
    // The instance uses the first path, not this one.
    EXPECT_EQ(mPaths.RemovePathUser(second, mUser), 41u);
    EXPECT_EQ(mPaths.RemovePathFromList(reinterpret_cast<CSndPath*>(&mState)), 36u);
    // A potential user counts as a use, so taking it away again leaves the second path with none
    // and drops it.
    mPaths.AddPotentialUser(second);
    EXPECT_EQ(mPaths.RemovePotentialUser(second), SND_Success);
    EXPECT_EQ(mPaths.Count(), 1u);  // nobody uses the second one
    // Stops one short because the last instance made is the refused ninth, which never became a
    // user.
    for (size_t i = 0; i + 1 < mMade.size(); ++i)
        EXPECT_EQ(mPaths.RemovePathUser(path, mMade[i]), SND_Success);
    EXPECT_EQ(mPaths.Count(), 0u);
    // An entry without vertices cannot start.
    mVertices = {{0, 0, 0, 0}};
    CSndPath* empty = mPaths.AddPathToList();
    mEntries = {{0, 0, 0, 0}};
    ASSERT_EQ(empty->SetPathsList(mEntries.data(), 1, mVertices.data(), eSndPathMode_Continuous, false, nullptr),
              SND_Success);
    EXPECT_EQ(mPaths.Start(empty, nullptr, 0), 37u);
    EXPECT_EQ(empty->SetPathsList(nullptr, 0, mVertices.data(), 0, false, nullptr), SND_InvalidParameter);
}

// The engine's own start-up makes the path manager and its audio frames
// move the paths.
TEST_F(SndPathRecord, TheEnginesAudioFramesMoveItsPaths)
{
    SBankNode block;
    block.positioning.overrideParent = 1;
    block.positioning.is3D = 1;
    block.positioning.type = 2;
    CHircBuilder items;
    items.sound(kPathSound, SBankSource(), block);
    ASSERT_EQ(loadItems(items), SND_Success);
    ASSERT_NE(g_pPathManager, nullptr);
    const SndPathVertex vertices[] = {{0, 0, 0, 30}, {1000, 0, 0, 30}};
    const SndPathListItem entry = {0, 2, 0, 0};
    // This fixture does not hold the lock, so the test takes it around each use of the engine's
    // objects.
    OSLockMutex(&g_csMain);
    CSndPBI* pbi = sndMakeInitialisedPBI(node<CSndSound>(kPathSound), nullptr);
    ASSERT_TRUE(pbi && pbi->Get3DSound());
    CSndPath* path = g_pPathManager->AddPathToList();
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->SetPathsList(&entry, 1, vertices, eSndPathMode_Continuous, false, nullptr), SND_Success);
    ASSERT_EQ(g_pPathManager->AddPathUser(path, pbi), SND_Success);
    // The start must be the engine's current tick, since its frames measure the segment from
    // there.
    ASSERT_EQ(g_pPathManager->Start(path, nullptr, SND::SoundEngine::g_pAudioMgr->GetBufferTick()), SND_Success);
    OSUnlockMutex(&g_csMain);
    float x = 0.0f;
    // Frames may run on another thread, so the test polls up to 200 times and sleeps without the
    // lock. The path starts at X 0, so a value other than 0 shows that a frame moved it.
    for (int i = 0; i < 200 && x == 0.0f; ++i) {
        AXControlTick(1);
        OSSleepTicks(OSMillisecondsToTicks(1));
        OSLockMutex(&g_csMain);
        x = pbi->Get3DSound()->position.X;
        OSUnlockMutex(&g_csMain);
    }
    EXPECT_GT(x, 0.0f);
    OSLockMutex(&g_csMain);
    // The path has to go before the instance is deleted and before the local vertices and entry go
    // out of scope.
    EXPECT_EQ(g_pPathManager->RemovePathUser(path, pbi), SND_Success);
    pbi->Term(false);
    delete pbi;
    OSUnlockMutex(&g_csMain);
}

}  // namespace
