// Sounds whose emitter moves along the bank's path, played as a play action
// plays them through the engine's own start-up: each instance takes a path
// from the path manager at its start, follows it frame by frame while it
// plays, holds it while paused and gives it back at its end; a step path's
// next play takes the sound's next entry.
#include "tests/sound/objects/snd_node_fixture.h"

#include "sdk/ax/control.h"
#include "sound/objects/snd_path.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_thread.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

namespace {

const uint32_t kPathMaster = 0x7E0;
const uint32_t kPathMedia = 0x8E00;
const uint32_t kPathSoundID = 0x9E1;

class SndPathPlayTest : public SndNodeFixture {
protected:
    // A spatialised sound with positions from the bank on the master bus,
    // 1 s of media, looping forever so that the path outlasts it.
    void loadPath(uint32_t mode, bool looping, const HostVector<SBankPathVertex>& vertices,
                  const HostVector<SBankPathItem>& entries)
    {
        SBankNode n;
        n.bus = kPathMaster;
        n.positioning.overrideParent = 1;
        n.positioning.is3D = 1;
        n.positioning.type = eSndPositioning_3DUserDef;
        n.positioning.spatialized = 1;
        n.positioning.pathMode = mode;
        n.positioning.looping = looping;
        n.positioning.vertices = vertices;
        n.positioning.items = entries;
        SBankLoop forever;
        forever.count = 0;
        CHircBuilder items;
        items.bus(kPathMaster);
        SBankSource source;
        source.sourceID = kPathMedia;
        items.sound(kPathSoundID, source, n, forever);
        const HostVector<SBankMedia> media = {{kPathMedia, bankRifxWave(sndSquareWave(32000))}};
        ASSERT_EQ(load(CBankBuilder(0xB7E).media(media).hirc(items).bytes()), SND_Success);
    }
    static void frames(uint32_t n) { sndRenderFrames(n); }
    // The newest instance (the renderer lists the newest last).
    static CSndPBI* newest()
    {
        CSndPBI* last = nullptr;
        for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
            last = pbi;
        return last;
    }
    // Plays the sound once more; its instance.
    static CSndPBI* play()
    {
        EXPECT_EQ(sndPlayNode(kPathSoundID), SND_Success);
        OSLockMutex(&g_csMain);
        CSndPBI* pbi = newest();
        OSUnlockMutex(&g_csMain);
        EXPECT_NE(pbi, nullptr);
        return pbi;
    }
    // The emitter position the instance's copy holds.
    static SndVector at(const CSndPBI* pbi)
    {
        OSLockMutex(&g_csMain);
        const SndVector v = pbi->Get3DSound()->position;
        OSUnlockMutex(&g_csMain);
        return v;
    }
    // The emitter after each of n frames.
    static HostVector<SndVector> follow(const CSndPBI* pbi, uint32_t n)
    {
        HostVector<SndVector> seen;
        for (uint32_t i = 0; i < n; ++i) {
            frames(1);
            seen.push_back(at(pbi));
        }
        return seen;
    }
    static uint32_t pathCount()
    {
        OSLockMutex(&g_csMain);
        const uint32_t n = g_pPathManager ? g_pPathManager->Count() : 0;
        OSUnlockMutex(&g_csMain);
        return n;
    }
    static void stop(CSndPBI* pbi)
    {
        OSLockMutex(&g_csMain);
        pbi->_Stop(eSndPBIStopMode_Normal, false);
        OSUnlockMutex(&g_csMain);
    }
    static void stopAll() { EXPECT_EQ(sndStopEveryPBI(), 0u); }
    // The held AX voice's left and right levels.
    static void leftRight(int32_t& left, int32_t& right)
    {
        AXControlVoiceInfo info = {};
        for (uint32_t i = 0; i < AX_MAX_VOICES; ++i)
            if (AXControlGetVoiceInfo(i, &info) && info.priority) {
                left = info.mixLevel[0];
                right = info.mixLevel[1];
                return;
            }
        ADD_FAILURE() << "no voice held";
    }
};

// Vertices of 30 ms last 10 frames; an entry's last vertex lasts the
// transition time (0: one frame).
TEST_F(SndPathPlayTest, ASequencePathStepsVertexByVertexWhileTheSoundPlays)
{
    loadPath(0, false, {{-100, 0, 0, 30}, {100, 0, 0, 30}, {100, 0, 100, 500}}, {{0, 3, 0, 0}});
    CSndPBI* pbi = play();
    ASSERT_NE(pbi->Path(), nullptr);
    EXPECT_EQ(pathCount(), 1u);
    const HostVector<SndVector> seen = follow(pbi, 30);
    // Frame k of the first segment is k/10 of the way; then the second.
    for (uint32_t k = 0; k <= 10; ++k) {
        EXPECT_FLOAT_EQ(seen[k].X, -100.0f + 20.0f * float(k)) << k;
        EXPECT_FLOAT_EQ(seen[k].Z, 0.0f) << k;
    }
    for (uint32_t k = 11; k <= 20; ++k) {
        EXPECT_FLOAT_EQ(seen[k].X, 100.0f) << k;
        EXPECT_FLOAT_EQ(seen[k].Z, 10.0f * float(k - 10)) << k;
    }
    // The last vertex reached, a step path ends and the emitter stays.
    for (uint32_t k = 21; k < 30; ++k)
        EXPECT_FLOAT_EQ(seen[k].Z, 100.0f) << k;
    OSLockMutex(&g_csMain);
    EXPECT_TRUE(pbi->Path()->IsIdle());
    OSUnlockMutex(&g_csMain);
    stopAll();
    EXPECT_EQ(pathCount(), 0u);
}

// What the voice hears follows the emitter: on the left at the start, on
// the right once the path has carried it there.
TEST_F(SndPathPlayTest, TheVoiceHearsTheEmitterWhereThePathHasCarriedIt)
{
    loadPath(0, false, {{-100, 0, 0, 60}, {100, 0, 0, 0}}, {{0, 2, 0, 0}});
    CSndPBI* pbi = play();
    frames(2);
    int32_t left = 0, right = 0;
    leftRight(left, right);
    EXPECT_GT(left, 20000);
    EXPECT_EQ(right, 0);
    frames(40);  // past the 20 frames of travel and a volume computation
    EXPECT_FLOAT_EQ(at(pbi).X, 100.0f);
    leftRight(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 20000);
    stopAll();
}

TEST_F(SndPathPlayTest, APausedInstanceHoldsItsPositionAndGoesOnFromItWhenResumed)
{
    loadPath(0, false, {{0, 0, 0, 300}, {100, 0, 0, 0}}, {{0, 2, 0, 0}});
    CSndPBI* pbi = play();
    follow(pbi, 11);
    const float before = at(pbi).X;
    EXPECT_FLOAT_EQ(before, 10.0f);
    OSLockMutex(&g_csMain);
    pbi->_Pause(TransParams{0, eSndCurve_Linear});
    OSUnlockMutex(&g_csMain);
    for (const SndVector& v : follow(pbi, 30))
        EXPECT_FLOAT_EQ(v.X, before);
    OSLockMutex(&g_csMain);
    pbi->_Resume(TransParams{0, eSndCurve_Linear}, false);
    OSUnlockMutex(&g_csMain);
    // The next frames go on one step a frame, as if the pause never was.
    const HostVector<SndVector> after = follow(pbi, 3);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(after[k].X, before + 1.0f + float(k), 1e-4f) << k;
    stopAll();
}

// A continuous path walks entry after entry; looping it returns to the
// first entry, else it stops after the last.
TEST_F(SndPathPlayTest, AContinuousPathLoopsOnlyWhenItsSoundAsks)
{
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping);
        loadPath(eSndPathMode_Continuous, looping, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}},
                 {{0, 2, 0, 0}, {2, 2, 0, 0}});
        CSndPBI* pbi = play();
        HostVector<float> xs;
        for (const SndVector& v : follow(pbi, 8))
            xs.push_back(v.X);
        const HostVector<float> once = {1, 2, 3, 4, 4, 4, 4, 4};
        const HostVector<float> again = {1, 2, 3, 4, 1, 2, 3, 4};
        EXPECT_EQ(xs, looping ? again : once);
        stopAll();
        EXPECT_EQ(pathCount(), 0u);
        ASSERT_EQ(unload(0xB7E), SND_Success);
    }
}

