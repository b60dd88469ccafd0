// Spline and camera paths: timing, looping, even motion, closest times,
// focal lengths, and the keys' level text.
#include "engine/actors/camera_path_actor.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One key as the tests write it. The duration is the time from this key to the next, so the last
// key's value has no effect on the path.
struct SKeySpec {
    CVector position;
    float duration;
    float focalLength;
};

// A camera path whose keys are set as given and built.
CCameraPathActor* builtPath(const std::vector<SKeySpec>& specs, int loopType = 0)
{
    // The caller owns the path and deletes it.
    CCameraPathActor* path = new CCameraPathActor;
    path->loopType = loopType;
    // The keys have to exist before getKey can return them. A camera path makes keys of its own
    // type, which the cast below relies on.
    path->setKeyCount(int(specs.size()));
    for (int i = 0; i < int(specs.size()); ++i) {
        auto* key = static_cast<CCameraPathActor::CameraPathSKey*>(path->getKey(i));
        key->position = specs[i].position;
        key->duration = specs[i].duration;
        key->focalLength = specs[i].focalLength;
    }
    // Run after all keys are filled in, because the times and curves are worked out from them. It
    // also moves the actor onto the first key and makes the key positions relative to it, so a key
    // changed later needs another call.
    path->setupPath();
    return path;
}

// The position is in the path's own space, without the actor's place or rotation. The key must be
// of the camera type, since the evaluation writes a focal length too.
CVector evalPos(const CSplinePath& path, float time)
{
    CCameraPathActor::CameraPathSKey key;
    path.bEval(time, &key, nullptr);
    return key.position;
}

// Reads a level text's "Keys" block into the path.
bool readKeys(CCameraPathActor& path, const std::string& text, std::string* error)
{
    CInStreamMemory in(text.data(), int(text.size()));
    CReader reader(in);
    FastString message;
    FastString tag;
    // The path's own properties come first once its class is registered:
    // skip to the keys.
    bool ok = false;
    for (;;) {
        // Peeking leaves the tag in the stream, so readBlockText or skip still finds it there.
        const int kind = reader.peek(tag, message);
        if (kind == CReader::eTagKind_End || strcasecmp(tag, "Keys") == 0) {
            // The end of the text is handed over as well, so a text without keys gets the path's
            // own answer instead of a made-up one.
            ok = path.readBlockText(tag, reader, message);
            break;
        }
        // If skipping fails, ok stays false and the loop ends with the message as the reader left
        // it.
        if (!reader.skip(message))
            break;
    }
    *error = static_cast<const char*>(message);
    return ok;
}

// The total is 4 + 6 = 10 s, so a ping-pong path repeats every 20 s and runs backwards in the
// second half.
TEST(SplinePath, PingPongMirrorsEveryOtherPeriodAndClampHoldsTheEnds)
{
    CCameraPathActor* path = builtPath({{CVector(0, 0, 0), 4, 28}, {CVector(10, 2, 0), 6, 28}, {CVector(12, 0, 5), 1, 28}},
                                       CSplinePath::eLoop_PingPong);
    ASSERT_FLOAT_EQ(path->getTotalTime(), 10.0f);
    EXPECT_EQ(path->getKey(2)->duration, 0.0f);  // the last key's duration is dropped
    const struct {
        // 13 mirrors to 20 - 13 = 7. 23 is 3 s into the next round and 20 is its start. 37.5 is
        // 17.5 s into that round, which mirrors to 2.5.
        float time, same;
    } cases[] = {{13, 7}, {23, 3}, {20, 0}, {37.5f, 2.5f}};
    for (const auto& c : cases) {
        const CVector a = evalPos(*path, c.time), b = evalPos(*path, c.same);
        EXPECT_NEAR(a.x, b.x, 1e-3f) << c.time;
        EXPECT_NEAR(a.z, b.z, 1e-3f) << c.time;
    }
    // The loop type is read at evaluation, so changing it needs no new setupPath. Wrapped, 13 s is
    // 3 s into the second run.
    path->loopType = CSplinePath::eLoop_Wrap;
    EXPECT_NEAR(evalPos(*path, 13).x, evalPos(*path, 3).x, 1e-3f);

    // Clamp: at or past the end exactly the last key, at or before 0 key 0.
    path->loopType = CSplinePath::eLoop_Clamp;
    CCameraPathActor::CameraPathSKey key;
    CSplinePath::SEvalResult result;
    // At exactly the total time there is no segment left to blend, so both keys of the result are
    // the last one and the position is equal without tolerance.
    path->bEval(10, &key, &result);
    EXPECT_EQ(key.position, path->getKey(2)->position);
    EXPECT_EQ(result.keyA, path->getKey(2));
    EXPECT_EQ(result.keyB, path->getKey(2));
    EXPECT_EQ(evalPos(*path, 99), path->getKey(2)->position);
    EXPECT_EQ(evalPos(*path, -1), CVector(0, 0, 0));
    delete path;
}

