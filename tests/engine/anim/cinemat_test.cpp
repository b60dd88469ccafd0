// Level cinematics: their block of the level file, the event slots it
// fills, set-up, start, skip, the frame step that runs the events at their
// times, and the seams through which the game base reaches them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/cinemat.h"
#include "engine/anim/cinemat_events.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/level_builder.h"

namespace cinemat_test {

// Key and value pairs as text, in the order they are written to the properties block.
typedef CLevelBuilder::Properties Props;
// Class tag and properties of each event block. Their order decides which slot each event lands
// in.
typedef std::vector<CLevelBuilder::SCinematEvent> Events;

// Brings the script machine and the event classes up before each test and takes the machine down
// after it. Both are needed even by tests that run no script on purpose: reading creates events by
// class name, and a skip can call a subroutine through the machine.
class LevelCinemat : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        initCinematBaseClasses();
    }
    void TearDown() override { VeskoVirtualMachine::kill(); }

    // Reads the block of the cinematic "intro" the way the level reader
    // does: the block is opened, read and closed.
    bool read(CCinemat& cinemat, const Props& properties, const Events& events, String& error,
              const std::string& extra = "")
    {
        // Kept in a member because the stream reads from this buffer after the statement ends. A
        // local or temporary string would leave the stream pointing at freed text.
        text = CLevelBuilder().cinemat("intro", properties, events).build();
        // Raw text goes in just before the last closing tag of "intro", so it lies inside the
        // block but after the properties and events. This lets a test add lines that the builder
        // has no call for.
        if (!extra.empty())
            text.insert(text.rfind("\t</intro>"), extra);
        stream.open(text.data(), int(text.size())); // read in place: the string keeps its buffer
        CReader reader(stream);
        // The reader's own failures are kept apart from `error`, so a test that compares `error`
        // sees just what the cinematic reported.
        FastString readError;
        EXPECT_TRUE(reader.skip(readError)) << (const char*)readError;
        EXPECT_TRUE(reader.beginBlock("cinemats", readError));
        EXPECT_TRUE(reader.beginBlock("intro", readError));
        cinemat.setName("intro");
        // A refused block returns at once and stays open, as the reader may have stopped anywhere
        // inside it. Checking for the end tag makes sense just after a complete read.
        if (!cinemat.readText(reader, error))
            return false;
        EXPECT_TRUE(reader.endBlock(readError)) << (const char*)readError;
        return true;
    }

    // Must stay unchanged while `stream` is in use. Each call of read() replaces the text and then
    // opens the stream on it again.
    std::string text;
    CInStreamMemory stream;
};

// With numEvents 3 and no event blocks, all three slots exist and hold null. Set-up, start, frame
// step, skip and end each have to step over them.
TEST_F(LevelCinemat, NumEventsGivesEmptySlotsThatEveryStepPassesOver)
{
    CCinemat cinemat;
    FastString error;
    ASSERT_TRUE(read(cinemat, {{"duration", "4.5"}, {"skipSubroutine", ""}, {"previewSetupSubroutine", "prep()"},
                               {"autoComputeDurationBasedOnLastEvent", "1"}, {"numEvents", "3"}},
                     {}, error))
        << (const char*)error;
    ASSERT_EQ(3, cinemat.getEventCount());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nullptr, cinemat.getEvent(i));
    EXPECT_EQ(4.5f, cinemat.duration);
    EXPECT_STREQ("intro", cinemat.getName());

    CStrList warnings;
    EXPECT_TRUE(cinemat.setup(error, warnings));
    EXPECT_TRUE(cinemat.begin(error));
    // False although 1.0 is well short of the duration of 4.5: the result says whether an event is
    // still to run, not whether the duration has passed.
    EXPECT_FALSE(cinemat.process(1.0f));
    // The skip subroutine was given as an empty text, so there is nothing to call and the skip
    // succeeds.
    EXPECT_TRUE(cinemat.onSkip(error));
    EXPECT_TRUE(cinemat.skipped);
    EXPECT_TRUE(cinemat.end(error));
}

