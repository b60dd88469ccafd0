// Animation files: the builder's bytes, the eleven key encodings, the
// reader's failures, tags and root motion.
#include "engine/anim/skeleton_animation.h"
#include "engine/core/strutil.h"
#include "engine/math/math_consts.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/byte_view.h"

#include <cmath>
#include <random>

namespace {

// Turns degrees into radians, the unit of the angle keys and the quat helpers: 90 * kDeg is about
// 1.571.
const float kDeg = kPi / 180.0f;

// Compares rotations rather than raw components. q and -q are the same rotation, so when the dot
// product is negative b is negated first; without that a correct result with the opposite sign
// would fail.
void expectQuatNear(const CQuat& a, const CQuat& b, float tol, const HostString& what)
{
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, tol) << what;
    EXPECT_NEAR(a.x, sign * b.x, tol) << what;
    EXPECT_NEAR(a.y, sign * b.y, tol) << what;
    EXPECT_NEAR(a.z, sign * b.z, tol) << what;
}

// Version 7, 10 frames, one track "hip" of type 2 with keys (0, 0x1000) and
// (10, 0x2000), one root translation key, one tag "hand" on "hip" with one
// scale key.
HostBytes handWrittenAnimation()
{
    // Little-endian words: version 7, one ignored word, 10 frames, 1 track, 1 tag. The track count
    // therefore sits at byte 12 and the tag count at byte 16, offsets that later tests patch
    // directly. With the next two lines the header comes to 32 bytes.
    HostBytes b = {7, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    b.insert(b.end(), 8, 0);             // two ignored words
    b.insert(b.end(), {40, 0, 0, 0});    // key data: 8 + 16 + 16
    // The track's two keys take 4 bytes each: a 16-bit frame, then a 16-bit angle in which 65536
    // is a full turn. 0x1000 is 22.5 degrees and 0x2000 is 45.
    b.insert(b.end(), {0, 0, 0, 0x10, 10, 0, 0, 0x20});
    // The root translation key takes 16 bytes: frame 3, then the floats 1, 2 and 3. The tag's
    // scale key below has the same layout, with frame 0 and three times 2.0. Key data lies in the
    // order track, root, tag, and the key counts further on divide it up in that order.
    b.insert(b.end(), {3, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40});
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0, 0x40});
    // Names fill fixed fields of 24 bytes, padded with zeros.
    HostBytes hip(24, 0);
    hip[0] = 'h', hip[1] = 'i', hip[2] = 'p';
    b.insert(b.end(), hip.begin(), hip.end());
    // List type 2, then 2 keys. With the 32-byte header, 40 bytes of key data and the 24-byte name
    // before it, the type is at byte 96 and the count at byte 100.
    b.insert(b.end(), {2, 0, 0, 0, 2, 0, 0, 0});
    b.insert(b.end(), {1, 0, 0, 0, 0, 0, 0, 0});  // root: 1 translation key, no rotation
    HostBytes hand(24, 0);
    hand[0] = 'h', hand[1] = 'a', hand[2] = 'n', hand[3] = 'd';
    b.insert(b.end(), hand.begin(), hand.end());
    b.insert(b.end(), hip.begin(), hip.end());
    // The tag's three key counts: translation, rotation, scale. Only the scale list has a key.
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    return b;
}

// The same animation as handWrittenAnimation(), described through the builder. The two must change
// together, because the first test compares their bytes, and other tests use one or the other as
// the same known good file.
CAniBuilder handWrittenBuilder()
{
    CAniBuilder b;
    b.frameCount = 10;
    // The builder takes angles in radians, so the 16-bit values are converted here: 0x1000 * 2 pi
    // / 65536 is pi / 8, which must come out as exactly 0x1000 again.
    b.tracks.push_back({"hip", {2, {key(0, 0x1000 * 2 * kPi / 65536), key(10, 0x2000 * 2 * kPi / 65536)}}});
    b.rootTranslation.keys.push_back(key(3, 1, 2, 3));
    SAniBuildTag tag;
    tag.name = "hand";
    tag.bone = "hip";
    tag.scale.keys.push_back(key(0, 2, 2, 2));
    b.tags.push_back(tag);
    return b;
}