TEST(SplinePath, OneKeyIsTimelessAndBoxedInAUnitCube)
{
    // The only key is also the last, so its 7 s are dropped and the total time is zero; evaluation
    // must not divide by it.
    CCameraPathActor* path = builtPath({{CVector(3, 4, 5), 7, 28}});
    EXPECT_EQ(path->getTotalTime(), 0.0f);
    // The key lies at the path's own origin after setupPath. The box gets one unit on each side,
    // so it is not empty.
    EXPECT_EQ(path->getBoundingBox().min, CVector(-1, -1, -1));
    EXPECT_EQ(path->getBoundingBox().max, CVector(1, 1, 1));
    // Re-based: the actor moved onto the key.
    EXPECT_EQ(path->pos, CVector(3, 4, 5));
    for (float t : {-1.0f, 0.0f, 0.5f, 100.0f})
        EXPECT_EQ(evalPos(*path, t), CVector(0, 0, 0)) << t;
    delete path;

    // No keys: the default key.
    CCameraPathActor empty;
    CCameraPathActor::CameraPathSKey key;
    // Values unlike the defaults are put in first, to show that the evaluation overwrites them
    // even without keys.
    key.focalLength = 3;
    key.position = CVector(9, 9, 9);
    empty.bEval(1, &key, nullptr);
    EXPECT_EQ(key.position, CVector(0, 0, 0));
    EXPECT_EQ(key.focalLength, 28.0f);
    EXPECT_EQ(empty.getTotalTime(), 0.0f);
}

TEST(SplinePath, WithoutEasesHalfTheTimeCoversHalfTheLength)
{
    CCameraPathActor* path = builtPath({{CVector(0, 0, 0), 1, 28}, {CVector(10, 0, 0), 1, 28}});
    EXPECT_NEAR(evalPos(*path, 0.5f).x, 5, 1e-3f);

    // A curved segment: half the time reaches half its arc length.
    CCameraPathActor* curve = builtPath({{CVector(0, 0, 0), 1, 28}, {CVector(5, 0, 5), 1, 28}, {CVector(10, 0, 0), 1, 28}});
    // Equal steps of a curve's parameter do not cover equal lengths, so the expected point is
    // found by length: measure the segment, find the parameter at half of it and evaluate there.
    const float total = curve->getSplineFromKey(0).approxLength(0.001f);
    const CVector half = evalPos(*curve, 0.5f);
    CVector p[4];
    curve->getSplineFromKey(0).extractBezier(&p[0], &p[1], &p[2], &p[3]);
    float u = 0;
    ASSERT_TRUE(approxBezierParamForLength(p[0], p[1], p[2], p[3], total / 2, &u, 0.001f));
    const CVector expected = curve->getSplineFromKey(0).evaluate(u);
    // Both sides approximate the arc length, which is why the tolerance is wider than on the
    // straight path.
    EXPECT_NEAR((half - expected).length(), 0, 0.05f);

    // An ease-in at the second key slows the arrival; the middle stays.
    const float before = (evalPos(*curve, 0.95f) - curve->getKey(1)->position).length();
    // The ease takes effect through setupPath. Nearer the end of the segment the path must then be
    // closer to the key, with less than half the earlier distance left at 0.95 s, while the
    // midpoint stays where it was.
    curve->getKey(1)->easeIn = 2;
    curve->setupPath();
    EXPECT_LT((evalPos(*curve, 0.95f) - curve->getKey(1)->position).length(), before * 0.5f);
    EXPECT_NEAR((evalPos(*curve, 0.5f) - half).length(), 0, 1e-3f);
    delete path;
    delete curve;
}

