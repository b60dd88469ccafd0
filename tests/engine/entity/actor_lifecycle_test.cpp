// Actor base lifecycle: defaults, the class record, set-up, enabling and
// disabling, processing flags, sound game objects and destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "tests/engine/entity/actor_fixture.h"

using namespace actor_test;

namespace {

// True only when the property's bit is set in both dirty masks. Each mask is an array of 32-bit
// words, so index 11 is looked up in word 0 and index 40 in word 1.
bool changed(const CActorBase& a, int32_t index)
{
    const uint32_t bit = CEntity::dirtyMaskBit(index);
    return (a.dirtyMaskA[index / 32] & bit) && (a.dirtyMaskB[index / 32] & bit);
}

}  // namespace

TEST_F(ActorTest, AFreshActorHasTheDocumentedDefaults)
{
    CTestActor* a = make("Fresh");
    EXPECT_EQ(a->actorFlags, 0x9u);
    EXPECT_EQ(a->createStatus, 0x0078A123u);
    EXPECT_EQ(a->setupState, kActorSetupNone);
    EXPECT_EQ(a->processPriority, 100);
    EXPECT_EQ(a->getDefaultProcessPriority(), 100);
    EXPECT_FLOAT_EQ(a->processRadius, 250.0f);
    EXPECT_EQ(a->effectGroup, 0xFFFFFFFFu);
    // 6.9282 is 4 * sqrt(3), the half diagonal of a cube with half size 4, which fits the centre 4
    // units above the origin.
    EXPECT_NEAR(a->boundingSphereRadius, 6.9282f, 1e-4f);
    EXPECT_EQ(a->worldBoundsCenter, CVector(0.0f, 4.0f, 0.0f));
    EXPECT_EQ(a->bspNode, -1);
    EXPECT_EQ(a->centerRoom, -1);
    EXPECT_EQ(a->restPart, -1);
    EXPECT_TRUE(a->castShadows);
    EXPECT_TRUE(a->inMirrorScene);
    EXPECT_TRUE(a->restOnActorValid);
    EXPECT_FALSE(a->allowRimLighting || a->lateScene || a->networked);
    // With the world at frame 100 this is -899.
    EXPECT_EQ(a->lastVisibleFrame, world.frame - 999);
    EXPECT_FALSE(a->isInList());
    EXPECT_TRUE(world.soundObjects.empty());
    // make does not list the actor, so TearDown would not delete it.
    delete a;
}

TEST_F(ActorTest, TheClassRecordListsTheLevelPropertiesInOrder)
{
    const CEntityClassType& t = CActorBase::registryEntry;
    EXPECT_STREQ(t.name, "CActorBase");
    EXPECT_TRUE(t.isAbstract());
    EXPECT_EQ(t.latestFileVersion, 8);
    EXPECT_EQ(t.parent, &CEntity::registryEntry);
    EXPECT_EQ(t.netClassType, &CActorBase::NetCActorBase_networkPropertyList);
    const char* keys[] = {"name",          "levelSection",  "createStatus",
                          "sortType",      "sortBias",      "castShadows",
                          "allowRimLighting", "lateScene",  "inMirrorScene",
                          "networked",     "pos",           "orient",
                          "CActorBase_CRPC_net_warpToProxy", "CActorBase_CRPC_net_enableProxy", "effectGroup",
                          "processRadius", "damageFilterEvent", "restOnActorValid"};
    // Has to stop the test on a mismatch, since the loop runs to t.propertyCount and a larger
    // count would read past keys.
    ASSERT_EQ(t.propertyCount, int(sizeof keys / sizeof keys[0]));
    for (int i = 0; i < t.propertyCount; ++i) EXPECT_STREQ(t.properties[i].key, keys[i]) << i;
    EXPECT_TRUE(t.findPropertyByKey("levelSection")->hasFlag(CEntityProperty::eFlag_NoWrite));
    EXPECT_EQ(t.findPropertyByKey("name")->size, 32);
    // A property index is its position in the list above: pos is the eleventh key, hence 10.
    EXPECT_EQ(CActorBase::CNetVar_pos::propertyIndex, 10);
    EXPECT_EQ(CActorBase::CNetVar_orient::propertyIndex, 11);
    EXPECT_EQ(CActorBase::CRPC_net_warpToProxy::propertyIndex, 12);
    EXPECT_EQ(CActorBase::CRPC_net_enableProxy::propertyIndex, 13);
    const CEntityProperty* rpc = t.findPropertyByKey("CActorBase_CRPC_net_enableProxy");
    // All three bits of 0x15 (0x10, 0x4 and 0x1) must be set; other flags are ignored.
    EXPECT_EQ(rpc->flags & 0x15, 0x15);
    EXPECT_TRUE(t.findPropertyByKey("pos")->hasFlag(CEntityProperty::eFlag_Network1));
    const CNetEntityClassType& net = CActorBase::NetCActorBase_networkPropertyList;
    EXPECT_EQ(net.count, 2);
    EXPECT_EQ(net.networkCallCount, 2);
    // The network list counts on its own: its entry 0 stands for property 10 of the class.
    EXPECT_EQ(net.properties[0].getPropertyIndex(), 10);
    EXPECT_NE(net.properties[1].reckoningFunction, nullptr);
    // A derived class starts with the base's properties.
    EXPECT_STREQ(CTestActor::registryEntry.properties[0].key, "name");
    EXPECT_EQ(CTestActor::registryEntry.propertyCount, t.propertyCount);
}

