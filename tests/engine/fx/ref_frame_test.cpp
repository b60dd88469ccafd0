// Reference frames: records, frame references, the transforms of each frame
// type, the update skip and the frame instances' memory.
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"

#include "tests/engine/fx/qnt_fixture.h"
#include "tests/support/qnb_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reframetest {

using qntfixture::CTestInstance;
using qntfixture::CTestVariableOwner;

// Builds reference frames from records in memory and checks the transforms they give to one test
// instance. A record lists the frame types first and then the data of those frames that have any.
// load turns it into the frame array and gives the instance one frame instance for each frame;
// variables must be added before that, because loading turns their indices into pointers.
// computeAllXForms then fills localToParent and parentToLocal, which the tests apply to points and
// compare within 1e-5. References from 0 up name frames of the array, while certain negative ones
// name shared global frames, such as -2 for the world.
void expectNear(const CVector& want, const CVector& got, const char* what)
{
    EXPECT_NEAR(want.x, got.x, 1e-5f) << what;
    EXPECT_NEAR(want.y, got.y, 1e-5f) << what;
    EXPECT_NEAR(want.z, got.z, 1e-5f) << what;
}

// Rows 0 to 2 are the axes and row 3 is the translation. With only three columns r never equals c
// in row 3, so the translation is compared with zero.
bool isIdentity(const CXForm& x)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(x.m[r][c] - (r == c ? 1.0f : 0.0f)) > 1e-6f)
                return false;
    return true;
}

// An effect of frames read from a record, with one instance set up.
class RefFrameTest : public ::testing::Test {
protected:
    // The owner has to be set before loadBinary, which looks up the record's variable indices
    // through it. The number of frame instances comes from the loaded array, so that step follows,
    // and each frame instance is then pointed back at the effect instance whose position and
    // rotation it uses.
    void load(const HostBytes& record)
    {
        frames.owner = &variables;
        CInStreamMemory in(record.data(), static_cast<int>(record.size()));
        frames.loadBinary(in);
        ASSERT_TRUE(instance.frameInstances.setFrameInstanceCount(frames.getFrameCount(), &instance));
        for (int i = 0; i < frames.getFrameCount(); ++i)
            instance.frameInstances.getFrameInstance(i)->owner = &instance;
    }
    // Only for indices the loaded record has: getFrameInstance gives null past the end, and this
    // dereferences it.
    SQntFrameInstance& frameInstance(int i) { return *instance.frameInstances.getFrameInstance(i); }

    // Declared first and so destroyed last, since the frames hold pointers to these variables.
    CTestVariableOwner variables;
    CQuintaraRefFrameArray frames;
    CTestInstance instance;
};

TEST_F(RefFrameTest, ChildOfTheWorldWithZeroVariablesIsIdentity)
{
    // childFrame takes the position parent, the orientation parent, the offset variable and the
    // orientation variable. As parents, -2 is the world; as variables, -4 and -5 are the built-in
    // zero vector and zero orientation, so the same number means different things in the two
    // places.
    load(CQnbBuilder().frameTypes({3, 4}).childFrame(-2, -2, -4, -5).data());
    // Moved off the origin to show that a child of the world ignores where the effect stands.
    instance.position = CVector(5.0f, 6.0f, 7.0f);
    frames.computeAllXForms(0.0f, &instance);
    EXPECT_TRUE(isIdentity(frameInstance(1).localToParent));
    EXPECT_TRUE(isIdentity(frameInstance(1).parentToLocal));
}

TEST_F(RefFrameTest, FramesFollowThePlacedEffect)
{
    // 0 the effect, 1 a child moving with it but keeping the world's
    // orientation, 2 an orientation frame turning with it at the origin.
    variables.add(eQntVar_VectorConstant, CQnbBuilder().vec(1.0f, 0.0f, 0.0f).data());
    load(CQnbBuilder().frameTypes({3, 4, 5}).childFrame(0, -2, 0, -5).orientFrame(0, -5, 1).data());
    instance.position = CVector(1.0f, 2.0f, 3.0f);
    // A quarter turn, so that turned and unturned axes cannot be confused.
    instance.rotation.genMatrix(CEulerAngles(0.0f, 1.5707963f, 0.0f));
    frames.computeAllXForms(0.5f, &instance);

    const CVector local(1.0f, 0.0f, 0.0f);
    // The expected direction comes from the instance's own matrix, so the test does not assume
    // which way the angle turns.
    const CVector turned = instance.rotation.xformB2I(local);
    expectNear(turned + instance.position, local * frameInstance(0).localToParent, "effect local to world");
    expectNear(local, (local * frameInstance(0).localToParent) * frameInstance(0).parentToLocal, "round trip");

    expectNear(turned + instance.position, CVector(0.0f, 0.0f, 0.0f) * frameInstance(1).localToParent,
               "child origin is the offset placed by the effect");
    // The offset is turned by the effect, but the point itself is added unturned, because the
    // orientation parent is the world.
    expectNear(turned + instance.position + local, local * frameInstance(1).localToParent,
               "child keeps the world's axes");

    expectNear(turned, local * frameInstance(2).localToParent, "orientation frame turns with the effect");
    expectNear(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f) * frameInstance(2).localToParent,
               "orientation frame stays at the origin");
    EXPECT_TRUE(static_cast<CQntOrientFrame*>(frames.getFrame(2))->flag);
}

