// CSplinePath (see spline_path.h): keys, set-up, the time table and
// evaluation. The level text and script methods are in
// spline_path_text.cpp.
#include "engine/actors/spline_path.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <strings.h>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"

// Moves a point along a curve through timed keys, with position and orientation handled
// separately. The keys are the source data; setupPath derives tangents, curve segments, start
// times, rotations and the time table from them, and evaluation reads those derived values. A
// change to a key therefore needs setupPath before the next evaluation. bEval folds the time by
// loop type, looks up a key position in the table (whole part the key index, fraction the place on
// its segment), eases the fraction and evaluates the segment. Key positions are held in the path's
// own frame, with key 0 at its origin.
int32_t CSplinePath::fileVersion = 1;
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CSplinePath), nullptr);

namespace {

const float kDegenerateLength = 0.1f;
const int kMaxSamplesPerSegment = 16;
const float kMaxEaseScale = 10000.0f;
const float kVelocityStep = 0.05f;

// The eased segment parameter: slope e at the key concerned, slope 1
// through the middle.
float ease(float u, float e)
{
    // Both halves reach 0.5 at u = 0.5 with slope 1, whatever e is, so the two halves of a segment
    // can use different values of e and still join smoothly. With e = 1 the result is u itself;
    // with e = 0 the start is slow, and u = 0.25 gives 0.1875.
    if (u < 0.5f)
        return (4 * e - 4) * u * u * u + (4 - 4 * e) * u * u + e * u;
    return (4 * e - 4) * u * u * u + (8 - 8 * e) * u * u + (5 * e - 4) * u + (1 - e);
}

CSpline catmullRom(float s)
{
    // Weights for four neighbouring values, with the curve running from the second at s = 0 to the
    // third at s = 1. They add up to 1: at s = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
    CSpline w;
    w.w0 = -0.5f * s * s * s + s * s - 0.5f * s;
    w.w1 = 1.5f * s * s * s - 2.5f * s * s + 1;
    w.w2 = -1.5f * s * s * s + 2 * s * s + 0.5f * s;
    w.w3 = 0.5f * s * s * s - 0.5f * s * s;
    return w;
}

float boxDistanceSq(const CVector& p, const CVector c[4])
{
    // A Bezier curve stays within the hull of its control points and so within this box. The
    // result is therefore a lower bound on the squared distance to the curve, and 0 for a point
    // inside the box.
    CBoundingBox3D box(c[0], c[0]);
    for (int i = 1; i < 4; ++i)
        box.add(c[i]);
    const float dx = p.x < box.min.x ? box.min.x - p.x : (p.x > box.max.x ? p.x - box.max.x : 0);
    const float dy = p.y < box.min.y ? box.min.y - p.y : (p.y > box.max.y ? p.y - box.max.y : 0);
    const float dz = p.z < box.min.z ? box.min.z - p.z : (p.z > box.max.z ? p.z - box.max.z : 0);
    return dx * dx + dy * dy + dz * dz;
}

// Keeps v's length but takes dir's direction (when dir has a length).
CVector alongDirection(const CVector& v, const CVector& dir)
{
    const float length = dir.length();
    return length > 0 ? dir * (v.length() / length) : v;
}

} // namespace

void CSplinePath::SSplineKey::copyFrom(const SSplineKey& o)
{
    // Copies field by field, so a field added to the key must be added here too; otherwise initKey
    // and bEval hand out keys without it.
    position = o.position;
    orient = o.orient;
    tanIn = o.tanIn;
    tanOut = o.tanOut;
    easeIn = o.easeIn;
    easeOut = o.easeOut;
    duration = o.duration;
    easeInScale = o.easeInScale;
    easeOutScale = o.easeOutScale;
    keyName = static_cast<const char*>(o.keyName);
    tangentMode = o.tangentMode;
    startTime = o.startTime;
    segment = o.segment;
    rotation = o.rotation;
    squadControl = o.squadControl;
    orientationFollowPath = o.orientationFollowPath;
}

