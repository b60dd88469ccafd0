// Physics objects: set-up from the definition, joints, locking, attachment,
// transient objects, damage, chunks, processing and the saved state.
#include "tests/engine/actors/physics_object_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/collide/collision_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_desc.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/model.h"
#include "tests/support/physobj_state_builder.h"

namespace physobj_test {

// Walks one placed object from the builder's file to its live state. The tests that break the
// chain rely on this starting state: five separate geoms on one body, body asleep and locked.
TEST_F(PhysicsObjectTest, SetUpBuildsBodyGeomsStatusesAndMassFromTheDefinition)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain", CVector(1, 2, 3));
    ASSERT_NE(o->body, nullptr);
    ASSERT_EQ(o->childGeoms.n(), 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_NE(o->childGeoms[k], nullptr) << k;
    EXPECT_EQ(o->componentStatus.n(), 5);
    EXPECT_EQ(o->logicalPartStatus.n(), 5);
    // The object's total is the sum over its components. Component 0 holds 100, and 2 and 3 hold
    // 200 between them, which leaves 105 for 1 and 4.
    EXPECT_FLOAT_EQ(o->getHitPoints(), 405.0f);
    EXPECT_FLOAT_EQ(o->getHitPointsPct(), 1.0f);
    // Five one-pound boxes at x = 0..8: the centre of gravity is at x = 4,
    // and the body sits there in the world.
    EXPECT_FLOAT_EQ(o->getMass(), 5.0f);
    EXPECT_NEAR(o->cog.x, 4.0f, 1e-5f);
    // The actor's pos is the definition's origin, while the body's position is the centre of
    // gravity. So x is 1 + 4 = 5, and y stays 2 because the boxes differ only in x.
    EXPECT_NEAR(BodyGetPosition(o->body)[0], 5.0f, 1e-5f);
    EXPECT_NEAR(BodyGetPosition(o->body)[1], 2.0f, 1e-5f);
    // Starts asleep; the anchored component locks the body in place.
    EXPECT_FALSE(BodyIsEnabled(o->body));
    EXPECT_TRUE(o->physicsFlags & kPhysicsFlagAnchored);
    EXPECT_TRUE(BodyIsLocked(o->body));
    EXPECT_TRUE(o->actorFlags & kActorFlagCollidable);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(o->logicalPartStatus[i], kPartStatusCollidable) << i;
}

// Setup is called directly, not through place(), so that its false return and its error text can
// be checked. The two failures are tried on the same object one after the other.
TEST_F(PhysicsObjectTest, SetUpFailsForMissingOrGeomlessDefinitionsAndAnEmptyName)
{
    CPhysicsObject* o = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    EXPECT_STREQ(o->definitionName, kPhysicsObjectDefaultFile);
    // The name has to be set before setup runs, because the first error is expected to quote it.
    std::snprintf(o->name, CActorBase::kNameSize, "Barrel07");
    game->addActorToList(o);

    // A level object without a definition name is refused by name.
    o->definitionName.empty();
    // On this string class empty() clears the text and isEmpty() is the query, so setup now sees
    // no definition name at all.
    EXPECT_FALSE(o->setup(error, warnings));
    EXPECT_NE(std::strstr(error, "Barrel07"), nullptr) << static_cast<const char*>(error);
    // The refusal comes before any body is made, which leaves the object fit for the second
    // attempt below.
    EXPECT_EQ(o->body, nullptr);

    // A definition without collision parts.
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Ghost";
    // One logical part and no collision part: the definition can be found and loaded, so the
    // failure comes from the missing geoms and not from a missing definition.
    d.logicalParts.resize(1);
    b.definitions = {d};
    b.properties = {quietProperties()};
    loadFile("Ghost", b.build());
    o->definitionName = "Ghost";
    EXPECT_FALSE(o->setup(error, warnings));
    EXPECT_STREQ(error, "Object 'Ghost' doesn't have any geoms.  For now, we require every chunk to have a "
                        "collision part");
}

// An object holds its joints in an array of four slots. addJoint fills a free slot and returns
// null when there is none; removeJoint empties the slot whose joint matches and leaves the others
// where they are.
TEST_F(PhysicsObjectTest, AFifthJointIsRefusedAndOnlyHeldJointsAreRemoved)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    CPhysicsObject* other = place("Block", CVector(5, 10, 0));
    SJointData data;
    data.setDefaults();
    data.type = ePhysicsJointBall;
    data.wPos = CVector(0, 10, 0);
    dxJoint* made[4];
    for (dxJoint*& j : made) {
        j = o->addJoint(&data);
        ASSERT_NE(j, nullptr);
    }
    // With all four slots taken the call must fail without disturbing the joints already held,
    // which the loop below compares one by one.
    EXPECT_EQ(o->addJoint(&data), nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(o->joints[i], made[i]);

    // Another object's joint and null change nothing.
    dxJoint* foreign = other->addJoint(&data);
    o->removeJoint(foreign);
    o->removeJoint(nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(o->joints[i], made[i]);
    o->removeJoint(made[1]);
    EXPECT_EQ(o->joints[1], nullptr);
    // The only free slot is 1, so the new joint must land there; slots are reused, not appended.
    EXPECT_EQ(o->addJoint(&data), o->joints[1]);
    o->removeAllJoints();
    for (dxJoint* j : o->joints)
        EXPECT_EQ(j, nullptr);

    // A type outside 0 to 6 makes nothing.
    data.type = 7;
    // All slots were emptied just above, so this null comes from the type and not from a full
    // array.
    EXPECT_EQ(o->addJoint(&data), nullptr);
    EXPECT_EQ(o->addJoint(nullptr), nullptr);
}

// Enabling an object must not undo a script's lock. The lock is remembered in physicsFlags, apart
// from the body's own locked state, and ends only with lockInPlace(false).
TEST_F(PhysicsObjectTest, LockInPlaceHoldsThroughEnablingUntilReleased)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    EXPECT_FALSE(BodyIsLocked(o->body));
    o->lockInPlace(true);
    EXPECT_TRUE(BodyIsLocked(o->body));
    // Both enabling paths are run while the lock is on, since either could release the body.
    o->enableBodyAndGeoms();
    o->onEnabled(true);
    EXPECT_TRUE(BodyIsLocked(o->body));
    EXPECT_TRUE(o->physicsFlags & kPhysicsFlagLockedInPlace);
    o->lockInPlace(false);
    EXPECT_FALSE(BodyIsLocked(o->body));
    // Enabling once more after the release checks that no remembered lock is applied again.
    o->enableBodyAndGeoms();
    EXPECT_FALSE(BodyIsLocked(o->body));
}

// Attachment locks the body and also turns the geoms off, unlike a script lock, which is checked
// on the body only. Detaching must undo both.
TEST_F(PhysicsObjectTest, AnAttachedObjectIsLockedWithItsGeomsOffUntilDetached)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    CPhysicsObject* carrier = place("Block", CVector(3, 10, 0));
    // Baseline for the check after attaching: a placed block's geoms are on even though its body
    // is asleep.
    ASSERT_TRUE(GeomIsEnabled(o->childGeoms[0]));
    asActorBase(carrier)->attachActor(o);
    EXPECT_TRUE(BodyIsLocked(o->body));
    EXPECT_FALSE(GeomIsEnabled(o->childGeoms[0]));
    o->detachMe();
    EXPECT_FALSE(BodyIsLocked(o->body));
    EXPECT_TRUE(GeomIsEnabled(o->childGeoms[0]));
}