// The frames are computed once each in array order, so a frame placed before its parent uses the
// parent's transform of the update before. The first pass still finds the parent at identity and
// gives the origin; the second gives 4, the parent's result from the first. The time differs
// between the calls because an equal time would skip the second.
TEST_F(RefFrameTest, ALaterParentGivesItsPreviousUpdate)
{
    // Frame 0 is a child of frame 1, the effect frame.
    variables.add(eQntVar_VectorConstant, CQnbBuilder().vec(0.0f, 0.0f, 0.0f).data());
    load(CQnbBuilder().frameTypes({4, 3}).childFrame(1, 1, 0, -5).data());
    instance.position = CVector(4.0f, 0.0f, 0.0f);
    frames.computeAllXForms(1.0f, &instance);
    expectNear(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f) * frameInstance(0).localToParent, "first");
    frames.computeAllXForms(2.0f, &instance);
    expectNear(instance.position, CVector(0.0f, 0.0f, 0.0f) * frameInstance(0).localToParent, "second");
}

// Only the time and the view decide whether to recompute, not the instance's position. Moving from
// 1 to 9 at the same time therefore still gives 1, and the new place shows when the time becomes
// 1.5.
TEST_F(RefFrameTest, UnchangedViewAndTimeSkipTheUpdate)
{
    load(CQnbBuilder().frameTypes({3}).data());
    instance.position = CVector(1.0f, 0.0f, 0.0f);
    frames.computeAllXForms(1.0f, &instance);
    instance.position = CVector(9.0f, 0.0f, 0.0f);
    frames.computeAllXForms(1.0f, &instance);
    expectNear(CVector(1.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f) * frameInstance(0).localToParent, "skipped");
    frames.computeAllXForms(1.5f, &instance);
    expectNear(CVector(9.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f) * frameInstance(0).localToParent, "new time");
    // A new view recomputes as well.
    instance.position = CVector(3.0f, 0.0f, 0.0f);
    // The view is global, so it is saved here and put back at the end for the tests that follow.
    const CVector oldView = gQNTCurrentViewPos;
    const CEulerAngles oldAngles = gQNTCurrentViewOrient;
    setQntScreenView(CVector(0.0f, 10.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    // The time stays 1.5, so only the changed view can cause this update.
    frames.computeAllXForms(1.5f, &instance);
    expectNear(CVector(3.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f) * frameInstance(0).localToParent, "new view");
    expectNear(CVector(0.0f, 10.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f) * gQntScreenFrameInstance->localToParent,
               "screen instance follows the view");
    setQntScreenView(oldView, oldAngles);
}

TEST_F(RefFrameTest, FrameReferences)
{
    // Two frames make 0 and 1 valid and 2 the first index past the end.
    load(CQnbBuilder().frameTypes({3, 5}).orientFrame(-2, -5, 0).data());
    struct SRef
    {
        int ref;
        const CQuintaraRefFrame* frame;
    };
    const SRef refs[] = {
        {-1, gQntScreenFrame}, {-2, gQntWorldFrame}, {-3, nullptr},         {-4, gQntVelocityFrame},
        {-5, gQntFaceCameraFrame}, {-6, nullptr},     {0, frames.frames[0]}, {1, frames.frames[1]},
        {2, nullptr},
    };
    for (const SRef& r : refs) {
        EXPECT_EQ(r.frame, frames.getFrame(r.ref)) << r.ref;
        if (r.frame) {
            // Each frame gives back the number it was found by, the shared ones included, so a
            // reference can be written out again from its pointer.
            EXPECT_EQ(r.ref, r.frame->getFrameIndex()) << r.ref;
        }
    }
    EXPECT_EQ(gQntWorldFrameInstance, instance.frameInstances.getFrameInstance(-2));
    EXPECT_EQ(nullptr, instance.frameInstances.getFrameInstance(-3));
    EXPECT_EQ(nullptr, instance.frameInstances.getFrameInstance(2));
    // Types 6 and 7 belong to shared frames; a record that asks for type 6 is fatal, as the last
    // test shows.
    EXPECT_EQ(6, gQntVelocityFrame->getFrameType());
    EXPECT_EQ(7, gQntFaceCameraFrame->getFrameType());
}

TEST_F(RefFrameTest, EditingParentsAndVariables)
{
    variables.add(eQntVar_VectorConstant, CQnbBuilder().vec(1.0f, 0.0f, 0.0f).data());
    variables.add(eQntVar_OrientConstant, CQnbBuilder().angles(0.1f, 0.0f, 0.0f).data());
    // 0 effect, 1 child of 0, 2 orientation under 1.
    load(CQnbBuilder().frameTypes({3, 4, 5}).childFrame(0, 0, 0, 1).orientFrame(1, 1, 0).data());
    CQntChildFrame* child = static_cast<CQntChildFrame*>(frames.getFrame(1));
    CQntOrientFrame* orient = static_cast<CQntOrientFrame*>(frames.getFrame(2));
    EXPECT_EQ(variables.variables[0], child->offset);
    EXPECT_EQ(variables.variables[1], child->orientation);
    // The search follows the whole chain of parents: frame 2 hangs under 1, which hangs under 0.
    EXPECT_TRUE(orient->dependsOnFrame(frames.getFrame(0)));
    EXPECT_TRUE(orient->dependsOnFrame(child));
    EXPECT_FALSE(child->dependsOnFrame(orient));
    // Swaps frame 0 for the world in both parents of the child. That also cuts the link from frame
    // 2 to frame 0. The result tells whether anything was changed, so the same call made again
    // returns false.
    EXPECT_TRUE(child->updateParentFrames(frames.getFrame(0), gQntWorldFrame));
    EXPECT_FALSE(orient->dependsOnFrame(frames.getFrame(0)));
    EXPECT_FALSE(child->updateParentFrames(frames.getFrame(0), gQntWorldFrame));
    // Each user of the removed variable falls back to the shared zero constant, so the pointers do
    // not become null. Child and orientation frame both used this one; the child's offset keeps
    // its own variable.
    frames.removeVariablePointer(variables.variables[1]);
    EXPECT_EQ(&kQuintaraConstantZeroOrient, child->orientation);
    EXPECT_EQ(&kQuintaraConstantZeroOrient, orient->orientation);
    EXPECT_EQ(variables.variables[0], child->offset);
    frames.removeVariablePointer(variables.variables[0]);
    EXPECT_EQ(&kQuintaraConstantZeroVector, child->offset);
}

TEST(RefFrame, FrameInstanceCountAndMemory)
{
    CTestInstance instance;
    SQntFrameInstanceArray& array = instance.frameInstances;
    EXPECT_TRUE(array.setFrameInstanceCount(96, &instance));
    EXPECT_EQ(96, array.count);
    // One block of the instance's memory is taken for each frame instance.
    EXPECT_EQ(96, instance.blocksLive);
    EXPECT_EQ(96 * static_cast<int>(sizeof(SQntFrameInstance)), array.getInstanceMemoryUsed());
    EXPECT_TRUE(isIdentity(array.getFrameInstance(95)->localToParent));
    // A refused count does not keep the earlier array: the 96 blocks already held are released as
    // well.
    EXPECT_FALSE(array.setFrameInstanceCount(97, &instance));
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(0, instance.blocksLive);
    // Memory running out gives back what was taken.
    instance.blocksLeft = 3;
    // Three of the five blocks can be had; when the fourth fails, those three are returned and the
    // owner is cleared.
    EXPECT_FALSE(array.setFrameInstanceCount(5, &instance));
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(nullptr, array.owner);
    EXPECT_EQ(0, instance.blocksLive);
}

TEST(RefFrame, ShortAndOversizedRecordsEndWithTheData)
{
    CTestVariableOwner variables;
    CQuintaraRefFrameArray frames;
    frames.owner = &variables;
    // Claims 0x40000000 frames but holds only two types, 3 and 4. Loading stops where the data
    // ends, so the array gets two frames rather than room for the claimed number.
    const HostBytes record = CQnbBuilder().u32(0x40000000u).u32(3).u32(4).data();
    CInStreamMemory in(record.data(), static_cast<int>(record.size()));
    frames.loadBinary(in);
    ASSERT_EQ(2, frames.getFrameCount());
    // No child data followed the types, so this frame shows the defaults: the world for both
    // parents and the zero constants.
    CQntChildFrame* child = static_cast<CQntChildFrame*>(frames.getFrame(1));
    EXPECT_EQ(gQntWorldFrame, child->positionParent);
    EXPECT_EQ(gQntWorldFrame, child->orientationParent);
    EXPECT_EQ(&kQuintaraConstantZeroVector, child->offset);
    EXPECT_GT(frames.getMemorySizeInBytes(), 0);
}

// Ties the builder, which the other tests trust for their input, to bytes laid out by hand: 32-bit
// values with the low byte first, all types ahead of the frame data, and no data for the effect
// frame.
TEST(RefFrame, BuilderMatchesHandWrittenBytes)
{
    const HostBytes expected = {
        2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0,                // two frames: effect, orientation
        0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0,    // parent -2, variable 0, flag
    };
    EXPECT_EQ(expected, CQnbBuilder().frameTypes({3, 5}).orientFrame(-2, 0, 1).data());
}

TEST(RefFrameDeathTest, UnknownFrameTypeIsFatal)
{
    // The message is matched as a regular expression, so its parentheses are escaped. The block is
    // a macro argument, and a comma outside parentheses in it would split it in two.
    EXPECT_DEATH(
        {
            CQuintaraRefFrameArray frames;
            const HostBytes record = CQnbBuilder().frameTypes({3, 6}).data();
            CInStreamMemory in(record.data(), static_cast<int>(record.size()));
            frames.loadBinary(in);
        },
        "createNewReferenceFrame\\(\\) - Out of memory");
}

} // namespace reframetest