TEST_F(LevelCinemat, EventBlocksFillTheSlotsInFileOrderWithTheirProperties)
{
    CCinemat cinemat;
    FastString error;
    // The counter is static and earlier tests may have moved it on, so the expected names are
    // worked out from its value here. If it stands at 7, the fade becomes "CE7" and the counter
    // ends at 9.
    const int first = CCinematEventBase::s_NextCinematEventID;
    // Three slots for two blocks: the fade takes slot 0, the depth of field takes slot 1 and slot
    // 2 stays null.
    ASSERT_TRUE(read(cinemat, {{"numEvents", "3"}},
                     {{"CCinematEventFade", {{"startTime", "1.5"}, {"duration", "2"}, {"fadeType", "1"},
                                             {"fadeColor", "16711680"}}},
                      {"ccinemateventdof", {{"eventName", "Blur"}, {"nearStartDepthEnd", "7"}}}},
                     error))
        << (const char*)error;
    ASSERT_EQ(3, cinemat.getEventCount());
    CCinematEventFade* fade = static_cast<CCinematEventFade*>(cinemat.getEvent(0));
    ASSERT_NE(nullptr, fade);
    // The static_cast checks nothing, so the class type is compared before fields of the derived
    // class are read.
    EXPECT_EQ(&CCinematEventFade::registryEntry, fade->getClassType());
    EXPECT_EQ(1.5f, fade->startTime);
    EXPECT_EQ(2.0f, fade->duration);
    EXPECT_EQ(1, fade->fadeType);
    // The file gives the colour in decimal: 16711680 is 255 * 65536, or 0xFF0000.
    EXPECT_EQ(0xFF0000u, fade->fadeColor);
    // Events are numbered in construction order, across cinematics.
    EXPECT_EQ("CE" + std::to_string(first), std::string(fade->eventName));
    // The tag was written in lower case, which shows that class names are matched without regard
    // to case.
    CCinematEventDOF* dof = static_cast<CCinematEventDOF*>(cinemat.getEvent(1));
    ASSERT_NE(nullptr, dof);
    EXPECT_EQ(&CCinematEventDOF::registryEntry, dof->getClassType());
    EXPECT_STREQ("Blur", dof->eventName);
    EXPECT_EQ(7.0f, dof->nearStartDepthEnd);
    EXPECT_EQ(nullptr, cinemat.getEvent(2));
    // "Blur" replaced the generated name, but its event had already taken a number when it was
    // constructed, so the counter moved by two.
    EXPECT_EQ(first + 2, CCinematEventBase::s_NextCinematEventID);
    COutStreamMemory report;
    // The total is the size of the two real event classes, and the null slot adds nothing. Called
    // with true, the report leaves the stream empty.
    EXPECT_EQ(int(sizeof(CCinematEventFade) + sizeof(CCinematEventDOF)), cinemat.getMemoryUsageReport(report, true));
    EXPECT_EQ(0, report.getLength());

    // Freeing also clears the name and the duration, so the object is back to an empty cinematic
    // and not just one without events.
    cinemat.freeMemory();
    EXPECT_EQ(0, cinemat.getEventCount());
    EXPECT_STREQ("", cinemat.getName());
    EXPECT_EQ(0.0f, cinemat.duration);
}

// Each row spoils one thing and names the exact message expected. For example, with one slot
// announced and two fades, the first fills slot 0 and the second is refused; with no numEvents the
// count is 0, so the first block is already too many.
TEST_F(LevelCinemat, BadBlocksFailWithTheirMessage)
{
    // The two tags lie on either side of the 64-character limit: 65 fails in the text reader,
    // while 64 gets through to the class lookup and fails there.
    const std::string tag65(65, 'C');
    const std::string tag64(64, 'C');
    struct SCase {
        const char* what;
        Props properties;
        Events events;
        // Raw lines for read() to insert, used where the builder could not write the faulty text.
        std::string extra;
        // Compared whole. Empty means that the wording is not fixed and that some error text is
        // enough.
        std::string message;
    } cases[] = {
        {"unknown class", {{"numEvents", "1"}}, {{"CNoSuchEvent", {}}}, "",
         "Can't create entity of unknown class type: CNoSuchEvent"},
        {"unregistered streamed cinematic event", {{"numEvents", "1"}}, {{"CCinematMaxMaya", {}}}, "",
         "Can't create entity of unknown class type: CCinematMaxMaya"},
        // The tagged text reader refuses a tag over 64 characters itself.
        {"65-character class tag", {{"numEvents", "1"}}, {}, "\t\t<" + tag65 + ">\n\t\t</" + tag65 + ">\n",
         "Invalid character in tag (" + tag65 + ")."},
        {"64-character class tag is only unknown", {{"numEvents", "1"}}, {{tag64, {}}}, "",
         "Can't create entity of unknown class type: " + tag64},
        {"property outside the properties block", {{"numEvents", "1"}}, {}, "\t\tduration = 3\n",
         "Unknown Cinemat Property"},
        {"unknown property", {{"length", "3"}}, {}, "", "Unknown Cinemat Property"},
        {"more event blocks than announced", {{"numEvents", "1"}},
         {{"CCinematEventFade", {}}, {"CCinematEventFade", {}}}, "",
         "Event block (CCinematEventFade) beyond the 1 events announced"},
        {"event block before numEvents", {}, {{"CCinematEventFade", {}}}, "",
         "Event block (CCinematEventFade) beyond the 0 events announced"},
        {"negative numEvents", {{"numEvents", "-1"}}, {}, "", "Bad event count -1 (at most 1024)"},
        {"numEvents beyond the limit", {{"numEvents", "2000000000"}}, {}, "",
         "Bad event count 2000000000 (at most 1024)"},
        {"numEvents not a number", {{"numEvents", "many"}}, {}, "", ""},
        {"stray end tag", {{"numEvents", "0"}}, {}, "\t\t</other>\n", "Unexpected end of block (other)"},
    };
    for (const SCase& c : cases) {
        // Names the row in failure output, since the checks below are the same lines for every
        // row.
        SCOPED_TRACE(c.what);
        // A new cinematic for each row, so slots or properties left by a read that failed half way
        // cannot affect the next.
        CCinemat cinemat;
        FastString error;
        EXPECT_FALSE(read(cinemat, c.properties, c.events, error, c.extra));
        if (!c.message.empty())
            EXPECT_EQ(c.message, std::string(error));
        else
            EXPECT_NE(0, error[0]);
    }
}