TEST_F(SndPathPlayTest, TwoInstancesOfOneSoundFollowTheirOwnPathsAndGiveThemBack)
{
    // Step mode: the second play takes the sound's next entry.
    loadPath(0, false, {{0, 0, 0, 30}, {30, 0, 0, 0}, {0, 0, 50, 30}, {0, 0, 80, 0}}, {{0, 2, 0, 0}, {2, 2, 0, 0}});
    CSndPBI* first = play();
    frames(5);
    CSndPBI* second = play();
    ASSERT_NE(first->Path(), nullptr);
    ASSERT_NE(second->Path(), nullptr);
    EXPECT_NE(first->Path(), second->Path());
    EXPECT_EQ(pathCount(), 2u);
    frames(1);
    const SndVector a = at(first), b = at(second);
    EXPECT_FLOAT_EQ(a.X, 15.0f);  // half way, 5 frames ahead
    EXPECT_FLOAT_EQ(b.Z, 50.0f);  // the second entry's start
    frames(3);
    EXPECT_FLOAT_EQ(at(first).X, 24.0f);
    EXPECT_FLOAT_EQ(at(second).Z, 59.0f);
    // Each path goes with its instance; the manager is empty at the end.
    stop(first);
    frames(2);
    EXPECT_EQ(pathCount(), 1u);
    stopAll();
    EXPECT_EQ(pathCount(), 0u);
}

