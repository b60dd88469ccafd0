// Affine transform operations.
#include "engine/math/xform.h"

#include "engine/math/float_bytes.h"
#include "engine/math/math_consts.h"
#include "engine/math/rotation_block.h"
#include "engine/platform/gtfo.h"

// Builds, composes, inverts and takes apart affine transforms. The setup methods fill the 3x3
// block and then the translation row; the parent-to-local ones go through setInverseOfRigid, which
// transposes instead of doing a general inverse. Products and inverse() work in a separate result,
// so assigning back to an operand is fine. Setup methods leave the fourth column unset, so it
// should not be relied on.
void CXForm::setBlock(const float r[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
}

// Valid only when r is a pure rotation, as its transpose is then its inverse.
void CXForm::setInverseOfRigid(const float r[3][3], const CVector& pos)
{
    setBlock(r);
    transpose3x3();
    // From q = p R + t follows p = q R' - t R', with R' the transpose. rotate() reads the block
    // just transposed, so this must come last.
    setTrans(-rotate(pos));
}

void CXForm::identity()
{
    noRotScale();
    noTrans();
}

void CXForm::noRotScale()
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j) ? 1.0f : 0.0f;
}

void CXForm::noTrans()
{
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
}

void CXForm::transpose3x3()
{
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
}

// Z keeps its direction, X becomes Y x Z, and Y is rebuilt as Z x X, already unit length. The old
// X row has no influence, so a mirrored block comes out unmirrored. Y and Z must not be parallel,
// or their cross product vanishes.
void CXForm::noScale()
{
    CVector row0(m[0][0], m[0][1], m[0][2]);
    CVector row1(m[1][0], m[1][1], m[1][2]);
    CVector row2(m[2][0], m[2][1], m[2][2]);
    row2.normalize();
    row0 = row1.crossProduct(row2);
    row0.normalize();
    row1 = row2.crossProduct(row0);
    const CVector rows[3] = {row0, row1, row2};
    for (int i = 0; i < 3; ++i) {
        m[i][0] = rows[i].x;
        m[i][1] = rows[i].y;
        m[i][2] = rows[i].z;
    }
}

void CXForm::setupTranslate(const CVector& v)
{
    noRotScale();
    setTrans(v);
}

void CXForm::setupScale(float s)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j) ? s : 0.0f;
    noTrans();
}

// A quarter turn takes local Y to parent Z and local Z to parent -Y.
void CXForm::setupRotX(float a)
{
    const float c = fcos(a), s = fsin(a);
    const float r[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}};
    setBlock(r);
    noTrans();
}

// A quarter turn takes local Z to parent X and local X to parent -Z.
void CXForm::setupRotY(float a)
{
    const float c = fcos(a), s = fsin(a);
    const float r[3][3] = {{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}};
    setBlock(r);
    noTrans();
}

// A quarter turn takes local X to parent Y and local Y to parent -X.
void CXForm::setupRotZ(float a)
{
    const float c = fcos(a), s = fsin(a);
    const float r[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
    setBlock(r);
    noTrans();
}

void CXForm::setupLocalToParent(const CVector& pos, const CEulerAngles& e)
{
    float r[3][3];
    buildLocalToParentBlock(e, r);
    setBlock(r);
    setTrans(pos);
}

// Starts from the same block as setupLocalToParent, so with equal arguments the two transforms
// undo each other, up to rounding.
void CXForm::setupParentToLocal(const CVector& pos, const CEulerAngles& e)
{
    float r[3][3];
    buildLocalToParentBlock(e, r);
    setInverseOfRigid(r, pos);
}

void CXForm::setupLocalToParent(const CVector& pos, const CVector& dir)
{
    float r[3][3];
    buildFacingBlock(dir, r);
    setBlock(r);
    setTrans(pos);
}

void CXForm::setupParentToLocal(const CVector& pos, const CVector& dir)
{
    float r[3][3];
    buildFacingBlock(dir, r);
    setInverseOfRigid(r, pos);
}

CEulerAngles CXForm::extractPBH_L2P() const
{
    // Normalise the columns so that a uniformly scaled transform yields the
    // angles of its rotation; then read the transposed block.
    float r[3][3];
    for (int j = 0; j < 3; ++j) {
        // A column's length equals the scale only if the scale is uniform. A zero column is passed
        // on undivided.
        const float len = sqrtfWii(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
        for (int i = 0; i < 3; ++i)
            r[i][j] = (len > 0.0f) ? m[i][j] / len : m[i][j];
    }
    float t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = r[j][i];
    return extractPBHFromDirMatrix(t);
}

// Writes the transposed block without removing any scale.
void CXForm::extractDirMatrix_L2P(CMatrix* out) const
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = m[j][i];
}

CXForm CXForm::operator*(const CXForm& b) const
{
    CXForm out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    // The left translation passes through b's block before b's own is added. Moving by 1 and then
    // scaling by 2 gives a translation of 2; the other order gives 1.
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = m[3][0] * b.m[0][j] + m[3][1] * b.m[1][j] + m[3][2] * b.m[2][j] + b.m[3][j];
    out.m[0][3] = out.m[1][3] = out.m[2][3] = out.m[3][3] = 0.0f;
    return out;
}

// There is no tolerance: transforms that differ by rounding compare unequal, and a NaN element
// makes a transform unequal even to itself.
bool CXForm::operator==(const CXForm& o) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] != o.m[i][j])
                return false;
    return true;
}

CXForm inverse(const CXForm& x)
{
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = x.m[i][j];
    // Taken before the inversion, which overwrites r. Only an exact zero stops here.
    const float det = determinant3x3(r);
    if (det == 0.0f)
        GTFO("inverse() - Singular matrix");
    invert3x3(r, det, r);

    CXForm out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[i][j];
    // Uses the inverted block, so it must follow the copy into out. For scale 2 and translation 6
    // the inverse has scale 0.5 and translation -3: 1 maps to 8, and 8 back to 4 - 3 = 1.
    const CVector t = -out.rotate(x.extractTrans());
    out.m[3][0] = t.x;
    out.m[3][1] = t.y;
    out.m[3][2] = t.z;
    // The fourth column carries no data; fill it so copies stay defined.
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
    return out;
}

void SwapBytes(CXForm& x)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            swapFloatBytes(x.m[i][j]);
}

// Works in place, so it should run once per loaded transform.
void FixBytes(CXForm& x)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            fixFloatBytes(x.m[i][j]);
}
