// Actions and events: creation by type, bank bodies, random draws, and what
// each class asks of its target when it runs.
#include "tests/sound/snd_event_fixture.h"

#include "sdk/os/os.h"

#include <cmath>
#include <limits>

namespace {

using namespace sndtest;

// Plain numbers until a test calls node() with one. The tests that only read bodies aim actions at
// kSoundID without making a node for it.
const uint32_t kSoundID = 0x5000, kParentID = 0x5100, kBusID = 0x5200;

TEST_F(SndEventTest, CreateMakesTheClassOfTheTypeAndIndexesNonZeroIDs)
{
    // 0x5011 and 0x50100 are real types, but this general Create returns null for them: continuous
    // plays and un-ducks are made by their own classes' Create.
    struct Case {
        uint32_t type;
        bool made;
    } cases[] = {
        {0x1010, true}, {0x2011, true}, {0x3020, true}, {0x4011, true}, {0x5011, false}, {0x6010, true},
        {0xB010, true}, {0x12010, true}, {0x14010, true}, {0x50100, false}, {0x60010, true}, {0x80020, true},
        {0x90011, true}, {0xA0010, true}, {0xB0010, true}, {0xC0010, false}, {0x0010, false},
    };
    uint32_t id = 0x100;
    for (const Case& c : cases) {
        CSndAction* a = CSndAction::Create(c.type | 0xFF000000u, ++id);
        EXPECT_EQ(a != nullptr, c.made) << std::hex << c.type;
        if (!a)
            continue;
        EXPECT_EQ(a->ActionType(), c.type);  // the top byte is dropped
        EXPECT_EQ(a->FadeCurve(), 4u);
        // The lookup adds a reference, so two releases follow, one for the lookup and one for the
        // creator. The index itself keeps no action alive: once the creator's reference goes, the
        // same ID finds nothing.
        CSndAction* found = CSndAction::GetAndAddRef(id);
        EXPECT_EQ(found, a);
        found->Release();
        a->Release();
        EXPECT_EQ(CSndAction::GetAndAddRef(id), nullptr);
    }
    CSndAction* unindexed = CSndAction::Create(0x4011, 0);
    // A count of 0 shows two things: ID 0 was not indexed, and each action made in the loop took
    // its entry out when it was released.
    EXPECT_EQ(SND::SoundEngine::g_pIndex->tables[eSndIndex_Actions].count, 0u);
    unindexed->Release();
}

TEST_F(SndEventTest, ParameterBlocksFillEachClass)
{
    // Stop keeps its exception list; play skips it and reads the bank ID.
    Body stopBlock;
    // After the transition come four words, then the exception count and the exceptions: here 2,
    // then 11 and 22.
    transition(stopBlock, 250, 1).u32(0).u32(0).u32(0).u32(0).u32(2).u32(11).u32(22);
    CSndAction* stop = action(actionBody(1, 0x1040, 0, 0, 0, 0, stopBlock));
    EXPECT_EQ(stop->ExceptionCount(), 2u);
    EXPECT_EQ(stop->Exceptions()[1], 22u);
    EXPECT_EQ(stop->GetTransitionTime(), 250);
    EXPECT_EQ(stop->FadeCurve(), 1u);

    Body playBlock;
    // Same layout as the stop block with one more word, the bank ID, after the exceptions. A play
    // that kept no exceptions but also failed to step over them would read 11 as its bank ID.
    transition(playBlock).u32(0).u32(0).u32(0).u32(0).u32(2).u32(11).u32(22).u32(0xBA4C);
    CSndActionPlay* play = static_cast<CSndActionPlay*>(action(actionBody(2, 0x4011, kSoundID, 0, 0, 0, playBlock)));
    EXPECT_EQ(play->ExceptionCount(), 0u);
    EXPECT_EQ(play->BankID(), 0xBA4Cu);
    EXPECT_TRUE(play->ParamsRead());
    EXPECT_EQ(play->ElementID(), kSoundID);

    Body pauseBlock;
    // The first word after the transition is a flag whose meaning depends on the class: for a
    // pause it is IncludesPendingResume, for a resume IsMasterResume. Pause defaults to true, so
    // the 0 here proves that the block was read. The 7s must not affect the flag.
    transition(pauseBlock).u32(0).u32(7).u32(7).u32(7).u32(0);
    auto* pause = static_cast<CSndActionActive*>(action(actionBody(3, 0x2010, kSoundID, 0, 0, 0, pauseBlock)));
    EXPECT_FALSE(pause->IncludesPendingResume());
    Body resumeBlock;
    transition(resumeBlock).u32(1).u32(0).u32(0).u32(0).u32(0);
    auto* resume = static_cast<CSndActionActive*>(action(actionBody(4, 0x3010, kSoundID, 0, 0, 0, resumeBlock)));
    EXPECT_TRUE(resume->IsMasterResume());

    Body volumeBlock;
    // The 1 selects Independent and -6 is the base. Both differ from the defaults, Offset and 0,
    // so a block that was skipped would show.
    transition(volumeBlock).u32(1).f32(-6.0f).f32(0.0f).f32(0.0f).u32(0);
    auto* volume = static_cast<CSndActionSetValueNumeric*>(action(actionBody(5, 0xA010, kSoundID, 0, 0, 0, volumeBlock)));
    EXPECT_EQ(volume->ValueMeaning(), SndValueMeaning_Independent);
    EXPECT_EQ(volume->ValueBase(), -6.0f);

    Body bypassBlock;
    // This block has no transition in front. The mask is a single byte, 0x05 for bits 0 and 2, and
    // it replaces the default of all 32 bits.
    bypassBlock.u8(1).u8(0x05).u32(0);
    auto* bypass = static_cast<CSndActionBypassFX*>(action(actionBody(6, 0x70010, kSoundID, 0, 0, 0, bypassBlock)));
    EXPECT_EQ(bypass->EffectMask(), 0x05u);

    Body stateBlock;
    stateBlock.u32(0xAAAA).u32(0xBBBB);
    auto* state = static_cast<CSndActionSetGameSync*>(action(actionBody(7, 0x12010, 0, 0, 0, 0, stateBlock)));
    EXPECT_EQ(state->GroupID(), 0xAAAAu);
    EXPECT_EQ(state->ValueID(), 0xBBBBu);
}

TEST_F(SndEventTest, AnAbsentParameterBlockKeepsTheDefaults)
{
    // Made without a parameter block, so these values come from the constructors. A change to a
    // default changes how such actions behave.
    auto* volume = static_cast<CSndActionSetValueNumeric*>(action(9, 0xA010, kSoundID));
    EXPECT_EQ(volume->ValueMeaning(), SndValueMeaning_Offset);
    EXPECT_EQ(volume->ValueBase(), 0.0f);
    auto* bypass = static_cast<CSndActionBypassFX*>(action(10, 0x70010, kSoundID));
    EXPECT_EQ(bypass->EffectMask(), 0xFFFFFFFFu);
    auto* pause = static_cast<CSndActionActive*>(action(11, 0x2010, kSoundID));
    EXPECT_TRUE(pause->IncludesPendingResume());
    EXPECT_EQ(pause->Delay(), 0);
    EXPECT_EQ(pause->DelayRange(), nullptr);  // no record for all-zero values
}

TEST_F(SndEventTest, BodiesThatRunPastTheirSizeGive7AndReadNothingBeyond)
{
    Body stopBlock;
    transition(stopBlock).u32(0).u32(0).u32(0).u32(0).u32(2).u32(11).u32(22);
    Body full = actionBody(1, 0x1040, 0, 0, 0, 0, stopBlock);
    Body hugeCount = actionBody(1, 0x1040, 0, 0, 0, 0, Body(stopBlock));
    // The count becomes 0x40000002. Times 4 bytes per ID that is 0x100000008, which wraps to 8 in
    // 32 bits, just the size of the two IDs present. A size check done in 32 bits would let it
    // through.
    hugeCount.bytes[28 + 29] = 0x40;  // the exception count's top byte
    // Every cut of the body falls inside a field that is read.
    for (uint32_t cut = 0; cut < full.size(); ++cut) {
        CSndAction* a = CSndAction::Create(0x1040, 0);
        // The buffer still holds the bytes after the cut, so only the size passed in can stop the
        // reader. ID 0 keeps these half-read actions out of the index.
        EXPECT_EQ(a->SetInitialValues(full.data(), cut), SND_InvalidFile) << cut;
        a->Release();
    }
    CSndAction* a = CSndAction::Create(0x1040, 0);
    EXPECT_EQ(a->SetInitialValues(hugeCount.data(), hugeCount.size()), SND_InvalidFile);
    // A refused count must not stay behind, or a later walk of the exceptions would run over a
    // list that was never filled.
    EXPECT_EQ(a->ExceptionCount(), 0u);
    a->Release();
}

TEST_F(SndEventTest, EventBodiesNeedTheirActionsIndexedFirst)
{
    action(0x21, 0x4011, kSoundID);
    // The words are the event's ID, the action count and the action IDs. An event that fails
    // midway keeps the actions listed before the failure, hence a listed count of 1 beside
    // SND_Fail and SND_InvalidID.
    struct Case {
        std::vector<uint32_t> words;
        uint32_t cut;  // bytes dropped from the end
        SNDRESULT result;
        uint32_t listed;
    } cases[] = {
        {{0xE1, 1, 0x21}, 0, SND_Success, 1},
        {{0xE1, 2, 0x21, 0x99}, 0, SND_Fail, 1},  // 0x99 not loaded
        {{0xE1, 2, 0x21, 0}, 0, SND_InvalidID, 1},
        {{0xE1, 1, 0x21}, 1, SND_InvalidFile, 0},
        {{0xE1, 0xFFFFFFFF, 0x21}, 0, SND_InvalidFile, 0},
        {{0xE1, 2, 0x21, 0x21}, 0, SND_Fail, 1},  // listed twice would loop the list
    };
    for (const Case& c : cases) {
        Body b;
        for (uint32_t w : c.words)
            b.u32(w);
        CSndEvent* e = CSndEvent::CreateNoIndex(0xE1);
        EXPECT_EQ(e->SetInitialValues(b.data(), b.size() - c.cut), c.result);
        EXPECT_EQ(e->ActionCount(), c.listed);
        e->Release();  // gives the actions' references back
    }
    CSndAction* play = CSndAction::GetAndAddRef(0x21);
    // One reference is the creator's and one is from the lookup just above. A higher number means
    // that one of the events, failed ones included, did not give its reference back.
    EXPECT_EQ(play->refCount, 2);
    EXPECT_FALSE(play->bInEvent);
    play->Release();
}

TEST_F(SndEventTest, RandomDelaysDrawFromTheEnginesGenerator)
{
    CSndAction* a = action(0x31, 0x4011, kSoundID, 10);
    Body b = actionBody(0x32, 0x4011, kSoundID, 10, 5, 15);
    CSndAction* r = action(b);
    EXPECT_EQ(a->Delay(), 320);
    ASSERT_NE(r->DelayRange(), nullptr);
    // Delays are stored as milliseconds times 32: 10 gives 320, and the offsets 5 and 15 give 160
    // and 480.
    EXPECT_EQ(r->DelayRange()->base, 320);
    EXPECT_EQ(r->DelayRange()->minOffset, 160);
    EXPECT_EQ(r->DelayRange()->maxOffset, 480);
    SNDRANDOM::g_uiRandom = 1;
    uint32_t state = 1 * 214013u + 2531011u;
    // Base plus minimum plus a rounded share of the span, 480 - 160 = 320. With seed 1 the state
    // is 2745024, whose upper bits give 41; 41 / 32767 * 320 + 0.5 is about 0.9, cut to 0, so 480
    // is expected.
    int32_t expected = 320 + 160 + int32_t(0.5 + double((state >> 16) & 0x7FFF) / 32767.0 * 320.0);
    EXPECT_EQ(r->Delay(), expected);
    int32_t low = 1 << 30, high = 0;
    for (int i = 0; i < 2000; ++i) {
        int32_t d = r->Delay();
        low = d < low ? d : low;
        high = d > high ? d : high;
    }
    // The ends are 320 + 160 and 320 + 480. The next two checks want draws within 20 of both ends,
    // so a generator stuck in part of the range fails.
    EXPECT_GE(low, 480);
    EXPECT_LE(high, 800);
    EXPECT_LT(low, 500);
    EXPECT_GT(high, 780);
}

TEST_F(SndEventTest, DelaysAndTransitionsOutOfRangeSaturate)
{
    CSndAction* huge = action(actionBody(0x41, 0x4011, kSoundID, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF));
    EXPECT_EQ(huge->DelayRange()->base, INT32_MAX);  // ms x 32
    EXPECT_EQ(huge->DelayRange()->maxOffset, INT32_MIN);
    for (int i = 0; i < 100; ++i) {
        // The minimum offset is above the maximum here, so the draw runs downward. Base plus
        // minimum is twice INT32_MAX, which would wrap to -2 if added in 32 bits.
        int32_t d = huge->Delay();  // base + min + a draw toward max: no wrap
        EXPECT_GE(d, 0);
    }
    // Base plus minimum is -2^32, which wraps to 0 in 32 bits; the result has to be held at
    // INT32_MIN instead.
    EXPECT_EQ(CSndAction::DrawInt({INT32_MIN, INT32_MIN, INT32_MIN}), INT32_MIN);
}

// A bank's seek position in milliseconds is truncated; one beyond the
// integer range is held at its end (not wrapped to the other end), and one
// that is not a number seeks to 0.
TEST_F(SndEventTest, SeekPositionsOutOfRangeSaturate)
{
    node(kSoundID);
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Truncation goes toward zero, so -20.5 gives -20 and not -21. C++ leaves converting a float
    // that does not fit the integer undefined, so the large values, the infinities and NaN have to
    // be sorted out before the cast.
    const struct {
        float value;
        int32_t ms;
    } kCases[] = {{1500.9f, 1500},       {-20.5f, -20},          {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
                  {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {kNaN, 0}};
    uint32_t id = 0x60;
    for (const auto& c : kCases) {
        gCalls.clear();
        Body block;
        block.u8(0).f32(c.value).f32(0.0f).f32(0.0f).u8(0).u32(0);
        action(actionBody(id, SndActionClass_Seek | 0x10, kSoundID, 0, 0, 0, block));
        event(0xE000 + id, {id});
        // Object 100 is not registered in this test. The seek's scope, 0x10, needs no object, so
        // it runs all the same.
        post(0xE000 + id, 100);
        auto seeks = callsOf(eSndActionParam_Seek);
        ASSERT_EQ(seeks.size(), 1u) << c.value;
        EXPECT_EQ(seeks[0].seekMs, c.ms) << c.value;
        ++id;
    }
}

TEST_F(SndEventTest, StopPauseAndResumeReachTheTargetWithTheirFlags)
{
    node(kSoundID);
    Body resumeBlock;
    transition(resumeBlock).u32(1).u32(0).u32(0).u32(0).u32(0);
    action(1, 0x1010, kSoundID);
    action(2, 0x2011, kSoundID);
    action(actionBody(3, 0x3010, kSoundID, 0, 0, 0, resumeBlock));
    // The target is looked up when the action runs, so the event loads and posts normally and this
    // action just makes no call: four actions, three calls.
    action(4, 0x1010, 0x7777);  // missing target
    event(0xE1, {1, 2, 3, 4});
    registerObject(100);
    post(0xE1, 100);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0].kind, uint32_t(eSndActionParam_Stop));
    EXPECT_EQ(gCalls[0].object, nullptr);  // scope 0x10 carries no object
    EXPECT_EQ(gCalls[1].kind, uint32_t(eSndActionParam_Pause));
    ASSERT_NE(gCalls[1].object, nullptr);
    EXPECT_EQ(gCalls[1].object->id, 100u);
    EXPECT_EQ(gCalls[2].kind, uint32_t(eSndActionParam_Resume));
    EXPECT_TRUE(gCalls[2].isMasterResume);
}

TEST_F(SndEventTest, AnEventForAnUnregisteredObjectRunsOnlyTheActionsWithoutOne)
{
    node(kSoundID);
    // Each action gets a node of its own, so the one recorded play tells which of the two ran.
    node(kSoundID + 1);
    action(1, 0x4011, kSoundID);      // needs the object
    action(2, 0x4010, kSoundID + 1);  // does not
    event(0xE2, {1, 2});
    post(0xE2, 555);
    auto plays = callsOf(kPlay);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].node, kSoundID + 1);
    EXPECT_EQ(plays[0].object, nullptr);
}