TEST_F(ActorTest, SetUpWrapsOrientationBeyondPiAndMarksItChanged)
{
    CTestActor* a = make("Turned");
    // Beyond pi, so set-up takes off a full turn: 4 - 6.2831853 = -2.2831853. The rotation matrix
    // must then match the wrapped angle.
    a->orient = CEulerAngles(4.0f, 0.0f, 0.0f);
    CTestActor* b = make("Half");
    // The float value of pi counts as in range, so it is kept exactly and the property is not
    // marked changed.
    b->orient = CEulerAngles(3.1415927f, 0.0f, -1.0f);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(a->setupGracefully(error, warnings));
    ASSERT_TRUE(b->setupGracefully(error, warnings));
    EXPECT_NEAR(a->orient.pitch, -2.2831853f, 1e-6f);
    EXPECT_TRUE(changed(*a, CActorBase::CNetVar_orient::propertyIndex));
    CMatrix expected;
    expected.genMatrix(a->orient);
    EXPECT_EQ(a->rotation, expected);
    EXPECT_EQ(b->orient.pitch, 3.1415927f);
    EXPECT_EQ(b->orient.bank, -1.0f);
    EXPECT_FALSE(changed(*b, CActorBase::CNetVar_orient::propertyIndex));
    delete a;
    delete b;
}

TEST_F(ActorTest, ASuccessfulSetUpEnablesFilesAndRegistersTheActor)
{
    CTestActor* a = make("Lamp");
    a->pos = CVector(10.0f, 0.0f, 0.0f);
    // Set beforehand to show that set-up clears it.
    a->actorFlags |= kActorFlagProcessing;
    // Moved on after construction, so the -499 expected below cannot be the constructor's -899.
    world.frame = 500;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(a->setupGracefully(error, warnings));
    EXPECT_EQ(a->setupState, kActorSetupDone);
    EXPECT_EQ(a->createStatus, kCreateStatusEnabled);
    EXPECT_EQ(a->enabledCalls, std::vector<bool>{true});
    EXPECT_EQ(a->actorFlags & kActorFlagProcessing, 0u);
    EXPECT_EQ(a->lastVisibleFrame, 500 - 999);
    EXPECT_EQ(a->bspNode, world.nextBspNode);
    EXPECT_EQ(a->worldBoundsCenter, CVector(10.0f, 4.0f, 0.0f));
    EXPECT_EQ(world.soundObjects.count(a), 1u);
    EXPECT_EQ(warnings.count, 0);
    EXPECT_TRUE(error.isEmpty());
    delete a;
    EXPECT_TRUE(world.soundObjects.empty());
}

TEST_F(ActorTest, ADisabledActorIsSetUpButNotFiledOrRegistered)
{
    CTestActor* a = make("Off");
    a->createStatus = kCreateStatusDisabled;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(a->setupGracefully(error, warnings));
    EXPECT_EQ(a->setupState, kActorSetupDone);
    EXPECT_EQ(a->createStatus, kCreateStatusDisabled);
    // Set-up reports the disabled state through onEnabled too, once.
    EXPECT_EQ(a->enabledCalls, std::vector<bool>{false});
    EXPECT_EQ(a->bspNode, -1);
    EXPECT_TRUE(world.soundObjects.empty());

    // The editor mode files set-up actors whatever their state.
    CEntity::editorMode = true;
    a->onEnabled(false);
    // The switch is static, so it is put back at once; the next onEnabled(false) then takes the
    // actor out of the BSP again.
    CEntity::editorMode = false;
    EXPECT_GE(a->bspNode, 0);
    a->onEnabled(false);
    EXPECT_EQ(a->bspNode, -1);
    delete a;
}