void CSplinePath::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    // The rows below cover the path's own settings; the keys are not among these properties.
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_Unsigned, "Key Color", "renderKeyColor", ENTITY_MEMBER_OFFSET(CSplinePath, renderKeyColor),
          true, sizeof(uint32_t));
    t.add(P::eDataType_Unsigned, "Spline Color", "renderLineColor",
          ENTITY_MEMBER_OFFSET(CSplinePath, renderLineColor), true, sizeof(uint32_t));
    t.add(P::eDataType_Int, "Loop Type", "loopType", ENTITY_MEMBER_OFFSET(CSplinePath, loopType), true,
          sizeof(int32_t));
    t.add(P::eDataType_Int, "Orient Interpolation", "orientInterpolation",
          ENTITY_MEMBER_OFFSET(CSplinePath, orientInterpolation), true, sizeof(int32_t));
    exportScriptMethods();
}

CSplinePath::CSplinePath(int size)
    : renderKeyColor(0x6437FFFF), renderLineColor(0xC037FFFF), loopType(eLoop_Clamp), orientInterpolation(1),
      keySize(size), keyCount(0), keys(nullptr), timeTableCount(0), timeTable(nullptr)
{
    // A key size below that of the base key cannot be right for any key type built on it, so it
    // stops the program here.
    if (size < int(sizeof(SSplineKey)))
        GTFO("Invalid key size");
}

CSplinePath::~CSplinePath()
{
    // Going through setKeyCount frees the keys, the pointer array and the time table together;
    // with a count of 0 it creates no key.
    setKeyCount(0);
}

int CSplinePath::getMemorySizeInBytes() const
{
    return CActor::getMemorySizeInBytes() + keyCount * keySize + timeTableCount * int(sizeof(STimeEntry));
}

bool CSplinePath::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // A path is data for others to evaluate, so it is neither drawn, collided with nor processed.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing);
    setupPath();
    return true;
}

// ---- Keys -------------------------------------------------------------------------

void CSplinePath::setKeyCount(int count)
{
    if (count < 0)
        count = 0;
    if (count == keyCount)
        return;
    // Only the array of pointers is reallocated. Keys that are kept stay at their addresses, so a
    // pointer from getKey holds until that key is removed or the path is destroyed.
    SSplineKey** grown = count > 0 ? new (std::nothrow) SSplineKey*[count] : nullptr;
    if (count > 0 && !grown)
        GTFO("Out of memory");
    const int kept = std::min(count, keyCount);
    for (int i = 0; i < kept; ++i)
        grown[i] = keys[i];
    for (int i = kept; i < keyCount; ++i)
        delete keys[i];
    for (int i = kept; i < count; ++i) {
        grown[i] = createKey();
        if (!grown[i])
            GTFO("Out of memory");
    }
    delete[] keys;
    keys = grown;
    keyCount = count;
    // The table is dropped only when no keys are left. After other changes of count it still
    // describes the old keys until setupPath rebuilds it.
    if (keyCount == 0) {
        delete[] timeTable;
        timeTable = nullptr;
        timeTableCount = 0;
    }
}

CSplinePath::SSplineKey* CSplinePath::getKey(int index)
{
    return index >= 0 && index < keyCount ? keys[index] : nullptr;
}

const CSplinePath::SSplineKey* CSplinePath::getKey(int index) const
{
    return index >= 0 && index < keyCount ? keys[index] : nullptr;
}

void CSplinePath::setKeyDuration(int index, float duration)
{
    if (SSplineKey* key = getKey(index))
        key->duration = duration;
}

void CSplinePath::initKey(SSplineKey* key) const
{
    // Resets a key in place by copying from a newly created one, so the defaults stay in one place
    // and the caller's pointer remains good.
    SSplineKey* fresh = createKey();
    if (!fresh)
        GTFO("Out of memory");
    key->copyFrom(*fresh);
    delete fresh;
}

// ---- Set-up -----------------------------------------------------------------------