// Random step paths: each play's entry comes from the engine's shared
// generator, the draws marking entries played until all are.
TEST_F(SndPathPlayTest, ARandomPathDrawsEachPlaysEntryFromTheSharedGenerator)
{
    const HostVector<SBankPathVertex> vertices = {{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}};
    loadPath(eSndPathMode_Random, false, vertices, {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}});
    uint32_t state = 12345;
    auto draw = [&state]() {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    OSLockMutex(&g_csMain);
    SNDRANDOM::g_uiRandom = state;
    OSUnlockMutex(&g_csMain);
    // The first play draws its entry, then the entry its next play takes.
    uint32_t entry = draw() % 3;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CSndPBI* pbi = play();
        frames(1);
        EXPECT_FLOAT_EQ(at(pbi).X, vertices[entry].x);
        entry = draw() % 3;
        OSLockMutex(&g_csMain);
        const SndPathState* saved = pbi->GetSound()->GetPathState();
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->currentIndex, entry);
        EXPECT_TRUE(saved->playedFlags && saved->playedFlags[entry]);
        OSUnlockMutex(&g_csMain);
        stopAll();
        OSLockMutex(&g_csMain);
        SNDRANDOM::g_uiRandom = state;  // nothing else draws between plays
        OSUnlockMutex(&g_csMain);
    }
    EXPECT_EQ(pathCount(), 0u);
}

// With the manager's list full an instance plays without a path: its
// emitter stays where its copy of the positioning puts it.
TEST_F(SndPathPlayTest, WithEveryPathTakenAnInstancePlaysWhereItsPositioningPutsIt)
{
    loadPath(0, false, {{-100, 0, 0, 30}, {100, 0, 0, 0}}, {{0, 2, 0, 0}});
    HostVector<CSndPath*> taken;
    OSLockMutex(&g_csMain);
    while (CSndPath* path = g_pPathManager->AddPathToList())
        taken.push_back(path);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(taken.size(), 255u);
    CSndPBI* pbi = play();
    EXPECT_EQ(pbi->Path(), nullptr);
    frames(5);
    const SndVector still = at(pbi);
    EXPECT_FLOAT_EQ(still.X, 0.0f);
    EXPECT_FLOAT_EQ(still.Z, 1.0f);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    stopAll();
    OSLockMutex(&g_csMain);
    for (CSndPath* path : taken)
        EXPECT_EQ(g_pPathManager->RemovePathFromList(path), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(pathCount(), 0u);
}

}  // namespace