// Called directly because the text reader refuses a 65-character tag first, so this message cannot
// be reached by reading a block.
TEST_F(LevelCinemat, AnEventClassNameOver64CharactersIsRefusedWithItsLength)
{
    FastString error;
    // Exactly 64 characters is still accepted, and success leaves the error text as it was.
    EXPECT_TRUE(CCinemat::checkEventClassName(std::string(64, 'C').c_str(), error));
    EXPECT_STREQ("", error);
    // Text already in the error is kept: the new message is put in front of it, which is why the
    // expected string ends in "earlier."
    error = "earlier.";
    EXPECT_FALSE(CCinemat::checkEventClassName(std::string(65, 'C').c_str(), error));
    EXPECT_EQ("Event class name length (" + std::string(65, 'C') + ") too long expected 64 found 65 characters. earlier.",
              std::string(error));
}

// Records what the cinematic asks of it; each step reports the state set.
class CRecordingEvent : public CCinematEventFade {
public:
    // Notes the cinematic's clock at the moment of the call. Without a clock it records -1, which
    // differs from the -2 of an event that was never executed.
    int execute() override
    {
        executedAt = clock ? *clock : -1;
        return executeState;
    }
    // Reports the prepared states one per call and then finished, so an event whose list has run
    // out ends by itself.
    int process(float time) override
    {
        processTimes.push_back(time);
        return processStates.empty() ? eCinematEvent_Finished : nextState();
    }
    bool setup(CCinemat*, int index) override
    {
        setupIndex = index;
        return setupResult;
    }
    void startup() override { ++startups; }
    void onSkip() override { ++skips; }
    // Takes the first state off the list. The list must not be empty, which process() checks
    // before calling.
    int nextState()
    {
        const int state = processStates.front();
        processStates.erase(processStates.begin());
        return state;
    }

    // Points at the `time` of the cinematic under test, so execute() reads the live clock and not
    // a copy.
    const float* clock = nullptr;
    float executedAt = -2;
    int executeState = eCinematEvent_Running;
    std::vector<int> processStates;
    std::vector<float> processTimes;
    // Stays -1 until setup() is called, which shows the events that set-up never reached.
    int setupIndex = -1;
    bool setupResult = true;
    int startups = 0;
    int skips = 0;
};