void CSplinePath::updateBoundingBoxAndPosFromKeyData()
{
    if (keyCount < 1)
        return;
    // Moves the actor onto key 0 and shifts the keys the other way, so their world positions do
    // not change. With no rotation, a path at x = 10 with keys at 2 and 5 ends at x = 12 with keys
    // at 0 and 3. A second run finds key 0 at the origin and shifts nothing. The offset is taken
    // before the loop because the loop overwrites key 0.
    const CVector origin = rotation.xformB2I(keys[0]->position);
    const CVector w0 = pos + origin;
    for (int i = 0; i < keyCount; ++i)
        keys[i]->position = rotation.xformI2B(rotation.xformB2I(keys[i]->position) - origin);
    const CMatrix turn = rotation;
    warpTo(w0, turn, false);
    // A single key gets a box of one unit to each side; with more, the box is that of the key
    // positions widened by half a unit, so a straight path still has some thickness.
    CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
    if (keyCount > 1) {
        box.setToPoint(keys[0]->position);
        for (int i = 1; i < keyCount; ++i)
            box.add(keys[i]->position);
        box.min = box.min - CVector(0.5f, 0.5f, 0.5f);
        box.max = box.max + CVector(0.5f, 0.5f, 0.5f);
    }
    setBoundingBox(box);
}

void CSplinePath::makeTangents(int i)
{
    SSplineKey& k = *keys[i];
    // At either end of the path the missing neighbour is replaced by the key itself, which makes
    // the difference on that side zero.
    const CVector& prev = keys[i > 0 ? i - 1 : i]->position;
    const CVector& next = keys[i + 1 < keyCount ? i + 1 : i]->position;
    switch (k.tangentMode) {
    // Manual keys have one tangent for both sides: the first key follows its out tangent, the
    // others their in tangent.
    case eTangentsMode_Manual:
        if (i == 0)
            k.tanIn = k.tanOut;
        else
            k.tanOut = k.tanIn;
        break;
    case eTangentsMode_Smooth:
        // Half the step between the neighbours: with them at x = 0 and x = 4 the tangent is 2
        // along x.
        k.tanIn = k.tanOut = (next - prev) * 0.5f;
        break;
    case eTangentsMode_Linear:
        k.tanIn = k.position - prev;
        k.tanOut = next - k.position;
        break;
    // The curve arrives along the straight line from the previous key and leaves in the same
    // direction, keeping the length the out tangent already had. The case after this mirrors it.
    case eTangentsMode_LineIn:
        k.tanIn = k.position - prev;
        k.tanOut = alongDirection(k.tanOut, k.tanIn);
        break;
    case eTangentsMode_LineOut:
        k.tanOut = next - k.position;
        k.tanIn = alongDirection(k.tanIn, k.tanOut);
        break;
    default:
        break;
    }
}

void CSplinePath::setupPath()
{
    if (keyCount < 1)
        return;
    updateBoundingBoxAndPosFromKeyData();
    SSplineKey& first = *keys[0];
    SSplineKey& last = *keys[keyCount - 1];
    // The end keys have a neighbour on one side only, so the one-sided line modes are replaced by
    // smooth. This changes the stored mode, not just the result.
    for (SSplineKey* end : {&first, &last})
        if (end->tangentMode == eTangentsMode_LineIn || end->tangentMode == eTangentsMode_LineOut)
            end->tangentMode = eTangentsMode_Smooth;
    // No segment follows the last key, so its own duration is cleared and the total time equals
    // its start time. Durations of 2, 3 and 4 give starts of 0, 2 and 5 and a total of 5.
    last.duration = 0;

    float t = 0;
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey& k = *keys[i];
        // Turns the ease setting into the slope that ease() takes: 0 gives 1, which means no
        // easing, positive values slow the motion near the key and negative ones speed it up.
        k.easeInScale = std::exp(-k.easeIn);
        k.easeOutScale = std::exp(-k.easeOut);
        k.startTime = t;
        k.rotation = euler2quat_L2P(k.orient);
        makeTangents(i);
        // A key also faces along the curve when the segment leading into it follows the path, so
        // that segment ends in the direction it was travelling. The bank is left as it was given.
        const bool prevFollows = i > 0 && keys[i - 1]->orientationFollowPath;
        CEulerAngles facing;
        bool turn = false;
        if (k.orientationFollowPath && k.tanOut.length() > 0.001f) {
            facing = delta2Orient(k.tanOut);
            turn = true;
        } else if (prevFollows && k.tanIn.length() > 0.001f) {
            facing = delta2Orient(k.tanIn);
            turn = true;
        }
        if (turn) {
            k.orient.pitch = facing.pitch;
            k.orient.heading = facing.heading;
        }
        t += k.duration;
    }
    // The outer tangents of the end keys belong to no segment; they copy the inner ones so that a
    // reader of the key sees a usable direction.
    first.tanIn = first.tanOut;
    last.tanOut = last.tanIn;

    // A second loop is needed because a segment uses the next key's in tangent, and the squad
    // control the next key's rotation, both of which the first loop had yet to make.
    for (int i = 0; i < keyCount; ++i) {
        SSplineKey& k = *keys[i];
        if (i + 1 < keyCount)
            k.segment.setupHermite(k.position, k.tanOut, keys[i + 1]->tanIn, keys[i + 1]->position);
        else
            k.segment.setupBezier(k.position, k.position, k.position, k.position);
        const CQuat& prev = keys[i > 0 ? i - 1 : i]->rotation;
        const CQuat& next = keys[i + 1 < keyCount ? i + 1 : i]->rotation;
        k.squadControl = squad_computeIntermediatePoint(prev, k.rotation, next);
    }
    buildTimeTable();
}

