// Key list encodings, in-place conversion and sampling.
#include "engine/anim/keyframes.h"

#include <cmath>
#include <cstring>

#include "engine/anim/pose.h"
#include "engine/core/byteorder.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_binary.h"
#include "engine/math/math_consts.h"

// Turns compressed key tracks into vectors and rotations at a given frame. Loading takes only the
// key count from the stream; the keys already lie in a block the caller holds, where they are
// converted to the machine's byte order and pointed at, so that block must outlive the list. The
// type has to be set before loading, because it picks the key size. Sampling then finds the keys
// around the frame, blends their values and, for the angle encodings, builds one quaternion from
// the blended angles.
static_assert(sizeof(SVectorKeyFrame) == 16, "vector key is 16 bytes");
// The structs are laid straight over the file's bytes, so padding or an extra field would misplace
// every key after the first.
static_assert(sizeof(SAngle1KeyFrame) == 4, "one-angle key is 4 bytes");
static_assert(sizeof(SAngle2KeyFrame) == 6, "two-angle key is 6 bytes");
static_assert(sizeof(SHPBKeyFrame) == 8, "three-angle key is 8 bytes");
static_assert(sizeof(SQuatKeyFrame) == 10, "quaternion key is 10 bytes");
static_assert(sizeof(SQuat3KeyFrame) == 8, "smallest-three key is 8 bytes");

namespace {

// Indexed by EKeyFrameType, so the order must follow the enum: type 9 gives 10 bytes.
const int kKeySizes[eKeyFrame_Count] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
// The largest value that the list's int16_t count can hold.
const int kMaxKeyCount = 32767;

int roundUp4(int n)
{
    // Adding 3 and clearing the low two bits turns 10 into 12 and leaves 12 alone.
    return (n + 3) & ~3;
}

int keyFrameOf(const SVectorKeyFrame& k) { return k.frame; }
int keyFrameOf(const SAngle1KeyFrame& k) { return k.frame; }
int keyFrameOf(const SAngle2KeyFrame& k) { return k.frame; }
int keyFrameOf(const SHPBKeyFrame& k) { return k.frame; }
int keyFrameOf(const SQuatKeyFrame& k) { return k.frame; }
// The top two bits name the left-out component and must be masked off, or the search would see
// frames out of order: 0x8005 is frame 5.
int keyFrameOf(const SQuat3KeyFrame& k) { return k.frameAndIndex & kQuat3FrameMask; }

// The two keys around frame t and how far t lies between them; lo == hi
// when one key's value is the answer.
struct SSpan {
    int lo;
    int hi;
    float u;
};

// Needs at least one key, since index 0 is returned even for a count of 0. With keys at frames 0,
// 10 and 20, t = 12.5 gives lo = 1, hi = 2 and u = 0.25.
template <class K>
SSpan findSpan(int count, const K* keys, float t)
{
    // Written as a negated test so that a t that is not a number also ends here, before the
    // conversion to int.
    if (!(t > 0.0f) || count <= 1)
        return {0, 0, 0.0f};
    // Past the last key: its value (also keeps the truncation in range).
    if (t >= static_cast<float>(keyFrameOf(keys[count - 1])))
        return {count - 1, count - 1, 0.0f};
    // Key frames are whole numbers, so the search can compare integers; the fraction of t only
    // matters for u.
    const int f = static_cast<int>(t);
    int lo = 0;
    int hi = count - 1;
    while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        const int fm = keyFrameOf(keys[mid]);
        if (f > fm) {
            lo = mid;
        } else if (f < fm) {
            hi = mid;
        } else {
            lo = mid;
            // mid is below hi here, so mid + 1 is still a valid key. It is needed because t may
            // lie a fraction past the matching frame.
            hi = mid + 1;
            break;
        }
    }
    const float flo = static_cast<float>(keyFrameOf(keys[lo]));
    const float fhi = static_cast<float>(keyFrameOf(keys[hi]));
    // Catches a t before the first key: with keys at 5 and 9, t = 2 gives the first key's value.
    if (t <= flo)
        return {lo, lo, 0.0f};
    // Past both tests t lies strictly between the two frames, so the divisor is above zero even
    // when keys share a frame.
    if (t >= fhi)
        return {hi, hi, 0.0f};
    return {lo, hi, (t - flo) / (fhi - flo)};
}

