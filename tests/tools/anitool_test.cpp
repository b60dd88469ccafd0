// The anitool program: animation files from key listings read back in the
// engine as written, in every encoding and version; bad sources get clear
// errors.
#include "engine/anim/pose.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/math_consts.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test pairs two readers of the format: the program writes the file, then the engine's own
// loader reads it, so a mistake in the writer can't hide behind a matching one in the tool's dump.
class AnimationTool : public ToolTest {
protected:
    AnimationTool() : ToolTest("anitool") {}
    // Builds a source with the tool and loads the result in the engine.
    bool build(const std::string& source, CSkeletalAnimationFile& file, std::string& output)
    {
        // The names are fixed, so each build overwrites the last one's files. The expected errors
        // below start with "a.txt:" for this reason.
        writeHostFile(path("a.txt"), source);
        // On failure the tool's message stays in output, where the bad-source test looks for it.
        if (run("create " + path("a.ani") + " " + path("a.txt"), output) != 0)
            return false;
        std::vector<uint8_t> bytes;
        if (!readHostFile(path("a.ani"), bytes))
            return false;
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        FastString error;
        const bool ok = file.loadStreamBinary(stream, error);
        // The loader's error is appended to the tool's output, so a caller that prints output sees
        // the cause whichever half failed.
        output += static_cast<const char*>(error);
        return ok;
    }
};

const float kDeg = kPi / 180.0f;

TEST_F(AnimationTool, HelpAndUsageErrors) {
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: anitool create OUT.ani SOURCE.txt"));
    EXPECT_EQ(1, run("dump", output));
    EXPECT_NE(std::string::npos, output.find("dump takes one file"));
    EXPECT_EQ(1, run("bake x", output));
}

// Each encoding written by the tool samples back within its precision.
TEST_F(AnimationTool, RoundTripOverTheElevenEncodings) {
    // The same angles as the type 8 row's keys (20 -10 5 and -60 25 40 degrees), so types 8, 9 and
    // 10 share one pair of expected rotations.
    const CQuat q0 = quatHPB(20 * kDeg, -10 * kDeg, 5 * kDeg);
    const CQuat q1 = quatHPB(-60 * kDeg, 25 * kDeg, 40 * kDeg);
    char quats[200];
    // Components go w first. Seven decimals keep the rounding of the text near 5e-8, far below the
    // tightest tolerance of 5e-5.
    std::snprintf(quats, sizeof quats, "key 0 %.7f %.7f %.7f %.7f\nkey 10 %.7f %.7f %.7f %.7f\n", q0.w, q0.x, q0.y,
                  q0.z, q1.w, q1.x, q1.y, q1.z);
    struct Case {
        int type;
        std::string keys;
        CQuat at0, at10;
        CVector v0, v10;
        float tolerance;
    };
    // What a list must return for the kind of value it doesn't hold: a zero vector from the
    // rotation types, and the identity rotation from types 0 and 1.
    const CVector none(0, 0, 0);
    const CQuat id(1, 0, 0, 0);
    // A tolerance of 0 makes the comparison exact, so types 0 and 1 must return the identity
    // unrounded. Type 10 is held to half the error allowed to the other rotation types.
    const Case cases[] = {
        {0, "key 0 1 2 3\nkey 10 -1 0 5.5\n", id, id, CVector(1, 2, 3), CVector(-1, 0, 5.5f), 0},
        {1, "key 0 1 1 1\nkey 10 2 0.5 1\n", id, id, CVector(1, 1, 1), CVector(2, 0.5f, 1), 0},
        {2, "key 0 30\nkey 10 -45\n", quatHeading(30 * kDeg), quatHeading(-45 * kDeg), none, none, 1e-4f},
        {3, "key 0 30\nkey 10 -45\n", quatPitch(30 * kDeg), quatPitch(-45 * kDeg), none, none, 1e-4f},
        {4, "key 0 30\nkey 10 -45\n", quatBank(30 * kDeg), quatBank(-45 * kDeg), none, none, 1e-4f},
        {5, "key 0 30 10\nkey 10 -45 20\n", quatHeadingPitch(30 * kDeg, 10 * kDeg),
         quatHeadingPitch(-45 * kDeg, 20 * kDeg), none, none, 1e-4f},
        {6, "key 0 30 10\nkey 10 -45 20\n", quatPitchBank(30 * kDeg, 10 * kDeg), quatPitchBank(-45 * kDeg, 20 * kDeg),
         none, none, 1e-4f},
        {7, "key 0 30 10\nkey 10 -45 20\n", quatHeadingBank(30 * kDeg, 10 * kDeg),
         quatHeadingBank(-45 * kDeg, 20 * kDeg), none, none, 1e-4f},
        {8, "key 0 20 -10 5\nkey 10 -60 25 40\n", q0, q1, none, none, 1e-4f},
        {9, quats, q0, q1, none, none, 1e-4f},
        {10, quats, q0, q1, none, none, 5e-5f},
    };
    for (const Case& c : cases) {
        CSkeletalAnimationFile f;
        std::string output;
        // Frames count from 0, so 11 frames make the key at frame 10 the last one.
        ASSERT_TRUE(build("frames 11\ntrack bone " + std::to_string(c.type) + "\n" + c.keys, f, output))
            << c.type << ": " << output;
        ASSERT_EQ(f.trackCount, 1);
        const SKeyFrameList& list = f.tracks[0].list;
        EXPECT_EQ(list.type, c.type);
        const CQuat r0 = list.quat(0), r10 = list.quat(10);
        for (const auto& pair : {std::make_pair(r0, c.at0), std::make_pair(r10, c.at10)}) {
            const CQuat& got = pair.first;
            const CQuat& want = pair.second;
            // A quaternion and its negation are the same rotation, and an encoding may return
            // either. A negative dot product means the opposite sign came back: with want.w 0.5
            // and got.w -0.5, sign is -1 and the comparison is against -0.5.
            const float sign = (got.w * want.w + got.x * want.x + got.y * want.y + got.z * want.z) < 0 ? -1.0f : 1.0f;
            EXPECT_NEAR(got.w, sign * want.w, c.tolerance) << "type " << c.type;
            EXPECT_NEAR(got.x, sign * want.x, c.tolerance) << "type " << c.type;
            EXPECT_NEAR(got.y, sign * want.y, c.tolerance) << "type " << c.type;
            EXPECT_NEAR(got.z, sign * want.z, c.tolerance) << "type " << c.type;
        }
        EXPECT_EQ(list.vector(0), c.v0) << "type " << c.type;
        EXPECT_EQ(list.vector(10), c.v10) << "type " << c.type;
    }
}