// Chooses how many table entries a segment gets. The last key, a straight segment and a very short
// one need just their starting entry; others get about ten for each second, so 0.5 seconds gives
// ceil(5.1) = 6, up to the limit of 16.
int CSplinePath::segmentSamples(int i, float length) const
{
    if (i == keyCount - 1)
        return 1;
    if (isTangentsModeLineOut(keys[i]->tangentMode) && isTangentsModeLineIn(keys[i + 1]->tangentMode))
        return 1;
    if (length < kDegenerateLength)
        return 1;
    const float duration = keys[i]->duration;
    // A long or non-finite duration takes the most samples.
    if (!(duration * 10 + 0.1f < float(kMaxSamplesPerSegment)))
        return kMaxSamplesPerSegment;
    return std::max(1, int(std::ceil(10 * duration + 0.1f)));
}

void CSplinePath::buildTimeTable()
{
    // First pass counts, the second fills.
    STimeEntry* table = nullptr;
    int count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        count = 0;
        for (int i = 0; i < keyCount; ++i) {
            const SSplineKey& k = *keys[i];
            const float length = k.segment.approxLength(0.001f);
            const int n = segmentSamples(i, length);
            if (table)
                table[count] = {k.startTime, float(i)};
            ++count;
            CVector p[4];
            k.segment.extractBezier(&p[0], &p[1], &p[2], &p[3]);
            for (int j = 1; j < n; ++j) {
                float u = 0;
                // A sample whose parameter cannot be found is left out, and interpolation bridges
                // the gap. Both passes make the same calls on the same data, so they skip the same
                // samples and the count fits the allocation. The tolerance is half a percent of
                // one sample's length.
                if (!approxBezierParamForLength(p[0], p[1], p[2], p[3], length * j / n, &u,
                                                0.005f * length / n))
                    continue;
                if (table)
                    table[count] = {k.startTime + k.duration * j / n, float(i) + u};
                ++count;
            }
        }
        if (pass == 0) {
            delete[] timeTable;
            timeTable = nullptr;
            timeTableCount = 0;
            table = new (std::nothrow) STimeEntry[count + 1];
            if (!table)
                GTFO("Out of memory");
        }
    }
    timeTable = table;
    timeTableCount = count;
}

// ---- Evaluation -------------------------------------------------------------------

float CSplinePath::getTotalTime() const
{
    if (keyCount < 1)
        return 0;
    return keys[keyCount - 1]->startTime + keys[keyCount - 1]->duration;
}

float CSplinePath::lookUp(float value, bool byTime) const
{
    // The negated test sends zero, negative and NaN values to the start of the path.
    if (keyCount < 1 || timeTableCount < 1 || !(value > 0))
        return 0;
    // Time to key position, or key position to time; both rise together.
    auto from = [byTime](const STimeEntry& e) { return byTime ? e.time : e.key; };
    auto to = [byTime](const STimeEntry& e) { return byTime ? e.key : e.time; };
    const STimeEntry& lastEntry = timeTable[timeTableCount - 1];
    // Handles values at or past the end, and a table of a single entry as well, so the search
    // below has an entry on both sides of the value.
    if (value >= from(lastEntry))
        return to(lastEntry);
    int lo = 0, hi = timeTableCount - 1;
    // Keeps the entry at lo at or below the value and the entry at hi above it. Where several
    // entries share a time, as after a key of zero duration, lo ends on the last of them.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (from(timeTable[mid]) <= value)
            lo = mid;
        else
            hi = mid;
    }
    const STimeEntry& a = timeTable[lo];
    const STimeEntry& b = timeTable[hi];
    if (from(b) <= from(a))
        return to(a);
    // Between entries of time 2 at key 1 and time 4 at key 2, a time of 3 gives key position 1.5.
    const float r = to(a) + (to(b) - to(a)) * (value - from(a)) / (from(b) - from(a));
    // Times that are not finite give no ratio: hold the earlier entry.
    return r == r ? r : to(a);
}

