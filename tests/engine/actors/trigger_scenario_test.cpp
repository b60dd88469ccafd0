// Trigger scenarios over several frames: events that delete the actor
// they are raised for, or another actor the trigger is about to look at,
// as "kill zone" level scripts do.
#include "tests/engine/actors/trigger_fixture.h"

#include <algorithm>

namespace trigger_test {

namespace {

// What the scenario's events saw, and which actor the killer deletes.
struct SKillState {
    TriggerTest* test = nullptr;
    bool killSelf = true;        // the killer deletes the event's own actor
    CActor* victim = nullptr;    // else this one, once
    CActor* deleted = nullptr;   // the last actor deleted
    std::vector<std::string> log;
};
SKillState gKill;

CActor* frameActor(void* frame)
{
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(frame) + 4, 4);
    return wordToPtr<CActor>(word);
}

// Logs "<what>:<name>" without touching an actor already deleted.
void logSeen(const char* what, void* frame)
{
    CActor* actor = frameActor(frame);
    std::string line = what;
    if (actor && actor == gKill.deleted)
        line += ":<deleted>";
    else
        line += std::string(":") + (actor ? asActorBase(actor)->getName() : "-");
    gKill.log.push_back(line);
}

void killerEvent(void* frame)
{
    logSeen("kill", frame);
    CActor* target = gKill.killSelf ? frameActor(frame) : gKill.victim;
    gKill.victim = nullptr;
    if (!target)
        return;
    auto& actors = gKill.test->actors;
    actors.erase(std::remove(actors.begin(), actors.end(), target), actors.end());
    gKill.deleted = target;
    deleteActor(target);
}
void seenInside(void* frame) { logSeen("inside", frame); }
void seenLeave(void* frame) { logSeen("leave", frame); }

const char* const kKillText = "void Test_killActor(@CTrigger trigger, @CActor triggerActor)";
const char* const kInsideText = "void Test_seenInside(@CTrigger trigger, @CActor triggerActor)";
const char* const kLeaveText = "void Test_seenLeave(@CTrigger trigger, @CActor triggerActor)";

}  // namespace

class TriggerScenario : public TriggerTest {
protected:
    void SetUp() override
    {
        TriggerTest::SetUp();
        exportNatives({{kKillText, &killerEvent}, {kInsideText, &seenInside}, {kLeaveText, &seenLeave}});
        if (HasFatalFailure())
            return;
        gKill = SKillState();
        gKill.test = this;
    }
    // A contains-actor or flow trigger whose enter (or leave-upstream) event
    // is the killer and whose inside and leave events are logged.
    CTrigger* killZone(int activation, bool killOnLeaveUpStream = false)
    {
        CTrigger* t = makeTrigger(activation, {});
        (killOnLeaveUpStream ? t->actorLeaveUpStreamEvent : t->actorEnterEvent).setData(kKillText);
        t->actorInsideEvent.setData(kInsideText);
        t->actorLeaveEvent.setData(kLeaveText);
        return t;
    }
    std::vector<std::string> step(CTrigger* t)
    {
        gKill.log.clear();
        t->processAutonomy(1.0f / 30.0f);
        return gKill.log;
    }
};

TEST_F(TriggerScenario, AnActorDeletedByItsEnterEventGetsNoMoreEventsAndTheZoneKeepsWorking)
{
    for (int activation : {int(eTriggerActivation_ContainsActor), int(eTriggerActivation_Flow)}) {
        SCOPED_TRACE(activation);
        gKill.deleted = nullptr;
        CTrigger* t = killZone(activation);
        // The trigger watches the actors placed before its set-up.
        CWayPoint* first = makeMover("First", CVector(-12, 1, 0));
        CWayPoint* second = makeMover("Second", CVector(100, 1, 0));
        CWayPoint* third = makeMover("Third", CVector(100, 1, 20));
        CWayPoint* bystander = makeMover("Bystander", CVector(100, 1, 40));
        ASSERT_TRUE(setUp(t)) << lastError;
        // Watched from outside, then walked in: the tracked path.
        EXPECT_TRUE(step(t).empty());
        EXPECT_EQ(1, t->trackedCount);
        moveTo(first, CVector(0, 1, 0));
        EXPECT_EQ((Events{"kill:First"}), step(t));
        EXPECT_EQ(0, t->trackedCount);
        EXPECT_FALSE(t->active);
        // Appearing inside at once: the path of a newly seen actor.
        moveTo(second, CVector(0, 1, 0));
        EXPECT_EQ((Events{"kill:Second"}), step(t));
        EXPECT_EQ(0, t->trackedCount);
        EXPECT_FALSE(t->active);
        // A later actor walks through as usual; its enter event now deletes
        // a bystander far away.
        gKill.killSelf = false;
        gKill.victim = bystander;
        moveTo(third, CVector(-12, 1, 0));
        EXPECT_TRUE(step(t).empty());
        moveTo(third, CVector(0, 1, 0));
        EXPECT_EQ((Events{"kill:Third", "inside:Third"}), step(t));
        EXPECT_TRUE(t->active);
        moveTo(third, CVector(12, 1, 0));
        EXPECT_EQ((Events{"leave:Third"}), step(t));
        EXPECT_FALSE(t->active);
        gKill.killSelf = true;
        for (CActor* a : actors)
            deleteActor(a);
        actors.clear();
    }
}

TEST_F(TriggerScenario, AnEnterEventThatDeletesTheNextActorSeenSkipsIt)
{
    CTrigger* t = killZone(eTriggerActivation_ContainsActor);
    CWayPoint* a = makeMover("A", CVector(0, 1, 0));
    CWayPoint* b = makeMover("B", CVector(0, 1, 0.5f));
    ASSERT_TRUE(setUp(t)) << lastError;
    // The first enter event deletes B, whether B was seen first or is next.
    gKill.killSelf = false;
    gKill.victim = b;
    const std::vector<std::string> seen = step(t);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ("inside:A", seen.back());
    for (const std::string& line : seen)
        EXPECT_EQ(std::string::npos, line.find("<deleted>")) << line;
    EXPECT_EQ(1, t->trackedCount);
    EXPECT_EQ(a, t->trackedActors[0].ptr());
}

TEST_F(TriggerScenario, AnActorDeletedByItsLeaveUpStreamEventIsNotReportedAsLeaving)
{
    CTrigger* t = killZone(eTriggerActivation_Flow, true);
    CWayPoint* mover = makeMover("Mover", CVector(12, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    EXPECT_TRUE(step(t).empty());
    moveTo(mover, CVector(0, 1, 0));
    EXPECT_EQ((Events{"inside:Mover"}), step(t));
    // Out through the negative x side: leave-upstream deletes it.
    moveTo(mover, CVector(-8, 1, 0));
    EXPECT_EQ((Events{"kill:Mover"}), step(t));
    // Its slot is dropped on the next pass.
    EXPECT_TRUE(step(t).empty());
    EXPECT_EQ(0, t->trackedCount);
    EXPECT_FALSE(t->active);
}

}  // namespace trigger_test
