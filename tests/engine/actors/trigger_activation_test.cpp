// Trigger activation: the event order of contains-actor and flow triggers
// as actors walk through them, the 32 watched actors, one-shot triggers,
// the on-event period, camera and focus activation, and damage triggers.
#include "tests/engine/actors/trigger_fixture.h"

#include "engine/actors/actor_game_services.h"
#include "engine/entity/damage_info.h"
#include "engine/render/display_list.h"

namespace trigger_test {

// Moves the actor along x, one frame per position, and keeps each frame's
// events.
std::vector<Events> walk(TriggerTest& test, CTrigger* t, CActor* actor, std::initializer_list<float> xs)
{
    std::vector<Events> frames;
    for (float x : xs) {
        TriggerTest::moveTo(actor, CVector(x, 1, 0));
        triggerLog().clear();
        t->processAutonomy(1.0f / 30.0f);
        frames.push_back(triggerLog());
    }
    return frames;
}

class TriggerActivation : public TriggerTest {
protected:
    void TearDown() override
    {
        for (SDamageInfo* d : records)
            delete d;
        records.clear();
        TriggerTest::TearDown();
    }
    // A new attack's record on the engine's heap, where scripts can reach it.
    SDamageInfo& record()
    {
        records.push_back(new SDamageInfo);
        return *records.back();
    }
    std::vector<SDamageInfo*> records;
};

TEST_F(TriggerActivation, AContainsActorTriggerRaisesEnterInsideAndItsEdgesInOrder)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {0, 1, 2, 3, 4, 5});
    CWayPoint* mover = makeMover("Mover", CVector(-12, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    const std::vector<Events> frames = walk(*this, t, mover, {-12, -8, -2, 0, 2, 8, 12});
    const std::vector<Events> expected = {
        {},
        {},
        {"enter:Mover", "inside:Mover", "rising", "on:-"},
        {"inside:Mover", "on:-"},
        {"inside:Mover", "on:-"},
        {"leave:Mover", "falling"},
        {},
    };
    EXPECT_EQ(expected, frames);
    EXPECT_FALSE(t->active);
}

TEST_F(TriggerActivation, AFlowTriggerNamesTheSideACrossingCameFrom)
{
    CTrigger* t = makeTrigger(eTriggerActivation_Flow, {3, 4, 5, 6, 7, 8, 9});
    CWayPoint* mover = makeMover("Mover", CVector(12, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    // From +x to -x: up-stream.
    EXPECT_EQ((std::vector<Events>{{},
                                   {"enterUp:Mover", "enter:Mover", "inside:Mover"},
                                   {"inside:Mover"},
                                   {"leaveUp:Mover", "leave:Mover"}}),
              walk(*this, t, mover, {12, 3, -3, -8}));
    // And back: down-stream.
    EXPECT_EQ((std::vector<Events>{{"enterDown:Mover", "enter:Mover", "inside:Mover"},
                                   {"leaveDown:Mover", "leave:Mover"}}),
              walk(*this, t, mover, {0, 8}));
    // First seen inside: enter and inside, no stream event.
    CWayPoint* dropped = makeMover("Dropped", CVector(0, 1, 2));
    t->candidates[0] = CEntityHandle<CActor>(dropped);
    t->candidateCount = 1;
    EXPECT_EQ((Events{"enter:Dropped", "inside:Dropped"}), frame(t));
}

bool watches(const CTrigger* t, const CActor* actor)
{
    for (int i = 0; i < t->trackedCount; ++i)
        if (t->trackedActors[i].ptr() == actor)
            return true;
    return false;
}

TEST_F(TriggerActivation, ThirtyTwoActorsAreWatchedAndTheNextWhenASlotFrees)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {3, 5});
    std::vector<CWayPoint*> movers;
    for (int i = 0; i < 33; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%02d", i);
        movers.push_back(makeMover(name, CVector(-12, 1, float(i % 4))));
    }
    ASSERT_TRUE(setUp(t)) << lastError;
    EXPECT_TRUE(frame(t).empty());
    EXPECT_EQ(32, t->trackedCount);
    CWayPoint* last = movers[32];
    EXPECT_FALSE(watches(t, last));
    // Unwatched, the 33rd is seen entering but not leaving.
    moveTo(last, CVector(0, 1, 0));
    EXPECT_EQ((Events{"enter:M32"}), frame(t));
    moveTo(last, CVector(8, 1, 0));
    EXPECT_TRUE(frame(t).empty());
    EXPECT_FALSE(watches(t, last));
    // One walks out of reach and frees its slot, which the 33rd takes.
    moveTo(movers[0], CVector(100, 1, 0));
    EXPECT_TRUE(frame(t).empty());
    EXPECT_FALSE(watches(t, movers[0]));
    EXPECT_TRUE(watches(t, last));
    EXPECT_EQ(32, t->trackedCount);
    moveTo(last, CVector(0, 1, 0));
    EXPECT_EQ((Events{"enter:M32"}), frame(t));
    moveTo(last, CVector(8, 1, 0));
    EXPECT_EQ((Events{"leave:M32"}), frame(t));
}

TEST_F(TriggerActivation, ADisabledActorInsideKeepsItsSlotAndRaisesNothing)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {3, 4, 5});
    CWayPoint* mover = makeMover("Mover", CVector(0, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    EXPECT_EQ((Events{"enter:Mover", "inside:Mover"}), frame(t));
    game->enableActor(mover, false);
    EXPECT_TRUE(frame(t).empty());
    EXPECT_TRUE(frame(t).empty());
    EXPECT_EQ(1, t->trackedCount);
    game->enableActor(mover, true);
    EXPECT_EQ((Events{"inside:Mover"}), frame(t));
}

TEST_F(TriggerActivation, AOneShotTriggerRaisesItsFirstEventAndDisablesItself)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {0, 1, 3, 4});
    t->oneShot = true;
    makeMover("Mover", CVector(0, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    EXPECT_EQ((Events{"enter:Mover"}), frame(t));
    EXPECT_FALSE(asActorBase(t)->isEnabled());
    // Enabled again, it starts afresh.
    game->enableActor(t, true);
    EXPECT_FALSE(t->active);
}

TEST_F(TriggerActivation, AOneShotTriggerRaisesTheEventOfAnActorWalkingIn)
{
    // Only the enter event is set; the empty ones (the flow events among
    // them) are no events, so none of them uses up the one shot. The
    // trigger is spent before the event runs: the event sees it disabled.
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {3});
    t->oneShot = true;
    CWayPoint* mover = makeMover("Mover", CVector(-8, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    EXPECT_TRUE(frame(t).empty());
    ASSERT_TRUE(asActorBase(t)->isEnabled());
    triggerEnabledAtCall().clear();
    EXPECT_EQ((std::vector<Events>{{"enter:Mover"}}), walk(*this, t, mover, {0}));
    EXPECT_EQ(std::vector<bool>{false}, triggerEnabledAtCall());
    EXPECT_FALSE(asActorBase(t)->isEnabled());
}

TEST_F(TriggerActivation, AOneShotEdgeEventRunsBeforeTheTriggerDisablesItself)
{
    // The edge events go through the trigger's own event call, which calls
    // first and disables after.
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {1});
    t->oneShot = true;
    CWayPoint* mover = makeMover("Mover", CVector(-8, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    triggerEnabledAtCall().clear();
    EXPECT_EQ((std::vector<Events>{{}, {"rising"}, {}}), walk(*this, t, mover, {-8, 0, 0}));
    EXPECT_EQ(std::vector<bool>{true}, triggerEnabledAtCall());
    EXPECT_FALSE(asActorBase(t)->isEnabled());
}

TEST_F(TriggerActivation, EmptyCommandsAndTheFalseConstantAreNoEvents)
{
    const char* const kCommand = "void (@CTrigger trigger, @CActor triggerActor)";
    const char* const kCondition = "bool (@CActor actor)";
    CEventCommand emptyCommand(kCommand, 8), named(kCommand, 8);
    CEventCondition emptyCondition(kCondition, 8), alwaysTrue(kCondition, 8), alwaysFalse(kCondition, 8);
    alwaysTrue.setData("true");
    alwaysFalse.setData("false");
    named.setData(triggerEventText(0).c_str());
    FastString error;
    // Unbound, a name is an event and an empty text is not.
    EXPECT_TRUE(isEventSet(named));
    EXPECT_FALSE(isEventSet(emptyCommand));
    for (CEventBase* e : std::initializer_list<CEventBase*>{&emptyCommand, &named, &emptyCondition, &alwaysTrue,
                                                           &alwaysFalse})
        ASSERT_TRUE(e->setup(error)) << static_cast<const char*>(error);
    EXPECT_TRUE(isEventSet(named));
    EXPECT_TRUE(isEventSet(alwaysTrue));
    EXPECT_FALSE(isEventSet(emptyCommand));
    EXPECT_FALSE(isEventSet(emptyCondition));
    EXPECT_FALSE(isEventSet(alwaysFalse));
}

TEST_F(TriggerActivation, TheOnEventRepeatsAtItsPeriodWhileActive)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {0});
    t->onEventPeriod = 0.25f;
    makeMover("Mover", CVector(0, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    int raised = 0;
    for (int i = 0; i < 10; ++i)
        raised += int(frame(t, 0.1f).size());
    // At 0, 0.3, 0.6 and 0.9 s.
    EXPECT_EQ(4, raised);
}

TEST_F(TriggerActivation, TypesThatAreNeverActivatedLeaveTheProcessList)
{
    for (int type : {int(eTriggerActivation_None), int(eTriggerActivation_Damage), 9}) {
        CTrigger* t = makeTrigger(type, {0});
        ASSERT_TRUE(setUp(t)) << lastError;
        asActorBase(t)->actorFlags |= kActorFlagWantsProcessing;
        EXPECT_TRUE(frame(t).empty());
        EXPECT_FALSE(asActorBase(t)->actorFlags & kActorFlagWantsProcessing) << type;
    }
}

CVector gTestCamera;
bool testCamera(CVector* position, CEulerAngles* orientation)
{
    *position = gTestCamera;
    return true;
}

TEST_F(TriggerActivation, ACameraTriggerFollowsTheMainViewsCamera)
{
    CTrigger* t = makeTrigger(eTriggerActivation_CameraInside, {1, 2});
    ASSERT_TRUE(setUp(t)) << lastError;
    const SActorGameShellHooks saved = gActorGameShellHooks;
    gActorGameShellHooks.getMainViewCamera = testCamera;
    gTestCamera = CVector(0, 2, 0);
    EXPECT_EQ((Events{"rising"}), frame(t));
    EXPECT_TRUE(frame(t).empty());
    gTestCamera = CVector(0, 20, 0);
    EXPECT_EQ((Events{"falling"}), frame(t));
    gActorGameShellHooks = saved;
}

TEST_F(TriggerActivation, FocusTriggersAnswerOnlyCharacterHeroesNearEnough)
{
    CTrigger* near = makeTrigger(eTriggerActivation_PlayerNear, {3, 5});
    near->playerFocusDistance = 4.0f;
    ASSERT_TRUE(setUp(near)) << lastError;
    CWayPoint* walker = makeMover("Walker", CVector(1, 1, 0));
    ASSERT_TRUE(game->setHero(walker, 0));
    CDisplayList list;
    list.reset();
    near->addToDisplayList(list);
    EXPECT_TRUE(frame(near).empty());  // a hero that is no character

    CCharacter* hero = new CCharacter;
    std::snprintf(asActorBase(hero)->name, CActorBase::kNameSize, "Hero");
    game->addActorToList(hero);
    actors.push_back(hero);
    ASSERT_TRUE(game->setHero(hero, 1));
    hero->warpToEulerAngles(CVector(3, 0, 0), CEulerAngles(0, 0, 0));
    near->addToDisplayList(list);
    EXPECT_EQ((Events{"enter:-"}), frame(near));
    near->addToDisplayList(list);
    EXPECT_TRUE(frame(near).empty());
    // The focus of one display list counts for one frame.
    EXPECT_EQ((Events{"leave:-"}), frame(near));
    // Beyond the focus distance.
    hero->warpToEulerAngles(CVector(3, 0, 3), CEulerAngles(0, 0, 0));
    near->addToDisplayList(list);
    EXPECT_TRUE(frame(near).empty());

    // Looking: from the hero's view along +z through a trigger ahead.
    CTrigger* looks = makeTrigger(eTriggerActivation_PlayerLooksAt, {3, 5});
    looks->playerFocusDistance = 8.0f;
    ASSERT_TRUE(setUp(looks)) << lastError;
    hero->warpToEulerAngles(CVector(0, 0, -7), CEulerAngles(0, 0, 0));
    hero->viewPosition = CVector(0, 2, -7);
    hero->viewDirection = CVector(0, 0, 1);
    looks->addToDisplayList(list);
    EXPECT_EQ((Events{"enter:-"}), frame(looks));
    hero->viewDirection = CVector(0, 0, -1);
    looks->addToDisplayList(list);
    looks->addToDisplayList(list);
    EXPECT_EQ((Events{"leave:-"}), frame(looks));
}

TEST_F(TriggerActivation, ADamageTriggerFiresWhenItsHitPointsRunOutAndRefills)
{
    CTrigger* t = makeTrigger(eTriggerActivation_Damage, {0});
    ASSERT_TRUE(setUp(t)) << lastError;
    for (int hit = 1; hit <= 3; ++hit) {
        SDamageInfo& damage = record();
        damage.damageType = eDamageBullet;
        damage.strength = 40.0f;
        triggerLog().clear();
        EXPECT_TRUE(t->getHurt(damage));
        EXPECT_EQ(hit == 3 ? Events{"on:-"} : Events{}, triggerLog()) << hit;
    }
    EXPECT_EQ(100.0f, t->hitPoints);

    // One attack twice: its strength once, its continuous strength each time.
    SDamageInfo& same = record();
    same.strength = 30.0f;
    same.continuousStrength = 1.0f;
    EXPECT_TRUE(t->getHurt(same));
    EXPECT_TRUE(t->getHurt(same));
    EXPECT_EQ(100.0f - 31.0f - 1.0f, t->hitPoints);
}

TEST_F(TriggerActivation, ScriptHitPointsBeyondTheIntRangeRefillToTheNearestEnd)
{
    // A script's value past the int range is kept at that range's end, so
    // the refill after a firing hit stays on the same side of zero.
    const struct {
        float value;
        int32_t maxHitPoints;
        bool secondHitFires;
    } cases[] = {
        {3.0e9f, INT32_MAX, false},
        {1.0e30f, INT32_MAX, false},
        {-3.0e9f, INT32_MIN, true},
    };
    for (const auto& c : cases) {
        CTrigger* t = makeTrigger(eTriggerActivation_Damage, {0});
        ASSERT_TRUE(setUp(t)) << lastError;
        t->setMaxHitPoints(c.value);
        EXPECT_EQ(c.maxHitPoints, t->maxHitPoints) << c.value;
        // Whatever the start, a hit far larger than it fires and refills.
        SDamageInfo& big = record();
        big.strength = 1.0e31f;
        triggerLog().clear();
        EXPECT_TRUE(t->getHurt(big));
        EXPECT_EQ(Events{"on:-"}, triggerLog()) << c.value;
        EXPECT_EQ(float(c.maxHitPoints), t->hitPoints) << c.value;
        SDamageInfo& small = record();
        small.strength = 40.0f;
        triggerLog().clear();
        EXPECT_TRUE(t->getHurt(small));
        EXPECT_EQ(c.secondHitFires ? Events{"on:-"} : Events{}, triggerLog()) << c.value;
    }
}

TEST_F(TriggerActivation, DamageFiltersByTypeThresholdAndOriginator)
{
    CTrigger* t = makeTrigger(eTriggerActivation_Damage, {0});
    t->damageTypes = 0x2 | 0x8;  // fire and blunt
    t->damageThreshold = 10;
    t->causedByEnvironment = 0;
    t->allowedActorClasses = "CWayPoint";
    ASSERT_TRUE(setUp(t)) << lastError;
    CWayPoint* gun = makeMover("Gun", CVector(30, 1, 0));
    CTrigger* other = makeTrigger(eTriggerActivation_None, {});
    const struct {
        int type;
        float strength;
        CActor* fired;
        bool taken;
    } cases[] = {
        {eDamageFire, 20, gun, true},         {eDamageBlunt, 20, gun, true},  {eDamageBullet, 20, gun, false},
        {eDamageGeneric, 20, gun, false},     {eDamageFire, 9.5f, gun, false}, {eDamageFire, 20, nullptr, false},
        {eDamageFire, 20, other, false},  // not of the allowed classes
    };
    for (const auto& c : cases) {
        SDamageInfo& damage = record();
        damage.damageType = c.type;
        damage.strength = c.strength;
        damage.setWhoFired(c.fired);
        damage.handled = 1;
        const float before = t->hitPoints;
        EXPECT_EQ(c.taken, t->getHurt(damage)) << c.type << " " << c.strength;
        EXPECT_EQ(c.taken ? before - c.strength : before, t->hitPoints);
        EXPECT_EQ(0, damage.handled);
    }
    // Only-environment damage refuses a firing actor.
    t->causedByEnvironment = 1;
    SDamageInfo& fromGun = record();
    fromGun.damageType = eDamageFire;
    fromGun.strength = 20;
    fromGun.setWhoFired(gun);
    EXPECT_FALSE(t->getHurt(fromGun));
    // A contains-actor trigger takes no damage.
    CTrigger* contains = makeTrigger(eTriggerActivation_ContainsActor, {3});
    ASSERT_TRUE(setUp(contains)) << lastError;
    SDamageInfo& any = record();
    any.strength = 500;
    EXPECT_FALSE(contains->getHurt(any));
}

TEST_F(TriggerActivation, ATurnedFlowTriggerNamesTheSidesInItsOwnFrame)
{
    // A quarter turn puts the trigger's local +x on world -z: walking
    // towards +z crosses from its +x side to its -x side, up-stream.
    CTrigger* t = makeTrigger(eTriggerActivation_Flow, {3, 4, 5, 6, 7, 8, 9}, float(M_PI / 2));
    CWayPoint* mover = makeMover("Mover", CVector(0, 1, -12));
    ASSERT_TRUE(setUp(t)) << lastError;
    std::vector<Events> frames;
    for (const float z : {-12.0f, -3.0f, 3.0f, 12.0f, 3.0f, -12.0f}) {
        moveTo(mover, CVector(0, 1, z));
        triggerLog().clear();
        t->processAutonomy(1.0f / 30.0f);
        frames.push_back(triggerLog());
    }
    EXPECT_EQ((std::vector<Events>{{},
                                   {"enterUp:Mover", "enter:Mover", "inside:Mover"},
                                   {"inside:Mover"},
                                   {"leaveUp:Mover", "leave:Mover"},
                                   {"enterDown:Mover", "enter:Mover", "inside:Mover"},
                                   {"leaveDown:Mover", "leave:Mover"}}),
              frames);
    // The box is the trigger's own: 10 across its x, 9 along its z.
    EXPECT_EQ(t->codePoint(CVector(0, 1, -5.5f)), 1);
    EXPECT_EQ(t->codePoint(CVector(0, 1, 5.5f)), -1);
    EXPECT_EQ(t->codePoint(CVector(4.3f, 1, -4.8f)), 0);
    EXPECT_NE(t->codePoint(CVector(4.8f, 1, -1.0f)), 0);
}

}  // namespace trigger_test