float CSplinePath::getKeyForTime(float time) const
{
    return lookUp(time, true);
}

float CSplinePath::getTimeForKey(float key) const
{
    return lookUp(key, false);
}

// Folds a time past the end back into the path. With a total of 5, wrapping turns 12 into 2;
// ping-pong turns 7 into 3, as odd passes run backwards, and 12 into 2. A time equal to the total
// is left alone and stays at the end. bEval rules out a total of zero before it calls this.
float CSplinePath::loopTime(float t) const
{
    const float total = getTotalTime();
    if (loopType == eLoop_Wrap && t > total)
        return t - total * std::floor(t / total);
    if (loopType == eLoop_PingPong && t > total) {
        const float k = std::floor(t / total);
        const float inPeriod = t - total * k;
        return std::fmod(k, 2.0f) != 0 ? total - inPeriod : inPeriod;
    }
    return t;
}

CEulerAngles CSplinePath::evalOrient(int a, float s, const CVector& direction) const
{
    const SSplineKey& A = *keys[a];
    const SSplineKey& B = *keys[a + 1];
    // The keys beyond the segment shape the blend only where the tangent mode is manual or smooth.
    // For the other modes the segment's own key stands in, so a turn does not bend towards a key
    // across a straight join. The caller must pass an a with a key after it.
    const bool outerA = a > 0 && (A.tangentMode == eTangentsMode_Manual || A.tangentMode == eTangentsMode_Smooth);
    const bool outerB =
        a + 2 < keyCount && (B.tangentMode == eTangentsMode_Manual || B.tangentMode == eTangentsMode_Smooth);
    const SSplineKey& K0 = outerA ? *keys[a - 1] : A;
    const SSplineKey& K3 = outerB ? *keys[a + 2] : B;
    const CSpline w = catmullRom(s);
    const int mode = orientInterpolation;
    // On a path-following segment the pitch and heading come from the direction of travel, and the
    // bank alone is blended between the keys.
    if (A.orientationFollowPath) {
        CEulerAngles e = delta2Orient(direction);
        if (mode == 1 || mode == 3)
            e.bank = w.angleRadians(K0.orient.bank, A.orient.bank, B.orient.bank, K3.orient.bank);
        else
            e.bank = A.orient.bank + s * wrapPi(B.orient.bank - A.orient.bank);
        return e;
    }
    switch (mode) {
    case 0:
        // wrapPi makes each angle go the short way round: from a heading of 3.0 to -3.0 the
        // difference of -6.0 becomes 0.283.
        return CEulerAngles(A.orient.pitch + s * wrapPi(B.orient.pitch - A.orient.pitch),
                            A.orient.heading + s * wrapPi(B.orient.heading - A.orient.heading),
                            A.orient.bank + s * wrapPi(B.orient.bank - A.orient.bank));
    case 2:
        return quat2euler_L2P(slerp(A.rotation, B.rotation, s));
    case 3:
        return quat2euler_L2P(squad(A.rotation, B.rotation, A.squadControl, B.squadControl, s));
    // Takes mode 1, the constructor's setting, along with unknown modes: each angle is blended on
    // its own through four keys.
    default:
        return CEulerAngles(w.angleRadians(K0.orient.pitch, A.orient.pitch, B.orient.pitch, K3.orient.pitch),
                            w.angleRadians(K0.orient.heading, A.orient.heading, B.orient.heading, K3.orient.heading),
                            w.angleRadians(K0.orient.bank, A.orient.bank, B.orient.bank, K3.orient.bank));
    }
}