// Transient objects are made from a definition pointer instead of a level record. After death they
// go to the game's recycled list, from which the next createTransient takes its object.
TEST_F(PhysicsObjectTest, TransientObjectsAreNamedFromZeroAfterAResetAndRecycled)
{
    loadFile("Block", blockFile());
    CPhysicsObjectDefinition* def = getPhysicsObjectDefinition("Block", error, warnings);
    ASSERT_NE(def, nullptr);
    // Restarts the numbering of transient names; without it the names would depend on how many
    // such objects had been made before.
    CPhysicsObjectBase::reset();
    CPhysicsObject* a = CPhysicsObjectBase::createTransient(def, CVector(0, 5, 0), identity());
    CPhysicsObject* b = CPhysicsObjectBase::createTransient(def, CVector(2, 5, 0), identity());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, "TPO0");
    EXPECT_STREQ(b->name, "TPO1");
    EXPECT_TRUE(a->actorFlags & kActorFlagDynamic);
    // The definition was handed over as a pointer, so there is no name to look it up by.
    EXPECT_TRUE(a->definitionName.isEmpty());
    EXPECT_EQ(a->definition, def);
    // A transient object starts awake, where a placed level object starts asleep.
    EXPECT_TRUE(BodyIsEnabled(a->body));
    EXPECT_NEAR(BodyGetPosition(b->body)[0], 2.0f, 1e-5f);

    // A dead one is parked and comes back under its name.
    a->die();
    EXPECT_EQ(game->getFirstRecycledActor(), a);
    CPhysicsObject* again = CPhysicsObjectBase::createTransient(def, CVector(0, 7, 0), identity());
    // The same pointer comes back, and it keeps TPO0 instead of taking the next number, TPO2.
    // Everything that death changed, dieCalled and the enabled state included, has to be reset on
    // this path.
    EXPECT_EQ(again, a);
    EXPECT_STREQ(again->name, "TPO0");
    EXPECT_TRUE(again->isEnabled());
    EXPECT_FALSE(again->dieCalled);
    EXPECT_NEAR(BodyGetPosition(again->body)[1], 7.0f, 1e-5f);
    // A class that makes no physics object gives none.
    EXPECT_EQ(CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), identity(), "CActor"), nullptr);
}

// In this mode a hit of strength 10 with a continuous part of 5 costs 10 + 2 x 5 = 20 of the
// block's 100 hit points.
TEST_F(PhysicsObjectTest, DamageSpendsStrengthPlusTwiceTheContinuousPart)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    EXPECT_TRUE(o->getHurt(hit(10.0f, 5.0f)));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 80.0f);
    EXPECT_FLOAT_EQ(o->componentStatus[0].hitPoints, 80.0f);
    // The same attack again counts only its continuous part.
    SDamageInfo& again = *hits.back();
    EXPECT_TRUE(o->getHurt(again));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 70.0f);
}

