// Quaternion products, conversions and interpolation.
#include "engine/math/quat.h"

#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"

namespace {

// Multiplies all four components, so a unit quaternion stays unit only for k = 1 or -1; slerp uses
// -1 to reach the other quaternion of the same rotation.
CQuat scaled(const CQuat& q, float k)
{
    return CQuat(q.w * k, q.x * k, q.y * k, q.z * k);
}

CQuat added(const CQuat& a, const CQuat& b)
{
    // The sum is not normalised; slerp picks weights that keep it at or very near unit length.
    return CQuat(a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z);
}

// The textbook Hamilton product p q.
CQuat hamilton(const CQuat& p, const CQuat& q)
{
    return CQuat(p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
                 p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                 p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                 p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w);
}

// Tangent of a unit quaternion: theta times the vector part, theta = acos(w).
CQuat logTangent(const CQuat& u)
{
    // Rounding can carry w slightly past 1 or -1, where acos would give NaN, so both ends are
    // settled without calling it.
    float theta;
    if (u.w <= -1.0f)
        theta = kPi;
    else if (u.w >= 1.0f)
        theta = 0.0f;
    else
        theta = facos(u.w);
    return CQuat(0.0f, theta * u.x, theta * u.y, theta * u.z);
}

CQuat expTangent(const CQuat& e)
{
    const float r = sqrtfWii(e.x * e.x + e.y * e.y + e.z * e.z);
    // A zero tangent means no turn; returning the identity here avoids 0 / 0 in k.
    if (r == 0.0f)
        return CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    const float k = fsin(r) / r;
    return CQuat(fcos(r), k * e.x, k * e.y, k * e.z);
}

// The rotation of a direction matrix given as rows of three.
CQuat quatFromDirRows(const float m[3][3])
{
    CQuat q;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        // For a rotation the trace is 4w^2 - 1, so r is 2w, and each difference of mirrored
        // elements is 4w times a vector component, hence k = 1 / (4w). The identity has trace 3, r
        // = 2 and w = 1.
        const float r = sqrtfWii(trace + 1.0f);
        const float k = 0.5f / r;
        q.w = r * 0.5f;
        q.x = (m[2][1] - m[1][2]) * k;
        q.y = (m[0][2] - m[2][0]) * k;
        q.z = (m[1][0] - m[0][1]) * k;
        return q;
    }

    // With w small or zero, dividing by it would be inaccurate, so the largest of x, y and z takes
    // its place. For a rotation r is then at least 1. A half turn about X, diag(1, -1, -1), picks
    // pivot 0 with r = 2, x = 1 and w = 0.
    int pivot;
    if (m[0][0] > m[1][1])
        pivot = (m[0][0] > m[2][2]) ? 0 : 2;
    else
        pivot = (m[1][1] > m[2][2]) ? 1 : 2;

    if (pivot == 0) {
        const float r = sqrtfWii(1.0f + m[0][0] - (m[1][1] + m[2][2]));
        const float k = 0.5f / r;
        q.x = r * 0.5f;
        q.w = (m[2][1] - m[1][2]) * k;
        q.y = (m[1][0] + m[0][1]) * k;
        q.z = (m[2][0] + m[0][2]) * k;
    } else if (pivot == 1) {
        const float r = sqrtfWii(1.0f + m[1][1] - (m[2][2] + m[0][0]));
        const float k = 0.5f / r;
        q.y = r * 0.5f;
        q.w = (m[0][2] - m[2][0]) * k;
        q.x = (m[0][1] + m[1][0]) * k;
        q.z = (m[2][1] + m[1][2]) * k;
    } else {
        const float r = sqrtfWii(1.0f + m[2][2] - (m[0][0] + m[1][1]));
        const float k = 0.5f / r;
        q.z = r * 0.5f;
        q.w = (m[1][0] - m[0][1]) * k;
        q.x = (m[0][2] + m[2][0]) * k;
        q.y = (m[2][1] + m[1][2]) * k;
    }
    return q;
}

// The direction matrix of q as rows of three.
void dirRowsFromQuat(const CQuat& q, float m[3][3])
{
    // Dividing by the squared length gives a proper rotation from any non-zero quaternion, unit or
    // not; an all-zero one would divide by zero.
    const float s = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    m[0][0] = 1.0f - s * (y * y + z * z);
    m[0][1] = s * (x * y - w * z);
    m[0][2] = s * (x * z + w * y);
    m[1][0] = s * (x * y + w * z);
    m[1][1] = 1.0f - s * (x * x + z * z);
    m[1][2] = s * (y * z - w * x);
    m[2][0] = s * (x * z - w * y);
    m[2][1] = s * (y * z + w * x);
    m[2][2] = 1.0f - s * (x * x + y * y);
}

} // namespace

