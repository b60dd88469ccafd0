// Effect instances attached to a skinned model instance: a bone or a tag
// carries the instance with the model's world placement each step; a tag
// the model lacks keeps the instance where it was.
#include "engine/fx/quintara.h"
#include "engine/math/mathutil.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fxattachtest {

// Bones of the spine rig (tests/engine/anim/anim_fixture.h).
enum { kSpine = 2 };
const float kQuarterTurn = 1.5707964f;

::testing::AssertionResult closeTo(const CVector& want, const CVector& got)
{
    if (std::fabs(want.x - got.x) > 1e-4f || std::fabs(want.y - got.y) > 1e-4f || std::fabs(want.z - got.z) > 1e-4f)
        return ::testing::AssertionFailure() << "want (" << want.x << ", " << want.y << ", " << want.z << ") got ("
                                             << got.x << ", " << got.y << ", " << got.z << ")";
    return ::testing::AssertionSuccess();
}

class EffectAttach : public ::testing::Test {
protected:
    void SetUp() override
    {
        gQuintara->init();
        rig.load();
        model.setModelPtr(&rig.model);
        addPackageEffect("sparks", qnbBytes());
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(gQuintara->cacheEffect("sparks", error, warnings));
        handle = gQuintara->startEffect("sparks", 0, true);
        effect = gQuintara->resolve(handle);
        ASSERT_NE(nullptr, effect);
        world = CVector(10, 0, 0);
        placement.identity();
    }
    void TearDown() override { gQuintara->kill(); }

    void step() { gQuintara->process(1.0f / 30, 0); }

    CInstanceRig rig;
    CDeformableModelInstance model;
    int handle = 0;
    const CEffectInstance* effect = nullptr;
    CVector world;
    CMatrix placement;
};

TEST_F(EffectAttach, ABoneCarriesTheInstanceAsTheBoneAndTheModelMove)
{
    model.setBoneOrgInBodySpace(kSpine, CVector(3, 0, 0));
    ASSERT_TRUE(gQuintara->attachEffectToDeformableModelBone(handle, &model, &world, &placement, kSpine));
    step();
    EXPECT_TRUE(closeTo(CVector(13, 0, 0), effect->position));

    // The bone moves in the model: the instance follows on the next step.
    model.setBoneOrgInBodySpace(kSpine, CVector(3, 4, 0));
    step();
    EXPECT_TRUE(closeTo(CVector(13, 4, 0), effect->position));

    // The model moves and turns a quarter about its vertical axis: the bone's
    // offset turns with it.
    world = CVector(0, 0, 5);
    placement.genMatrix(CEulerAngles(0, kQuarterTurn, 0));
    step();
    EXPECT_TRUE(closeTo(world + placement.xformB2I(CVector(3, 4, 0)), effect->position));

    // The bone turns in the model: the instance's axes are the bone's, taken
    // through the model's placement.
    placement.identity();
    model.setBoneOrientInBodySpace(kSpine, euler2quat_L2P(CEulerAngles(0, kQuarterTurn, 0)));
    step();
    const CXForm& bone = model.getOneMatrix(kSpine);
    EXPECT_TRUE(closeTo(bone.getZAxis_L2P(), effect->orientation.getBodyZAxisInInertialSpace()));
    EXPECT_TRUE(closeTo(CVector(bone.m[0][0], bone.m[0][1], bone.m[0][2]),
                        effect->orientation.getBodyXAxisInInertialSpace()));
    EXPECT_GT(std::fabs(effect->orientation.m[0][2]), 0.9f) << "the bone's turn reaches the instance";

    // Detached, it stays where the bone last put it.
    const CVector last = effect->position;
    ASSERT_TRUE(gQuintara->detachEffect(handle));
    model.setBoneOrgInBodySpace(kSpine, CVector(-7, 0, 0));
    step();
    EXPECT_TRUE(closeTo(last, effect->position));
}

TEST_F(EffectAttach, TagsAndBonesTheModelLacks)
{
    world = CVector(1, 2, 3);
    placement.genMatrix(CEulerAngles(0, kQuarterTurn, 0));
    // "null" (any case) is the model's own placement.
    ASSERT_TRUE(gQuintara->attachEffectToDeformableModelTag(handle, &model, &world, &placement, "NULL"));
    step();
    EXPECT_TRUE(closeTo(world, effect->position));
    EXPECT_TRUE(closeTo(placement.getBodyZAxisInInertialSpace(), effect->orientation.getBodyZAxisInInertialSpace()));

    // A tag or bone the model does not have leaves the instance in place.
    world = CVector(50, 50, 50);
    ASSERT_TRUE(gQuintara->attachEffectToDeformableModelTag(handle, &model, &world, &placement, "no_such_tag"));
    step();
    EXPECT_TRUE(closeTo(CVector(1, 2, 3), effect->position));
    ASSERT_TRUE(gQuintara->attachEffectToDeformableModelBone(handle, &model, &world, &placement, 99));
    step();
    EXPECT_TRUE(closeTo(CVector(1, 2, 3), effect->position));
    EXPECT_EQ(eEffectInstance_Active, effect->state);
}

// A tag of the model (on the spine, one above it) carries the instance as
// the spine moves.
TEST_F(EffectAttach, AModelTagCarriesTheInstance)
{
    CBfmBuilder b = smallBfm();
    SBfmBuildTag grip;
    grip.name = "grip";
    grip.bone = kSpine;
    grip.transform[13] = 1;
    b.tags.push_back(grip);
    CDeformableModel tagged;
    rig.bindModel(tagged, b, "tagged.bfm");
    CDeformableModelInstance holder;
    holder.setModelPtr(&tagged);
    holder.setBoneOrgInBodySpace(kSpine, CVector(3, 0, 0));
    ASSERT_TRUE(gQuintara->attachEffectToDeformableModelTag(handle, &holder, &world, &placement, "grip"));
    step();
    EXPECT_TRUE(closeTo(CVector(13, 1, 0), effect->position));
    holder.setBoneOrgInBodySpace(kSpine, CVector(3, 0, -2));
    step();
    EXPECT_TRUE(closeTo(CVector(13, 1, -2), effect->position));
}

}  // namespace fxattachtest
