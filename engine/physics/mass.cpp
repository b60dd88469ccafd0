// Mass records: validation, standard shapes and transformations.
#include "engine/physics/mass.h"

#include "engine/physics/math_and_rotation.h"
#include "engine/platform/gtfo.h"

// C * C for the cross-product matrix C of c (C*C = c c^T - |c|^2 I).
static void crossSquared(float* out, const float* c)
{
    // For c = (1, 0, 0) the diagonal comes out as 0, -1, -1 and the rest as 0: an offset along x
    // adds nothing about x itself.
    float xx = c[0] * c[0], yy = c[1] * c[1], zz = c[2] * c[2];
    out[0] = -(yy + zz);     out[1] = c[0] * c[1];    out[2] = c[0] * c[2];
    out[4] = c[0] * c[1];    out[5] = -(xx + zz);     out[6] = c[1] * c[2];
    out[8] = c[0] * c[2];    out[9] = c[1] * c[2];    out[10] = -(xx + yy);
    out[3] = out[7] = out[11] = 0.0f;
}

int checkMass(Mass* m)
{
    if (m->mass <= 0.0f)
        GTFO("Mass is negative");
    // dFactorCholesky overwrites its input, so both tests run on copies and the record stays
    // unchanged.
    float I[12];
    for (int i = 0; i < 12; i++)
        I[i] = m->inertia[i];
    if (!dFactorCholesky(I, 3))
        GTFO("I is not positive definite");

    // Moves the tensor from the frame origin to the centre of mass by adding mass * C * C. With
    // mass 2 and centre (1, 0, 0) this takes 2 off the yy and zz elements; a tensor too small for
    // its offset centre then loses positive definiteness and yields 0.
    float cc[12];
    crossSquared(cc, m->centre);
    float I2[12];
    for (int i = 0; i < 12; i++)
        I2[i] = m->inertia[i] + m->mass * cc[i];
    if (!dFactorCholesky(I2, 3))
        return 0;
    return 1;
}

void MassSetZero(Mass* m)
{
    m->mass = 0.0f;
    for (int i = 0; i < 4; i++)
        m->centre[i] = 0.0f;
    for (int i = 0; i < 12; i++)
        m->inertia[i] = 0.0f;
}

void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23)
{
    MassSetZero(m);
    m->mass = mass;
    m->centre[0] = cx;
    m->centre[1] = cy;
    m->centre[2] = cz;
    m->inertia[0] = I11;
    m->inertia[5] = I22;
    m->inertia[10] = I33;
    m->inertia[1] = m->inertia[4] = I12;
    m->inertia[2] = m->inertia[8] = I13;
    m->inertia[6] = m->inertia[9] = I23;
    checkMass(m);
}

void MassSetSphere(Mass* m, float density, float radius)
{
    // 4.1887903 is 4/3 pi, so the first factor turns density into total mass.
    MassSetSphereTotal(m, density * (4.1887903f * radius * radius * radius), radius);
}

void MassSetSphereTotal(Mass* m, float total, float radius)
{
    MassSetZero(m);
    m->mass = total;
    float I = 0.4f * total * radius * radius;
    m->inertia[0] = m->inertia[5] = m->inertia[10] = I;
}

// The axial element of a shape along direction 1, 2 or 3; any other
// direction leaves the tensor isotropic rather than writing out of range.
static void setAxialInertia(Mass* m, int direction, float value)
{
    if (direction >= 1 && direction <= 3)
        m->inertia[5 * (direction - 1)] = value;
}

void MassSetCapsule(Mass* m, float density, int direction, float radius, float length)
{
    MassSetZero(m);
    float r2 = radius * radius;
    // M1 is the cylindrical part, M2 the two end caps, which together make one full sphere.
    float M1 = density * length * (3.1415927f * r2);
    float M2 = density * (4.1887903f * r2 * radius);
    m->mass = M1 + M2;
    // The inertia across the axis. The caps' terms in length come from each cap's centroid lying
    // length / 2 + 3/8 radius from the middle. At length 0, M1 vanishes and both this and the
    // axial value reduce to the sphere's 0.4 * M2 * r2.
    float I = M1 * (0.25f * r2 + length * length * 0.083333336f) +
              M2 * (0.4f * r2 + 0.375f * radius * length + 0.25f * length * length);
    m->inertia[0] = m->inertia[5] = m->inertia[10] = I;
    setAxialInertia(m, direction, (0.5f * M1 + 0.4f * M2) * r2);
}