TEST_F(LevelCinemat, TheFrameStepRunsEachEventFromItsStartTimeUntilItFinishes)
{
    CCinemat cinemat;
    cinemat.setName("intro");
    cinemat.events.n(3);
    CRecordingEvent* early = new CRecordingEvent;
    CRecordingEvent* late = new CRecordingEvent;
    early->clock = late->clock = &cinemat.time;
    early->startTime = 0.0f;
    early->processStates = {eCinematEvent_Running, eCinematEvent_Busy, eCinematEvent_Finished};
    late->startTime = 0.5f;
    late->executeState = eCinematEvent_Finished;
    cinemat.events[0] = early;
    // The gap in the middle shows that events are set up with their slot number: the late event
    // gets index 2, not 1.
    cinemat.events[1] = nullptr;
    cinemat.events[2] = late;

    FastString error;
    CStrList warnings;
    ASSERT_TRUE(cinemat.setup(error, warnings));
    EXPECT_EQ(0, early->setupIndex);
    EXPECT_EQ(2, late->setupIndex);
    // Nothing runs before the cinematic is begun.
    EXPECT_FALSE(cinemat.process(0.25f));
    // Set-up alone starts nothing, so the event still holds its "never executed" mark.
    EXPECT_EQ(-2.0f, early->executedAt);

    ASSERT_TRUE(cinemat.begin(error));
    EXPECT_EQ(1, early->startups);
    EXPECT_EQ(1, late->startups);
    // Each frame runs at the clock's time, then moves the clock on.
    EXPECT_TRUE(cinemat.process(0.25f));
    EXPECT_EQ(0.0f, early->executedAt);
    EXPECT_EQ(-2.0f, late->executedAt);
    EXPECT_EQ(0.25f, cinemat.time);
    // This frame runs at 0.25, before the late event's start time of 0.5.
    EXPECT_TRUE(cinemat.process(0.25f));
    EXPECT_EQ(-2.0f, late->executedAt);
    EXPECT_TRUE(cinemat.process(0.25f));  // busy: its time is over but it still runs
    EXPECT_EQ(0.5f, late->executedAt);
    // The frame at 0.75 takes the early event's last state. With both events finished nothing is
    // left, so the step returns false.
    EXPECT_FALSE(cinemat.process(0.25f));
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f}), early->processTimes);
    EXPECT_TRUE(late->processTimes.empty());
    EXPECT_FALSE(cinemat.process(0.25f));
    // A frame after the end calls no event, so the count stays at three.
    EXPECT_EQ(3u, early->processTimes.size());

    // A new start runs the events again from the beginning.
    early->processStates = {eCinematEvent_Finished};
    ASSERT_TRUE(cinemat.begin(error));
    EXPECT_EQ(0.0f, cinemat.time);
    // The early event just executes on this frame and reports running. Its one prepared state
    // would be taken by the next frame, so the step still returns true.
    EXPECT_TRUE(cinemat.process(0.1f));
    EXPECT_EQ(0.0f, early->executedAt);
}

TEST_F(LevelCinemat, SkippingCallsEveryOnSkipRunsTheSubroutineAndStopsTheEvents)
{
    CCinemat cinemat;
    cinemat.setName("intro");
    // Deliberately names a function that is not exported, so the error text proves that the call
    // was tried.
    std::snprintf(cinemat.skipSubroutine, sizeof cinemat.skipSubroutine, "%s", "void noSuchSkipFunction()");
    cinemat.events.n(2);
    CRecordingEvent* event = new CRecordingEvent;
    // The first frame below executes the event and the second takes this state, so it is still
    // running when the skip comes.
    event->processStates = {eCinematEvent_Running};
    cinemat.events[0] = event;
    cinemat.events[1] = nullptr;
    FastString error;
    ASSERT_TRUE(cinemat.begin(error));
    ASSERT_TRUE(cinemat.process(0.1f));
    ASSERT_TRUE(cinemat.process(0.1f));

    // The subroutine is called: one that is not exported reports its
    // failure, and the skip still succeeds.
    EXPECT_TRUE(cinemat.onSkip(error));
    // The error can hold text although the skip returned true, so a caller has to go by the result
    // and not by an empty error.
    EXPECT_NE(nullptr, std::strstr(error, "noSuchSkipFunction")) << (const char*)error;
    EXPECT_EQ(1, event->skips);
    EXPECT_TRUE(cinemat.skipped);
    EXPECT_EQ(0.0f, cinemat.time);
    EXPECT_FALSE(cinemat.process(0.1f));
    // Still the single call from before the skip: the stopped event is not processed again.
    EXPECT_EQ(1u, event->processTimes.size());

    // Without a subroutine the events' onSkip still runs.
    cinemat.skipSubroutine[0] = 0;
    // A fresh string, because `error` still holds the message of the failed subroutine.
    FastString quiet;
    EXPECT_TRUE(cinemat.onSkip(quiet));
    // The cinematic was already skipped, yet a second skip calls the event's onSkip again. An
    // event's onSkip therefore has to bear being called twice.
    EXPECT_EQ(2, event->skips);
    EXPECT_STREQ("", quiet);
    EXPECT_TRUE(cinemat.begin(error));
    EXPECT_FALSE(cinemat.skipped);
}