// With this flag set, damage goes into one pool for the whole object and no component loses hit
// points until the pool reaches the object's total.
TEST_F(PhysicsObjectTest, WholeObjectModePoolsDamageUntilItReachesTheHitPoints)
{
    const int kBreaksWhole = 0x10;
    loadFile("Chain", chainFile(kBreaksWhole));
    CPhysicsObject* o = place("Chain");
    EXPECT_TRUE(o->getHurt(hit(10.0f, 5.0f)));
    // The pool grows by 10 + 5; the continuous part is not doubled as it is when a component takes
    // the damage. The qualified name selects the base class's own member.
    EXPECT_FLOAT_EQ(o->CPhysicsObjectBase::accumulatedDamage, 15.0f);
    EXPECT_FLOAT_EQ(o->getHitPoints(), 405.0f);
    // Enough to reach the hit points: every kind-2 component leaves as its
    // own chunk and the kind-1 one keeps no hit points.
    EXPECT_TRUE(o->getHurt(hit(400.0f, 0.0f)));
    // The pool would now be 15 + 400 = 415, which reaches 405. The list then holds the object
    // itself and one chunk for each of components 0 to 3.
    EXPECT_EQ(levelObjects().size(), 1u + 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(o->componentStatus[i].enabled, 0) << i;
    EXPECT_FLOAT_EQ(o->componentStatus[4].hitPoints, 0.0f);
}

// Follows one break through all its results: the broken component leaves as its own chunk, the
// components it joined to the rest leave as a second one, and hit points, geoms and mass are
// divided between the objects.
TEST_F(PhysicsObjectTest, BreakingTheJoiningComponentDropsTheLooseHalfAsOneChunk)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain", CVector(0, 10, 0));
    // A hit on component 1 (x = 2).
    EXPECT_TRUE(o->getHurt(hit(10.0f, 0.0f, CVector(2, 10, 0))));

    // The joint left as a "Piece"; 2 and 3 fell off together as one chunk of
    // the same definition, whose kind-1 neighbour vanished with them.
    const std::vector<CPhysicsObjectBase*> all = levelObjects();
    // The order matters to the lines below: the original object comes first, then the broken
    // component's piece, then the loose half.
    ASSERT_EQ(all.size(), 3u);
    CPhysicsObjectBase* piece = all[1];
    CPhysicsObjectBase* half = all[2];
    EXPECT_STREQ(piece->name, "TPO0");
    EXPECT_STREQ(static_cast<const char*>(piece->definition->name), "Piece");
    EXPECT_STREQ(half->name, "TPO1");
    EXPECT_EQ(half->definition, o->definition);
    // Indexed by component. Column 1 is zero in both rows because that component became the
    // separate piece, and column 4 because the kind-1 component belongs to neither side any more.
    const int16_t halfEnabled[5] = {0, 0, 1, 1, 0};
    const int16_t restEnabled[5] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(half->componentStatus[i].enabled, halfEnabled[i]) << i;
        EXPECT_EQ(o->componentStatus[i].enabled, restEnabled[i]) << i;
    }
    // Two components of 100 went with the half and one of 100 stayed, so the totals are worked out
    // again from the enabled components on each side.
    EXPECT_FLOAT_EQ(half->getHitPoints(), 200.0f);
    EXPECT_FLOAT_EQ(o->getHitPoints(), 100.0f);
    // The chunk took over the geoms of its parts; the rest keeps its own.
    for (int k = 0; k < 5; ++k) {
        // A geom must belong to exactly one of the two objects. Those of parts 2 and 3 move over,
        // and the slots they leave in the original become null, so neither object can touch the
        // other's.
        EXPECT_EQ(half->childGeoms[k] != nullptr, k == 2 || k == 3) << k;
        EXPECT_EQ(o->childGeoms[k] != nullptr, k == 0) << k;
        if (half->childGeoms[k]) {
            // Moving the pointer is not enough: the geom must also be attached to the new body, or
            // it would go on moving with the old one.
            EXPECT_EQ(GeomGetBody(half->childGeoms[k]), half->body);
        }
    }
    EXPECT_EQ(o->logicalPartStatus[4], kPartStatusRemoved);
    EXPECT_EQ(half->logicalPartStatus[4], kPartStatusRemoved);
    // Its mass is that of its two boxes, centred between them.
    EXPECT_FLOAT_EQ(half->getMass(), 2.0f);
    // The half keeps the definition's coordinates, in which its boxes stand at x = 4 and x = 6, so
    // the centre is at 5 and not at 0.
    EXPECT_NEAR(half->cog.x, 5.0f, 1e-5f);
    EXPECT_TRUE(BodyIsEnabled(half->body));
}

// A component much stronger than the hit does not lose its hit points at once. The damage is added
// to the object's pool, and the component breaks when its hit points are no longer more than twice
// the pool and the new hit together.
TEST_F(PhysicsObjectTest, ASturdyComponentAbsorbsAHitAndThePoolBuildsUp)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain");
    // Component 2 (x = 4) has 100: a hit of 20 is far below half of it.
    EXPECT_TRUE(o->getHurt(hit(20.0f, 0.0f, CVector(4, 10, 0))));
    EXPECT_EQ(levelObjects().size(), 1u);
    EXPECT_FLOAT_EQ(o->CPhysicsObjectBase::accumulatedDamage, 20.0f);
    // The second hit is still absorbed: 2 x (20 + 20) = 80 is below 100. The third makes 2 x (40 +
    // 20) = 120.
    EXPECT_TRUE(o->getHurt(hit(20.0f, 0.0f, CVector(4, 10, 0))));
    EXPECT_FLOAT_EQ(o->CPhysicsObjectBase::accumulatedDamage, 40.0f);
    // Now 100 > 2 x (40 + 20) no longer holds: it breaks.
    EXPECT_TRUE(o->getHurt(hit(20.0f, 0.0f, CVector(4, 10, 0))));
    EXPECT_EQ(o->componentStatus[2].enabled, 0);
}

// Breaking has to go through even if the replacement chunk cannot be set up: the component is
// gone, no half-made object stays in the level, and the parent lives on.
TEST_F(PhysicsObjectTest, AChunkThatCannotBeMadeIsDroppedAndTheLevelGoesOn)
{
    // The chunk definition has no collision part: its set-up fails.
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Brittle";
    addBoxComponent(d, 1, 100.0f, 0.0f, 1);
    // The weak component names "Ghost" as its chunk, so the failure comes only when this component
    // breaks and not while "Brittle" itself is placed.
    addBoxComponent(d, 2, 5.0f, 2.0f, 0, "Ghost");
    linkChain(d);
    SPhys2bDefinition ghost;
    ghost.name = "Ghost";
    ghost.logicalParts.resize(1);
    b.definitions = {d, ghost};
    b.properties = {quietProperties()};
    loadFile("Brittle", b.build());
    CPhysicsObject* o = place("Brittle");
    // The hit lands at x = 2 with 10 against that component's 5, so only the second box breaks.
    EXPECT_TRUE(o->getHurt(hit(10.0f, 0.0f, CVector(2, 10, 0))));
    EXPECT_EQ(o->componentStatus[1].enabled, 0);
    EXPECT_TRUE(o->isEnabled());
    EXPECT_EQ(levelObjects().size(), 1u);
}

// Death here comes from updatePartStatus alone. The component is switched off by hand, without
// damage, to show that the part pass itself recounts the hit points and ends an object with no
// component left.
TEST_F(PhysicsObjectTest, AnObjectWithNothingLeftToShowDies)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    o->componentStatus[0].enabled = 0;
    o->updatePartStatus();
    EXPECT_TRUE(o->dieCalled);
    EXPECT_FALSE(o->isEnabled());
    EXPECT_FLOAT_EQ(o->getHitPoints(), 0.0f);
}