TEST_F(ActorTest, AFailedSetUpKeepsASixFootBoxAndTheError)
{
    CTestActor* a = make("Broken");
    // Fails after the base part has succeeded; even so, no onEnabled call follows and the status
    // stays as it was set.
    a->failSetup = true;
    a->createStatus = kCreateStatusDisabled;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(a->setupGracefully(error, warnings));
    EXPECT_STREQ(error, "CTestActor::setup - told to fail");
    EXPECT_EQ(a->setupState, kActorSetupFailed);
    EXPECT_EQ(a->getBoundingBox().min, CVector(-3.0f, -3.0f, -3.0f));
    EXPECT_EQ(a->getBoundingBox().max, CVector(3.0f, 3.0f, 3.0f));
    // Half diagonal of a cube with half size 3, about 5.196; a fresh actor has 6.9282.
    EXPECT_NEAR(a->boundingSphereRadius, 3.0f * std::sqrt(3.0f), 1e-5f);
    EXPECT_TRUE(a->enabledCalls.empty());
    EXPECT_EQ(a->createStatus, kCreateStatusDisabled);
    EXPECT_EQ(a->bspNode, -1);
    // Filing a failed actor later does not happen through enabling either.
    a->onEnabled(true);
    EXPECT_EQ(a->bspNode, -1);
    delete a;
}

TEST_F(ActorTest, ADamageHookThatNamesNoFunctionFailsTheSetUp)
{
    // Off, so that the unknown function is an error during set-up. The switch is static and
    // TearDown turns it on again.
    CEventBase::allowLateBinding = false;
    CTestActor* a = make("Hooked");
    a->damageFilterEvent.setData("void Hooked_preGetHurt(@CActor, @SDamageInfo)");
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(a->setupGracefully(error, warnings));
    EXPECT_STREQ(error, "Function 'void Hooked_preGetHurt(@CActor, @SDamageInfo)' not found");
    EXPECT_EQ(a->setupState, kActorSetupFailed);
    delete a;
}

TEST_F(ActorTest, ADeprecatedClassOnlyWarns)
{
    // Made with new because make builds only CTestActor. Its entry got the deprecated flag in
    // registerActorClasses, and the flag adds a warning without failing the set-up.
    CDeprecatedActor* a = new CDeprecatedActor;
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(a->setupGracefully(error, warnings));
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings[0], "Actor class 'CDeprecatedActor' is deprecated.  Please find another solution.");
    delete a;
}

TEST_F(ActorTest, SetUpUngracefullyStopsTheProgramOnFailure)
{
    // The block runs in a child process, so this world stays unchanged and nothing needs deleting.
    // The expected text is a regular expression, hence the escaped dot.
    EXPECT_DEATH(
        {
            CTestActor* a = make("Bad");
            a->failSetup = true;
            a->setupUngracefully();
        },
        "Cant' setup actor Bad\\.  CTestActor::setup - told to fail");
}