TEST(AniBuilder, MatchesHandWrittenBytes) {
    HostBytes bytes;
    HostString error;
    ASSERT_TRUE(handWrittenBuilder().build(bytes, error)) << error;
    EXPECT_EQ(bytes, handWrittenAnimation());
}

TEST(AniBuilder, OlderVersionsLeaveOutTheIgnoredWords) {
    CAniBuilder b = handWrittenBuilder();
    HostBytes v7, v4, v3;
    HostString error;
    ASSERT_TRUE(b.build(v7, error));
    b.version = 4;
    ASSERT_TRUE(b.build(v4, error));
    b.version = 3;
    ASSERT_TRUE(b.build(v3, error));
    // Version 7 has three ignored words, 12 bytes in all. Version 4 lacks one of them and version
    // 3 lacks all three.
    EXPECT_EQ(v4.size(), v7.size() - 4);
    EXPECT_EQ(v3.size(), v7.size() - 12);
    EXPECT_EQ(v3[0], 3);
    EXPECT_EQ(v3[4], 10);  // the frame count follows the version at once
    b.version = 8;
    EXPECT_FALSE(b.build(v3, error));
}

TEST(AnimationFile, ReadsTheHandWrittenFile) {
    HostBytes bytes = handWrittenAnimation();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletalAnimationFile f;
    FastString error;
    ASSERT_TRUE(f.loadStreamBinary(stream, error)) << static_cast<const char*>(error);
    EXPECT_EQ(f.frameCount, 10);
    ASSERT_EQ(f.trackCount, 1);
    // Tracks keep a hash of the name, not the name. Hashing "HIP" gives the value stored for "hip"
    // because case is ignored.
    EXPECT_EQ(f.tracks[0].nameHash, int32_t(computeStringHashIgnoreCase("HIP", 0)));
    EXPECT_EQ(f.tracks[0].list.type, 2);
    // Frame 5 is halfway between the keys, so the angle is 0x1800, or 33.75 degrees. The w of a
    // rotation is the cosine of half its angle, hence the last division by 2.
    EXPECT_NEAR(f.tracks[0].list.quat(5.0f).w, std::cos(0x1800 * 2 * kPi / 65536 / 2), 1e-6f);
    EXPECT_EQ(f.rootTranslation.vector(0).y, 2.0f);
    EXPECT_EQ(f.rootRotation.count, 0);
    ASSERT_EQ(f.tagCount, 1);
    EXPECT_EQ(f.findTagByName("HAND"), 0);
    EXPECT_EQ(f.findTagByName("foot"), -1);
    // getStats() adds to what the struct already holds, so stats of several files can be summed.
    // The starting 5 and 100 reappear in the expected values: 5 + 4 keys (two in the track, one in
    // the root, one in the tag) and 100 + 40 bytes.
    SSkeletalAnimationFileStats stats = {0, 5, 100};
    f.getStats(&stats);
    EXPECT_EQ(stats.overheadBytes, 168 + 12 + 52);
    EXPECT_EQ(stats.keyCount, 5 + 4);
    EXPECT_EQ(stats.keyDataBytes, 100 + 40);
}