// dieTimer counts down in process and the object dies when it reaches zero. Below one second the
// display set-up also puts a fade callback in front of the node's own.
TEST_F(PhysicsObjectTest, ATemporaryChunkDiesWhenItsTimerRunsOutAndFadesInItsLastSecond)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = CPhysicsObjectBase::createTransient(getPhysicsObjectDefinition("Block", error, warnings),
                                                            CVector(0, 5, 0), identity());
    ASSERT_NE(o, nullptr);
    o->dieTimer = 8.0f;
    // A running timer alone must keep the object in processing, since nothing else would count it
    // down.
    EXPECT_TRUE(o->needsToProcess());

    CDisplayList list;
    list.allocateMemory();
    // Returns whether the set-up replaced the node's callback, which is how the fade shows itself.
    // It overwrites the object's dieTimer, so the timer has to be set again afterwards.
    auto chained = [&](float timer) {
        o->dieTimer = timer;
        CDisplayListNode node;
        node.callback = SModelDisplayListData::displayListCallback;
        node.userData = &node;
        o->setupDisplayListChainData(list, &node, nullptr);
        return node.callback != SModelDisplayListData::displayListCallback;
    };
    // Seven whole seconds off 8 leave exactly 1, a value floats hold exactly, so the boundary can
    // be tested directly.
    for (int second = 0; second < 7; ++second) {
        o->process(1.0f);
        EXPECT_FALSE(o->dieCalled) << second;
    }
    EXPECT_FLOAT_EQ(o->dieTimer, 1.0f);
    const float timer = o->dieTimer;
    // The fade starts strictly below one second: at 1.0 the node keeps its callback, at 0.5 it
    // does not.
    EXPECT_FALSE(chained(timer));
    EXPECT_TRUE(chained(0.5f));
    o->dieTimer = 1.0f;
    o->process(0.5f);
    EXPECT_FALSE(o->dieCalled);
    // 0.5 - 0.5 is exactly 0, so reaching zero is enough to die; the timer need not go negative.
    o->process(0.5f);
    EXPECT_TRUE(o->dieCalled);
    EXPECT_FALSE(o->isEnabled());
    EXPECT_EQ(game->getFirstRecycledActor(), o);

    // Fallen out of the world as its timer runs out: parked once.
    CPhysicsObject* again = CPhysicsObjectBase::createTransient(o->definition, CVector(0, 5, 0), identity());
    // Getting the same object back is required for the rest of the test, which goes on using o.
    ASSERT_EQ(again, o);
    const CVector below(0, -1001, 0);
    o->setPos(&below, nullptr);
    o->dieTimer = 0.1f;
    // Both causes of death hold in this one call: the timer passes from 0.1 below zero, and the
    // object is below the world.
    o->process(0.5f);
    EXPECT_EQ(game->getFirstRecycledActor(), o);
    // The object must be alone in the recycled list. Parking it twice would spoil that list's
    // links and could hand one object out to two users.
    EXPECT_EQ(asActorBase(o)->getNextActor(), nullptr);
    EXPECT_EQ(levelObjects().size(), 0u);
}

// What the fading chain draws with: the node's own callback runs under the
// fade's opacity and polygon flags, which are put back afterwards.
float gFadeSeenOpacity = -1.0f;
// The starting values differ from those the test expects, so a recorder that was never called
// cannot pass for one that was.
int gFadeSeenPolyFlag = -1;
void* gFadeSeenData = nullptr;
void fadeRecorder(SDisplayListCallbackInfo* info)
{
    // The drawing state has to be copied during the call, because the chain puts the old values
    // back before it returns.
    gFadeSeenOpacity = CMini3D::constantColorA;
    gFadeSeenPolyFlag = CMini3D::polyFlag;
    gFadeSeenData = info->node->userData;
}

// The set-up swaps the node's callback and user data for the fade's. When drawn, the fade lends
// the node its own data back, scales the opacity, calls the original callback and then restores
// the drawing state.
TEST_F(PhysicsObjectTest, TheFadeChainDrawsTheNodeWithTheTimerAsOpacity)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    CDisplayList list;
    list.allocateMemory();
    CDisplayListNode node;
    int payload = 0;
    node.callback = fadeRecorder;
    node.userData = &payload;
    o->dieTimer = 0.25f;
    o->setupDisplayListChainData(list, &node, nullptr);
    ASSERT_EQ(node.callback, &CPhysicsObjectBase::physicsObjectBaseChainCallback);
    // Values other than the defaults show that the fade scales the current opacity, 0.8 x 0.25 =
    // 0.2, and does not simply set it to the timer, and that it restores what it found.
    CMini3D::setOpacity(0.8f);
    CMini3D::polyFlag = 3;
    SDisplayListCallbackInfo info = {};
    info.node = &node;
    node.callback(&info);
    EXPECT_FLOAT_EQ(gFadeSeenOpacity, 0.2f);
    EXPECT_EQ(gFadeSeenPolyFlag, 64);
    // The original callback must see its own payload, not the data the fade stored in the node.
    EXPECT_EQ(gFadeSeenData, &payload);
    EXPECT_FLOAT_EQ(CMini3D::constantColorA, 0.8f);
    EXPECT_EQ(CMini3D::polyFlag, 3);
    // These are static members shared by the whole program, so they are put back for the tests
    // that run later.
    CMini3D::setOpacity(1.0f);
    CMini3D::polyFlag = 0;
}

// The fall is checked in process. Moving the object with setPos does not need to kill it; the next
// call does.
TEST_F(PhysicsObjectTest, AnObjectBelowTheWorldDiesInItsNextProcess)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    const CVector below(0, -1001, 0);
    o->setPos(&below, nullptr);
    o->process(0.1f);
    EXPECT_TRUE(o->dieCalled);
}

// Impulses are gathered in two pending sums and handed to the physics as force and torque by
// calculateFM, which then clears them, so each impulse acts in one step.
TEST_F(PhysicsObjectTest, ImpulsesActInTheNextStepAndAFarPointAddsNoTorque)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    const CVector above(0, 11, 0), far(999999.0f, 0, 0);
    o->receiveImpulseForce(CVector(0, 0, 10), &above);
    EXPECT_EQ(o->pendingImpulse, CVector(0, 0, 10));
    // (0, 1, 0) from the centre, crossed with the impulse.
    EXPECT_EQ(o->pendingAngularImpulse, CVector(10, 0, 0));
    EXPECT_TRUE(BodyIsEnabled(o->body));
    // The linear part still counts, taking the pending impulse to 20 along z. Only the torque is
    // left out; a lever arm this long would otherwise give a huge spin.
    o->receiveImpulseForce(CVector(0, 0, 10), &far);
    EXPECT_EQ(o->pendingAngularImpulse, CVector(10, 0, 0));
    CVector force, torque;
    // Dividing by the step length turns an impulse into a force that gives the same change over
    // the step: 20 / 0.5 = 40, and 10 / 0.5 = 20 for the torque.
    o->calculateFM(force, torque, 0.5f);
    EXPECT_EQ(force, CVector(0, 0, 40));
    EXPECT_EQ(torque, CVector(20, 0, 0));
    EXPECT_EQ(o->pendingImpulse, CVector(0, 0, 0));
    EXPECT_EQ(o->pendingAngularImpulse, CVector(0, 0, 0));
}