TEST_F(AnimationTool, EveryVersionWithTagsAndRootMotion) {
    for (int version = 3; version <= 7; ++version) {
        CSkeletalAnimationFile f;
        std::string output;
        // Keys belong to the list opened last, and a tag's lists to the tag named last: the
        // translation goes to prop, the scale to floor.
        ASSERT_TRUE(build("version " + std::to_string(version) +
                              "\nframes 21\ntrack hips 8\nkey 0 0 0 0\nkey 20 90 0 0\n"
                              "root-translation\nkey 0 0 0 0\nkey 20 0 0 2\nroot-rotation\nkey 0 0 0 0\nkey 20 90 0 0\n"
                              "tag prop handR\ntag-translation\nkey 0 0 -0.3 0\ntag floor\ntag-scale\nkey 0 2 2 2\n",
                          f, output))
            << version << output;
        EXPECT_EQ(f.frameCount, 21);
        ASSERT_EQ(f.tagCount, 2);
        // The result is an index in source order, so the second tag gives 1.
        EXPECT_EQ(f.findTagByName("floor"), 1);
        // The floor tag names no bone, which is stored as hash 0.
        EXPECT_EQ(f.tags[1].boneHash, 0);
        // A list with a single key at frame 0 holds that value at later frames, here frame 5.
        EXPECT_EQ(f.tags[0].translation.vector(5), CVector(0, -0.3f, 0));
        CVector t;
        CQuat q;
        EXPECT_EQ(f.sumCanceledMovement(0, 20, &t, &q), 3);
        // The root also turns 90 degrees over these frames, so only the length of the 2 unit move
        // is checked, not its direction.
        EXPECT_NEAR(t.length(), 2.0f, 1e-4f);
    }
    std::string output;
    // Reads the file left by the loop's last pass, the version 7 one.
    ASSERT_EQ(0, run("dump " + path("a.ani"), output));
    EXPECT_NE(std::string::npos, output.find("animation: 21 frames, 1 tracks, 2 tags")) << output;
    EXPECT_NE(std::string::npos, output.find("tag floor bone hash 00000000")) << output;
}

TEST_F(AnimationTool, BadSourcesAndFilesGetClearErrors) {
    struct Case {
        const char* source;
        const char* message;
    };
    // The number after "a.txt:" is the offending line, counted from 1. The repeated frame 5 shows
    // that key frames must rise strictly; equal ones are refused too.
    const Case cases[] = {
        {"version 8\n", "a.txt:1: version 8 outside 3..7"},
        {"version 2\n", "a.txt:1: version 2 outside 3..7"},
        {"track hips 11\n", "a.txt:1: list type '11' is not 0 to 10"},
        {"key 0 1 2 3\n", "a.txt:1: key before a list"},
        {"track hips 8\nkey 0 1 2\n", "a.txt:2: a key of type 8 is FRAME and 3 values"},
        {"track hips 2\nkey 5 1\nkey 5 2\n", "a.txt:3: key frames must rise within a list"},
        {"track hips 10\nkey 20000 1 0 0 0\n", "frame 20000 outside 0..16383 for type 10"},
        {"tag-rotation\n", "a.txt:1: tag-rotation before the first tag"},
        {"wiggle\n", "a.txt:1: unknown item 'wiggle'"},
    };
    for (const Case& c : cases) {
        CSkeletalAnimationFile f;
        std::string output;
        EXPECT_FALSE(build(c.source, f, output)) << c.source;
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    }
    // Four bytes holding a little-endian 2 and nothing more: the version must be refused before
    // anything after it is read.
    std::vector<uint8_t> old = {2, 0, 0, 0};
    ASSERT_TRUE(::writeHostFile(path("old.ani"), old));
    std::string output;
    EXPECT_EQ(1, run("dump " + path("old.ani"), output));
    EXPECT_NE(std::string::npos, output.find("Legacy version 2 not supported.  Current version is 7.")) << output;
}

}  // namespace