// Every encoding, written and sampled back: at the keys within the
// encoding's precision, and between them as the encoding interpolates.
TEST(AnimationFile, RoundTripOverTheElevenEncodings) {
    struct Case {
        int type;
        SAniBuildKey a, b;
        float tolerance;
    };
    const CQuat qa = quatHPB(0.4f, -0.3f, 1.1f);
    const CQuat qb = quatHPB(-1.2f, 0.5f, 0.2f);
    // Types 0 and 1 hold vectors, 2 to 4 one angle, 5 to 7 two angles, 8 three angles, and 9 and
    // 10 quaternions in the order w, x, y, z. The tolerance of the angle and quaternion types
    // allows for the rounding of their stored form.
    const Case cases[] = {
        {0, key(0, 1, -2, 3.5f), key(10, 4, 0, -1), 0.0f},
        {1, key(0, 1, 1, 1), key(10, 2, 3, 0.5f), 0.0f},
        {2, key(0, 0.3f), key(10, -0.8f), 1e-4f},
        {3, key(0, 1.3f), key(10, 0.1f), 1e-4f},
        {4, key(0, -1.0f), key(10, 1.5f), 1e-4f},
        {5, key(0, 0.3f, 0.7f), key(10, -0.4f, 0.1f), 1e-4f},
        {6, key(0, 0.9f, -0.7f), key(10, 0.2f, 0.6f), 1e-4f},
        {7, key(0, -1.1f, 0.4f), key(10, 0.5f, -0.2f), 1e-4f},
        {8, key(0, 0.4f, -0.3f, 1.1f), key(10, -1.2f, 0.5f, 0.2f), 1e-4f},
        {9, key(0, qa.w, qa.x, qa.y, qa.z), key(10, qb.w, qb.x, qb.y, qb.z), 1e-4f},
        {10, key(0, qa.w, qa.x, qa.y, qa.z), key(10, qb.w, qb.x, qb.y, qb.z), 1e-4f},
    };
    for (const Case& c : cases) {
        CAniBuilder b;
        b.frameCount = 11;
        b.tracks.push_back({"bone", {c.type, {c.a, c.b}}});
        CSkeletalAnimationFile f;
        FastString error;
        ASSERT_TRUE(loadAnimation(f, b, error)) << c.type << ": " << static_cast<const char*>(error);
        const SKeyFrameList& list = f.tracks[0].list;
        const HostString what = "type " + hostNumber(c.type);
        if (c.type <= 1) {
            EXPECT_EQ(list.vector(0), CVector(c.a.v[0], c.a.v[1], c.a.v[2])) << what;
            EXPECT_EQ(list.vector(10), CVector(c.b.v[0], c.b.v[1], c.b.v[2])) << what;
            // Frame 2.5 is a quarter of the way from frame 0 to frame 10. For type 0, x is 1 + (4
            // - 1) * 0.25 = 1.75.
            const CVector mid = list.vector(2.5f);
            EXPECT_FLOAT_EQ(mid.x, c.a.v[0] + (c.b.v[0] - c.a.v[0]) * 0.25f) << what;
            // A vector list asked for a rotation answers with the identity, exactly. The reverse
            // case, a rotation list asked for a vector, gives zero and is checked at the end of
            // the loop.
            expectQuatNear(list.quat(3), CQuat(1, 0, 0, 0), 0.0f, what);
            continue;
        }
        // Builds the unrounded rotation that a key stands for. The factors are multiplied in the
        // order heading, pitch, bank, leaving out the angles a type lacks; quaternion products do
        // not commute, so the order matters.
        auto exact = [&c](const SAniBuildKey& k) {
            switch (c.type) {
            case 2: return quatHeading(k.v[0]);
            case 3: return quatPitch(k.v[0]);
            case 4: return quatBank(k.v[0]);
            case 5: return quatMul(quatHeading(k.v[0]), quatPitch(k.v[1]));
            case 6: return quatMul(quatPitch(k.v[0]), quatBank(k.v[1]));
            case 7: return quatMul(quatHeading(k.v[0]), quatBank(k.v[1]));
            case 8: return quatMul(quatMul(quatHeading(k.v[0]), quatPitch(k.v[1])), quatBank(k.v[2]));
            default: return CQuat(k.v[0], k.v[1], k.v[2], k.v[3]);
            }
        };
        // Frames outside the keys hold the nearest key's value; nothing is extrapolated.
        expectQuatNear(list.quat(-3), exact(c.a), c.tolerance, what + " before the first key");
        expectQuatNear(list.quat(0), exact(c.a), c.tolerance, what + " at the first key");
        expectQuatNear(list.quat(10), exact(c.b), c.tolerance, what + " at the last key");
        expectQuatNear(list.quat(25), exact(c.b), c.tolerance, what + " after the last key");
        // Frame 3 is 0.3 of the way along. For type 2 the angle is 0.3 + (-0.8 - 0.3) * 0.3 =
        // -0.03. A plain mix of the angles is valid here because no pair differs by more than 2.5
        // radians, less than half a turn, so the short way round is the direct one.
        SAniBuildKey mid = c.a;
        for (int i = 0; i < 4; ++i)
            mid.v[i] = c.a.v[i] + (c.b.v[i] - c.a.v[i]) * 0.3f;
        // Angle types interpolate each angle and then build the rotation, while types 9 and 10
        // slerp between the two rotations. The paths differ between keys, so each kind needs its
        // own expected value.
        const CQuat between = c.type >= 9 ? slerp(exact(c.a), exact(c.b), 0.3f) : exact(mid);
        expectQuatNear(list.quat(3), between, c.tolerance * 2, what + " between the keys");
        EXPECT_EQ(list.vector(3), CVector(0, 0, 0)) << what;  // rotation lists have no vectors
    }
}