// Runs the script call through to the body's velocity: the proxy turns the velocity into an
// impulse, and one physics frame turns that back into velocity.
TEST_F(PhysicsObjectTest, AddVelocityPushesByMassTimesVelocity)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    // Without gravity the impulse is the only thing that changes the vertical speed, so 10 can be
    // expected after a whole frame.
    gPhysics->setGravity(CVector(0, 0, 0));
    // The script proxy: the object, the velocity, no impact point.
    uint32_t frame[5] = {ptrToWord(o), floatToBits(0.0f), floatToBits(10.0f), floatToBits(0.0f), 0};
    CPhysicsObject_addVelocity_proxy(frame);
    EXPECT_EQ(o->pendingImpulse, CVector(0, 10, 0));  // mass 1
    gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_NEAR(BodyGetLinearVel(o->body)[1], 10.0f, 1e-3f);
    // Word 0 is the object, null this time. The call has to return without touching an object.
    uint32_t nullFrame[5] = {0, floatToBits(5.0f), 0, 0, 0};
    CPhysicsObject_addVelocity_proxy(nullFrame);
}

// Fixes the layout of the saved record by size and by offset, then checks that saving, loading and
// saving again gives the same bytes.
TEST_F(PhysicsObjectTest, AnUndamagedObjectSavesInTheDocumentedSizeAndLoadsBackTheSame)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain", CVector(1, 2, 3));
    // 164 bytes of base actor record and 101 of fixed fields, then 8 for each component (two
    // 16-bit values and a float) and 4 for each logical part: 325 in all.
    const int expected = 164 + 101 + 8 * 5 + 4 * 5;
    EXPECT_EQ(o->getSaveStateSize(), expected);
    // The 16 spare bytes give a record that came out too long room to show up in tell().
    std::vector<uint8_t> bytes(expected + 16);
    COutStreamMemory out(bytes.data(), int(bytes.size()));
    o->saveState(out);
    EXPECT_EQ(out.tell(), expected);
    // Fields are big-endian: the hit points follow the base record.
    EXPECT_EQ(readBEFloat(&bytes[164]), 405.0f);
    // The dead flag is a single byte, so the fields after it are not aligned: the body's position
    // starts at 169 and must be read byte by byte.
    EXPECT_EQ(bytes[168], 0);
    EXPECT_EQ(readBEFloat(&bytes[169]), BodyGetPosition(o->body)[0]);
    // Components start at 164 + 101 = 265 with the enabled value; the hit points come 4 bytes
    // later. Five components of 8 bytes put the first part status at 305.
    EXPECT_EQ(readBE16(&bytes[265]), 1);
    EXPECT_EQ(readBEFloat(&bytes[269]), 100.0f);
    EXPECT_EQ(readBE32(&bytes[305]), kPartStatusCollidable);

    // The object is changed after saving, so the checks below can only pass if the load really
    // writes these fields back.
    o->componentStatus[3].hitPoints = 1.0f;
    o->logicalPartStatus[2] = 0;
    CInStreamMemory in(bytes.data(), expected);
    ASSERT_TRUE(o->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_FLOAT_EQ(o->getHitPoints(), 405.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(o->componentStatus[i].enabled, 1);
        EXPECT_FLOAT_EQ(o->componentStatus[i].hitPoints, o->definition->components[i].hitPoints);
        EXPECT_EQ(o->logicalPartStatus[i], kPartStatusCollidable);
    }
    EXPECT_EQ(o->pos, CVector(1, 2, 3));
    EXPECT_NEAR(BodyGetPosition(o->body)[0], 5.0f, 1e-5f);
    std::vector<uint8_t> again(expected + 16);
    COutStreamMemory out2(again.data(), int(again.size()));
    o->saveState(out2);
    EXPECT_EQ(std::memcmp(bytes.data(), again.data(), size_t(expected)), 0);
}

// Loading must read the whole record before it changes the object. Each case ends the stream
// inside or just before one field and expects that field's name in the error.
TEST_F(PhysicsObjectTest, ARecordCutShortFailsNamingTheFieldAndChangesNothing)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain", CVector(1, 2, 3));
    const int size = o->getSaveStateSize();
    std::vector<uint8_t> bytes(size);
    COutStreamMemory out(bytes.data(), size);
    o->saveState(out);
    // The object now differs from the record in place and hit points, so a load that applied even
    // its first fields before failing would show.
    o->componentStatus[1].hitPoints = 2.0f;
    o->warpTo(CVector(7, 8, 9), identity());
    dxBody* body = o->body;
    // The lengths follow the saved layout. For example 166 stops two bytes into the hit points at
    // 164, 168 just before the dead flag, and 265 + 8 + 6 inside the second component's hit
    // points.
    const struct {
        int length;
        const char* text;
    } cases[] = {
        {2, "CActorBase::loadState - error reading ct"},
        {90, "CActorBase::loadState - error reading attachParentName"},
        {166, "CPhysicsObjectBase::loadState - error reading hitPoints"},
        {168, "CPhysicsObjectBase::loadState - error reading dieCalled"},
        {264, "CPhysicsObjectBase::loadState - error reading q"},
        {265 + 1, "CPhysicsObjectBase::loadState - error reading componentStatus[i].enabled"},
        {265 + 3, "CPhysicsObjectBase::loadState - error reading componentStatus[i].damageState"},
        {265 + 8 + 6, "CPhysicsObjectBase::loadState - error reading componentStatus[i].hitPoints"},
        {size - 1, "CPhysicsObjectBase::loadState - error reading logicalPartStatus[i]"},
    };
    for (const auto& c : cases) {
        CInStreamMemory in(bytes.data(), c.length);
        // Clears the text of the previous case, so that the message compared belongs to this load.
        error.empty();
        EXPECT_FALSE(o->loadState(in, error)) << c.length;
        EXPECT_STREQ(error, c.text) << c.length;
        EXPECT_EQ(o->pos, CVector(7, 8, 9)) << c.length;
        EXPECT_FLOAT_EQ(o->componentStatus[1].hitPoints, 2.0f) << c.length;
        // The same pointer shows that a failed load neither frees nor rebuilds the body.
        EXPECT_EQ(o->body, body) << c.length;
    }
}