TEST(SplinePath, ClosestTimeAndKeyConversions)
{
    CCameraPathActor* path = builtPath({{CVector(0, 0, 0), 2, 28}, {CVector(10, 0, 0), 2, 28}, {CVector(20, 0, 0), 1, 28}});
    // The time found places the path at the point's foot.
    const struct {
        // Points beside the path map straight onto it, and points beyond its ends map to the end
        // keys: x = -5 gives 0 and x = 25 gives 20.
        CVector point;
        float footX;
    } cases[] = {{CVector(5, 3, 0), 5}, {CVector(15, -2, 1), 15}, {CVector(-5, 0, 0), 0}, {CVector(25, 1, 0), 20}};
    for (const auto& c : cases) {
        const float t = path->findClosestTimeToPoint(c.point, nullptr, nullptr, 0.001f);
        EXPECT_NEAR(path->getWPosForTime(t).x, c.footX, 0.01f) << c.point.x;
    }
    EXPECT_EQ(path->findClosestTimeToPoint(CVector(-5, 0, 0), nullptr, nullptr, 0.001f), 0.0f);
    // The key goes in as a hint and comes out as the segment found. 17.5 lies between key 1 at 10
    // and key 2 at 20, so it stays 1.
    int key = 1;
    float param = 0;
    const float hinted = path->findClosestTimeToPoint(CVector(17.5f, 0, 0), &key, &param, 0.001f);
    EXPECT_NEAR(path->getWPosForTime(hinted).x, 17.5f, 0.01f);
    EXPECT_EQ(key, 1);
    // The parameter belongs to that segment's spline; it is not a time and not a position along
    // the whole path.
    EXPECT_NEAR(path->getSplineFromKey(1).evaluate(param).x, 17.5f, 0.01f);
    EXPECT_FLOAT_EQ(path->getTimeForKey(1), 2.0f);
    // Times and keys are clamped to the path both ways: 4 s is the last key, -3 s is key 0, and
    // key 9 gives the total time of 4 s.
    EXPECT_FLOAT_EQ(path->getKeyForTime(4), 2.0f);
    EXPECT_EQ(path->getKeyForTime(-3), 0.0f);
    EXPECT_EQ(path->getTimeForKey(9), 4.0f);
    delete path;
}

TEST(CameraPath, FocalLengthsBlendInTheirLogarithm)
{
    CCameraPathActor* path = builtPath({{CVector(0, 0, 0), 2, 20}, {CVector(0, 0, 8), 1, 80}});
    float focal = 0;
    CVector where;
    path->evalCamera(1.0f, &where, nullptr, &focal);
    // Half-way the blend is the geometric mean, the square root of 20 * 80 = 40, where a linear
    // blend would give 50.
    EXPECT_NEAR(focal, 40.0f, 1e-3f);
    // Outputs that are not wanted may be null. Past the end the last key's focal length is
    // returned exactly.
    path->evalCamera(5.0f, nullptr, nullptr, &focal);
    EXPECT_EQ(focal, 80.0f);
    // World space: the path actor is turned a quarter about y.
    path->warpToEulerAngles(CVector(100, 0, 0), CEulerAngles(0, float(M_PI / 2), 0));
    path->evalCamera(2.0f, &where, nullptr, nullptr);
    // The quarter turn takes the last key from (0, 0, 8) to (8, 0, 0), and the actor's place adds
    // 100.
    EXPECT_NEAR(where.x, 108, 1e-3f);
    EXPECT_NEAR(where.z, 0, 1e-3f);
    delete path;
}