// From 170 to -170 degrees the short way is 20 degrees through 180, not 340 through 0. Samples
// therefore run 175, 180, 185: the result is not wrapped back to -175, and callers must accept
// angles beyond 180.
TEST(AnimationFile, AnglesTakeTheShortWayRound) {
    CAniBuilder b;
    b.tracks.push_back({"b", {2, {key(0, 170 * kDeg), key(10, -170 * kDeg)}}});
    CSkeletalAnimationFile f;
    FastString error;
    ASSERT_TRUE(loadAnimation(f, b, error));
    // The cast is valid because the track was built as type 2, whose keys are single angles.
    const SAngle1KeyFrame* keys = static_cast<const SAngle1KeyFrame*>(f.tracks[0].list.keys);
    EXPECT_NEAR(std::fabs(interpAngle1(2, keys, 5.0f)), kPi, 1e-3f);  // through 180, not 0
    EXPECT_NEAR(interpAngle1(2, keys, 2.5f), 175 * kDeg, 1e-3f);
    EXPECT_NEAR(interpAngle1(2, keys, 7.5f), 185 * kDeg, 1e-3f);
}

TEST(AnimationFile, SmallestThreeRebuildsTheLeftOutComponent) {
    // Frame 4 with index 2 (y) in the top bits; w, x, z stored.
    SQuat3KeyFrame k;
    // The top two bits name the component left out, counted w, x, y, z from 0, and the low 14 bits
    // hold the frame. c[] holds the other three in the same order.
    k.frameAndIndex = uint16_t(4 | (2 << 14));
    k.c[0] = 16384;
    k.c[1] = -8192;
    k.c[2] = 4096;
    const CQuat q = decodeQuat3(k);
    const float s = 2.1579845e-05f;
    EXPECT_FLOAT_EQ(q.w, 16384 * s);
    EXPECT_FLOAT_EQ(q.x, -8192 * s);
    EXPECT_FLOAT_EQ(q.z, 4096 * s);
    // The missing component comes from the unit length, taking the positive root. Here w, x and z
    // are about 0.354, -0.177 and 0.088, so y is sqrt(1 - 0.164), about 0.914.
    EXPECT_NEAR(q.y, std::sqrt(1 - q.w * q.w - q.x * q.x - q.z * q.z), 1e-6f);
    CQuat sampled;
    // With a single key there is nothing to interpolate: frame 9 lies past the key's frame 4 and
    // yields the key itself.
    interpQuat(1, &k, 9.0f, sampled);
    EXPECT_EQ(sampled.y, q.y);
}