// The record comes from one object and is loaded into another that is alive, so the dead state can
// only have come from the record.
TEST_F(PhysicsObjectTest, ADeadObjectsRecordLoadsIntoADeadObject)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    o->die();
    std::vector<uint8_t> bytes(o->getSaveStateSize());
    COutStreamMemory out(bytes.data(), int(bytes.size()));
    o->saveState(out);
    EXPECT_EQ(bytes[168], 1);
    CPhysicsObject* p = place("Block", CVector(4, 4, 4));
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(p->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_TRUE(p->dieCalled);
    EXPECT_FALSE(p->isEnabled());
}

} // namespace physobj_test

namespace physobj_test {

// Each valid contact gives (momentum - threshold) x scale, and the object takes the largest
// result. The contact runs through the centre of gravity, which keeps spin out of the sum.
TEST_F(PhysicsObjectTest, HardContactsDoTheLargestDamageAboveTheThreshold)
{
    SPhys2bProperties p = quietProperties();
    p.value2 = 9900.0f;  // damage threshold
    p.value3 = 0.01f;    // damage scale
    loadFile("Crate", blockFile(p, "Crate"));
    CPhysicsObject* o = place("Crate");
    // The other side, static, comes in at 10 and at 5 feet a second
    // through the centre of gravity.
    SCollisionNotify notes[3];
    // The invalid note has the highest speed, so counting it by mistake would change the result
    // clearly.
    const float speeds[3] = {10.0f, 5.0f, 50.0f};
    for (int i = 0; i < 3; ++i) {
        notes[i].reset();
        notes[i].flagC = 1;
        notes[i].result.point = CVector(0, 10, 0);
        notes[i].result.normal = CVector(0, 1, 0);
        notes[i].otherVelocity = CVector(0, -speeds[i], 0);
    }
    // The third note is not valid and counts for nothing.
    notes[2].flagC = 0;
    const float lbs = CPhysics::convertMassToLbs(1.0f);
    const float expected = (10.0f * lbs - 9900.0f) * 0.01f;
    // Makes sure the 10 feet a second really lie above the threshold; otherwise the comparison
    // below would expect no damage or even a gain.
    ASSERT_GT(expected, 0.0f);
    EXPECT_TRUE(o->convertCollisionToDamage(3, notes));
    EXPECT_NEAR(o->getHitPoints(), 100.0f - expected, 1e-3f);
    // Below the threshold nothing happens.
    EXPECT_FALSE(o->convertCollisionToDamage(1, &notes[1]));
    EXPECT_NEAR(o->getHitPoints(), 100.0f - expected, 1e-3f);
}

// The query's purpose is looked at before the shape: the same ray through the middle of the block
// hits or misses by purpose alone.
TEST_F(PhysicsObjectTest, LineOfSightSeesOnlyBlockingObjectsAndCameraPushesNone)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    auto ray = [&](int purpose) {
        CCollisionInfo query;
        query.setupRay(CVector(-5, 10, 0), CVector(5, 10, 0));
        query.purpose = purpose;
        return o->collideWithMe(query);
    };
    EXPECT_TRUE(ray(eCollisionPurpose_General));
    EXPECT_FALSE(ray(1));
    EXPECT_FALSE(ray(eCollisionPurpose_Camera));
    // The flag opens the object to line-of-sight rays only; camera queries go on passing through
    // it.
    o->blockLineOfSight = true;
    EXPECT_TRUE(ray(1));
    EXPECT_FALSE(ray(eCollisionPurpose_Camera));
    // A ray that passes by finds nothing.
    CCollisionInfo miss;
    miss.setupRay(CVector(-5, 20, 0), CVector(5, 20, 0));
    EXPECT_FALSE(o->collideWithMe(miss));
}

} // namespace physobj_test