void CSplinePath::bEval(float time, SSplineKey* out, SEvalResult* result) const
{
    if (!out)
        return;
    SEvalResult local;
    SEvalResult& r = result ? *result : local;
    r = SEvalResult();
    r.time = time;
    // Answers with one key unchanged, for the cases with no segment to interpolate. The key
    // pointers in the result refer to the path's own keys, so they hold only as long as those keys
    // do.
    auto copyKey = [&](int index, float at) {
        out->copyFrom(*keys[index]);
        r.time = at;
        r.keyA = r.keyB = keys[index];
    };
    if (keyCount < 1) {
        initKey(out);
        return;
    }
    const float total = getTotalTime();
    // One key, or a path without duration, has a single place to be. Leaving here also keeps
    // loopTime from dividing by a total of zero.
    if (keyCount < 2 || !(total > 0)) {
        copyKey(0, time);
        return;
    }
    const bool clamps = loopType != eLoop_Wrap && loopType != eLoop_PingPong;
    // Past the end of a clamped path the last key is held, and the result reports the time as it
    // was asked for, not cut to the total.
    if (clamps && time >= total) {
        copyKey(keyCount - 1, time);
        return;
    }
    const float t = loopTime(time);
    if (!(t > 0)) {
        copyKey(0, t);
        return;
    }
    const float k = getKeyForTime(t);
    // Checked before the conversion: a key position that is not a number
    // or lies past the last key must not become an index.
    if (!(k >= 0)) {
        copyKey(0, t);
        return;
    }
    const int a = k < float(keyCount - 1) ? int(k) : keyCount - 1;
    if (a >= keyCount - 1) {
        copyKey(keyCount - 1, t);
        return;
    }
    const SSplineKey& A = *keys[a];
    const SSplineKey& B = *keys[a + 1];
    // A segment without duration has no time fraction, so its starting key is held; this also
    // guards the division for s below.
    if (!(A.duration > 0)) {
        copyKey(a, t);
        return;
    }
    const float u = k - float(a);
    // The first half of a segment obeys the key it leaves, the second half the key it approaches.
    // The scale is an exponential and can grow without limit for negative ease settings, hence the
    // cap.
    const float e = std::min(u < 0.5f ? A.easeOutScale : B.easeInScale, kMaxEaseScale);
    const float g = ease(u, e);
    // Copying A first fills the fields that are not interpolated; the position, tangents and
    // orientation are then replaced.
    out->copyFrom(A);
    out->position = A.segment.evaluate(g);
    const CVector a3(A.segment.coef[0][0], A.segment.coef[1][0], A.segment.coef[2][0]);
    const CVector b3(A.segment.coef[0][1], A.segment.coef[1][1], A.segment.coef[2][1]);
    const CVector c3(A.segment.coef[0][2], A.segment.coef[1][2], A.segment.coef[2][2]);
    // The derivative of the cubic, with its coefficients in falling powers. It is taken by curve
    // parameter, not by time, so it gives the direction of travel but its length is not a speed.
    const CVector derivative = a3 * (3 * g * g) + b3 * (2 * g) + c3;
    out->tanIn = out->tanOut = derivative;
    // The plain time fraction, without easing: the orientation turns evenly in time even where the
    // position is eased.
    const float s = (t - A.startTime) / A.duration;
    out->orient = evalOrient(a, s, derivative);
    out->orientationFollowPath = A.orientationFollowPath;
    r.time = t;
    r.weightA = 1 - s;
    r.weightB = s;
    r.keyA = &A;
    r.keyB = &B;
}

CVector CSplinePath::getWPosForTime(float time) const
{
    // Each call creates and deletes a working key, so asking for many positions costs an
    // allocation apiece.
    SSplineKey* key = createKey();
    if (!key)
        GTFO("Out of memory");
    bEval(time, key, nullptr);
    const CVector world = pos + rotation.xformB2I(key->position);
    delete key;
    return world;
}

CVector CSplinePath::getVelocity(float time, bool forward) const
{
    // Takes the difference over 0.05 seconds ahead or behind, but divides by the positive step
    // both times, so the result points the way the follower moves. On a path running along +x at 2
    // units a second, forward gives +2 and backward -2. Past the end of a clamped path both
    // samples coincide and the forward result is zero.
    const float step = forward ? kVelocityStep : -kVelocityStep;
    return (getWPosForTime(time + step) - getWPosForTime(time)) * (1.0f / kVelocityStep);
}