TEST_F(ActorTest, EnableGoesThroughTheGameBaseAndOnlyRealChangesNotify)
{
    CTestActor* a = makeReady("Door");
    // Drops the onEnabled(true) logged by set-up, so the log holds only what follows.
    a->enabledCalls.clear();
    world.frame = 700;
    // Already enabled: the game base refreshes enabledFrame and does not call onEnabled.
    a->enable(true);
    EXPECT_TRUE(a->enabledCalls.empty());
    EXPECT_EQ(a->enabledFrame, 700);

    a->startProcessing();
    EXPECT_TRUE(a->actorFlags & kActorFlagProcessing);
    // A baseline, so the check below counts just the removal made by this disable.
    const int removes = world.bspRemoves;
    a->enable(false);
    EXPECT_EQ(a->enabledCalls, std::vector<bool>{false});
    EXPECT_EQ(a->createStatus, kCreateStatusDisabled);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(a->stopReasons, std::vector<int>{eStopProcessingReason_Disabled});
    EXPECT_EQ(a->actorFlags & kActorFlagProcessing, 0u);
    EXPECT_EQ(a->bspNode, -1);
    EXPECT_EQ(world.bspRemoves, removes + 1);
    EXPECT_TRUE(world.soundObjects.empty());

    // Disabling twice matches no branch of enableActor, so the log stays at one entry.
    a->enable(false);
    EXPECT_EQ(a->enabledCalls.size(), 1u);
    world.frame = 800;
    a->enable(true);
    EXPECT_EQ(a->enabledCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(a->enabledFrame, 800);
    EXPECT_GE(a->bspNode, 0);
    EXPECT_EQ(world.soundObjects.count(a), 1u);
}

TEST_F(ActorTest, DisablingWithoutProcessingDoesNotStopProcessing)
{
    CTestActor* a = makeReady("Idle");
    // Set-up leaves the processing flag clear, and the base calls stopProcessing on disabling only
    // when the flag is set.
    a->enable(false);
    EXPECT_TRUE(a->stopReasons.empty());
}

TEST_F(ActorTest, DisablingASupportReleasesEveryRider)
{
    CTestActor* support = makeReady("Support");
    CTestActor* r1 = makeReady("Rider1");
    CTestActor* r2 = makeReady("Rider2");
    r1->restOnActor(asActor(support), 0);
    r2->restOnActor(asActor(support), 1);
    // A new rider goes to the front of the support's chain, so r2 comes before r1.
    EXPECT_EQ(support->firstRestingActor, asActor(r2));
    support->enable(false);
    EXPECT_EQ(r1->restingOn, nullptr);
    EXPECT_EQ(r2->restingOn, nullptr);
    EXPECT_EQ(support->firstRestingActor, nullptr);
    EXPECT_EQ(r1->restNotifyTypes, std::vector<int>{0});
    EXPECT_EQ(r2->restNotifyTypes, std::vector<int>{0});
}

TEST_F(ActorTest, DisablingARiderTakesItOffItsSupport)
{
    CTestActor* support = makeReady("Support");
    CTestActor* rider = makeReady("Rider");
    rider->restOnActor(asActor(support), 2);
    // The release works from the rider's side as well and must also empty the support's chain, or
    // the support would keep pointing at the rider.
    rider->enable(false);
    EXPECT_EQ(rider->restingOn, nullptr);
    EXPECT_EQ(support->firstRestingActor, nullptr);
}

TEST_F(ActorTest, ClassesOfTheIgnoredListGetNoSoundGameObject)
{
    struct Case {
        CTestActor* actor;
        bool registered;
    } cases[] = {
        {new CTrigger, false},
        {new CProp, false},
        {new CPropChild, false},
        {new CTestActor, true},
    };
    for (const Case& c : cases) {
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(c.actor->setupGracefully(error, warnings));
        // Checked before the delete, because destruction unregisters the sound object.
        EXPECT_EQ(world.soundObjects.count(c.actor) == 1, c.registered) << c.actor->getClassName();
        delete c.actor;
    }
    // One call for four actors shows that the other three classes never reached the hook, rather
    // than being registered and removed again.
    EXPECT_EQ(world.soundRegisterCalls, 1);
}

TEST_F(ActorTest, SetProcessRadiusRefusesNegativeAndNaN)
{
    CTestActor* a = make("Radius");
    const struct {
        float input;
        float expected;
    } cases[] = {
        {-1.0f, 250.0f},
        {std::numeric_limits<float>::quiet_NaN(), 250.0f},
        {0.0f, 0.0f},
        {-0.5f, 0.0f},
        {75.5f, 75.5f},
    };
    // All cases run on one actor, so a refused input keeps the value of the case before: -1 and
    // NaN leave the default 250, and -0.5 leaves the 0 set just before it.
    for (const auto& c : cases) {
        a->setProcessRadius(c.input);
        EXPECT_EQ(a->processRadius, c.expected) << c.input;
    }
    delete a;
}

TEST_F(ActorTest, ProcessingAndCinematicHooksSetAndClearTheirFlags)
{
    CTestActor* a = make("Flags");
    a->startProcessing();
    a->beginCinematControl();
    // The default 0x9 plus 0x10 and 0x80 gives 0x99; undoing both must bring back exactly 0x9.
    EXPECT_EQ(a->actorFlags, 0x9u | 0x10u | 0x80u);
    a->stopProcessing(eStopProcessingReason_OutOfRange);
    a->endCinematControl();
    EXPECT_EQ(a->actorFlags, 0x9u);
    EXPECT_EQ(a->stopReasons, std::vector<int>{eStopProcessingReason_OutOfRange});
    a->onNetworkCreated(true);
    EXPECT_EQ(a->actorFlags, 0x9u | 0x40u);
    delete a;
}

TEST_F(ActorTest, DestroyingAParentLeavesItsChildrenUnattachedWhereTheyAre)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* kids[3];
    for (int i = 0; i < 3; ++i) {
        kids[i] = makeReady(("Kid" + std::to_string(i)).c_str());
        // Placed before attaching, so the world position each child must keep is known: (0, 2, 5),
        // (1, 2, 5) and (2, 2, 5).
        kids[i]->warpToEulerAngles(CVector(float(i), 2.0f, 5.0f), CEulerAngles(0.0f, 0.5f, 0.0f));
        parent->attachActor(asActor(kids[i]));
    }
    // The children stay in the list, so TearDown deletes them.
    deleteActor(asActor(parent));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kids[i]->attachParent, nullptr);
        EXPECT_EQ(kids[i]->nextAttachedSibling, nullptr);
        EXPECT_EQ(kids[i]->pos, CVector(float(i), 2.0f, 5.0f));
        EXPECT_EQ(kids[i]->orient.heading, 0.5f);
    }
}