// Set-up goes through the slots in order and stops at the first refusal: indices 0 and 1 are
// handed out, and the third event keeps its -1.
TEST_F(LevelCinemat, TheFirstRefusedSetupFailsTheCinematic)
{
    CCinemat cinemat;
    cinemat.setName("intro");
    cinemat.events.n(3);
    CRecordingEvent* events[3];
    for (int i = 0; i < 3; ++i)
        cinemat.events[i] = events[i] = new CRecordingEvent;
    events[1]->setupResult = false;
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(cinemat.setup(error, warnings));
    EXPECT_STREQ("Error setting up cinemat intro", error);
    EXPECT_EQ(0, events[0]->setupIndex);
    EXPECT_EQ(1, events[1]->setupIndex);
    EXPECT_EQ(-1, events[2]->setupIndex);
}

TEST_F(LevelCinemat, TheFrameworkReachesCinematicsThroughItsSeams)
{
    // Comes first because every call below goes through gLevelSystems, gLevelPrepSystems or
    // gGameVideoSystems and not to CCinemat itself.
    installLevelCinemats();
    CCinemat* cinemat = gLevelSystems.createCinemat(std::string(80, 'n').c_str());
    ASSERT_NE(nullptr, cinemat);
    // The name is cut, not refused: 80 characters go in and 63 are kept.
    EXPECT_EQ(std::string(63, 'n'), gLevelSystems.getCinematName(cinemat));
    cinemat->duration = 2.0f;

    FastString error;
    EXPECT_FALSE(gGameVideoSystems.isCinematFailed(cinemat));
    // Set through the level preparation seam and read through the video seam, so both have to
    // reach the same flag. The mark does not stop the cinematic from being begun below.
    gLevelPrepSystems.setCinematFailed(cinemat);
    EXPECT_TRUE(gGameVideoSystems.isCinematFailed(cinemat));
    // The skip time is the cinematic's duration, 2.0 as set above.
    EXPECT_EQ(2.0f, gGameVideoSystems.getCinematSkipTime(cinemat));
    ASSERT_TRUE(gGameVideoSystems.beginCinemat(cinemat, error));
    EXPECT_TRUE(gGameVideoSystems.isCinematSkippable(cinemat));
    gGameVideoSystems.skipCinemat(cinemat, error);
    // Skippable after its start and no longer once skipped, so a second skip is not offered.
    EXPECT_FALSE(gGameVideoSystems.isCinematSkippable(cinemat));
    EXPECT_TRUE(gGameVideoSystems.endCinemat(cinemat, error));
    gLevelSystems.destroyCinemat(cinemat);
}

// The list follows the order in the registry, so moving a registration changes the index at which
// a class is found and fails this test.
TEST_F(LevelCinemat, TheRegistryHoldsTheEngineClassesWithTheirProperties)
{
    const char* classes[] = {"CCinematEventBase",  "CCinematEventScript",     "CCinematEventSound",
                             "CCinematEventPlaySound", "CCinematEventFade", "CCinematEventCameraPath",
                             "CCinematEventDOF",   "CCinematEventQuintaraEffect"};
    // At least eight, so that further classes may be registered behind these.
    ASSERT_GE(gCinematEventRegistry->getCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const CEntityClassType* type = gCinematEventRegistry->findByIndex(i);
        ASSERT_NE(nullptr, type);
        EXPECT_STREQ(classes[i], type->name);
        EXPECT_EQ(1, type->latestFileVersion);
        // Every class starts with the base's three properties.
        ASSERT_GE(type->propertyCount, 3) << type->name;
        EXPECT_STREQ("eventName", type->properties[0].key);
        EXPECT_STREQ("startTime", type->properties[1].key);
        EXPECT_STREQ("duration", type->properties[2].key);
        // The base stands at index 0 and is left out, as it cannot be its own parent.
        if (i > 0) {
            EXPECT_EQ(&CCinematEventBase::registryEntry, type->parent);
        }
    }
    EXPECT_TRUE(CCinematEventBase::registryEntry.isAbstract());
    EXPECT_TRUE(CCinematEventSound::registryEntry.isAbstract());
    // Exactly the three inherited properties: this class adds none of its own.
    EXPECT_EQ(3, CCinematEventSound::registryEntry.propertyCount);
    const CEntityProperty* bone = CCinematEventQuintaraEffect::registryEntry.findPropertyByKey("boneNumber");
    ASSERT_NE(nullptr, bone);
    EXPECT_TRUE(bone->hasFlag(CEntityProperty::eFlag_NoWrite));
    // Agrees with the bad block case above, where the same class name in a level file is refused
    // as unknown.
    EXPECT_EQ(nullptr, gCinematEventRegistry->findByClassName("CCinematMaxMaya"));
    // The three inherited properties and eight of its own.
    EXPECT_EQ(11, CCinematEventDOF::registryEntry.propertyCount);
}

}  // namespace cinemat_test