float angleOf(int16_t a)
{
    return static_cast<float>(a) * kAngle16ToRadians;
}

// a0 toward a1 along the shorter way round.
float lerpAngle(int16_t from, int16_t to, float u)
{
    const float a0 = angleOf(from);
    // The raw difference stays within one full turn, so a single correction is enough. From 30000
    // to -30000 it is -60000 units, which becomes +5536. The blended angle may therefore leave the
    // -pi to pi range.
    float d = angleOf(to) - a0;
    if (d < -kPi)
        d += 2.0f * kPi;
    else if (d > kPi)
        d -= 2.0f * kPi;
    return a0 + d * u;
}

void halfSinCos(float angle, float& s, float& c)
{
    // A quaternion for a turn by an angle holds the cosine and sine of half that angle.
    sinCos(s, c, angle * 0.5f);
}

// Converts `count` little-endian words of `bytes` each in place.
void fixWords(uint8_t* p, int words, int bytes)
{
    // On a big-endian machine a second pass over the same keys would swap them back, so convert
    // each key only once. Any width other than 2 is handled as 4.
    for (int i = 0; i < words; ++i, p += bytes) {
        if (bytes == 2) {
            const uint16_t v = readLE16(p);
            std::memcpy(p, &v, 2);
        } else {
            const uint32_t v = readLE32(p);
            std::memcpy(p, &v, 4);
        }
    }
}

}  // namespace

int keyFrameSize(int type)
{
    return (type >= 0 && type < eKeyFrame_Count) ? kKeySizes[type] : 0;
}

int SKeyFrameList::dataBytes() const
{
    // Three two-angle keys are 18 bytes and take 20 in the block.
    return roundUp4(count * keyFrameSize(type));
}

// The list and the cursor change only after every check has passed. A failure after the count was
// read still leaves the stream past it.
bool SKeyFrameList::loadCountStreamBinary(CInStream& stream, uint8_t*& cursor, const uint8_t* end, String& error)
{
    int32_t n = 0;
    if (!readBinary(stream, &n)) {
        error = "SKeyFrameList::loadCountStreamBinary - file ends early";
        return false;
    }
    const int size = keyFrameSize(type);
    if (size == 0) {
        error.printf("SKeyFrameList::loadCountStreamBinary - unknown key list type %d", type);
        return false;
    }
    if (n < 0 || n > kMaxKeyCount) {
        error.printf("SKeyFrameList::loadCountStreamBinary - key count %d outside 0..%d", n, kMaxKeyCount);
        return false;
    }
    // The range check above keeps this product within an int: at most 32767 * 16 = 524272.
    const int bytes = roundUp4(n * size);
    // A null cursor or end counts as no room, so only an empty list can load then. The padding
    // counts too: the last list in a block needs its rounded-up size.
    const long available = (cursor && end) ? static_cast<long>(end - cursor) : 0;
    if (bytes > available) {
        error.printf("SKeyFrameList::loadCountStreamBinary - key list of %d keys runs past the key data (%ld bytes left)",
                     n, available);
        return false;
    }
    count = static_cast<int16_t>(n);
    // An empty list gets null keys, which the samplers test for.
    keys = n > 0 ? cursor : nullptr;
    if (n > 0) {
        // Vector keys are four 32-bit fields, every other key 16-bit fields.
        if (size == 16)
            fixWords(cursor, n * 4, 4);
        else
            fixWords(cursor, n * size / 2, 2);
    }
    cursor += bytes;
    return true;
}

// ---------------------------------------------------------------------------
// Rotations of the encodings

CQuat quatHeading(float a)
{
    float s, c;
    halfSinCos(a, s, c);
    // CQuat takes w first, then x, y and z.
    return CQuat(c, 0.0f, s, 0.0f);
}