void MassSetCylinder(Mass* m, float density, int direction, float radius, float length)
{
    MassSetZero(m);
    float r2 = radius * radius;
    float M = density * length * (3.1415927f * r2);
    m->mass = M;
    // With M = 12, radius 2 and length 3 this gives 12 * (1 + 0.75) = 21 across the axis, against
    // 24 along it.
    float I = M * (0.25f * r2 + length * length * 0.083333336f);
    m->inertia[0] = m->inertia[5] = m->inertia[10] = I;
    setAxialInertia(m, direction, 0.5f * M * r2);
}

void MassSetBox(Mass* m, float density, float lx, float ly, float lz)
{
    MassSetBoxTotal(m, density * (lx * ly) * lz, lx, ly, lz);
}

void MassSetBoxTotal(Mass* m, float total, float lx, float ly, float lz)
{
    MassSetZero(m);
    m->mass = total;
    // A 1 x 2 x 3 box of mass 12 has k = 1 and a diagonal of 13, 10, 5.
    float k = total / 12.0f;
    m->inertia[0] = k * (ly * ly + lz * lz);
    m->inertia[5] = k * (lx * lx + lz * lz);
    m->inertia[10] = k * (lx * lx + ly * ly);
}

void MassAdjust(Mass* m, float newMass)
{
    // At a fixed shape inertia is proportional to mass, so going from 2 to 6 triples the tensor
    // and leaves the centre alone. The current mass must be non-zero, and is read before it is
    // overwritten.
    float s = newMass / m->mass;
    m->mass = newMass;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m->inertia[4 * i + j] *= s;
}

void MassTranslate(Mass* m, float x, float y, float z)
{
    float moved[4] = {m->centre[0] + x, m->centre[1] + y, m->centre[2] + z, 0.0f};
    float cc[12], aa[12];
    // Both offsets are needed: cc takes the tensor back to the centre of mass, aa takes it out to
    // the new origin. Mass 2 moved from centre 0 to x = 3 gains 18 in yy and zz.
    crossSquared(cc, m->centre);
    crossSquared(aa, moved);
    // Upper triangle by the parallel-axis rule, lower triangle mirrored so the
    // tensor stays exactly symmetric.
    for (int i = 0; i < 3; i++)
        for (int j = i; j < 3; j++)
            m->inertia[4 * i + j] += m->mass * (cc[4 * i + j] - aa[4 * i + j]);
    m->inertia[4] = m->inertia[1];
    m->inertia[8] = m->inertia[2];
    m->inertia[9] = m->inertia[6];
    m->centre[0] = moved[0];
    m->centre[1] = moved[1];
    m->centre[2] = moved[2];
}

void MassRotate(Mass* m, const float* R)
{
    float T[12], I[12];
    // Forms R * I * R^T in two products, using temporaries because the multiply routines write
    // their output while still reading their inputs.
    dMultiply33T(T, m->inertia, R);
    dMultiply33(I, R, T);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m->inertia[4 * i + j] = I[4 * i + j];
    // Rounding can make the two triangles differ slightly, so the upper one is copied over the
    // lower.
    m->inertia[4] = m->inertia[1];
    m->inertia[8] = m->inertia[2];
    m->inertia[9] = m->inertia[6];
    float c[3];
    dMultiplyR(c, R, m->centre);
    m->centre[0] = c[0];
    m->centre[1] = c[1];
    m->centre[2] = c[2];
}

void MassAdd(Mass* a, const Mass* b)
{
    // Also keeps the division below away from 0 / 0 when both records are empty.
    if (b->mass <= 0.0f)
        return;
    float k = 1.0f / (a->mass + b->mass);
    // The weighted mean needs the old a->mass, so the mass is updated afterwards. Mass 1 at x = 0
    // plus mass 3 at x = 4 gives a centre at x = 3.
    for (int i = 0; i < 3; i++)
        a->centre[i] = (a->mass * a->centre[i] + b->mass * b->centre[i]) * k;
    a->mass += b->mass;
    // Tensors add directly because both are taken about the same frame origin, so b must already
    // be expressed in a's frame.
    for (int i = 0; i < 12; i++)
        a->inertia[i] += b->inertia[i];
}