TEST(AnimationFile, SamplingFindsTheKeysAroundTheFrame) {
    CAniBuilder b;
    SAniBuildList list{0, {}};
    // x is ten times the frame, so between frames 0 and 21 the expected sample is 10 * t. Frame
    // 6.5 is halfway between the keys at 4 and 9: 40 + 0.5 * 50 = 65. Outside that range the end
    // values 0 and 210 hold.
    for (int f : {0, 3, 4, 9, 20, 21})
        list.keys.push_back(key(f, float(f) * 10));
    b.tracks.push_back({"b", list});
    b.tracks.push_back({"one", {0, {key(5, 7)}}});
    CSkeletalAnimationFile f;
    FastString error;
    ASSERT_TRUE(loadAnimation(f, b, error));
    const SKeyFrameList* l = &f.tracks[0].list;
    // The loader's order depends on the name hashes, so the key count, 6 against 1, tells the two
    // lists apart.
    if (l->count != 6)
        l = &f.tracks[1].list;  // tracks are sorted by hash
    const SKeyFrameList* one = l == &f.tracks[0].list ? &f.tracks[1].list : &f.tracks[0].list;
    struct Case {
        float t, x;
    };
    for (Case c : {Case{-1, 0}, Case{0, 0}, Case{3, 30}, Case{3.5f, 35}, Case{4, 40}, Case{6.5f, 65}, Case{9, 90},
                   Case{20.5f, 205}, Case{21, 210}, Case{99, 210}})
        EXPECT_FLOAT_EQ(l->vector(c.t).x, c.x) << c.t;
    EXPECT_EQ(one->vector(-4).x, 7.0f);
    EXPECT_EQ(one->vector(50).x, 7.0f);
}

TEST(AnimationFile, VersionsOutsideThreeToSevenAreRefused) {
    struct Case {
        int32_t version;
        const char* message;
    };
    for (Case c : {Case{2, "Legacy version 2 not supported.  Current version is 7."},
                   Case{8, "Incorrect version 8.  Current version is 7."}}) {
        HostBytes bytes = handWrittenAnimation();
        // The version is a little-endian word whose upper three bytes are zero, so replacing the
        // lowest byte sets all of it.
        bytes[0] = uint8_t(c.version);
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CSkeletalAnimationFile f;
        FastString error;
        EXPECT_FALSE(f.loadStreamBinary(stream, error));
        EXPECT_STREQ(error, c.message);
    }
    // With no bytes to read, the version comes out as -1, which falls below 3 and gets the legacy
    // message rather than an error of its own.
    CInStreamMemory empty(nullptr, 0);
    CSkeletalAnimationFile f;
    FastString error;
    EXPECT_FALSE(f.loadStreamBinary(empty, error));
    EXPECT_STREQ(error, "Legacy version -1 not supported.  Current version is 7.");
}

TEST(AnimationFile, VersionsThreeToSevenAllRead) {
    for (int v = 3; v <= 7; ++v) {
        CAniBuilder b = handWrittenBuilder();
        b.version = v;
        CSkeletalAnimationFile f;
        FastString error;
        ASSERT_TRUE(loadAnimation(f, b, error)) << v << static_cast<const char*>(error);
        EXPECT_EQ(f.frameCount, 10) << v;
        EXPECT_EQ(f.tagCount, 1) << v;
    }
}

TEST(AnimationFile, KeyListPastTheKeyDataFailsAndLeavesTheFileEmpty) {
    CAniBuilder b = handWrittenBuilder();
    // The track's two keys use 8 of the 20 bytes, leaving 12. The root translation key needs 16,
    // so the error names a list of 1 key and 12 bytes left.
    b.keyDataSizeOverride = 20;  // the track's 8 bytes and part of the root's 16
    CSkeletalAnimationFile f;
    FastString error;
    EXPECT_FALSE(loadAnimation(f, b, error));
    EXPECT_STREQ(error, "SKeyFrameList::loadCountStreamBinary - key list of 1 keys runs past the key data (12 bytes left)");
    // The track had already been read when the root list failed, so the loader has to undo it. The
    // file goes back to its empty state, in which the root rotation list still has type 8, three
    // angles.
    EXPECT_EQ(f.trackCount, 0);
    EXPECT_EQ(f.tracks, nullptr);
    EXPECT_EQ(f.keyData, nullptr);
    EXPECT_EQ(f.rootRotation.type, 8);
    EXPECT_EQ(f.rootTranslation.count, 0);

    b = handWrittenBuilder();
    // The same object is loaded again after its failure. With no key data at all, the track's list
    // of 2 keys is the first to fail.
    b.keyDataSizeOverride = 0;
    EXPECT_FALSE(loadAnimation(f, b, error));
    EXPECT_STREQ(error, "SKeyFrameList::loadCountStreamBinary - key list of 2 keys runs past the key data (0 bytes left)");
}

