// Reading soft-body ".sbs" files of every version.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/anim/soft_body_sim.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/sbs_builder.h"

namespace {

// Checks how CSoftBodySim reads soft-body text, from the oldest layout to the newest, and how it
// refuses bad input. A test describes bones and joints, buildSbs turns them into the text of a
// chosen version, and loadText hands that text to the simulation through a memory stream. The test
// then reads the bones, joints, counts or error back from the simulation. The expectations rest on
// the builder's output, so one test compares that output with text written out by hand.
bool loadText(CSoftBodySim& sim, const std::string& text, String& error)
{
    CInStreamMemory in(text.data(), int(text.size()));
    return sim.load(in, error);
}

// The values differ from what the reader falls back to, so a field that was read can be told from
// one that was skipped: mass 12 against 16, shape 2 against 0, hinge axis 0 against 1. The limits
// are left at the builder's own defaults.
SSbsBoneDesc sampleBone()
{
    SSbsBoneDesc b;
    b.name = "Bip01 L Thigh";
    b.tip[0] = 0.25f, b.tip[1] = -0.5f, b.tip[2] = 2;
    b.offset[0] = 0.125f, b.offset[1] = 0, b.offset[2] = 1;
    b.size[0] = 0.4f, b.size[1] = 0.3f, b.size[2] = 1.5f;
    b.mass = 12;
    b.jointType = 1;
    b.hingeAxis = 0;
    b.shape = 2;
    b.pinned = 1;
    b.motorLocked = 1;
    b.fixedParams[0] = 0.75f, b.fixedParams[1] = 0.25f;
    return b;
}

TEST(SoftBodyFile, BuilderWritesTheLayoutByHand)
{
    SSbsBoneDesc b;
    b.name = "Head";
    // Version 13 puts a label line before each value line, so labels and values alternate down the
    // record.
    EXPECT_EQ(buildSbs(13, { b }, { { "Head", "Neck" } }),
              "Soft body\n13\nBones\n1\nBone list\nHead\n"
              "Tip\n0.000000,0.000000,1.000000\n"
              "Limits\n-0.500000,0.500000\nLimits\n-0.250000,0.250000\nLimits\n-1.000000,1.000000\n"
              "Offset\n0.000000,0.000000,0.500000\nSize\n0.500000,0.500000,0.000000\n"
              "Mass\n20.000000\nJoint\n0,1\nShape\n0\nPinned\n0\nMotor locked\n0\nFixed\n0.500000,0.100000\n"
              "Joints\n1\nJoint list\nFirst\nHead\nSecond\nNeck\n");
    // Version 2 has no labels: the name is followed by one line of 14 numbers, with neither a mass
    // nor a third limit pair.
    EXPECT_EQ(buildSbs(2, { b }), "Soft body\n2\nBones\n1\nBone list\nHead\n"
                                  "0.000000,0.000000,1.000000,0,-0.500000,0.500000,-0.250000,0.250000,"
                                  "0.000000,0.000000,0.500000,0.500000,0.500000,0.000000\n");
}

// What each version carries: the fields it holds are read, the rest keep
// their defaults.
TEST(SoftBodyFile, EveryVersionReadsItsFields)
{
    struct Case {
        int version;
        bool offset, mass, joint, shape, limit3, pinned, motor, fixed;
    };
    // A field that has appeared stays in all later rows. Version 8 is left out because its mass
    // reads as 16 whatever the description says; it has its own test below.
    const Case cases[] = {
        { 0, false, false, false, false, false, false, false, false },
        { 1, false, false, false, false, false, false, false, false },
        { 2, true, false, false, false, false, false, false, false },
        { 3, true, true, false, false, false, false, false, false },
        { 4, true, true, true, false, false, false, false, false },
        { 5, true, true, true, true, false, false, false, false },
        { 6, true, true, true, true, false, false, false, false },
        { 7, true, true, true, true, true, false, false, false },
        { 9, true, true, true, true, true, false, false, false },
        { 10, true, true, true, true, true, true, false, false },
        { 11, true, true, true, true, true, true, true, false },
        { 12, true, true, true, true, true, true, true, false },
        { 13, true, true, true, true, true, true, true, true },
    };
    const SSbsBoneDesc desc = sampleBone();
    // Half the length of the sample tip (0.25, -0.5, 2): the root of 4.3125 is about 2.077, so
    // about 1.038. Versions 0 and 1 get this as offset z.
    const float halfTip = 0.5f * std::sqrt(0.25f * 0.25f + 0.25f + 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A new simulation for each version, so that a default seen below cannot be a value left
        // by the version before.
        CSoftBodySim sim;
        FastString error;
        ASSERT_TRUE(loadText(sim, buildSbs(c.version, { desc, desc }), error)) << (const char*)error;
        ASSERT_EQ(sim.getBoneCount(), 2);
        EXPECT_EQ(sim.getVersion(), c.version);
        // The second bone is checked because it reads correctly only if the first record was
        // consumed to its exact end.
        const CSoftBodyBone& b = *sim.getBone(1);
        EXPECT_STREQ(b.name, "Bip01 L Thigh");
        EXPECT_FLOAT_EQ(b.tip.x, 0.25f);
        EXPECT_FLOAT_EQ(b.tip.z, 2);
        EXPECT_FLOAT_EQ(b.limitLow[0], -0.5f);
        EXPECT_FLOAT_EQ(b.limitHigh[1], 0.25f);
        EXPECT_FLOAT_EQ(b.size[0], 0.4f);
        EXPECT_FLOAT_EQ(b.size[1], 0.3f);
        // Versions 0 and 1 have no size z and put the body half way up the tip.
        EXPECT_FLOAT_EQ(b.size[2], c.version <= 1 ? 0.0f : 1.5f);
        EXPECT_FLOAT_EQ(b.offset.x, c.offset ? 0.125f : 0.0f);
        EXPECT_FLOAT_EQ(b.offset.z, c.offset ? 1.0f : halfTip);
        EXPECT_FLOAT_EQ(b.mass, c.mass ? 12.0f : 16.0f);
        EXPECT_EQ(b.jointType, c.joint ? 1 : 0);
        EXPECT_EQ(b.hingeAxis, c.joint ? 0 : 1);
        EXPECT_EQ(b.shape, c.shape ? 2 : 0);
        // Without a third limit in the file the low end stays above the high end, an inverted
        // range that no angle satisfies.
        EXPECT_FLOAT_EQ(b.limitLow[2], c.limit3 ? -1.0f : 9999.9f);
        EXPECT_FLOAT_EQ(b.limitHigh[2], c.limit3 ? 1.0f : -9999.9f);
        EXPECT_EQ(b.pinned, c.pinned ? 1 : 0);
        EXPECT_EQ(b.motorLocked, c.motor ? 1 : 0);
        EXPECT_FLOAT_EQ(b.fixedParams[0], c.fixed ? 0.75f : 0.5f);
        EXPECT_FLOAT_EQ(b.fixedParams[1], c.fixed ? 0.25f : 0.1f);
    }
}

TEST(SoftBodyFile, VersionEightBoneWeighsSixteenPounds)
{
    SSbsBoneDesc b = sampleBone();
    b.mass = 55;
    CSoftBodySim sim;
    FastString error;
    ASSERT_TRUE(loadText(sim, buildSbs(8, { b }), error));
    EXPECT_FLOAT_EQ(sim.getBone(0)->mass, 16);
    // Loading again into the same simulation replaces the first bone, so the 16 from version 8
    // gives way to 55.
    ASSERT_TRUE(loadText(sim, buildSbs(9, { b }), error));
    EXPECT_FLOAT_EQ(sim.getBone(0)->mass, 55);
}

TEST(SoftBodyFile, ExtraJointsFromVersionTwelve)
{
    SSbsBoneDesc b = sampleBone();
    CSoftBodySim sim;
    FastString error;
    ASSERT_TRUE(loadText(sim, buildSbs(12, { b }, { { "Bip01 L Thigh", "Bip01 Pelvis" }, { "A", "B" } }), error));
    ASSERT_EQ(sim.getExtraJointCount(), 2);
    EXPECT_STREQ(sim.getExtraJoint(0)->name[1], "Bip01 Pelvis");
    // Neither "A" nor "B" names a bone in the file. The load still succeeds and the index stays
    // -1.
    EXPECT_EQ(sim.getExtraJoint(1)->bone[0], -1);
    // The simulation still holds two joints from the load above, so a count of 0 shows that
    // loading clears them.
    ASSERT_TRUE(loadText(sim, buildSbs(11, { b }), error));
    EXPECT_EQ(sim.getExtraJointCount(), 0);
}

TEST(SoftBodyFile, LongNamesAreCut)
{
    SSbsBoneDesc b;
    b.name = std::string(40, 'n');
    CSoftBodySim sim;
    FastString error;
    ASSERT_TRUE(loadText(sim, buildSbs(13, { b }), error));
    // A name of 40 characters is shortened to its first 23, and the load does not fail.
    EXPECT_EQ(std::string(sim.getBone(0)->name), std::string(23, 'n'));
}

// Bad files are refused whole: nothing of them stays loaded.
TEST(SoftBodyFile, BadFilesAreRefused)
{
    SSbsBoneDesc b;
    // One more than the 32 bones allowed; the 11 joints below are likewise one over their limit of
    // 10.
    std::vector<SSbsBoneDesc> many(33, b);
    std::vector<SSbsJointDesc> joints(11, { "a", "b" });
    std::string full = buildSbs(13, { b, b });
    struct Case {
        const char* what;
        std::string text;
    };
    // The trailing builder arguments replace the written bone and joint counts, so a count can
    // disagree with the records that follow; -1 leaves the bone count true.
    const Case cases[] = {
        { "empty", "" },
        { "unknown version", buildSbs(14, { b }) },
        { "negative version", "x\n-1\n" },
        { "33 bones", buildSbs(13, many) },
        { "count says 33", buildSbs(13, { b }, {}, 33) },
        { "negative count", "x\n13\nBones\n-2\nList\n" },
        { "11 joints", buildSbs(13, { b }, joints) },
        { "count says 11 joints", buildSbs(13, { b }, {}, -1, 11) },
        { "fewer bones than counted", buildSbs(13, { b }, {}, 2) },
        { "fewer joints than counted", buildSbs(13, { b }, {}, -1, 2) },
        { "cut in a record", full.substr(0, full.size() - 40) },
        { "short old record", "x\n2\nBones\n1\nList\nHead\n1,2,3\n" },
        { "text for a number", "x\n9\nBones\n1\nList\nHead\nTip\nabc\n" },
        { "huge count", "x\n13\nBones\n99999999999\nList\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulation starts empty, so any bone or joint counted below could only come from the
        // refused text.
        CSoftBodySim sim;
        FastString error;
        EXPECT_FALSE(loadText(sim, c.text, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(sim.getBoneCount(), 0);
        EXPECT_EQ(sim.getExtraJointCount(), 0);
    }
    // The limits themselves still load.
    CSoftBodySim sim;
    FastString error;
    EXPECT_TRUE(loadText(sim, buildSbs(13, std::vector<SSbsBoneDesc>(32, b), std::vector<SSbsJointDesc>(10, { "a", "b" })), error));
    EXPECT_EQ(sim.getBoneCount(), 32);
    EXPECT_EQ(sim.getExtraJointCount(), 10);
}

} // namespace