// Scopes "all" and "all except" address the master bus, which passes the
// action on to everything that plays.
TEST_F(SndEventTest, GlobalScopesGoToTheMasterBusWithTheirExceptions)
{
    // Static, because the hook is a plain function pointer: only a lambda without captures
    // converts to one, and it can still name a static local.
    static CTestNode* sBus;
    sBus = node(kBusID);
    auto saved = gSndObjectSystems.getMasterBusAndAddRef;
    gSndObjectSystems.getMasterBusAndAddRef = []() -> CSndAudioNode* {
        // The hook hands out a reference, as its name says, so it must add one for the caller to
        // release.
        sBus->AddRef();
        return sBus;
    };
    Body exceptBlock;
    transition(exceptBlock).u32(0).u32(0).u32(0).u32(0).u32(2).u32(11).u32(22);
    // 0x20 is everything, 0x21 everything on one object, 0x40 everything except the listed IDs.
    // The target ID is 0 because the master bus stands in for it.
    action(1, 0x1020, 0);
    action(2, 0x2021, 0);
    action(actionBody(3, 0x3040, 0, 0, 0, 0, exceptBlock));
    event(0xE3, {1, 2, 3});
    registerObject(100);
    post(0xE3, 100);
    // Put back before the first ASSERT, which leaves the test at once on failure and would leave
    // later tests with a hook to this test's bus.
    gSndObjectSystems.getMasterBusAndAddRef = saved;
    ASSERT_EQ(gCalls.size(), 3u);
    for (const Call& c : gCalls)
        EXPECT_EQ(c.node, kBusID);
    EXPECT_EQ(gCalls[0].kind, uint32_t(eSndActionParam_Stop));
    EXPECT_EQ(gCalls[0].object, nullptr);
    EXPECT_EQ(gCalls[1].kind, uint32_t(eSndActionParam_Pause));
    ASSERT_NE(gCalls[1].object, nullptr);  // for one object
    EXPECT_EQ(gCalls[1].object->id, 100u);
    EXPECT_EQ(gCalls[2].kind, uint32_t(eSndActionParam_Resume));
    EXPECT_EQ(gCalls[2].exceptions, 2u);
}

}  // namespace