CQuat quatPitch(float a)
{
    float s, c;
    halfSinCos(a, s, c);
    return CQuat(c, s, 0.0f, 0.0f);
}

CQuat quatBank(float a)
{
    float s, c;
    halfSinCos(a, s, c);
    return CQuat(c, 0.0f, 0.0f, s);
}

CQuat quatHeadingPitch(float a, float b)
{
    float sA, cA, sB, cB;
    halfSinCos(a, sA, cA);
    halfSinCos(b, sB, cB);
    // Product of (cA + sA j) and (cB + sB i); the minus on z comes from j i = -k.
    return CQuat(cA * cB, cA * sB, sA * cB, -sA * sB);
}

CQuat quatPitchBank(float a, float b)
{
    float sA, cA, sB, cB;
    halfSinCos(a, sA, cA);
    halfSinCos(b, sB, cB);
    // Here i k = -j puts the minus on y.
    return CQuat(cA * cB, sA * cB, -sA * sB, cA * sB);
}

CQuat quatHeadingBank(float a, float b)
{
    float sA, cA, sB, cB;
    halfSinCos(a, sA, cA);
    halfSinCos(b, sB, cB);
    // Here j k = +i, so no term is negative.
    return CQuat(cA * cB, sA * sB, sA * cB, cA * sB);
}

CQuat quatHPB(float heading, float pitch, float bank)
{
    float sh, ch, sp, cp, sb, cb;
    halfSinCos(heading, sh, ch);
    halfSinCos(pitch, sp, cp);
    halfSinCos(bank, sb, cb);
    // The same product with all three factors. With a bank of 0 it reduces to quatHeadingPitch, a
    // quick test after any change to the signs.
    return CQuat(ch * cp * cb + sh * sp * sb, ch * sp * cb + sh * cp * sb, sh * cp * cb - ch * sp * sb,
                 ch * cp * sb - sh * sp * cb);
}

CQuat decodeQuat3(const SQuat3KeyFrame& key)
{
    // Shifting an unsigned 16-bit value by 14 leaves 0 to 3, so the index always fits v.
    const int missing = key.frameAndIndex >> kQuat3IndexShift;
    float v[4];
    float sum = 0.0f;
    // j moves on only for stored components: with y missing, c[0], c[1] and c[2] go to w, x and z.
    for (int i = 0, j = 0; i < 4; ++i) {
        if (i == missing)
            continue;
        v[i] = static_cast<float>(key.c[j++]) * kQuat3KeyScale;
        sum += v[i] * v[i];
    }
    // Rounding may push the stored three just past unit length.
    v[missing] = sum < 1.0f ? std::sqrt(1.0f - sum) : 0.0f;
    // The rebuilt component is never negative. That costs no rotation, since a quaternion and its
    // negative describe the same one.
    return CQuat(v[0], v[1], v[2], v[3]);
}

