// Trigger volumes: the volume codes of boxes and cylinders, the set-up's
// checks and warnings, the originator filter and the script methods.
#include "tests/engine/actors/trigger_fixture.h"

#include <cmath>

#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/native_call.h"

namespace trigger_test {

// Three triggers answer the same points: the default box of 10 by 10 by 9, a cylinder of 10 each
// way, and the default box turned by a quarter. Their volumes start at the trigger's own height
// and reach 10 up, with a small slack at floor and top: 0.005 past either end still counts as
// inside, 0.02 does not.
TEST_F(TriggerTest, BoxesAndCylindersCodePointsBySideAndHeight)
{
    CTrigger* box = makeTrigger(eTriggerActivation_None, {});
    ASSERT_TRUE(setUp(box)) << lastError;
    // Despite the variable's name this is a cylinder. Its radius is 5, so (3, 5, 3) at about 4.24
    // from the axis is inside and (4, 5, 4) at about 5.66 is outside, though both lie within the
    // box.
    CTrigger* cube = makeTrigger(eTriggerActivation_None, {});
    cube->shape = eTriggerShape_Cylinder;
    cube->triggerSize = CVector(10, 10, 10);
    ASSERT_TRUE(setUp(cube)) << lastError;
    // A quarter turn lays the box's 10 wide x along the world's z.
    CTrigger* turned = makeTrigger(eTriggerActivation_None, {}, float(M_PI / 2));
    ASSERT_TRUE(setUp(turned)) << lastError;
    const struct {
        CVector point;
        // A code of 0 means inside. Outside, the code also tells the side: the rows with a
        // negative x expect -1 and the others 1, including points above, below or behind at x 0.
        int box, cylinder;
        // Only inside or outside is asked of the turned box here, since its sides no longer follow
        // the world's x. Its reach is 4.5 along x and 5 along z, so (4.9, 0, 0) is out while (0,
        // 5, 4.9) is in.
        bool turnedInside;
    } cases[] = {
        {CVector(4.9f, 0, 0), 0, 0, false},
        {CVector(5.1f, 0, 0), 1, 1, false},
        {CVector(-5.1f, 0, 0), -1, -1, false},
        {CVector(0, -0.005f, 0), 0, 0, true},
        {CVector(0, -0.02f, 0), 1, 1, false},
        {CVector(0, 10.005f, 0), 0, 0, true},
        {CVector(0, 10.02f, 0), 1, 1, false},
        {CVector(4, 5, 4), 0, 1, true},  // in the box, outside the ellipse
        {CVector(3, 5, 3), 0, 0, true},
        {CVector(-4, 5, -4), 0, -1, true},
        {CVector(0, 5, 4.9f), 1, 0, true},  // past the box's 9 deep, in the cylinder's 10
        {CVector(0, 5, -4.6f), 1, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box->codePoint(c.point), c.box) << c.point.x << "," << c.point.y << "," << c.point.z;
        EXPECT_EQ(cube->codePoint(c.point), c.cylinder) << c.point.x << "," << c.point.y << "," << c.point.z;
        EXPECT_EQ(turned->codePoint(c.point) == 0, c.turnedInside) << c.point.x << "," << c.point.y << "," << c.point.z;
    }
    // The turned box's sides lie along z, one on each side.
    const int ahead = turned->codePoint(CVector(0, 5, 6)), behind = turned->codePoint(CVector(0, 5, -6));
    // Checked before the comparison of signs, because two codes of 0 would also pass as each
    // other's negative.
    EXPECT_NE(0, ahead);
    EXPECT_EQ(-ahead, behind);
    // The sphere about the origin holds the whole box.
    EXPECT_NEAR(box->boundRadius, std::sqrt(25.0f + 100.0f + 20.25f), 1e-4f);
    int aim = 0;
    CVector aimPoint;
    // The call returns how many points it wrote, and there is room for just one here. That point
    // is halfway up the volume: 10 / 2 = 5.
    aim = box->getAimPointList(&aimPoint);
    EXPECT_EQ(1, aim);
    EXPECT_EQ(CVector(0, 5, 0), aimPoint);
}

// Comparisons with a NaN come out false, so a volume test that only looks for "too far" would take
// such a point as inside. These cases pin the opposite answer for each axis of the size and of the
// point, though not for every shape.
TEST_F(TriggerTest, ASizeOrAPointThatIsNotANumberIsOutside)
{
    // The other components stay ordinary and the points would lie inside a sound volume, so the
    // NaN alone decides each result.
    const float nan = std::nanf("");
    const struct {
        CVector size;
        CVector point;
        int shape;
    } cases[] = {
        {CVector(nan, 9, 5), CVector(0, 1, 0), eTriggerShape_Box},
        {CVector(10, nan, 5), CVector(0, 1, 0), eTriggerShape_Box},
        {CVector(10, 9, nan), CVector(0, 1, 0), eTriggerShape_Box},
        {CVector(nan, nan, nan), CVector(0, 1, 0), eTriggerShape_Cylinder},
        {CVector(10, 9, 5), CVector(nan, 1, 0), eTriggerShape_Box},
        {CVector(10, 9, 5), CVector(0, nan, 0), eTriggerShape_Box},
        {CVector(10, 9, 5), CVector(0, 1, nan), eTriggerShape_Cylinder},
    };
    for (const auto& c : cases) {
        CTrigger* t = makeTrigger(eTriggerActivation_None, {});
        t->shape = c.shape;
        t->triggerSize = c.size;
        // Set-up accepts a size that is not a number; it is the point test that must cope with it
        // later.
        ASSERT_TRUE(setUp(t)) << lastError;
        EXPECT_NE(0, t->codePoint(c.point)) << c.size.x << "," << c.size.y << "," << c.size.z << " at " << c.point.x
                                            << "," << c.point.y << "," << c.point.z;
    }
    // A trigger of no size raises nothing for an actor standing at it.
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {0, 1, 3, 4});
    t->triggerSize = CVector(nan, nan, nan);
    // The mover is a CWayPoint, so the class filter lets it through and only the volume can keep
    // the events from being raised.
    t->allowedActorClasses = "CWayPoint";
    makeMover("Mover", CVector(0, 0.5f, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    // Both the events and the active state are checked, as a trigger could turn active without
    // raising anything.
    EXPECT_TRUE(frame(t).empty());
    EXPECT_FALSE(t->active);
}

TEST_F(TriggerTest, SetUpFailsOnABadClassExpressionOrAnUnboundEventAndWarnsOnOddSettings)
{
    CTrigger* bad = makeTrigger(eTriggerActivation_ContainsActor, {0});
    // The open parenthesis has no partner, so the expression cannot be parsed and set-up must stop
    // with the fixed message below.
    bad->allowedActorClasses = "CActor & (";
    EXPECT_FALSE(setUp(bad));
    EXPECT_EQ(lastError, "Invalid character in allowedActorClasses string. Only class name and logical operators allowed");

    CTrigger* unbound = makeTrigger(eTriggerActivation_ContainsActor, {});
    // The text is a well-formed declaration, but no script exports a function of that name, so the
    // failure comes from binding the event. Only the name is looked for in the error, which leaves
    // the rest of the wording free.
    unbound->onEvent.setData("void Nobody_exports(@CTrigger trigger, @CActor triggerActor)");
    EXPECT_FALSE(setUp(unbound));
    EXPECT_NE(std::string::npos, lastError.find("Nobody_exports")) << lastError;

    const char* const kFlow = "Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains "
                              "actor' trigger?";
    const char* const kNoEvents =
        "Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the 'none' type";
    const char* const kOneShot = "One-shot trigger specifies multiple events that can be raised.";
    const char* const kNoTypes = "Damage trigger doesn't have any allowed damage types.  Will never be activated.";
    const char* const kCylinder =
        "Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a box";
    const struct {
        int activation;
        // Indices into the array of event commands in the loop below, so a value here must lie
        // between 0 and 6: 3 is enter, 5 is leave and 6 is enter upstream.
        std::vector<int> events;
        bool oneShot;
        uint32_t damageTypes;
        int shape;
        // The complete list expected, in order. An empty list means that set-up must stay silent,
        // which gives each warning a neighbouring case that just avoids it.
        std::vector<const char*> warnings;
    } cases[] = {
        {eTriggerActivation_Flow, {3}, false, ~0u, 0, {kFlow}},
        {eTriggerActivation_Flow, {6}, false, ~0u, 0, {}},
        {eTriggerActivation_ContainsActor, {}, false, ~0u, 0, {kNoEvents}},
        {eTriggerActivation_None, {}, false, ~0u, 0, {}},
        {eTriggerActivation_ContainsActor, {3, 5}, true, ~0u, 0, {kOneShot}},
        {eTriggerActivation_ContainsActor, {3}, true, ~0u, 0, {}},
        {eTriggerActivation_Damage, {0}, false, 0u, 0, {kNoTypes}},
        {eTriggerActivation_Damage, {0}, false, ~0u, 1, {kCylinder}},
        // A collision type has become contains-actor before the check.
        {eTriggerActivation_Collision, {0}, false, ~0u, 1, {}},
        // Stream events of a contains-actor trigger are emptied first.
        {eTriggerActivation_ContainsActor, {6}, false, ~0u, 0, {kNoEvents}},
    };
    // Every case must still set up successfully: odd settings only add warnings, unlike the two
    // failures above.
    for (const auto& c : cases) {
        CTrigger* t = makeTrigger(c.activation, {});
        for (int n : c.events) {
            // The order must match the numbers triggerEventText takes, since the same index picks
            // both the command and its text.
            CEventCommand* all[] = {&t->onEvent, &t->risingEdgeEvent, &t->fallingEdgeEvent, &t->actorEnterEvent,
                                    &t->actorInsideEvent, &t->actorLeaveEvent, &t->actorEnterUpStreamEvent};
            all[n]->setData(triggerEventText(n).c_str());
        }
        // One-shot alone is no reason to warn: events 3 and 5 together draw the message, event 3
        // by itself does not.
        t->oneShot = c.oneShot;
        t->damageTypes = c.damageTypes;
        t->shape = c.shape;
        CStrList warnings;
        ASSERT_TRUE(setUp(t, &warnings)) << lastError;
        // A wrong count ends the test here, because the loop below would otherwise index past the
        // warnings that exist. The first warning is printed only when there is one.
        ASSERT_EQ(int(c.warnings.size()), warnings.count) << c.activation << (warnings.count ? warnings[0] : "");
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_STREQ(c.warnings[i], warnings[int(i)]);
    }
}

TEST_F(TriggerTest, SetUpKeepsOnlyTheEventsOfItsTypeAndTrimsTheirTexts)
{
    // Set-up turns the collision type into contains-actor and then empties the events that type
    // does not raise. The enter event survives, while the upstream enter and downstream leave
    // events end up empty.
    CTrigger* contains = makeTrigger(eTriggerActivation_Collision, {0, 1, 3, 6, 9});
    // The repeat period is kept for this type; the damage trigger below starts with the same 2
    // seconds and ends with 0.
    contains->onEventPeriod = 2.0f;
    ASSERT_TRUE(setUp(contains)) << lastError;
    EXPECT_EQ(eTriggerActivation_ContainsActor, contains->activationType);
    // Converted before the flags are chosen: nothing collides with it.
    EXPECT_FALSE(asActorBase(contains)->actorFlags & kActorFlagCollidable);
    EXPECT_FALSE(contains->actorEnterEvent.getCallText().isEmpty());
    EXPECT_TRUE(contains->actorEnterUpStreamEvent.getCallText().isEmpty());
    EXPECT_TRUE(contains->actorLeaveDownStreamEvent.getCallText().isEmpty());
    EXPECT_EQ(2.0f, contains->onEventPeriod);

    // A damage trigger keeps its plain event but loses the enter event, as it is not activated by
    // actors coming in. It has to be collidable to be hit, and it is not renderable.
    CTrigger* damage = makeTrigger(eTriggerActivation_Damage, {0, 3, 6});
    damage->onEventPeriod = 2.0f;
    ASSERT_TRUE(setUp(damage)) << lastError;
    EXPECT_FALSE(damage->onEvent.getCallText().isEmpty());
    EXPECT_TRUE(damage->actorEnterEvent.getCallText().isEmpty());
    EXPECT_EQ(0.0f, damage->onEventPeriod);
    EXPECT_TRUE(asActorBase(damage)->actorFlags & kActorFlagCollidable);
    EXPECT_FALSE(asActorBase(damage)->actorFlags & kActorFlagRenderable);

    CTrigger* flow = makeTrigger(eTriggerActivation_Flow, {});
    // Blanks, semicolons and a tab surround the call, and the comparison below expects exactly the
    // bare text back. Stray characters at either end of an event's text must therefore not reach
    // the stored call.
    flow->actorEnterUpStreamEvent.setData(("  " + triggerEventText(6) + " ;; \t").c_str());
    flow->onEvent.setData(triggerEventText(0).c_str());
    flow->oneShot = true;
    flow->onEventPeriod = 2.0f;
    ASSERT_TRUE(setUp(flow)) << lastError;
    EXPECT_STREQ(triggerEventText(6).c_str(), flow->actorEnterUpStreamEvent.getCallText());
    EXPECT_EQ(0.0f, flow->onEventPeriod);  // one-shot: no repeats

    // The flags are the reverse of the damage trigger's: this type is renderable and not
    // collidable.
    CTrigger* looks = makeTrigger(eTriggerActivation_PlayerLooksAt, {3});
    ASSERT_TRUE(setUp(looks)) << lastError;
    EXPECT_TRUE(asActorBase(looks)->actorFlags & kActorFlagRenderable);
    EXPECT_FALSE(asActorBase(looks)->actorFlags & kActorFlagCollidable);
}

// Four actors run through every row: two way points told apart by name, a living hero and a dead
// character who is not a hero. Each row changes one or two settings from the open filter of
// "CActor", "*", 2 and 2, so a wrong answer points at the setting that caused it.
TEST_F(TriggerTest, TheOriginatorFilterTestsClassNameHeroAndCharacterState)
{
    CWayPoint* door = makeMover("doorA", CVector(0, 1, 0));
    CWayPoint* window = makeMover("window", CVector(0, 1, 0));
    CCharacter* hero = new CCharacter;
    std::snprintf(asActorBase(hero)->name, CActorBase::kNameSize, "Hero");
    game->addActorToList(hero);
    actors.push_back(hero);
    // Being a character does not make one the hero; the filter follows this registration, which is
    // why the corpse counts as no hero.
    ASSERT_TRUE(game->setHero(hero, 0));
    CCharacter* corpse = new CCharacter;
    std::snprintf(asActorBase(corpse)->name, CActorBase::kNameSize, "Corpse");
    // This field is what the dead filter goes by. The corpse is otherwise as enabled and listed as
    // the hero.
    corpse->deadState = 1;
    game->addActorToList(corpse);
    actors.push_back(corpse);

    const struct {
        const char* classes;
        const char* name;
        // Both settings take three values: 2 does not filter, 1 admits only heroes or only the
        // dead, and 0 keeps them out. Hero 1 thus leaves the hero alone, and dead 0 drops only the
        // corpse.
        int hero, dead;
        bool door, window, hero_, corpse;
    } cases[] = {
        {"CActor", "*", 2, 2, true, true, true, true},
        {"CActor", "door*", 2, 2, true, false, false, false},
        {"CActor", "DOOR?", 2, 2, true, false, false, false},
        {"CWayPoint", "*", 2, 2, true, true, false, false},
        {"!CWayPoint", "*", 2, 2, false, false, true, true},
        {"CActor", "*", 1, 2, false, false, true, false},
        {"CActor", "*", 0, 2, true, true, false, true},
        {"CActor", "*", 2, 1, true, true, false, true},  // the dead filter asks characters only
        {"CActor", "*", 2, 0, true, true, true, false},
    };
    for (const auto& c : cases) {
        // The trigger is never set up: the filter works from the settings as they stand, so each
        // row can use a fresh one.
        CTrigger t;
        t.allowedActorClasses = c.classes;
        // The name is a pattern in which case does not matter: "DOOR?" matches doorA because the
        // question mark stands for its last letter, while "window" fits neither door pattern.
        std::snprintf(t.filterBaseName, sizeof t.filterBaseName, "%s", c.name);
        t.filterHeroExclusive = c.hero;
        t.filterDeadExclusive = c.dead;
        EXPECT_EQ(c.door, t.isValidOriginator(door)) << c.classes << " " << c.name << " " << c.hero << c.dead;
        EXPECT_EQ(c.window, t.isValidOriginator(window)) << c.classes << " " << c.name << " " << c.hero << c.dead;
        EXPECT_EQ(c.hero_, t.isValidOriginator(hero)) << c.classes << " " << c.name << " " << c.hero << c.dead;
        EXPECT_EQ(c.corpse, t.isValidOriginator(corpse)) << c.classes << " " << c.name << " " << c.hero << c.dead;
    }
    // No soft body: the "only with one" setting refuses a character alone.
    CTrigger soft;
    // Like the dead filter, this one asks characters only, so the way point still passes while the
    // hero is refused.
    soft.filterSBSActiveExclusive = 1;
    EXPECT_FALSE(soft.isValidOriginator(hero));
    EXPECT_TRUE(soft.isValidOriginator(door));
    // With 0 the setting wants characters that have no active soft body, and the hero qualifies.
    soft.filterSBSActiveExclusive = 0;
    EXPECT_TRUE(soft.isValidOriginator(hero));
    // A null originator is refused even though the filter would now accept both actors.
    EXPECT_FALSE(soft.isValidOriginator(nullptr));
}

TEST_F(TriggerTest, ScriptMethodsActOnTheActorsInsideAndReportANullTrigger)
{
    CTrigger* t = makeTrigger(eTriggerActivation_None, {});
    ASSERT_TRUE(setUp(t)) << lastError;
    CWayPoint* in = makeMover("inDoor", CVector(1, 1, 1));
    CWayPoint* inOther = makeMover("inWindow", CVector(-1, 1, 1));
    CWayPoint* out = makeMover("outDoor", CVector(20, 1, 1));

    // For a method with a result, word 0 receives it and the trigger and the arguments follow. It
    // starts at 0 here so that the 1 must come from the call.
    uint32_t frame[4] = {0, ptrToWord(t), ptrToWord(in), 0};
    callNativeExport("CTrigger", "bool containsActor(@CActor actorToTest = NULL)", frame);
    EXPECT_EQ(1u, frame[0]);
    // Starting the result at 7 shows that the call really writes its 0 for the missing actor.
    uint32_t noActor[3] = {7, ptrToWord(t), 0};
    callNativeExport("CTrigger", "bool containsActor(@CActor actorToTest = NULL)", noActor);
    EXPECT_EQ(0u, noActor[0]);

    // A void method has no result word, so the trigger comes first and the argument directly after
    // it.
    uint32_t hit[2] = {ptrToWord(t), 0};
    float value = 12.7f;
    // The frame carries the float's bits; a plain assignment would convert 12.7 to the integer 12.
    std::memcpy(&hit[1], &value, 4);
    callNativeExport("CTrigger", "void setMaxHitPoints(float newMaxHitPoints)", hit);
    // The maximum is held as a whole number and loses the fraction, while the current points keep
    // the 12.7 as given.
    EXPECT_EQ(12, t->maxHitPoints);
    EXPECT_FLOAT_EQ(12.7f, t->hitPoints);

    // Enabling reaches the disabled actors inside, by class and name.
    for (CWayPoint* w : {in, inOther, out})
        game->enableActor(w, false);
    // The pattern matches inDoor and outDoor, but the second stands at x 20, far past the box's 5.
    // inWindow is inside and fails on its name, so each of the two conditions is seen to refuse an
    // actor.
    t->enableActorsInsideMe("CWayPoint", "*Door");
    EXPECT_TRUE(asActorBase(in)->isEnabled());
    EXPECT_FALSE(asActorBase(inOther)->isEnabled());
    EXPECT_FALSE(asActorBase(out)->isEnabled());
    // An empty name accepts every name, as the call after this one shows; here only the class
    // keeps inWindow disabled.
    t->enableActorsInsideMe("CTrigger", "");
    EXPECT_FALSE(asActorBase(inOther)->isEnabled());
    t->enableActorsInsideMe("CActor", "");
    EXPECT_TRUE(asActorBase(inOther)->isEnabled());
    EXPECT_FALSE(asActorBase(out)->isEnabled());

    // A null trigger fails the script call with the method's own name.
    const struct {
        const char* declaration;
        // The reported method can differ from the declared one: deleteAllActorsInside answers as
        // deleteActorsInsideMe, and two others carry a prefix. The texts are compared whole.
        const char* message;
    } nullCases[] = {
        {"bool containsActor(@CActor actorToTest = NULL)", "CTrigger::containsActor - called on NULL object"},
        {"void deleteAllActorsInside(String classes)", "CTrigger::deleteActorsInsideMe - called on NULL object"},
        {"void setMaxHitPoints(float newMaxHitPoints)", "CTrigger::vesko_setMaxHitPoints - called on NULL object"},
        {"void hurtActorsInsideMe(String classes, EDamageType damageType, float damageAmount)",
         "CTrigger::vesko_hurtActorsInsideMe - called on NULL object"},
    };
    for (const auto& c : nullCases) {
        // The exception state is static and outlives a call, so it is cleared each time; otherwise
        // one case's failure could pass for the next one's.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        // With all words zero the trigger is null whether it sits in word 0 or, after a result, in
        // word 1.
        uint32_t nullFrame[5] = {0, 0, 0, 0, 0};
        callNativeExport("CTrigger", c.declaration, nullFrame);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeException) << c.declaration;
        EXPECT_STREQ(c.message, static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
}

TEST_F(TriggerTest, SavedStateCarriesTheEnabledByte)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {3});
    ASSERT_TRUE(setUp(t)) << lastError;
    // Saved while disabled, the state that differs from a trigger fresh from set-up.
    game->enableActor(t, false);
    uint8_t bytes[512] = {};
    const int size = t->getSaveStateSize();
    ASSERT_LE(size, int(sizeof bytes));
    {
        COutStreamMemory out(bytes, size);
        t->saveState(out);
    }
    // Enabled again before loading, so that the disabled state seen afterwards can only have come
    // from the record.
    game->enableActor(t, true);
    ASSERT_TRUE(asActorBase(t)->isEnabled());
    CInStreamMemory in(bytes, size);
    FastString error;
    ASSERT_TRUE(t->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_FALSE(asActorBase(t)->isEnabled());
    // A record without its byte is refused with the class's message.
    CInStreamMemory cut(bytes, size - 1);
    // Only the last byte is missing, and the error names the enabled flag, so that flag is what
    // the end of the record holds.
    EXPECT_FALSE(t->loadState(cut, error));
    EXPECT_STREQ("CTrigger::loadState - error reading bIsEnabled", static_cast<const char*>(error));
}

}  // namespace trigger_test

namespace trigger_test {

// The vicinity search of a level set: every listed actor of the type.
int listedActorsOfType(const CVector& pos, float radius, CActor** out, int maxCount, const char* type)
{
    int count = 0;
    // Position and radius are ignored on purpose of the test, which leaves the trigger's own
    // volume check to turn away actors outside. The count is tested before each write, so out
    // never receives more than maxCount entries, and a null type accepts every actor.
    for (CActor* a = gGameBase->getFirstActor(); a && count < maxCount; a = asActorBase(a)->getNextActor())
        if (!type || asActorBase(a)->isOfType(type))
            out[count++] = a;
    return count;
}

TEST_F(TriggerTest, DeletingAndHurtingReachOnlyTheActorsInsideOfTheClassesAsked)
{
    // The hooks are global, so the old set is kept and put back at the end for the tests that
    // follow.
    const SActorWorldHooks saved = gActorWorldHooks;
    gActorWorldHooks.findActorsInVicinity = listedActorsOfType;
    CTrigger* t = makeTrigger(eTriggerActivation_None, {});
    ASSERT_TRUE(setUp(t)) << lastError;
    CWayPoint* in = makeMover("In", CVector(1, 1, 1));
    // At x 9 this one is beyond the box's half width of 5, although the search above still offers
    // it.
    CWayPoint* out = makeMover("Out", CVector(9, 1, 1));
    // A damage trigger inside keeps count of what it takes.
    CTrigger* victim = makeTrigger(eTriggerActivation_Damage, {});
    std::snprintf(asActorBase(victim)->name, CActorBase::kNameSize, "Victim");
    victim->triggerSize = CVector(1, 1, 1);
    ASSERT_TRUE(setUp(victim)) << lastError;

    // The class fits both triggers, yet only the victim pays: 100 - 30 = 70.
    t->hurtActorsInsideMe("CTrigger", eDamageFire, 30.0f);
    EXPECT_EQ(70.0f, victim->hitPoints);
    EXPECT_EQ(100.0f, t->hitPoints);  // not itself
    // The victim now refuses fire, so the wider class "CActor" reaches it but takes nothing and
    // the 70 stands.
    victim->damageTypes = 0x1;        // bullets only now
    t->hurtActorsInsideMe("CActor", eDamageFire, 30.0f);
    EXPECT_EQ(70.0f, victim->hitPoints);

    t->deleteAllActorsInside("CWayPoint");
    // Deletion shows as the actor being disabled; the object can still be asked about it here.
    EXPECT_FALSE(asActorBase(in)->isEnabled());
    EXPECT_TRUE(asActorBase(out)->isEnabled());
    EXPECT_TRUE(asActorBase(victim)->isEnabled());
    EXPECT_TRUE(asActorBase(t)->isEnabled());
    // "CActor" covers the trigger itself as well, which must outlast its own call.
    t->deleteAllActorsInside("CActor");
    EXPECT_FALSE(asActorBase(victim)->isEnabled());
    EXPECT_TRUE(asActorBase(t)->isEnabled());
    gActorWorldHooks = saved;
}

}  // namespace trigger_test
