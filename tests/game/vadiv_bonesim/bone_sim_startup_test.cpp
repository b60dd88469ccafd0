// Bone-simulated actors placed by a level, through the game as the program
// brings it up (CGame::init on a copy of the demo disc, nothing installed by
// the test): the class registry makes them, the dancer's character info
// picks the model, the model's ".sbs" file builds the soft body, and the
// game's own frames run it. An info without variants fails the level's
// preparation with its message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/anim/bone_sim.h"
#include "engine/anim/character_info.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwvalues.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "engine/platform/deterministic.h"
#include "engine/script/vesko_opcodes.h"
#include "game/vadiv/game.h"
#include "sdk/dvd/control.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/cib_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/jug_builder.h"
#include "tests/support/level_builder.h"
#include "tests/support/sbs_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vesko_builder.h"

namespace {

// Runs bone-simulated actors from four small levels through set-up, game frames, path riding,
// hits, collision queries and script calls. The levels and their model data are written once,
// before the game starts, and a test prepares the level it needs; the test of variants by name
// makes its actors straight from the class registry instead. Tests of the soft body mostly get
// their actor from hangingTail() and step it by hand, while others let gGame.playLoop run a set
// number of frames. The game, the character info cache and the script machine's exception are
// shared by the whole suite, so what a test changes there has to be put back.
SSbsBoneDesc sbsBone(const char* name)
{
    SSbsBoneDesc b;
    b.name = name;
    return b;
}

class BoneSimStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("bonesimdisc", "skeletal/dancer.skb"))
            return;
        // This info gets a name and no variants, which is what makes the Bare level fail.
        CCibBuilder empty;
        empty.name = "empty";
        const std::string hanging = CLevelBuilder()
                                        .version(19)
                                        .actor("Tail", "CBoneSimActor", { { "charInfoFilename", "dancer.cit" },
                                                                          { "pos", "0, 3, 0" } })
                                        .actor("Path", "CCameraPathActor", {}, true)
                                        .hero(0, "Tail")
                                        .build();
        // Plain and Bare name no hero, because their tests prepare the level and run no frames.
        const std::string plain = CLevelBuilder()
                                      .version(19)
                                      .actor("Plain", "CBoneSimActor",
                                             { { "modelInstance", "dancer.bfm" }, { "hasSoftBodySim", "0" } })
                                      .build();
        // The soft body is switched off and the cloth on, so this actor moves by its cape alone.
        // Its height of 2 is the ground height the cape's test expects.
        const std::string caped = CLevelBuilder()
                                      .version(19)
                                      .actor("Cape", "CBoneSimActor",
                                             { { "modelInstance", "dancer.bfm" }, { "hasSoftBodySim", "0" },
                                               { "hasClothSim", "1" }, { "pos", "0, 2, 0" } })
                                      .hero(0, "Cape")
                                      .build();
        // The cape has a single element, so the hit in its test has just one candidate for the
        // nearest.
        CJugBuilder cape;
        cape.elements.resize(1);
        cape.elements[0].name = "head";
        cape.elements[0].tipOffset[1] = 1;
        const std::string bare =
            CLevelBuilder().version(19).actor("Bare", "CBoneSimActor", { { "charInfoFilename", "empty.cit" } }).build();
        // The chain stops at the first write that fails. The soft body gets three bones, so the
        // valid bone indices in the tests below are 0 to 2.
        if (!writeHostFile(disc + "/data/empty.cib", empty.build()) ||
            !writeHostFile(disc + "/skeletal/dancer.sbs",
                           buildSbs(13, { sbsBone("hips"), sbsBone("spine"), sbsBone("chest") })) ||
            !writeHostFile(disc + "/world/Hanging.lvl", hanging) || !writeHostFile(disc + "/world/Bare.lvl", bare) ||
            !writeHostFile(disc + "/world/Plain.lvl", plain) ||
            !writeHostFile(disc + "/world/Caped.lvl", caped) ||
            !writeHostFile(disc + "/world/Caped.vesko", veskoInitOnlyProgram("Caped")) ||
            !writeHostFile(disc + "/skeletal/dancer.jug", cape.build()) ||
            !writeHostFile(disc + "/world/Plain.vesko", veskoInitOnlyProgram("Plain")) ||
            !writeHostFile(disc + "/world/global.vesko", veskoInitOnlyProgram("global")) ||
            !writeHostFile(disc + "/world/Hanging.vesko", veskoInitOnlyProgram("Hanging")) ||
            !writeHostFile(disc + "/world/Bare.vesko", veskoInitOnlyProgram("Bare"))) {
            disc.clear();
            return;
        }
        startGame();
    }
    // The program resets its caches between two levels; the tests load
    // level after level, so the character infos their actors let go of are
    // dropped here, as that reset drops them.
    void TearDown() override
    {
        // The base class goes first: a reset keeps an info that an actor still holds, as the first
        // test shows, so resetting earlier could leave infos behind.
        ScratchDiscStartup::TearDown();
        CCharacterInfoManager::reset();
    }
    // The hanging level's soft-bodied actor, prepared afresh.
    CBoneSimActor* hangingTail()
    {
        // Plain EXPECTs are used because a fatal gtest assertion cannot stand in a function that
        // returns a value. Callers check the result for null themselves.
        EXPECT_TRUE(prepare("Hanging.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
        CBoneSimActor* tail = static_cast<CBoneSimActor*>(gGame.findActorByName("Tail"));
        EXPECT_TRUE(tail && tail->getSoftBodySim());
        // An actor without a soft body is also returned as null, so callers may use
        // getSoftBodySim() without checking it again.
        return tail && tail->getSoftBodySim() ? tail : nullptr;
    }
};

TEST_F(BoneSimStartup, ALevelsBoneSimActorHangsItsCharacterModelOnASoftBody)
{
    ASSERT_TRUE(prepare("Hanging.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* actor = gGame.findActorByName("Tail");
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->getClassType(), &CBoneSimActor::registryEntry);
    CBoneSimActor* tail = static_cast<CBoneSimActor*>(actor);
    // The variant's model replaced the base's own.
    ASSERT_NE(tail->getVariant(), nullptr);
    EXPECT_STREQ(tail->modelInstance.getModelName(), tail->getVariant()->modelName);
    ASSERT_NE(tail->modelInstance.getModelPtr(), nullptr);
    CSoftBodySim* sim = tail->getSoftBodySim();
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->getBoneCount(), 3);
    EXPECT_FLOAT_EQ(tail->getMass(), sim->getMass(true));

    // The actor holds its info: a cache reset keeps it.
    const int infos = CCharacterInfoManager::infoCount;
    // The count staying the same means that no info was dropped, so each one in the list is still
    // held.
    CCharacterInfoManager::reset();
    EXPECT_EQ(CCharacterInfoManager::infoCount, infos);
    // The count does not tell which infos are there, so the dancer's is recognised by its two
    // variants.
    bool held = false;
    for (int i = 0; i < CCharacterInfoManager::infoCount; i++)
        held = held || CCharacterInfoManager::infoList[i]->getVariantCount() == 2;
    EXPECT_TRUE(held);

    CActor* path = gGame.findActorByName("Path");
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isOfType("CCameraPathActor"));

    // The game's frames start the soft body and let it fall. The actor is
    // the level's hero (the game builds no process list without one), and
    // the level has no rooms to measure a simulation range in, so it is
    // told to process at any distance.
    tail->actorFlags |= kActorFlagAlwaysProcess;
    const float startY = tail->pos.y;
    // The frame count starts over before the loop, so the limit of 15 covers this run alone,
    // whatever ran in earlier tests.
    gGame.setFrameLimit(15);
    gGame.restartFrameCount();
    gGame.playLoop();
    EXPECT_EQ(gGame.getFramesRun(), 15);
    EXPECT_TRUE(sim->isSBSActive());
    // The position is read after the run, straight from the body of bone 0, the root that the
    // actor follows.
    const float* hips = BodyGetPosition(sim->getBone(0)->body);
    // Half a second of falling, and the actor follows its root down.
    EXPECT_LT(hips[1], startY - 1.0f);
    EXPECT_LT(tail->pos.y, startY - 1.0f);
}