TEST_F(ActorTest, DestructionForgetsTheActorEverywhere)
{
    CTestActor* hero = makeReady("Hero");
    CTestActor* other = makeReady("Other");
    CTestActor* rider = makeReady("Rider");
    rider->restOnActor(asActor(hero), 0);
    // With hero in each list twice, the hero list loses both entries and the set actor list only
    // the first, which leaves other, hero.
    world.heroes = {asActor(hero), asActor(other), asActor(hero)};
    world.setActors = {asActor(hero), asActor(other), asActor(hero)};
    const int removes = world.bspRemoves;
    deleteActor(asActor(hero));
    EXPECT_EQ(world.heroes, std::vector<CActor*>{asActor(other)});
    EXPECT_EQ(world.setActors, (std::vector<CActor*>{asActor(other), asActor(hero)}));
    EXPECT_EQ(world.aboutToRemove, std::vector<CActor*>{asActor(hero)});
    EXPECT_EQ(world.soundObjects.count(hero), 0u);
    EXPECT_EQ(world.bspRemoves, removes + 1);
    EXPECT_EQ(rider->restingOn, nullptr);
    EXPECT_EQ(listedActors(), (std::vector<CActorBase*>{other, rider}));
}

TEST_F(ActorTest, DeleteActorIgnoresNull)
{
    deleteActor(nullptr);
    // Null returns before the game base is told.
    EXPECT_TRUE(world.aboutToRemove.empty());
}

TEST_F(ActorTest, PositionIsSentOnlyWhenChangedAndNotAttached)
{
    CSynchronizedProperty& posProperty = CActorBase::NetCActorBase_networkPropertyList.properties[0];
    CSynchronizedProperty& orientProperty = CActorBase::NetCActorBase_networkPropertyList.properties[1];
    CTestActor* parent = makeReady("Parent");
    CTestActor* a = makeReady("Mover");
    // Set-up may have left changed bits. Clearing mask A alone is enough for the position to count
    // as unchanged.
    std::memset(a->dirtyMaskA, 0, sizeof a->dirtyMaskA);
    EXPECT_FALSE(posProperty.reckoningFunction(a, &posProperty, 0.0f, 0, 0.0f, -1));
    const CVector to(1.0f, 0.0f, 0.0f);
    // The null second argument leaves the orientation alone, so its property stays unsent below.
    a->setPos(&to, nullptr);
    EXPECT_TRUE(posProperty.reckoningFunction(a, &posProperty, 0.0f, 0, 0.0f, -1));
    EXPECT_FALSE(orientProperty.reckoningFunction(a, &orientProperty, 0.0f, 0, 0.0f, -1));
    parent->attachActor(asActor(a));
    // Attachment holds the position back, even though it was due to be sent a moment ago.
    EXPECT_FALSE(posProperty.reckoningFunction(a, &posProperty, 0.0f, 0, 0.0f, -1));
    // Without a network layer there is no history to follow.
    a->processInterpolation(0.1f);
    EXPECT_EQ(a->pos, to);
}