namespace {

CQuat decodeQuat(const SQuatKeyFrame& k)
{
    // Each int16_t is divided as a float, so 5000 gives 0.5. The result is not normalised here.
    return CQuat(k.w / kQuatKeyScale, k.x / kQuatKeyScale, k.y / kQuatKeyScale, k.z / kQuatKeyScale);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interpolators

float interpAngle1(int count, const SAngle1KeyFrame* keys, float t)
{
    const SSpan s = findSpan(count, keys, t);
    if (s.lo == s.hi)
        return angleOf(keys[s.lo].angle);
    return lerpAngle(keys[s.lo].angle, keys[s.hi].angle, s.u);
}

void interpAngle2(int count, const SAngle2KeyFrame* keys, float t, float& a, float& b)
{
    const SSpan s = findSpan(count, keys, t);
    // No special case for a single key: lo == hi makes both the difference and u zero, which
    // leaves that key's angle.
    a = lerpAngle(keys[s.lo].a, keys[s.hi].a, s.u);
    b = lerpAngle(keys[s.lo].b, keys[s.hi].b, s.u);
}

void interpHPB(int count, const SHPBKeyFrame* keys, float t, float& heading, float& pitch, float& bank)
{
    // Each angle goes its own shorter way round, independently of the other two, so the path
    // differs from a slerp between the two rotations.
    const SSpan s = findSpan(count, keys, t);
    heading = lerpAngle(keys[s.lo].heading, keys[s.hi].heading, s.u);
    pitch = lerpAngle(keys[s.lo].pitch, keys[s.hi].pitch, s.u);
    bank = lerpAngle(keys[s.lo].bank, keys[s.hi].bank, s.u);
}

void interpQuat(int count, const SQuatKeyFrame* keys, float t, CQuat& q)
{
    const SSpan s = findSpan(count, keys, t);
    // On a single key the slerp and the second decoding are skipped.
    q = s.lo == s.hi ? decodeQuat(keys[s.lo]) : slerp(decodeQuat(keys[s.lo]), decodeQuat(keys[s.hi]), s.u);
}

void interpQuat(int count, const SQuat3KeyFrame* keys, float t, CQuat& q)
{
    const SSpan s = findSpan(count, keys, t);
    q = s.lo == s.hi ? decodeQuat3(keys[s.lo]) : slerp(decodeQuat3(keys[s.lo]), decodeQuat3(keys[s.hi]), s.u);
}

CVector SKeyFrameList::vector(float t) const
{
    // The type test guards the cast below: other key types are smaller than SVectorKeyFrame and
    // would be read wrongly.
    if (count <= 0 || !keys || (type != eKeyFrame_Translation && type != eKeyFrame_Scale))
        return CVector(0.0f, 0.0f, 0.0f);
    const SVectorKeyFrame* k = static_cast<const SVectorKeyFrame*>(keys);
    const SSpan s = findSpan(count, k, t);
    const SVectorKeyFrame& a = k[s.lo];
    const SVectorKeyFrame& b = k[s.hi];
    if (s.lo == s.hi)
        return CVector(a.x, a.y, a.z);
    return CVector(a.x + (b.x - a.x) * s.u, a.y + (b.y - a.y) * s.u, a.z + (b.z - a.z) * s.u);
}

CQuat SKeyFrameList::quat(float t) const
{
    // Must come before the switch, because the interpolators read a key even when the count is 0.
    if (count <= 0 || !keys)
        return CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    float a, b, c;
    CQuat q(1.0f, 0.0f, 0.0f, 0.0f);
    // The type alone decides how the untyped keys are read, so it must not change after loading.
    switch (type) {
    case eKeyFrame_Heading:
        return quatHeading(interpAngle1(count, static_cast<const SAngle1KeyFrame*>(keys), t));
    case eKeyFrame_Pitch:
        return quatPitch(interpAngle1(count, static_cast<const SAngle1KeyFrame*>(keys), t));
    case eKeyFrame_Bank:
        return quatBank(interpAngle1(count, static_cast<const SAngle1KeyFrame*>(keys), t));
    case eKeyFrame_HeadingPitch:
        interpAngle2(count, static_cast<const SAngle2KeyFrame*>(keys), t, a, b);
        return quatHeadingPitch(a, b);
    case eKeyFrame_PitchBank:
        interpAngle2(count, static_cast<const SAngle2KeyFrame*>(keys), t, a, b);
        return quatPitchBank(a, b);
    case eKeyFrame_HeadingBank:
        interpAngle2(count, static_cast<const SAngle2KeyFrame*>(keys), t, a, b);
        return quatHeadingBank(a, b);
    case eKeyFrame_HPB:
        interpHPB(count, static_cast<const SHPBKeyFrame*>(keys), t, a, b, c);
        return quatHPB(a, b, c);
    case eKeyFrame_Quat:
        interpQuat(count, static_cast<const SQuatKeyFrame*>(keys), t, q);
        return q;
    case eKeyFrame_Quat3:
        interpQuat(count, static_cast<const SQuat3KeyFrame*>(keys), t, q);
        return q;
    default:
        return q;
    }
}