namespace physobj_test {

// The state builder against bytes written out by hand from the layout.
TEST_F(PhysicsObjectTest, TheStateBuilderWritesTheDocumentedBytes)
{
    // Only a few fields are set, each with a value whose bytes are easy to write out, so that a
    // field in the wrong place or byte order shows.
    SPhysObjState s;
    s.pos[0] = 1.0f;
    s.attachParent = "Shelf";
    s.restPart = 2;
    s.hitPoints = 100.0f;
    s.died = 1;
    s.components = {{1, 2, 0.5f}};
    s.partStatus = {0x8};
    const std::vector<uint8_t> bytes = s.build();
    ASSERT_EQ(bytes.size(), size_t(164 + 101 + 8 + 4));
    // The last four bytes are pos[0], the float 1.0 in big-endian order.
    const uint8_t head[8] = {0x00, 0x78, 0xA1, 0x23, 0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 8), 0);
    // Six bytes are compared so that the name's terminating zero is checked too.
    EXPECT_EQ(std::memcmp(&bytes[64], "Shelf\0", 6), 0);
    // The rest part as a 32-bit 2, the hit points 100.0 as 42 C8 00 00, and the dead flag as one
    // byte.
    const uint8_t restAndHits[9] = {0x00, 0x00, 0x00, 0x02, 0x42, 0xC8, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(&bytes[160], restAndHits, 9), 0);
    // The rotation's first row starts 16 + 16 bytes later: 1.0.
    const uint8_t one[4] = {0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(&bytes[169 + 32], one, 4), 0);
    // One component and one part: enabled 1 and damage state 2 as 16-bit values, 0.5 as 3F 00 00
    // 00, then the part status 8 in 32 bits.
    const uint8_t tail[12] = {0x00, 0x01, 0x00, 0x02, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
    EXPECT_EQ(std::memcmp(&bytes[265], tail, 12), 0);
}

TEST_F(PhysicsObjectTest, ALoadedStateRestoresDamageAndTheBody)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain");
    SPhysObjState s;
    s.pos[1] = 10.0f;
    s.actorFlags = o->actorFlags;
    // The components below add up to 302, not 307, so the test can tell a total read from the
    // record from one summed up again.
    s.hitPoints = 307.0f;
    s.bodyPos[0] = 4.0f;
    s.bodyPos[1] = 10.0f;
    s.bodyPrevPos[0] = 4.0f;
    // Half a foot away from the present position, so that a load which copied the position into
    // both fields would be noticed.
    s.bodyPrevPos[1] = 10.5f;
    for (int i = 0; i < 5; ++i)
        s.components.push_back({1, 0, 100.0f});
    s.components[1] = {1, 1, 2.0f};
    // The component is off and its logical part is marked removed further down; the two entries
    // describe the same loss and are kept in step.
    s.components[4] = {0, 0, 0.0f};
    s.partStatus = {2, 2, 2, 2, kPartStatusRemoved};
    const std::vector<uint8_t> bytes = s.build();
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(o->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_FLOAT_EQ(o->getHitPoints(), 307.0f);
    EXPECT_FLOAT_EQ(o->componentStatus[1].hitPoints, 2.0f);
    EXPECT_EQ(o->componentStatus[1].damageState, 1);
    EXPECT_EQ(o->componentStatus[4].enabled, 0);
    EXPECT_EQ(o->logicalPartStatus[4], kPartStatusRemoved);
    // The removed part's geom is gone; the body stands where the record says.
    EXPECT_EQ(o->childGeoms[4], nullptr);
    EXPECT_NE(o->childGeoms[3], nullptr);
    EXPECT_FLOAT_EQ(BodyGetPosition(o->body)[0], 4.0f);
    EXPECT_FLOAT_EQ(o->body->prevPosition[1], 10.5f);
    EXPECT_FALSE(o->dieCalled);
}

} // namespace physobj_test

namespace physobj_test {

// A saved record may hold component hit points above the component's
// maximum, or not finite: the next damage pass still gives a damage state
// between 0 (undamaged) and the component's state count.
TEST_F(PhysicsObjectTest, LoadedHitPointsOutOfRangeKeepTheDamageStateInRange)
{
    struct Case {
        float hitPoints;
        int damageState;
    };
    const Case cases[] = {
        {1.0e6f, 0},
        {1.0e30f, 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), -1}, // any state in range
        {50.0f, 0},
    };
    loadFile("Block", blockFile());
    // Every case places a new block, so no case starts from the damage of the one before.
    for (const Case& c : cases) {
        CPhysicsObject* o = place("Block");
        SPhysObjState s;
        s.pos[1] = 10.0f;
        s.actorFlags = o->actorFlags;
        s.hitPoints = c.hitPoints;
        s.components = {{1, 0, c.hitPoints}};
        // The part status is taken from the live object, so the hit points are the only unusual
        // thing in the record.
        s.partStatus = {o->logicalPartStatus[0]};
        const std::vector<uint8_t> bytes = s.build();
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        ASSERT_TRUE(o->loadState(in, error)) << static_cast<const char*>(error);
        // The state is worked out in the damage pass, not in the load, so a hit is needed before
        // there is anything to check.
        o->getHurt(hit(10.0f, 0.0f));
        const int state = o->componentStatus[0].damageState;
        EXPECT_TRUE(state >= 0 && state <= 1) << c.hitPoints << ": " << state;
        // For not-a-number no particular state is required, because comparisons with it are all
        // false; only the range is checked.
        if (c.damageState >= 0) {
            EXPECT_EQ(state, c.damageState) << c.hitPoints;
        }
    }
}

// The first 60 leaves 40 of 100 and the object lives; the second spends more than is left and it
// dies.
TEST_F(PhysicsObjectTest, AnObjectWithAGibChanceDiesWhenItsHitPointsRunOut)
{
    SPhys2bProperties p = quietProperties();
    p.value1 = 0.5f;  // gib chance
    loadFile("Vase", blockFile(p, "Vase"));
    CPhysicsObject* o = place("Vase");
    EXPECT_TRUE(o->getHurt(hit(60.0f, 0.0f)));
    EXPECT_FALSE(o->dieCalled);
    EXPECT_TRUE(o->getHurt(hit(60.0f, 0.0f)));
    EXPECT_TRUE(o->dieCalled);
    EXPECT_FALSE(o->isEnabled());
    EXPECT_EQ(o->componentStatus[0].enabled, 0);
    // A level object is not parked for reuse.
    EXPECT_EQ(game->getFirstRecycledActor(), nullptr);
}

// An explosive object gives each chunk an impulse as it breaks off. The test reads it from
// pendingImpulse before any physics step has used it up.
TEST_F(PhysicsObjectTest, AnExplosiveObjectThrowsItsChunksApart)
{
    const int kExplosive = 0x4;
    loadFile("Chain", chainFile(kExplosive));
    CPhysicsObject* o = place("Chain");
    // 500 on component 2 breaks the whole chain: the list holds the object and four chunks, as the
    // kind-1 component makes none.
    EXPECT_TRUE(o->getHurt(hit(500.0f, 0.0f, CVector(4, 10, 0))));
    const std::vector<CPhysicsObjectBase*> all = levelObjects();
    ASSERT_EQ(all.size(), 5u);
    // Each chunk (mass 1) is pushed away from the object at 25 to 50 feet
    // a second; the chunks stand at the object's origin, left of its centre.
    for (size_t i = 1; i < all.size(); ++i) {
        const CVector& push = all[i]->pendingImpulse;
        // With a mass of 1 the impulse's length is the speed itself.
        const float speed = std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z);
        EXPECT_GE(speed, 25.0f) << i;
        EXPECT_LE(speed, 50.0f) << i;
        EXPECT_LT(push.x, 0.0f) << i;
    }
}