float CSplinePath::findClosestTimeToPoint(const CVector& worldPos, int* ioKey, float* ioParam, float tolerance) const
{
    if (keyCount < 1)
        return 0;
    const CVector p = rotation.xformI2B(worldPos - pos);
    float best = 1e30f;
    float bestTime = 0;
    float bestParam = 0;
    int first = 0;
    // With a hint the search opens on the hinted segment, which tends to give a small distance
    // early when the point has moved little. Without one, the nearest key provides the first
    // distance to beat.
    const bool hinted = ioKey && ioParam && *ioKey >= 0 && *ioParam >= 0;
    if (hinted) {
        first = std::min(*ioKey, keyCount - 1);
    } else {
        for (int i = 0; i < keyCount; ++i) {
            const float d = (keys[i]->position - p).lengthSq();
            if (d < best) {
                best = d;
                bestTime = keys[i]->startTime;
            }
        }
    }
    auto search = [&](int i, bool always) {
        // The last key has no segment after it, and a hint may name that key.
        if (i >= keyCount - 1)
            return;
        CVector c[4];
        keys[i]->segment.extractBezier(&c[0], &c[1], &c[2], &c[3]);
        // Skips a segment whose box is already farther away than the best distance found, which
        // spares the costlier curve search.
        if (!always && boxDistanceSq(p, c) > best)
            return;
        const float u = keys[i]->segment.findClosestTimeOnSegment(p, best, c[0], c[1], c[2], c[3], 0, 1, tolerance);
        if (u >= 0) {
            bestParam = u;
            bestTime = getTimeForKey(float(i) + u);
        }
    };
    // The opening segment is searched without the box test, then the others with it, so a wrong
    // hint costs time but does not confine the search.
    search(first, true);
    for (int i = 0; i < keyCount - 1; ++i)
        if (i != first)
            search(i, false);
    // Written back in the form the hint is read, so a caller can keep the two values and pass them
    // again on the next call.
    if (ioKey && ioParam) {
        *ioKey = int(getKeyForTime(bestTime));
        *ioParam = bestParam;
    }
    return bestTime;
}

// ---- Keys in world space ------------------------------------------------------------

int CSplinePath::findKeyByName(const char* keyName) const
{
    // Case is ignored, the first of several equal names wins, and a null name is compared as an
    // empty one.
    for (int i = 0; i < keyCount; ++i)
        if (strcasecmp(keys[i]->keyName, keyName ? keyName : "") == 0)
            return i;
    return -1;
}

CVector CSplinePath::getWKeyPos(int index) const
{
    const SSplineKey* key = getKey(index);
    return key ? pos + rotation.xformB2I(key->position) : CVector(0, 0, 0);
}

CEulerAngles CSplinePath::getWKeyOrient(int index) const
{
    const SSplineKey* key = getKey(index);
    if (!key)
        return CEulerAngles(0, 0, 0);
    CXForm local, world;
    local.setupLocalToParent(CVector(0, 0, 0), key->orient);
    world.setupLocalToParent(pos, orient);
    // The key's turn comes first and the path's second, which carries the key's orientation from
    // the path's frame into the world. Positions have no part in the extracted angles.
    return (local * world).extractPBH_L2P();
}

void CSplinePath::warpKey(int index, const CVector& worldPos, const CEulerAngles& worldOrient)
{
    SSplineKey* key = getKey(index);
    if (!key)
        return;
    // The reverse of getWKeyPos and getWKeyOrient. Both conversions come before setupPath, because
    // that may move pos.
    key->position = rotation.xformI2B(worldPos - pos);
    CXForm keyWorld, toLocal;
    keyWorld.setupLocalToParent(CVector(0, 0, 0), worldOrient);
    toLocal.setupParentToLocal(CVector(0, 0, 0), orient);
    key->orient = (keyWorld * toLocal).extractPBH_L2P();
    // Rebuilds the derived data, and for key 0 also moves the actor onto the new position while
    // the other keys keep their world places. Where the path is followed, the pitch and heading
    // just set may be replaced by the direction of the curve.
    setupPath();
    // Read after setupPath so that the notification carries the position the path has now. Both
    // are copies, so they stay fixed while the resting actors are told.
    const CVector here = pos;
    const CMatrix turn = rotation;
    notifyActorsRestingOnMeThatIMoved(here, turn);
}