TEST(AnimationFile, UnknownListTypesAndBadCountsAreRefused) {
    HostBytes bytes = handWrittenAnimation();
    // Header, key data and track name come before the list type: byte 96. Type 11 is the first
    // value past the known types 0 to 10.
    const size_t typeAt = 32 + 40 + 24;
    bytes[typeAt] = 11;
    CSkeletalAnimationFile f;
    FastString error;
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        EXPECT_FALSE(f.loadStreamBinary(stream, error));
        EXPECT_STREQ(error, "CSkeletalAnimationFile::loadStreamBinary - unknown key list type 11");
    }
    bytes = handWrittenAnimation();
    // The count is the word after the type; setting its highest byte to 0x80 turns on the sign
    // bit.
    bytes[typeAt + 4 + 3] = 0x80;  // negative key count
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        EXPECT_FALSE(f.loadStreamBinary(stream, error));
        EXPECT_NE(HostString(error).find("key count"), HostString::npos);
    }
    bytes = handWrittenAnimation();
    // The count 1 becomes 0xFF000001, which read as a signed number is -16777215, the value in the
    // message.
    bytes[12 + 3] = 0xff;  // negative track count
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        EXPECT_FALSE(f.loadStreamBinary(stream, error));
        EXPECT_STREQ(error, "CSkeletalAnimationFile::loadStreamBinary - bad counts: -16777215 tracks, 1 tags");
    }
}

TEST(AnimationFile, CountsTooLargeForTheHeapAreRefused) {
    // Track count at 12, tag count at 16: past what the heap or an int holds.
    const struct {
        size_t at;
        uint32_t count;
    } cases[] = {{12, 0x7FFFFFFF}, {16, 0x7FFFFFFF}, {12, 50000000}, {16, 20000000}};
    // These counts are positive, so they are not reported as bad counts like the negative one in
    // the test above; they fail when memory is requested. The file must still end up with zero
    // counts and no tag array.
    for (const auto& c : cases) {
        HostBytes bytes = handWrittenAnimation();
        putLE32(bytes, c.at, c.count);
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CSkeletalAnimationFile f;
        FastString error;
        EXPECT_FALSE(f.loadStreamBinary(stream, error)) << c.at << " " << c.count;
        EXPECT_STREQ(error, "Out of memory!");
        EXPECT_EQ(f.trackCount, 0);
        EXPECT_EQ(f.tagCount, 0);
        EXPECT_EQ(f.tags, nullptr);
    }
}

TEST(AnimationFile, EveryTruncationFailsCleanly) {
    const HostBytes good = handWrittenAnimation();
    // Tries each length from 0 to one byte short of the full file, so a cut inside the header, the
    // key data, a name or the tag's last count has to be noticed.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        HostBytes part(good.begin(), good.begin() + long(cut));
        CInStreamMemory stream(part.data(), int(part.size()));
        CSkeletalAnimationFile f;
        FastString error;
        EXPECT_FALSE(f.loadStreamBinary(stream, error)) << cut;
        EXPECT_EQ(f.trackCount, 0);
        EXPECT_EQ(f.keyData, nullptr);
    }
}