// The operands are swapped, so a * b turns by a first and then by b, the same reading order as
// row-vector matrix products.
CQuat CQuat::operator*(const CQuat& b) const
{
    return hamilton(b, *this);
}

void CQuat::extractAngleAndAxis(float* angle, CVector* axis) const
{
    const float s = sqrtfWii(x * x + y * y + z * z);
    // The half angle from atan2 lies in [0, pi], so the doubled angle can exceed pi and wraps to a
    // negative one: w = -0.7071 and s = 0.7071 give 3 pi / 2, hence -pi / 2 about the same axis.
    // Either pointer may be null.
    if (angle)
        *angle = wrapPi(2.0f * fatan2(s, w));
    if (axis) {
        if (s > 0.0f)
            *axis = CVector(x / s, y / s, z / s);
        else
            axis->zero();
    }
}

// Negates w and keeps the vector part, which is the negative of the textbook conjugate. It stands
// for the same inverse rotation, but the sign matters wherever components are read directly.
CQuat conjugate(const CQuat& q)
{
    return CQuat(-q.w, q.x, q.y, q.z);
}

CQuat quatRotAxis(float angle, const CVector& axis)
{
    // The axis must have unit length for the result to be a unit quaternion.
    const float s = fsin(angle * 0.5f);
    return CQuat(fcos(angle * 0.5f), s * axis.x, s * axis.y, s * axis.z);
}

CQuat quatPow(const CQuat& q, float e)
{
    float angle;
    CVector axis;
    q.extractAngleAndAxis(&angle, &axis);
    // The extracted angle lies in [-pi, pi], so the power scales the shorter turn: e = 0.5 makes
    // 45 degrees of 90. For the identity the axis is zero and the result stays the identity.
    const float half = angle * e * 0.5f;
    const float s = fsin(half);
    return CQuat(fcos(half), s * axis.x, s * axis.y, s * axis.z);
}

CQuat euler2quat_L2P(const CEulerAngles& e)
{
    const float cp = fcos(e.pitch * 0.5f), sp = fsin(e.pitch * 0.5f);
    const float ch = fcos(e.heading * 0.5f), sh = fsin(e.heading * 0.5f);
    const float cb = fcos(e.bank * 0.5f), sb = fsin(e.bank * 0.5f);
    return CQuat(ch * cb * cp + sh * sb * sp,
                 sp * cb * ch + sh * sb * cp,
                 sh * cb * cp - sp * sb * ch,
                 sb * cp * ch - sh * cb * sp);
}

CEulerAngles quat2euler_L2P(const CQuat& q)
{
    CEulerAngles e;
    // s is the sine of the pitch, the negated element m[1][2] of the direction matrix; the
    // formulas here assume a unit q.
    const float s = 2.0f * (q.w * q.x - q.y * q.z);
    // Near straight up or down, heading and bank turn about the same line, so bank is set to 0 and
    // heading carries the whole turn. The test also keeps the asin argument within range.
    if (s < -0.99999f || s > 0.99999f) {
        e.pitch = (s < 0.0f) ? -kHalfPi : kHalfPi;
        e.heading = fatan2(q.w * q.y - q.x * q.z, 0.5f - q.y * q.y - q.z * q.z);
        e.bank = 0.0f;
    } else {
        e.pitch = fasin(s);
        e.heading = fatan2(q.x * q.z + q.w * q.y, 0.5f - q.x * q.x - q.y * q.y);
        e.bank = fatan2(q.x * q.y + q.w * q.z, 0.5f - q.x * q.x - q.z * q.z);
    }
    return e;
}

void CMatrix::fromQuatL2P(const CQuat& q)
{
    dirRowsFromQuat(q, m);
}

CQuat CMatrix::toQuatL2P() const
{
    return quatFromDirRows(m);
}

void CXForm::setRotationFromQuat(const CQuat& q)
{
    float r[3][3];
    dirRowsFromQuat(q, r);
    // Transposed because CXForm works on row vectors. Nothing outside the 3x3 block is written, so
    // quat2xform and xformTween fill in the remaining elements themselves.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[j][i];
}

CXForm quat2xform(const CQuat& q)
{
    CXForm x;
    x.setRotationFromQuat(q);
    x.noTrans();
    x.m[0][3] = x.m[1][3] = x.m[2][3] = 0.0f;
    x.m[3][3] = 1.0f;
    return x;
}

// Undoes that transposition first. The rows must have unit length, which is why xformTween divides
// the scale out before calling.
CQuat xform2quat(const CXForm& x)
{
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = x.m[j][i];
    return quatFromDirRows(m);
}