TEST(SplinePath, KeyTextRoundTripsAndBadBlocksFail)
{
    CCameraPathActor* path = builtPath({{CVector(0, 0, 0), 2, 35}, {CVector(4, 1, 0), 1, 50}});
    path->getKey(0)->keyName = "Start";
    path->getKey(1)->keyName = "Finish";
    // These three are set on one key only, so the comparison below would notice values left out of
    // the text or given to the wrong key.
    path->getKey(1)->easeIn = 0.5f;
    path->getKey(1)->tangentMode = CSplinePath::eTangentsMode_Linear;
    path->getKey(1)->orientationFollowPath = true;
    char buffer[8192] = {};
    // The stream gets one byte less than the zeroed buffer, so the text always ends with a null.
    COutStreamMemory out(buffer, sizeof buffer - 1);
    CWriter writer(out);
    FastString error;
    ASSERT_TRUE(path->writeText(writer, error)) << static_cast<const char*>(error);
    const std::string text(buffer);

    CCameraPathActor copy;
    std::string message;
    ASSERT_TRUE(readKeys(copy, text, &message)) << message << "\n" << text;
    ASSERT_EQ(copy.getKeyCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto* a = static_cast<CCameraPathActor::CameraPathSKey*>(path->getKey(i));
        const auto* b = static_cast<CCameraPathActor::CameraPathSKey*>(copy.getKey(i));
        EXPECT_STREQ(a->keyName, b->keyName);
        // Floats are compared exactly: the text has to carry enough digits to give back the same
        // values.
        EXPECT_EQ(a->position, b->position);
        EXPECT_EQ(a->duration, b->duration);
        EXPECT_EQ(a->easeIn, b->easeIn);
        EXPECT_EQ(a->tangentMode, b->tangentMode);
        EXPECT_EQ(a->orientationFollowPath, b->orientationFollowPath);
        EXPECT_EQ(a->focalLength, b->focalLength);
    }
    // Names are matched without regard to case, and an unknown name gives -1.
    EXPECT_EQ(copy.findKeyByName("finish"), 1);
    EXPECT_EQ(copy.findKeyByName("middle"), -1);

    // KeyCount must come before the key blocks, and a block's index must be below it: Key_0 fails
    // while the count is still unread, and Key_1 fails with a count of 1.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"<Keys>\n<Key_0>\nduration = 2\n</Key_0>\nKeyCount = 1\n</Keys>\n", "Invalid key block 'Key_0'"},
        {"<Keys>\nKeyCount = 1\n<Key_1>\n</Key_1>\n</Keys>\n", "Invalid key block 'Key_1'"},
        {"<Keys>\nKeyCount = 1\n<Lens>\n</Lens>\n</Keys>\n", "Unknown block 'Lens'"},
        {"<Keys>\nKeyCount = 2000000000\n</Keys>\n", "Invalid key count 2000000000"},
        {"<Keys>\nKeyCount = -1\n</Keys>\n", "Invalid key count -1"},
        {"<Keys>\nKeyCount = 1\n<Key_0>\n<Inner>\n</Inner>\n</Key_0>\n</Keys>\n", "Error reading key 0: Unexpected sub-block"},
    };
    for (const auto& c : bad) {
        // A new path for each text, so that a key count read in one case cannot make the next one
        // valid.
        CCameraPathActor fresh;
        EXPECT_FALSE(readKeys(fresh, c.text, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
    delete path;
}

} // namespace
namespace {

TEST(SplinePath, KeysOfNonFiniteOrHugeTimesAndPlacesEvaluateWithinTheKeys)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Each path spoils one thing or more: a NaN, huge, infinite or negative duration, or a huge,
    // infinite or NaN position. The last key is always sound.
    const std::vector<std::vector<SKeySpec>> paths = {
        {{CVector(0, 0, 0), nan, 50}, {CVector(10, 0, 0), 2, 50}, {CVector(20, 0, 0), 1, 50}},
        {{CVector(0, 0, 0), 1e30f, 50}, {CVector(1e30f, 0, 0), 2, 50}, {CVector(20, 0, 0), 1, 50}},
        {{CVector(0, 0, 0), inf, 50}, {CVector(inf, 0, 0), 2, 50}, {CVector(20, 0, 0), 1, 50}},
        {{CVector(0, 0, 0), -1, 50}, {CVector(10, 0, 0), 2, 50}, {CVector(20, 0, 0), 1, 50}},
        {{CVector(0, 0, 0), 1, 50}, {CVector(nan, 0, 0), 2, 50}, {CVector(20, 0, 0), 1, 50}},
    };
    for (int loopType = 0; loopType < 3; ++loopType)
        for (size_t n = 0; n < paths.size(); ++n) {
            CCameraPathActor* path = builtPath(paths[n], loopType);
            const float last = float(paths[n].size() - 1);
            for (float t : {0.001f, 0.5f, 1.5f, 3.0f, 1e30f, nan, inf}) {
                const float key = path->getKeyForTime(t);
                // A comparison with NaN is false, so a NaN key fails this check as well as one out
                // of range.
                EXPECT_TRUE(key >= 0 && key <= last) << "path " << n << " loop " << loopType << " at " << t;
                // The results are not compared, since such keys have no meaningful position; the
                // calls only have to return.
                evalPos(*path, t);
                path->getVelocity(t, true);
            }
            delete path;
        }
}

}  // namespace