// The first tag names no bone and gets bone hash 0; the second names a bone but has no keys.
TEST(AnimationFile, TagsInBoneAndBodySpaceAndMirrored) {
    CAniBuilder b;
    SAniBuildTag body;
    body.name = "floor";
    body.translation.keys.push_back(key(0, 1, 2, 3));
    body.rotation.keys.push_back(key(0, 90 * kDeg, 0, 0));
    body.scale.keys.push_back(key(0, 2, 3, 4));
    b.tags.push_back(body);
    SAniBuildTag bare;
    bare.name = "bare";
    bare.bone = "hand";
    b.tags.push_back(bare);
    CSkeletalAnimationFile f;
    FastString error;
    ASSERT_TRUE(loadAnimation(f, b, error));
    EXPECT_EQ(f.tags[0].boneHash, 0);
    EXPECT_EQ(f.tags[1].boneHash, int32_t(computeStringHashIgnoreCase("hand", 0)));

    // Scale multiplies the rows of the rotation: row 0 by 2 and row 2 by 4. The translation is not
    // scaled and stays (1, 2, 3).
    const CXForm m = f.tags[0].getTagToBoneMatrixForFrame(0, false);
    CXForm r;
    r.identity();
    r.setRotationFromQuat(quatHeading(90 * kDeg));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(m.m[0][c], 2 * r.m[0][c], 1e-4f);
        EXPECT_NEAR(m.m[2][c], 4 * r.m[2][c], 1e-4f);
    }
    EXPECT_EQ(m.extractTrans(), CVector(1, 2, 3));
    // Mirroring negates the x of the translation. In the 3x3 part it flips the elements where
    // exactly one of row and column is 0. The comparison can use the already scaled matrix, since
    // scaling rows does not affect those signs.
    const CXForm mirrored = f.tags[0].getTagToBoneMatrixForFrame(0, true);
    EXPECT_EQ(mirrored.extractTrans(), CVector(-1, 2, 3));
    // Reflected across x = 0: the mirrored rotation is M r M with M = diag(-1, 1, 1).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(mirrored.m[i][j], ((i == 0) != (j == 0) ? -1 : 1) * m.m[i][j], 1e-4f) << i << j;

    // Empty lists stand for no translation, no rotation and unit scale, so the matrix is the
    // identity, mirrored or not.
    CXForm none = f.tags[1].getTagToBoneMatrixForFrame(3, true);
    CXForm id;
    id.identity();
    EXPECT_TRUE(none == id);
}

// The return value tells which parts of the root moved: 1 for translation, 2 for rotation, 3 for
// both, 0 for neither. Both outputs are written even for a part that is absent.
TEST(AnimationFile, RootMotionBetweenFrames) {
    CAniBuilder b;
    b.rootTranslation.keys = {key(0, 0, 0, 0), key(10, 0, 0, 10)};
    b.rootRotation.keys = {key(0, 90 * kDeg, 0, 0), key(10, 180 * kDeg, 0, 0)};
    CSkeletalAnimationFile f;
    FastString error;
    ASSERT_TRUE(loadAnimation(f, b, error));
    CVector t;
    CQuat q;
    // Equal frames give 0 although both root lists have keys, with the outputs set to no movement
    // and the identity.
    EXPECT_EQ(f.sumCanceledMovement(4, 4, &t, &q), 0);
    EXPECT_EQ(t, CVector(0, 0, 0));
    EXPECT_EQ(q.w, 1.0f);

    EXPECT_EQ(f.sumCanceledMovement(0, 10, &t, &q), 3);
    expectQuatNear(q, quatHeading(90 * kDeg), 1e-4f, "quarter turn between the frames");
    // Ten feet along Z seen from a root turned a quarter about Y.
    CXForm inv;
    // Negating w alone gives the negated conjugate, which for a unit quaternion is the inverse
    // rotation. It undoes the root's heading at the start frame, so the movement is expressed in
    // the root's own space there: the ten units along Z end up along X, with their length
    // unchanged.
    inv.identity();
    inv.setRotationFromQuat(CQuat(-f.rootRotation.quat(0).w, f.rootRotation.quat(0).x, f.rootRotation.quat(0).y,
                                  f.rootRotation.quat(0).z));
    const CVector expected = inv.rotate(CVector(0, 0, 10));
    EXPECT_NEAR(t.x, expected.x, 1e-4f);
    EXPECT_NEAR(t.z, expected.z, 1e-4f);
    EXPECT_NEAR(t.length(), 10.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(t.x), 10.0f, 1e-3f);

    // Without rotation keys there is no turn to undo, and half of the ten frames gives half the
    // distance, (0, 0, 5).
    b.rootRotation.keys.clear();
    ASSERT_TRUE(loadAnimation(f, b, error));
    EXPECT_EQ(f.sumCanceledMovement(0, 5, &t, &q), 1);
    EXPECT_EQ(t, CVector(0, 0, 5));
    b.rootTranslation.keys.clear();
    b.rootRotation.keys = {key(0, 0, 0, 0), key(10, 0, 0, 40 * kDeg)};
    ASSERT_TRUE(loadAnimation(f, b, error));
    // Half of 40 degrees of bank is 20. t still held (0, 0, 5) from the call before, so the zero
    // shows that it was overwritten.
    EXPECT_EQ(f.sumCanceledMovement(0, 5, &t, &q), 2);
    EXPECT_EQ(t, CVector(0, 0, 0));
    expectQuatNear(q, quatBank(20 * kDeg), 1e-4f, "rotation only");
}