TEST_F(BoneSimStartup, ACharacterInfoWithoutVariantsFailsTheActor)
{
    EXPECT_FALSE(prepare("Bare.lvl"));
    // The reason may arrive in the error text or in the list of errors, so both are joined and
    // searched as one string.
    std::string all = (const char*)error;
    for (int i = 0; i < errors.count; i++)
        all += std::string("|") + errors[i];
    EXPECT_NE(all.find("Error finding valid variant in cit file 'empty.cit'"), std::string::npos) << all;
}

// Without a character info the actor shows the model its level names.
TEST_F(BoneSimStartup, WithoutACharacterInfoTheLevelsModelIsShown)
{
    ASSERT_TRUE(prepare("Plain.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* actor = gGame.findActorByName("Plain");
    ASSERT_NE(actor, nullptr);
    CBoneSimActor* plain = static_cast<CBoneSimActor*>(actor);
    EXPECT_EQ(plain->getVariant(), nullptr);
    EXPECT_STREQ(plain->modelInstance.getModelName(), "dancer.bfm");
    FastString missing;
    missingTextValueForms(missing);
    EXPECT_EQ(std::string((const char*)missing).find("CDFMInstance"), std::string::npos) << (const char*)missing;
    ASSERT_NE(plain->modelInstance.getModelPtr(), nullptr);
    EXPECT_EQ(plain->getSoftBodySim(), nullptr);
}

// A variant asked for by name: found, or the info's message.
TEST_F(BoneSimStartup, AVariantByName)
{
    struct Case {
        const char* variant;
        const char* message;
    };
    // The first case asks for "Rehearsal" and gets the variant called "rehearsal", so letter case
    // does not matter in the search. The second has no match and must fail with the exact message.
    for (Case c : { Case{ "Rehearsal", nullptr }, Case{ "gala", "Error finding variant 'gala' in cit file 'dancer.cit'" } }) {
        SCOPED_TRACE(c.variant);
        // No level text fills this actor in, so the fields that set-up reads are assigned by hand
        // before setup() is called.
        CEntity* entity = gActorClassRegistry->createByClassName("CBoneSimActor", error);
        ASSERT_NE(entity, nullptr) << (const char*)error;
        CBoneSimActor* actor = static_cast<CBoneSimActor*>(entity);
        actor->charInfoFilename = "dancer.cit";
        actor->variantName = c.variant;
        // Without a soft body the outcome depends on the variant and not on the simulation's data.
        actor->hasSoftBodySim = 0;
        // Emptied so that the comparison below sees only what this set-up writes.
        error = "";
        // Set-up has to succeed exactly when the case carries no message.
        EXPECT_EQ(actor->setup(error, warnings), c.message == nullptr);
        if (c.message)
            EXPECT_STREQ((const char*)error, c.message);
        else
            EXPECT_STREQ(actor->getVariant()->variantName, "rehearsal");
        // The actor was made outside a level, so the test deletes it itself.
        delete entity;
    }
}

// A cloth hangs from the model: its ground is the actor's height, the
// game's frames step it, moving the actor wakes it and a hit pushes the
// element nearest to it.
TEST_F(BoneSimStartup, ACapeBlowsOnTheModel)
{
    ASSERT_TRUE(prepare("Caped.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CBoneSimActor* actor = static_cast<CBoneSimActor*>(gGame.findActorByName("Cape"));
    ASSERT_NE(actor, nullptr);
    CClothSim* cloth = actor->getClothSim();
    ASSERT_NE(cloth, nullptr);
    ASSERT_EQ(cloth->getElementCount(), 1);
    EXPECT_FLOAT_EQ(cloth->getGroundHeight(), 2);
    // This is a reference to the live element, so later reads see what the frames and the hit did
    // to it. The rest position below is a copy and stays as it was.
    const SBoneSim& tip = *cloth->getElement(0);
    const CVector restTip = tip.tip;

    actor->actorFlags |= kActorFlagAlwaysProcess;
    gGame.setFrameLimit(5);
    gGame.restartFrameCount();
    gGame.playLoop();
    EXPECT_NE(tip.tip, restTip);

    // Hanging still, it falls asleep; moving the actor wakes it.
    gGame.setFrameLimit(90);
    // Without starting the count over, the five frames already run would count towards the 90.
    gGame.restartFrameCount();
    gGame.playLoop();
    ASSERT_TRUE(cloth->isAsleep());
    const CVector moved = actor->pos + CVector(1, 0, 0);
    // Only a position is passed. One unit sideways is enough to wake the cloth.
    actor->setPos(&moved, nullptr);
    EXPECT_FALSE(cloth->isAsleep());

    SDamageInfo hit;
    hit.notify.otherVelocity = CVector(0, 0, 50);
    // Element tips are kept relative to the actor, so the actor's position is added to put the hit
    // exactly on the tip in the world.
    hit.notify.result.point = actor->pos + tip.tip;
    // Copied before the hit, because the element's own velocity changes underneath the reference.
    const CVector before = tip.velocity;
    EXPECT_TRUE(actor->getHurt(hit));
    // The element takes the share of the hit's velocity that its inertia leaves over: an inertia
    // of 0.8 would give 50 * 0.2 = 10.
    EXPECT_NEAR(tip.velocity.z - before.z, 50 * (1 - tip.inertia), 1e-3f);
}

} // namespace

namespace {

// A camera path through the given world points, a second between keys.
std::unique_ptr<CCameraPathActor> pathThrough(const std::vector<CVector>& points)
{
    // The path belongs to the caller and not to the game. An actor pointed at it must have its
    // cameraPath cleared before the pointer goes out of scope.
    std::unique_ptr<CCameraPathActor> path(new CCameraPathActor);
    path->setKeyCount(int(points.size()));
    for (int i = 0; i < int(points.size()); ++i) {
        path->getKey(i)->position = points[i];
        path->getKey(i)->duration = 1.0f;
    }
    // Set up last, once the keys hold their points and durations.
    path->setupPath();
    return path;
}

TEST_F(BoneSimStartup, FollowingAPathNeedsAPathASoftBodyAndABoneItHas)
{
    CBoneSimActor* tail = hangingTail();
    ASSERT_NE(tail, nullptr);
    std::unique_ptr<CCameraPathActor> path = pathThrough({tail->pos, tail->pos + CVector(10, 0, 0)});
    // No path: nothing.
    tail->cameraPath = nullptr;
    tail->followCameraPath(0);
    EXPECT_FALSE(tail->followingPath);
    tail->cameraPath = path.get();
    // With three bones, -1 and 3 are the nearest indices outside the valid range on either side.
    for (int bone : {-1, 3}) {
        tail->followCameraPath(bone);
        EXPECT_FALSE(tail->followingPath) << bone;
    }
    // Bone 2 is the last valid index. Starting the ride also activates the soft body, although the
    // test never called startProcessing.
    tail->followCameraPath(2);
    EXPECT_TRUE(tail->followingPath);
    EXPECT_EQ(tail->followBone, 2);
    EXPECT_TRUE(tail->getSoftBodySim()->isSBSActive());
    // Asked again while following: the first request holds.
    tail->pathTime = 0.5f;
    tail->followCameraPath(1);
    EXPECT_EQ(tail->followBone, 2);
    EXPECT_FLOAT_EQ(tail->pathTime, 0.5f);
    tail->stopFollowingCameraPath();
    EXPECT_FALSE(tail->followingPath);
    // The path is destroyed when the test ends, before TearDown runs, so the actor must not keep
    // pointing at it.
    tail->cameraPath = nullptr;
}

TEST_F(BoneSimStartup, TheFollowingBoneIsDraggedAlongAndThePathsEndEndsIt)
{
    CBoneSimActor* tail = hangingTail();
    ASSERT_NE(tail, nullptr);
    // The pass that leaves the actor enabled comes first. Each pass lays a new path from where the
    // actor is at that moment.
    for (bool deleteAtEnd : {false, true}) {
        SCOPED_TRACE(deleteAtEnd);
        std::unique_ptr<CCameraPathActor> path = pathThrough({tail->pos, tail->pos + CVector(10, 0, 0)});
        tail->cameraPath = path.get();
        tail->deleteAtEndOfPath = deleteAtEnd;
        tail->followCameraPath(0);
        ASSERT_TRUE(tail->followingPath);
        dxBody* body = tail->getSoftBodySim()->getBone(0)->body;
        const float startX = BodyGetPosition(body)[0];
        // The drag pulls towards the path's point ahead (+x).
        tail->followPath(1.0f / 30.0f);
        EXPECT_GT(body->externalForce[0], 0.0f);
        // With the step before and the one after, this makes 32 steps of 1/30 s, about 1.07 s.
        // That is past the one-second path even if the sum of the steps is slightly rounded.
        for (int i = 0; i < 30; ++i) {
            tail->followPath(1.0f / 30.0f);
            gPhysics->process(1.0f / 30.0f, kPhysicsSubSteps);
        }
        EXPECT_GT(BodyGetPosition(body)[0], startX);
        // Past the end (one second): the actor switches off or stops following.
        tail->followPath(1.0f / 30.0f);
        if (deleteAtEnd) {
            // With deleteAtEndOfPath set, the actor is switched off and not destroyed, so the
            // pointer is still good for the clean-up below.
            EXPECT_FALSE(tail->isEnabled());
        } else {
            EXPECT_FALSE(tail->followingPath);
            EXPECT_TRUE(tail->isEnabled());
        }
        // The path dies with this pass, so the pointer to it is cleared. The ride and the enabled
        // state are put back by hand because the end with deletion leaves the actor switched off.
        tail->cameraPath = nullptr;
        tail->followingPath = false;
        gGame.enableActor(tail, true);
    }
}

TEST_F(BoneSimStartup, HitsPushTheBonesNearThemAndARepeatedAttackPushesLess)
{
    CBoneSimActor* tail = hangingTail();
    ASSERT_NE(tail, nullptr);
    CSoftBodySim* sim = tail->getSoftBodySim();
    tail->startProcessing();
    dxBody* hips = sim->getBone(0)->body;
    // No physics step runs in this test, so the hips stay here and the hit point half a unit away
    // holds for both passes.
    const float* at = BodyGetPosition(hips);
    SDamageInfo hit;
    // The id is taken once and shared by both passes, which makes the second hit a repeat of the
    // same attack.
    hit.attackId = SDamageInfo::getNextAttackId();
    hit.strength = 20.0f;
    hit.notify.result.point = CVector(at[0], at[1], at[2]) + CVector(0, 0, 0.5f);
    // The source lies ten units behind the hit point along z, so the push has no x part.
    hit.wSourceOfDamage = hit.notify.result.point - CVector(0, 0, 10);
    struct SCase {
        float force;
    } const cases[] = {{5.0f}, {2.5f}};
    // The first hit of strength 20 pushes the hips with 5, and the repeat with half of that, 2.5.
    for (const SCase& c : cases) {
        // Forces left from the first pass are cleared. If they added up, the second reading would
        // be 5 + 2.5 = 7.5 instead of 2.5.
        for (int i = 0; i < sim->getBoneCount(); ++i)
            BodySetForce(sim->getBone(i)->body, 0, 0, 0);
        hips->externalForce[0] = hips->externalForce[1] = hips->externalForce[2] = 0.0f;
        // Set again in each pass so that both hits go in equally strong and the smaller push is
        // due to the repeated id.
        hit.strength = 20.0f;
        EXPECT_TRUE(tail->getHurt(hit));
        // Along the line from the source through the hit point (+z).
        EXPECT_NEAR(hips->externalForce[2], c.force, 1e-4f);
        EXPECT_NEAR(hips->externalForce[0], 0.0f, 1e-4f);
    }
    tail->stopProcessing(eStopProcessingReason_Disabled);
}

TEST_F(BoneSimStartup, QueriesOfSightCameraAndObstaclesPassAndTheSoftBodyAnswersTheRest)
{
    CBoneSimActor* tail = hangingTail();
    ASSERT_NE(tail, nullptr);
    for (int kind : {1, 4, 12}) {
        CCollisionInfo query;
        // The ray runs through the actor's own position, so it is the purpose of the query that
        // lets it pass and not a ray aimed wide.
        query.setupRay(tail->pos + CVector(0, 0, -5), tail->pos + CVector(0, 0, 5));
        query.purpose = kind;
        EXPECT_FALSE(tail->collideWithMe(query)) << kind;
    }
    // Without a point there is no single body to name, as the actor has one for each bone; given a
    // point, it answers with a body.
    EXPECT_EQ(tail->getODEBody(nullptr), nullptr);
    CVector near = tail->pos;
    EXPECT_NE(tail->getODEBody(&near), nullptr);
    tail->startProcessing();
    const float* v = BodyGetLinearVel(tail->getSoftBodySim()->getBone(0)->body);
    // While the actor is processing, its velocity is exactly that of the root bone's body.
    EXPECT_EQ(tail->getInertialVelocity(), CVector(v[0], v[1], v[2]));
    tail->stopProcessing(eStopProcessingReason_Disabled);
}

TEST_F(BoneSimStartup, TheScriptMethodsAreExportedAndRefuseANullActor)
{
    CBoneSimActor* tail = hangingTail();
    ASSERT_NE(tail, nullptr);
    struct SCase {
        const char* declaration;
        const char* message;
    } const cases[] = {
        {"void setMaxWind(vector windVelocity)", "CBoneSimActorBase::setMaxWind - called on NULL object"},
        {"void setMinWind(vector windVelocity)", "CBoneSimActorBase::setMinWind - called on NULL object"},
        {"void followCameraPath(int boneIndex)", "CBoneSimActorBase::followCameraPath - called on NULL object"},
        {"void stopFollowingCameraPath()", "CBoneSimActorBase::stopFollowingCameraPath - called on NULL object"},
    };
    for (const SCase& c : cases) {
        char key[512];
        // The key is built from the class name and the declaration text, so an export whose
        // declaration is spelled differently would not be found.
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CBoneSimActorBase", c.declaration, key, sizeof key));
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(entry, nullptr) << c.declaration;
        // The export table holds the function as a 32-bit word, which has to be turned back into a
        // pointer before the call.
        auto proxy = reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)));
        // Word 0 of the frame is the object and the words after it are the arguments, so an
        // all-zero frame is a call on a null actor.
        uint32_t frame[4] = {0, 0, 0, 0};
        proxy(frame);
        // Each message names its own method, so one left over from the previous pass could not
        // satisfy this check.
        EXPECT_STREQ(VeskoVirtualMachine::nativeFunctionExceptionMessage, c.message);
    }
    // The exception is static state of the script machine and would otherwise outlast this test.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    uint32_t frame[4] = {ptrToWord(tail)};
    const float wind[3] = {1, 2, 3};
    // The floats are copied bit for bit into words 1 to 3. Assigning them would convert the values
    // to integers, and the method would read other numbers.
    std::memcpy(&frame[1], wind, sizeof wind);
    char key[512];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CBoneSimActorBase", "void setMaxWind(vector windVelocity)",
                                                            key, sizeof key));
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(VeskoVirtualMachine::findExport(key)->value)))(
        frame);
    // All three components arriving in order shows that the proxy reads the vector from the words
    // right after the object.
    EXPECT_EQ(tail->maxWind, CVector(1, 2, 3));
}

} // namespace
