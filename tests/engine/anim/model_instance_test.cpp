// Model instances: model assignment, memory limits, parts, the lazy
// matrices and the bounding box.
#include <cstring>

#include "engine/anim/instance_services.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/render/mini3d.h"
#include "tests/engine/anim/instance_fixture.h"

namespace {

// Checks a single model instance: what assigning and dropping a model does to its channels, pose,
// parts and box, and when its bone matrices are rebuilt. The matrices are lazy: changes to the
// pose or the parts only mark the instance dirty, and getGoodBoundingBox() does the pending work.
// Many tests therefore call it just to reach a clean state, or to force the rebuild they are about
// to inspect. The last test reaches the same instance through the function table that actors use
// for collision.
class ModelInstance : public ::testing::Test {
protected:
    void SetUp() override { rig.load(); }
    // Declared before the instance so that it is destroyed after it; the instance points into the
    // rig's model.
    CInstanceRig rig;
    CDeformableModelInstance instance;
};

TEST(ModelInstanceEmpty, HasTheUnitCubeAndTheDefaultPoser)
{
    CDeformableModelInstance instance;
    const CBoundingBox3D& box = instance.getGoodBoundingBox();
    EXPECT_EQ(CVector(-0.5f, -0.5f, -0.5f), box.min);
    EXPECT_EQ(CVector(0.5f, 0.5f, 0.5f), box.max);
    EXPECT_EQ(0, instance.getChannelCount());
    EXPECT_EQ(&theDefaultDeformableModelPoser, instance.getPoser());
    EXPECT_EQ(-1, instance.headLookChannel);
    EXPECT_EQ(eMatrixState_Invalid, instance.getMatrixState());
    // Without a model there is no skeleton to return, and asking for one stops the program instead
    // of giving null.
    EXPECT_DEATH(instance.getSkeletonPtr(), "CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
}

TEST_F(ModelInstance, SettingTheModelMakesTheBaseChannelAndTheHomePose)
{
    instance.setModelPtr(&rig.model);
    EXPECT_EQ(1, instance.getChannelCount());
    EXPECT_STREQ("Full Model", instance.channels[0].name);
    EXPECT_TRUE(instance.channels[0].boneSet.isAllBones());
    EXPECT_EQ(7, instance.getBoneCount());
    // Each bone adds 168 bytes to the object's own size, so seven bones add 1176.
    EXPECT_EQ(int(sizeof(CDeformableModelInstance)) + 168 * 7, instance.getMemoryUsage());
    EXPECT_EQ(1, instance.getMaterialCount());
    // Home pose: the model's bone origins, identity rotation, unit scale.
    const SPoseBone& hips = instance.getPosePtr()[kHipsBone];
    EXPECT_EQ(CVector(0, kHipsRestY, 0), hips.translation);
    EXPECT_EQ(CVector(1, 1, 1), hips.scale);
    EXPECT_EQ(1.0f, hips.rotation.w);
    // The box of the home pose is kept apart.
    EXPECT_EQ(instance.getGoodBoundingBox().min, instance.getHomePoseBoundingBox().min);
    // The box calls just above brought the matrices up to date, which is why nothing is pending
    // here.
    EXPECT_FALSE(instance.isDirty());

    instance.setModelPtr(nullptr);
    EXPECT_EQ(nullptr, instance.getModelPtr());
    EXPECT_EQ(nullptr, instance.getPosePtr());
    EXPECT_EQ(0, instance.getMaterialCount());
}

TEST_F(ModelInstance, SetModelNameDropsTheModelAndSwitchesEveryPartOn)
{
    instance.setModelPtr(&rig.model);
    instance.setPartStatus(1, false);
    // Names are cut at 79 characters. Setting a name also lets go of the current model, so the box
    // falls back to the unit cube.
    instance.setModelName("a_very_long_name_that_goes_on_and_on_past_the_limit_of_seventy_nine_characters_for_sure");
    EXPECT_EQ(79u, std::strlen(instance.getModelName()));
    EXPECT_EQ(nullptr, instance.getModelPtr());
    EXPECT_TRUE(instance.getPartStatus(1));
    EXPECT_EQ(CVector(0.5f, 0.5f, 0.5f), instance.getGoodBoundingBox().max);
}

TEST_F(ModelInstance, AcceptsFiftyFiveBonesAndStopsAtFiftySix)
{
    CSkbBuilder big;
    big.addBone("b0", -1);
    // A single chain: b0 plus 54 more bones makes exactly the 55 that MAX_BONES allows.
    for (int i = 1; i < MAX_BONES; ++i) big.addBone("b" + hostNumber(i), i - 1);
    CSkeleton skeleton;
    loadSkeleton(skeleton, big.build(), "big.skb");
    FastString error;
    CDeformableModel model;
    const HostBytes bytes = smallBfm().build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    // The order matters: the header sets up the model, the data fills it, and only then is it
    // bound to the skeleton.
    model.loadHeader(stream, "model.bfm");
    model.loadData(stream);
    model.setSkeletonPtr(&skeleton, error);

    instance.setModelPtr(&model);
    EXPECT_EQ(MAX_BONES, instance.getBoneCount());
    // The fixture's instance outlives this test's local model and skeleton, so it must let go of
    // them here.
    instance.setModelPtr(nullptr);
    // A rig that claims one bone more than the tables hold.
    skeleton.boneCount = MAX_BONES + 1;
    EXPECT_DEATH(instance.setModelPtr(&model), "CDeformableModelInstance boneCount of 56 exceeds MAX_BONES limit of 55");
    // The true count is put back before freeMemory, so the skeleton is freed with the count it was
    // loaded with.
    skeleton.boneCount = MAX_BONES;
    skeleton.freeMemory();
    model.freeMemory();
}

TEST_F(ModelInstance, PartStatusIgnoresNegativePartsAndStopsOnBogusOnes)
{
    instance.setModelPtr(&rig.model);  // two parts
    instance.setPartStatus(-1, false);
    // Reading is forgiving where writing is not: a part out of range reads as off, while setting
    // one past the end stops the program. Part 2 is the first bad number here, as the parts are 0
    // and 1.
    EXPECT_FALSE(instance.getPartStatus(-1));
    EXPECT_FALSE(instance.getPartStatus(2));
    EXPECT_FALSE(instance.getPartStatus(30));
    EXPECT_DEATH(instance.setPartStatus(30, true), "CDeformableModel::setPartStatus - bogus part number 30 for model");
    EXPECT_DEATH(instance.setPartStatus(2, true), "bogus part number 2");

    // Clears the dirty mark, so the checks below show only what setPartStatus does. Setting a part
    // to the state it already has must not cost a rebuild.
    instance.getGoodBoundingBox();
    instance.setPartStatus(1, true);  // unchanged
    EXPECT_FALSE(instance.isDirty());
    instance.setPartStatus(1, false);
    EXPECT_TRUE(instance.isDirty());
    EXPECT_FALSE(instance.getPartStatus(1));
}

TEST_F(ModelInstance, InvalidatingOneBlockMarksOnlyItsBones)
{
    instance.setModelPtr(&rig.model);
    // Brings every bone to valid first; otherwise the state would still be invalid as a whole and
    // could not narrow to single bones.
    instance.getGoodBoundingBox();
    ASSERT_EQ(eMatrixState_Valid, instance.getMatrixState());

    CBoneSet spine;
    spine.reset(&rig.skeleton, 2, 1.0f);  // spine and head
    instance.invalidateMatrices(&spine);
    EXPECT_EQ(eMatrixState_PerBone, instance.getMatrixState());
    EXPECT_TRUE(instance.isDirty());
    for (int bone = 0; bone < 7; ++bone)
        EXPECT_EQ(bone == 2 || bone == 3 ? kBoneMatrixInvalid : 0, instance.getBoneMatrixState(bone)) << bone;

    CBoneSet twoBlocks;
    twoBlocks.reset(&rig.skeleton, 2, 1.0f);
    // Bones 2 to 3 and bone 6 make two separate blocks. Marking bone by bone is done for a single
    // block only, so this set invalidates all the matrices.
    twoBlocks.addRange(6, 6, 0.5f);
    instance.invalidateMatrices(&twoBlocks);
    EXPECT_EQ(eMatrixState_Invalid, instance.getMatrixState());
}

TEST_F(ModelInstance, SavesThePreviousMatricesOncePerFrame)
{
    instance.setModelPtr(&rig.model);
    const int frame = gFrameNumber;
    // The save is tied to the frame number, so the test moves the number itself. The first rebuild
    // in this frame uses up its one save, with the hips' parent still at x = 0.
    gFrameNumber = frame + 1;
    instance.getGoodBoundingBox();
    SPoseBone moved[MAX_BONES];
    std::memcpy(moved, instance.getPosePtr(), sizeof(SPoseBone) * 7);
    moved[0].translation = CVector(5, 0, 0);
    instance.setPose(moved, nullptr);
    instance.getGoodBoundingBox();  // same frame: nothing saved
    // Row 3 of a matrix holds the translation, so m[3][0] is the bone's x. The second rebuild of
    // the frame changed the current matrices to 5 and left the previous ones at 0.
    EXPECT_EQ(0.0f, instance.getPreviousMatrices()[0].m[3][0]);
    EXPECT_EQ(5.0f, instance.getBoneMatrices()[0].m[3][0]);

    gFrameNumber = frame + 2;
    moved[0].translation = CVector(9, 0, 0);
    instance.setPose(moved, nullptr);
    // First rebuild of a new frame: the current x of 5 is saved as the previous one before 9
    // replaces it.
    instance.getGoodBoundingBox();
    EXPECT_EQ(5.0f, instance.getPreviousMatrices()[0].m[3][0]);
    EXPECT_EQ(9.0f, instance.getBoneMatrices()[0].m[3][0]);
    // The frame number is global, so it is put back for the tests that follow.
    gFrameNumber = frame;
}

}  // namespace

namespace {

TEST_F(ModelInstance, TheActorsSeamsReachTheInstancesModelAndParts)
{
    // Fills the table of functions read below; they take the instance as an argument, so one table
    // serves any instance.
    installModelInstanceServices();
    const SActorCollideHooks& h = gActorCollideHooks;
    // With no model the calls give harmless answers (false or zero) and do not stop the program.
    EXPECT_FALSE(h.dfmHasModel(&instance));
    EXPECT_EQ(0, h.dfmPartCount(&instance));
    EXPECT_FALSE(h.dfmPartCollidable(&instance, 0));
    instance.setModelPtr(&rig.model);
    EXPECT_TRUE(h.dfmHasModel(&instance));
    EXPECT_EQ(2, h.dfmPartCount(&instance));
    EXPECT_EQ(3, h.dfmPartBone(&instance, 1));
    // Part 2 is one past the last part, and its bone comes back as -1.
    EXPECT_EQ(-1, h.dfmPartBone(&instance, 2));
    EXPECT_EQ(CVector(0.5f, 0.5f, 0.5f), h.dfmPartBox(&instance, 1).max);
    EXPECT_TRUE(h.dfmPartCollidable(&instance, 1));
    EXPECT_FALSE(h.dfmPartCollidable(&instance, -1));
    instance.setPartStatus(1, false);
    EXPECT_FALSE(h.dfmPartStatus(&instance, 1));
    EXPECT_EQ(instance.getGoodBoundingBox().max, h.dfmGoodBoundingBox(&instance).max);
}

}  // namespace