class AnimationDisc : public FileTestDisc {};

TEST_F(AnimationDisc, LoadsFromTheAnimationsFolder) {
    addFile("animations/wave.ani", handWrittenAnimation());
    mountDisc();
    CSkeletalAnimationFile f;
    FastString error;
    // The name is passed without its folder; the loader adds "animations" itself, and getName()
    // returns the name as given.
    ASSERT_TRUE(f.loadBinary("wave.ani", error)) << static_cast<const char*>(error);
    EXPECT_STREQ(f.getName(), "wave.ani");
    // A failed open also discards what the object held before: the name becomes empty and the
    // tracks of wave.ani are gone.
    EXPECT_FALSE(f.loadBinary("gone.ani", error));
    EXPECT_STREQ(error, "Can't open 'animations\\gone.ani'");
    EXPECT_STREQ(f.getName(), "");
    EXPECT_EQ(f.trackCount, 0);
}

}  // namespace

namespace {

// Seeded byte mutations of a file with every kind of list: each one loads
// or is refused, and a loaded file samples without reading outside its
// key data (the sanitizer build checks the reads).
TEST(AnimationFile, SeededMutationsLoadOrFailCleanly) {
    CAniBuilder b;
    b.frameCount = 12;
    // One track for each encoding, with keys at frames 0, 4 and 8, so that a mutation can land in
    // any kind of list.
    for (int type = 0; type <= 10; ++type) {
        SAniBuildList list{type, {}};
        for (int f = 0; f < 12; f += 4)
            list.keys.push_back(key(f, 0.1f * f, 0.2f, 0.3f, type >= 9 ? 0.9f : 0.1f));
        b.tracks.push_back({"bone" + hostNumber(type), list});
    }
    b.rootTranslation.keys = {key(0), key(11, 1, 2, 3)};
    b.rootRotation.keys = {key(0), key(11, 1, 0, 0)};
    SAniBuildTag tag;
    tag.name = "t";
    tag.rotation.keys = {key(3, 0.5f, 0, 0)};
    b.tags.push_back(tag);
    HostBytes good;
    HostString why;
    ASSERT_TRUE(b.build(good, why));
    // The fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(0xA1);
    int loaded = 0, refused = 0;
    for (int run = 0; run < 400; ++run) {
        HostBytes bytes = good;
        const int edits = 1 + int(rng() % 4);
        // One to four bytes are replaced. About a quarter of them become 0xff, which in the high
        // byte of a count or size makes it negative.
        for (int e = 0; e < edits; ++e)
            bytes[rng() % bytes.size()] = uint8_t(rng() % 4 == 0 ? 0xff : rng());
        // About one run in five is also cut to a random shorter length, possibly 0.
        if (rng() % 5 == 0)
            bytes.resize(rng() % bytes.size());
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CSkeletalAnimationFile f;
        FastString error;
        if (!f.loadStreamBinary(stream, error)) {
            ++refused;
            continue;
        }
        ++loaded;
        // Each track is sampled both as rotation and as vector, whatever its type, at frames
        // before, between and far past its keys.
        for (int i = 0; i < f.trackCount; ++i)
            for (float t : {-1.0f, 0.0f, 2.5f, 7.0f, 11.0f, 1e9f}) {
                f.tracks[i].list.quat(t);
                f.tracks[i].list.vector(t);
            }
        CVector v;
        CQuat q;
        f.sumCanceledMovement(0, 11, &v, &q);
        for (int i = 0; i < f.tagCount; ++i)
            f.tags[i].getTagToBoneMatrixForFrame(5, true);
    }
    // Both outcomes must occur; otherwise the loop would have exercised only the refusals or only
    // the sampling.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