CQuat slerp(const CQuat& a, const CQuat& b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;

    CQuat to = b;
    // The dot product is the cosine of the angle between the two. As b and -b are the same
    // rotation, a negative value switches to -b so that the path is the shorter one.
    float c = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    if (c < 0.0f) {
        to = scaled(b, -1.0f);
        c = -c;
    }

    float k0, k1;
    // Here s is close to zero and would spoil the divisions below, while linear weights are
    // practically the same. For c = 0 and t = 0.5 the other branch gives both weights as 0.7071.
    if (c > 0.99999f) {
        k0 = 1.0f - t;
        k1 = t;
    } else {
        const float s = sqrtfWii(1.0f - c * c);
        const float omega = fatan2(s, c);
        k0 = fsin((1.0f - t) * omega) / s;
        k1 = fsin(t * omega) / s;
    }
    return added(scaled(a, k0), scaled(to, k1));
}

CQuat squad(const CQuat& q0, const CQuat& q1, const CQuat& s0, const CQuat& s1, float t)
{
    // The outer weight is 0 at both ends and 0.5 in the middle, so the curve meets q0 and q1
    // exactly and is merely pulled toward s0 and s1 between them.
    return slerp(slerp(q0, q1, t), slerp(s0, s1, t), 2.0f * t * (1.0f - t));
}

CQuat squad_computeIntermediatePoint(const CQuat& prev, const CQuat& cur, const CQuat& next)
{
    const CQuat ci = conjugate(cur);
    // Both neighbours are expressed relative to cur, so that their tangents can be added; the
    // final product with cur leads back.
    const CQuat la = logTangent(hamilton(ci, next));
    const CQuat lb = logTangent(hamilton(ci, prev));
    const CQuat e = scaled(added(la, lb), -0.25f);
    return hamilton(cur, expTangent(e));
}

CQuat quatRotVectorIntoVector(const CVector& u, const CVector& v)
{
    float d = u * v;
    if (d > 1.0f)
        d = 1.0f;
    else if (d < -1.0f)
        d = -1.0f;
    else if (!(d >= -1.0f && d <= 1.0f))
        d = 0.0f; // NaN
    const CVector c = u.crossProduct(v);

    CQuat q;
    // For unit vectors this is the cosine of the half angle. The cross product has length 2 sin(h)
    // cos(h), so dividing it by 2w leaves the sin(h) needed for the vector part.
    q.w = sqrtfWii((1.0f + d) * 0.5f);
    if (q.w >= 0.02f) {
        const float k = 0.5f / q.w;
        q.x = c.x * k;
        q.y = c.y * k;
        q.z = c.z * k;
        if (q.w < 0.05f) {
            // Nearly opposite: the vector part is the accurate one.
            const float lenSq = q.x * q.x + q.y * q.y + q.z * q.z;
            q.w = (lenSq > 1.0f) ? 0.05f : sqrtfWii(1.0f - lenSq);
        }
        return q;
    }

    // Close to a half turn the division by w is no longer usable. The cross product still supplies
    // the axis unless it has all but vanished; then an axis perpendicular to u will do, taken with
    // Y, or with X when u runs along Y.
    CVector axis;
    if (c.length() >= 1e-6f) {
        axis = c;
    } else {
        axis = u.crossProduct(kUnitVectorY);
        if (axis.length() < 0.01f)
            axis = u.crossProduct(kUnitVectorX);
    }
    axis.normalize();
    // Gives the vector part the length that makes q a unit quaternion with the w already found.
    const float k = sqrtfWii(1.0f - q.w * q.w);
    q.x = axis.x * k;
    q.y = axis.y * k;
    q.z = axis.z * k;
    return q;
}

CXForm xformTween(const CXForm& a, const CXForm& b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;

    CXForm na = a, nb = b;
    float sa[3], sb[3];
    for (int i = 0; i < 3; ++i) {
        // With row vectors each row is a local axis, and its length is that axis's scale. No row
        // may have zero length, since the divisions below depend on it.
        sa[i] = sqrtfWii(a.m[i][0] * a.m[i][0] + a.m[i][1] * a.m[i][1] + a.m[i][2] * a.m[i][2]);
        sb[i] = sqrtfWii(b.m[i][0] * b.m[i][0] + b.m[i][1] * b.m[i][1] + b.m[i][2] * b.m[i][2]);
        for (int j = 0; j < 3; ++j) {
            na.m[i][j] = a.m[i][j] / sa[i];
            nb.m[i][j] = b.m[i][j] / sb[i];
        }
    }

    CXForm out;
    out.setRotationFromQuat(slerp(xform2quat(na), xform2quat(nb), t));
    for (int i = 0; i < 3; ++i) {
        // Scale is blended apart from the rotation and put back afterwards, so 1 to 3 at t = 0.5
        // gives 2 without distorting the turn.
        const float s = sa[i] + t * (sb[i] - sa[i]);
        for (int j = 0; j < 3; ++j)
            out.m[i][j] *= s;
    }
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = a.m[3][j] + t * (b.m[3][j] - a.m[3][j]);
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
    return out;
}