// Tiny body movements are not passed on to the actor: 0.005 is ignored and 0.02 is copied, so the
// limit lies between them.
TEST_F(PhysicsObjectTest, TheActorFollowsTheBodyOnlyWhenItMovesOrTurns)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    BodySetPosition(o->body, 0.005f, 10.0f, 0.0f);
    o->notifyBodyMoved();
    EXPECT_EQ(o->pos, CVector(0, 10, 0));
    BodySetPosition(o->body, 0.02f, 10.0f, 0.0f);
    o->notifyBodyMoved();
    EXPECT_FLOAT_EQ(o->pos.x, 0.02f);
    // Falling out of the world puts it in the process list to die there.
    o->actorFlags &= ~uint32_t(kActorFlagWantsProcessing | kActorFlagAlwaysProcess);
    // Both flags were cleared just before, so they can be set again only by notifyBodyMoved. The
    // object does not die inside the call, but later in its processing.
    BodySetPosition(o->body, 0.0f, -1200.0f, 0.0f);
    o->notifyBodyMoved();
    EXPECT_TRUE(o->actorFlags & kActorFlagWantsProcessing);
    EXPECT_TRUE(o->actorFlags & kActorFlagAlwaysProcess);
}

// During a damage pass wakeUpNow is false and wake-ups are put in a list of fixed size, to be
// carried out by flushWakeUpList at the end.
TEST_F(PhysicsObjectTest, WakeUpsWaitDuringADamagePassUpToTheListsSize)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    ASSERT_FALSE(BodyIsEnabled(o->body));
    CPhysicsObjectBase::wakeUpNow = false;
    // The same object is entered each time and takes a slot each time; the list does not drop
    // duplicates.
    for (int i = 0; i < CPhysicsObjectBase::kWakeUpListSize; ++i)
        o->wakeUp();
    EXPECT_FALSE(BodyIsEnabled(o->body));
    EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, CPhysicsObjectBase::kWakeUpListSize);
    // One more is carried out at once.
    o->wakeUp();
    // A full list must not lose a request, so the extra wake-up takes effect immediately.
    EXPECT_TRUE(BodyIsEnabled(o->body));
    // Put back to sleep so that the body being awake after the flush is the flush's own work.
    BodyDisable(o->body);
    CPhysicsObjectBase::flushWakeUpList();
    EXPECT_TRUE(CPhysicsObjectBase::wakeUpNow);
    EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, 0);
    EXPECT_TRUE(BodyIsEnabled(o->body));
}

// Masking is cumulative: each call ands the mask into the bits the geom has already, and a cleared
// bit does not come back.
TEST_F(PhysicsObjectTest, MaskCollideBitsKeepsOnlyTheMaskedBits)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    EXPECT_EQ(GeomGetCollideBits(o->childGeoms[0]), ~uint32_t(0x20000));
    // As an unsigned value -2 has every bit set but the lowest, so this call clears bit 0 alone.
    o->maskCollideBits(-2, 0);
    EXPECT_EQ(GeomGetCollideBits(o->childGeoms[0]), ~uint32_t(0x20001));
    o->maskCollideBits(0xFF, 0x20000);
    // The result is 0xFE and not 0xFF, because bit 0 was cleared by the call before.
    EXPECT_EQ(GeomGetCollideBits(o->childGeoms[0]), 0xFEu);
}

} // namespace physobj_test

namespace physobj_test {

// Script calls pass their arguments as 32-bit words. Where the method returns something, word 0
// takes the result and the object is in word 1; where it returns nothing, the object is in word 0.
TEST_F(PhysicsObjectTest, ScriptMethodsReachTheObjectAndRefuseANullOne)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block");
    uint32_t frame[4] = {0, ptrToWord(o), 0, 0};
    CPhysicsObjectBase_getHitPoints_proxy(frame);
    EXPECT_FLOAT_EQ(bitsToFloat(frame[0]), 100.0f);
    CPhysicsObjectBase_getHitPointsPct_proxy(frame);
    EXPECT_FLOAT_EQ(bitsToFloat(frame[0]), 1.0f);
    uint32_t lockFrame[2] = {ptrToWord(o), 1};
    CPhysicsObjectBase_lockInPlace_proxy(lockFrame);
    EXPECT_TRUE(BodyIsLocked(o->body));
    lockFrame[1] = 0;
    CPhysicsObjectBase_lockInPlace_proxy(lockFrame);
    EXPECT_FALSE(BodyIsLocked(o->body));

    // A joint through the script record; a bad type fails the call.
    SJointData* data = new SJointData;
    data->setDefaults();
    data->type = ePhysicsJointBall;
    uint32_t jointFrame[3] = {0, ptrToWord(o), ptrToWord(data)};
    CPhysicsObjectBase_addJoint_proxy(jointFrame);
    EXPECT_EQ(wordToPtr<dxJoint>(jointFrame[0]), o->joints[0]);
    ASSERT_NE(o->joints[0], nullptr);
    // The word returned by addJoint is passed back unchanged, as a script would do with the joint
    // it was given.
    uint32_t removeFrame[2] = {ptrToWord(o), jointFrame[0]};
    CPhysicsObjectBase_removeJoint_proxy(removeFrame);
    EXPECT_EQ(o->joints[0], nullptr);
    data->type = 9;
    // The message is static and stays until it is overwritten, so it is cleared to make sure the
    // text compared below comes from this call.
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    CPhysicsObjectBase_addJoint_proxy(jointFrame);
    // The word still held the first joint, so the failing call must write a null result over it.
    EXPECT_EQ(jointFrame[0], 0u);
    EXPECT_STREQ(VeskoVirtualMachine::nativeFunctionExceptionMessage, "Invalid Joint Type");
    // The proxies only read the record, so the test still owns it after both calls.
    delete data;

    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    uint32_t nullFrame[4] = {0, 0, 0, 0};
    CPhysicsObjectBase_wakeUp_proxy(nullFrame);
    EXPECT_STREQ(VeskoVirtualMachine::nativeFunctionExceptionMessage,
                 "CPhysicsObjectBase::wakeUp - called on NULL object");
    // Not cleared in between: the text has to change from wakeUp's to getHitPoints', which shows
    // that each proxy reports its own name.
    CPhysicsObjectBase_getHitPoints_proxy(nullFrame);
    EXPECT_STREQ(VeskoVirtualMachine::nativeFunctionExceptionMessage,
                 "CPhysicsObjectBase::getHitPoints - called on NULL object");
}

} // namespace physobj_test
