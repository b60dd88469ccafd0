// Iterative constraint solver: Jacobian rows, projected Gauss-Seidel sweeps
// and the integration of the solved bodies.
#include "engine/physics/qstep.h"

#include "engine/core/heap.h"
#include "engine/math/fast_sqrt.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/platform/gtfo.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Row access

static inline int32_t rowInt(const SSolverRow& r, int group)
{
    // Integers share the row's float array as raw bits, in the fourth float of a vector group.
    // Copying the bytes keeps the exact value; a float conversion would not give the same bits
    // back.
    int32_t v;
    memcpy(&v, &r.f[group + 3], sizeof v);
    return v;
}

// An index of -1 stored this way reads as NaN when taken as a float, so loops that sum or clear a
// row's vectors have to step over the fourth floats.
static inline void setRowInt(SSolverRow& r, int group, int32_t v) { memcpy(&r.f[group + 3], &v, sizeof v); }

// Scalar slots by group: J1Linear holds the first body index, J1Angular the second or -1, J2Linear
// the run length, J2Angular the friction row or -1, M1Linear the upper bound, M1Angular the lower,
// M2Linear the right-hand side and M2Angular the scaled CFM.
static inline float& rowScalar(SSolverRow& r, int group) { return r.f[group + 3]; }

static inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static inline void addScaled3(float* acc, const float* v, float s)
{
    acc[0] += v[0] * s;
    acc[1] += v[1] * s;
    acc[2] += v[2] * s;
}

// For n >= 0 and m > 0: roundUp(5, 4) is 8, roundUp(8, 4) stays 8 and 0 stays 0.
static inline int roundUp(int n, int m) { return (n + m - 1) / m * m; }

// A NaN fails both comparisons and comes back unchanged.
static inline float clampf(float v, float lo, float hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

// ---------------------------------------------------------------------------
// Memory

int SSolverInstance::blockSize(int nb, int nj, int nc)
{
    // Worst case of six rows per joint and three per contact joint: nj = 2 and nc = 4 give 24
    // rows.
    const int mMax = 6 * nj + 3 * nc;
    const int nb4 = roundUp(nb, 4);
    const int nj4 = roundUp(nj + nc, 4);
    int size = 0;
    // These terms mirror the take() calls in setup one for one. The order may differ because every
    // piece is a multiple of 16 bytes, but an array added or resized in one place must change in
    // the other too.
    size += 16;                                                  // done flag
    size += roundUp(nb4 * (int)sizeof(dxBody*), 16);             // bodies
    size += roundUp(nj4 * (int)sizeof(dxJoint*), 16);            // joints
    size += roundUp(nj4 * (int)sizeof(SJointRowCount), 16);      // row counts
    size += roundUp(nj4 * (int)sizeof(int32_t), 16);             // first rows
    size += roundUp(roundUp(mMax, 32) * (int)sizeof(SSolverRow), 16);
    size += roundUp(4 * mMax, 16);                               // impulses
    size += roundUp(32 * nb, 16);                                // constraint velocities
    size += roundUp(48 * nb, 16);                                // world inverse inertias
    size += roundUp(32 * nb, 16);                                // unconstrained velocities
    size += roundUp(4 * mMax, 16);                               // CFM
    size += roundUp(4 * nb, 16);                                 // inverse masses
    return size;
}

void SSolverInstance::setup(dxWorld* w, dxBody** inBodies, int nb, dxJoint** inJoints, int nj, dxJoint** contacts,
                            int nc, float stepDt)
{
    // This also forgets the pointer to a block from an earlier setup, so freeMemory has to run
    // before an instance is set up again.
    memset(this, 0, sizeof(*this));
    const int size = blockSize(nb, nj, nc);
    // The alignment of 128 benefits the row array, which is carved first; the arrays after it are
    // kept on 16-byte boundaries by take().
    memory = ourMemAlign2(128, size);
    if (!memory)
        GTFO("SSolverInstance::setup - Out of memory allocating %d bytes.  nb=%d,nj=%d,nc=%d", size, nb, nj, nc);
    memorySize = size;
    memoryEnd = (char*)memory + size;

    // Carve the block: rows first at the aligned start, then the rest.
    const int mMax = 6 * nj + 3 * nc;
    const int nb4 = roundUp(nb, 4);
    const int nj4 = roundUp(nj + nc, 4);
    char* p = (char*)memory;
    // Hands out the current position and moves on by the size rounded up to 16: take(20) advances
    // 32 bytes. There is room for all pieces because blockSize adds up the same ones.
    auto take = [&p](int bytes) {
        char* at = p;
        p += roundUp(bytes, 16);
        return (void*)at;
    };
    rows = (SSolverRow*)take(roundUp(mMax, 32) * (int)sizeof(SSolverRow));
    doneFlag = (int32_t*)take(16);
    bodies = (dxBody**)take(nb4 * (int)sizeof(dxBody*));
    joints = (dxJoint**)take(nj4 * (int)sizeof(dxJoint*));
    rowCounts = (SJointRowCount*)take(nj4 * (int)sizeof(SJointRowCount));
    firstRows = (int32_t*)take(nj4 * (int)sizeof(int32_t));
    impulses = (float*)take(4 * mMax);
    // Velocities use eight floats per body: linear in 0 to 2, angular in 4 to 6, with 3 and 7 as
    // padding. Inverse inertias use twelve, three rows of four. Hence the strides 8 * i and 12 * i
    // below.
    constraintVel = (float*)take(32 * nb);
    worldInvInertia = (float*)take(48 * nb);
    unconstrainedVel = (float*)take(32 * nb);
    cfm = (float*)take(4 * mMax);
    invMasses = (float*)take(4 * nb);

    bodyCount = nb;
    for (int i = 0; i < nb; i++)
        bodies[i] = inBodies[i];
    world = w;
    erp = w->erp;
    worldCFM = w->cfm;
    gravity[0] = w->gravity[0];
    gravity[1] = w->gravity[1];
    gravity[2] = w->gravity[2];
    dt = stepDt;
    // A step of no time corrects no error (rather than dividing by zero).
    invDt = stepDt != 0.0f ? 1.0f / stepDt : 0.0f;
    // A starting value; computeUnconstrainedVelocities may raise it but does not lower it.
    iterations = kSolverDefaultIterations;
    *doneFlag = 0;

    // Callback forces go into the body accumulators here, before computeUnconstrainedVelocities
    // turns those into velocities and clears them.
    for (int i = 0; i < nb; i++) {
        dxBody* b = bodies[i];
        if (!b->derivativeCallback)
            continue;
        float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The callback receives the plain step, without the body's timeFactor. The zeroed f and t
        // mean that a callback which writes nothing adds nothing.
        b->derivativeCallback(b->notifyContext, f, t, dt);
        for (int k = 0; k < 3; k++) {
            b->force[k] += f[k];
            b->torque[k] += t[k];
        }
    }

    // Joints without rows drop out of the solve.
    int m = 0;
    int kept = 0;
    for (int i = 0; i < nj; i++) {
        dxJoint* j = inJoints[i];
        // A disabled joint keeps these zeros and is dropped by the row count test below.
        dxJoint::Info1 info = {0, 0};
        if (!(j->flags & eJointFlag_Disabled))
            j->vtable->getInfo1(j, &info);
        // The local arrays in computeJacobianArray hold kMaxJointRows entries, so a larger count
        // would overrun them.
        if (info.rowCount > kMaxJointRows)
            info.rowCount = kMaxJointRows;
        if (info.rowCount <= 0)
            continue;
        joints[kept] = j;
        rowCounts[kept].rowCount = info.rowCount;
        rowCounts[kept].unboundedCount = info.unboundedCount;
        rowCounts[kept].type = j->vtable->type;
        rowCounts[kept].size = j->vtable->size;
        // Running sum of the rows so far. Joints asking for 3, 0 and 5 rows leave two kept joints
        // with first rows 0 and 3, and m ends at 8.
        firstRows[kept] = m;
        m += info.rowCount;
        kept++;
    }
    // Contact joints go after all the others. firstContactRow and the separate contact loop of the
    // sweeps rely on this order and on exactly three rows each: one normal row, then two friction
    // rows.
    for (int i = 0; i < nc; i++) {
        dxJoint* j = contacts[i];
        joints[kept] = j;
        rowCounts[kept].rowCount = 3;
        rowCounts[kept].unboundedCount = 0;
        rowCounts[kept].type = eJointType_Contact;
        rowCounts[kept].size = j->vtable->size;
        firstRows[kept] = m;
        m += 3;
        kept++;
    }
    jointCount = kept;
    contactJointCount = nc;
    rowCount = m;
}

void SSolverInstance::freeMemory()
{
    // Clearing the pointer makes a second call harmless. The array pointers carved from the block
    // are not cleared and must not be used afterwards.
    if (memory)
        ourFree(memory);
    memory = nullptr;
    memoryEnd = nullptr;
}

// The order is fixed. The first stage sets body tags, inverse masses and the iteration count; the
// second builds rows from them and seeds the constraint velocities with the starting impulses; the
// sweeps refine both; velocityUpdate writes the sum to the bodies, and stepBodies moves them by
// it.
void SSolverInstance::runSolver()
{
    computeUnconstrainedVelocities();
    computeJacobianArray(0, jointCount);
    computeConstrainedVelocities(0, rowCount);
    velocityUpdate();
    stepBodies();
    *doneFlag = 1;
}

// With 5 kept joints of which 2 are contacts, this is firstRows[3]. Without contacts the index
// would lie past the last joint, so rowCount is returned and the contact range is empty.
int SSolverInstance::firstContactRow() const
{
    int firstContactJoint = jointCount - contactJointCount;
    return firstContactJoint < jointCount ? firstRows[firstContactJoint] : rowCount;
}

// ---------------------------------------------------------------------------
// Unconstrained velocities

// Length of the chain of resting bodies below the highest body, following
// contacts downwards.
int SSolverInstance::stackDepth() const
{
    if (bodyCount <= 0)
        return 0;
    dxBody* highest = bodies[0];
    float least = bodies[0]->position[1];
    for (int i = 1; i < bodyCount; i++) {
        float y = bodies[i]->position[1];
        if (y > highest->position[1])
            highest = bodies[i];
        if (y < least)
            least = y;
    }
    // Each move goes to a strictly lower body, so the walk ends even when contacts form a loop.
    int count = 0;
    dxBody* cur = highest;
    for (;;) {
        dxBody* best = nullptr;
        for (SContactListElement* e = cur->contacts; e; e = e->next) {
            // Groups without contacts are skipped, as the code below reads the first contact joint
            // to find the two bodies.
            if (!e->group || e->group->count <= 0)
                continue;
            dxJointContact* first = contactGroupJoints(e->group);
            dxBody* other = (first->body1() == cur) ? first->body2() : first->body1();
            if (!other || !(other->position[1] < cur->position[1]))
                continue;
            // The lowest touching body wins, so a body resting on two others of different height
            // follows the lower one.
            if (!best || other->position[1] < best->position[1])
                best = other;
        }
        // A body at the lowest height ends the walk uncounted. A chain at heights 3, 2, 1 and 0
        // gives 2: the bodies at 2 and 1 are counted, the one at 0 is not.
        if (!best || !(best->position[1] > least))
            break;
        cur = best;
        count++;
    }
    return count;
}

// Works out the velocity each body would have after the step if no joint or contact acted on it.
// The result stays in unconstrainedVel; the bodies' own velocities change in velocityUpdate.
void SSolverInstance::computeUnconstrainedVelocities()
{
    int depth = stackDepth();
    // Impulses travel through a tall stack from row to row, so deeper stacks get more sweeps:
    // twice the depth, capped at kSolverBoostIterations.
    if (depth > kSolverStackThreshold) {
        int wanted = 2 * depth < kSolverBoostIterations ? 2 * depth : kSolverBoostIterations;
        if (iterations < wanted)
            iterations = wanted;
    }

    for (int i = 0; i < bodyCount; i++) {
        dxBody* b = bodies[i];
        b->positionHistory = 0;
        for (int k = 0; k < 3; k++) {
            // The state before the step is saved here, while the body still holds its old position
            // and velocities.
            b->prevPosition[k] = b->position[k];
            b->lastLinearVel[k] = b->linearVel[k];
            b->lastAngularVel[k] = b->angularVel[k];
        }
        // The tag is the body's index in this solve, and computeJacobianArray uses it to find the
        // body's velocity and mass entries.
        b->tag = i;
        // The iteration count is shared, so a single body that qualifies raises it for the whole
        // solve.
        if (b->fidelity == eSimFidelity_High && iterations < kSolverBoostIterations)
            iterations = kSolverBoostIterations;
        if (b->firstJoint && iterations < kSolverJointIterations)
            iterations = kSolverJointIterations;
        if (b->flags & eBodyFlag_IterationBoost) {
            if (iterations < kSolverBoostIterations)
                iterations = kSolverBoostIterations;
            // The boost request lasts for one solve and has to be set again for the next.
            b->flags &= ~eBodyFlag_IterationBoost;
        }
    }

    for (int i = 0; i < bodyCount; i++) {
        dxBody* b = bodies[i];
        invMasses[i] = b->invMass;
        float* invI = worldInvInertia + 12 * i;
        float tmp[12], I[12];
        // Turns the body-space inverse inertia into world space as R * I * R^T. It depends on the
        // rotation, so it is rebuilt in each solve; the same is done below for the inertia itself,
        // which the gyroscopic term needs.
        dMultiply33(tmp, b->rotation, b->invInertia);
        dMultiply33T(invI, tmp, b->rotation);
        dMultiply33(tmp, b->rotation, b->mass.inertia);
        dMultiply33T(I, tmp, b->rotation);

        float Iw[3], gyro[3];
        // The gyroscopic torque is w x (I * w), taken from the applied torque below. It vanishes
        // when the body spins about a principal axis.
        dMultiplyR(Iw, I, b->angularVel);
        dCross3(gyro, b->angularVel, Iw);
        float gm = b->mass.mass * b->gravityScale;
        for (int k = 0; k < 3; k++) {
            // The external force and torque are added but not cleared, so they act again in the
            // next step, unlike the accumulators, which are zeroed below.
            b->torque[k] = b->torque[k] - gyro[k] + b->externalTorque[k];
            b->force[k] = b->force[k] + gm * gravity[k] + b->externalForce[k];
        }

        // timeFactor scales the step per body. foldMotorForces and stepBodies use the same
        // product, and the three must agree or forces and motion would cover different times.
        float h = dt * b->timeFactor;
        float* uv = unconstrainedVel + 8 * i;
        float dw[3];
        dMultiplyR(dw, invI, b->torque);
        for (int k = 0; k < 3; k++) {
            uv[k] = b->linearVel[k] + h * b->invMass * b->force[k];
            uv[4 + k] = b->angularVel[k] + h * dw[k];
        }
        uv[3] = uv[7] = 0.0f;
        // The accumulators are consumed; what joints add to them while their
        // rows are built (motors at a stop) is folded in by foldMotorForces.
        for (int k = 0; k < 3; k++) {
            b->force[k] = 0.0f;
            b->torque[k] = 0.0f;
        }
    }
    // computeJacobianArray adds the starting impulses into this array, so it must be zero before
    // the rows are built.
    memset(constraintVel, 0, sizeof(float) * 8 * bodyCount);
}

// Adds the velocity from forces that joints put on bodies during getInfo2. It has to run after
// those calls and before the right-hand sides are corrected, since the correction reads
// unconstrainedVel. Gravity and the gyroscopic term are already in and are not added again.
void SSolverInstance::foldMotorForces()
{
    for (int i = 0; i < bodyCount; i++) {
        dxBody* b = bodies[i];
        bool any = false;
        for (int k = 0; k < 3; k++)
            any = any || b->force[k] != 0.0f || b->torque[k] != 0.0f;
        // Most of the work is skipped for a body that no joint pushed, as its accumulators are
        // still zero.
        if (!any)
            continue;
        float h = dt * b->timeFactor;
        float* uv = unconstrainedVel + 8 * i;
        float dw[3];
        dMultiplyR(dw, worldInvInertia + 12 * i, b->torque);
        for (int k = 0; k < 3; k++) {
            uv[k] += h * b->invMass * b->force[k];
            uv[4 + k] += h * dw[k];
        }
    }
}

// ---------------------------------------------------------------------------
// Jacobian

// True when the row's vectors, right-hand side, scaled CFM and starting
// impulse are all finite (the bounds may be infinite).
static bool rowIsFinite(const SSolverRow& row, float impulse)
{
    // A finite number times zero is zero, while infinity or NaN times zero is NaN, and one NaN
    // makes the sum NaN and the final comparison false. Compiling with finite-math assumptions
    // would break this test.
    float sum = impulse * 0.0f;
    for (int k = 0; k < eRow_FloatCount; k++)
        if ((k & 3) != 3)
            sum += row.f[k] * 0.0f;
    sum += row.f[eRow_M2Linear + 3] * 0.0f + row.f[eRow_M2Angular + 3] * 0.0f;
    return sum == 0.0f;
}

void SSolverInstance::computeJacobianArray(int first, int last)
{
    const int contactStart = jointCount - contactJointCount;
    // The world value is a default set before getInfo2, which gets a pointer into this array and
    // can replace it for single rows.
    for (int jk = first; jk < last; jk++)
        for (int i = 0; i < rowCounts[jk].rowCount; i++)
            cfm[firstRows[jk] + i] = worldCFM;

    // Rows of every joint, contact joints included (their type fills exactly
    // the three rows the solver reserves); the right-hand side each asks for
    // is kept in the rhs slot until it is corrected by the unconstrained
    // velocities below.
    for (int jk = first; jk < last; jk++) {
        dxJoint* j = joints[jk];
        const int fr = firstRows[jk];
        const int n = rowCounts[jk].rowCount;
        SSolverRow* r = rows + fr;
        // Vectors that a joint leaves unwritten thus count as zero.
        memset(r, 0, sizeof(SSolverRow) * n);
        float rhs[kMaxJointRows], lo[kMaxJointRows], hi[kMaxJointRows];
        int findex[kMaxJointRows];
        // A row that its joint does not restrict is unbounded both ways and tied to no other row.
        for (int i = 0; i < n; i++) {
            rhs[i] = 0.0f;
            lo[i] = -InfinityValueBytes;
            hi[i] = InfinityValueBytes;
            findex[i] = -1;
        }
        dxJoint::Info2 info;
        info.stepsPerSecond = invDt;
        info.erp = erp;
        info.linear1 = &r[0].f[eRow_J1Linear];
        info.angular1 = &r[0].f[eRow_J1Angular];
        info.linear2 = &r[0].f[eRow_J2Linear];
        info.angular2 = &r[0].f[eRow_J2Angular];
        // The stride is counted in floats, so a joint reaches its next row by stepping over one
        // whole SSolverRow.
        info.rowStride = eRow_FloatCount;
        info.rhs = rhs;
        info.cfm = cfm + fr;
        info.low = lo;
        info.high = hi;
        info.frictionIndex = findex;
        j->vtable->getInfo2(j, &info);
        // getInfo2 writes only the vector parts; the scalars go in now.
        // Contact friction rows are always bounded by their normal row's
        // impulse in the sweeps, whatever their stored index says.
        for (int i = 0; i < n; i++) {
            rowScalar(r[i], eRow_M2Linear) = rhs[i];
            rowScalar(r[i], eRow_M1Linear) = hi[i];
            rowScalar(r[i], eRow_M1Angular) = lo[i];
            // The joint numbers its rows from 0, while the sweeps index impulses across all
            // joints: index 0 in a joint whose first row is 12 becomes 12.
            setRowInt(r[i], eRow_J2Angular, findex[i] >= 0 ? findex[i] + fr : -1);
        }
    }

    foldMotorForces();

    for (int jk = first; jk < last; jk++) {
        dxJoint* j = joints[jk];
        const int fr = firstRows[jk];
        const int n = rowCounts[jk].rowCount;
        int i1 = -1, i2 = -1;
        dxBody* b1 = j->body1();
        dxBody* b2 = j->body2();
        // A body outside this solve may carry a leftover tag, so the tag counts only if the body
        // at that index is this very one. Otherwise the index stays -1 and that side is treated as
        // immovable.
        if (b1 && b1->tag >= 0 && b1->tag < bodyCount && bodies[b1->tag] == b1)
            i1 = b1->tag;
        if (b2 && b2->tag >= 0 && b2->tag < bodyCount && bodies[b2->tag] == b2)
            i2 = b2->tag;
        for (int i = 0; i < n; i++) {
            SSolverRow& row = rows[fr + i];
            // What remains after taking off the unconstrained velocity is the change the impulses
            // must supply. A row that wants speed 0 along a direction in which the body moves at
            // -2 gets a right-hand side of 2.
            float c = rowScalar(row, eRow_M2Linear);
            if (i1 >= 0) {
                const float* uv = unconstrainedVel + 8 * i1;
                c -= dot3(&row.f[eRow_J1Linear], uv) + dot3(&row.f[eRow_J1Angular], uv + 4);
            }
            if (i2 >= 0) {
                const float* uv = unconstrainedVel + 8 * i2;
                c -= dot3(&row.f[eRow_J2Linear], uv) + dot3(&row.f[eRow_J2Angular], uv + 4);
            }
            rowScalar(row, eRow_M2Linear) = c;
            int a = i1, b = i2;
            // The lower body index always comes first. A row whose first body
            // is not among the solved bodies acts through its second body.
            if ((b >= 0 && b < a) || (a < 0 && b >= 0)) {
                for (int k = 0; k < 3; k++) {
                    // The vectors and the body indices swap together, so the row states the same
                    // constraint and its impulse keeps its sign.
                    float t = row.f[eRow_J1Linear + k];
                    row.f[eRow_J1Linear + k] = row.f[eRow_J2Linear + k];
                    row.f[eRow_J2Linear + k] = t;
                    t = row.f[eRow_J1Angular + k];
                    row.f[eRow_J1Angular + k] = row.f[eRow_J2Angular + k];
                    row.f[eRow_J2Angular + k] = t;
                }
                int t = a;
                a = b;
                b = t;
            }
            if (a < 0) {
                // Acts on no solved body: an inert row.
                for (int k = 0; k < 16; k++)
                    if ((k & 3) != 3)
                        row.f[k] = 0.0f;
                rowScalar(row, eRow_M2Linear) = 0.0f;
                // Index 0 keeps the array accesses below valid; with all vectors zero, nothing is
                // added to that body.
                a = 0;
                b = -1;
            }
            setRowInt(row, eRow_J1Linear, a);
            setRowInt(row, eRow_J1Angular, b);
        }
        // Starting impulses: contacts take theirs unchanged, joints half.
        const bool isContact = jk >= contactStart;
        // Last step's impulses start the sweeps close to the answer, so fewer sweeps are needed.
        for (int i = 0; i < n; i++)
            impulses[fr + i] = isContact ? j->lastImpulses[i] : 0.5f * j->lastImpulses[i];
    }

    int firstRow = first < jointCount ? firstRows[first] : rowCount;
    int lastRow = last < jointCount ? firstRows[last] : rowCount;
    const int contactRow = firstContactRow();
    // Scaled after getInfo2, so values set by a joint and the world default are treated alike.
    for (int r = firstRow; r < lastRow; r++)
        cfm[r] *= invDt;

    // Neighbouring rows on the same two bodies form a run: its first row stores the length and the
    // others store 0. Pairs (0,1), (0,1), (0,1), (2,-1) give 3, 0, 0, 1. A new run also starts at
    // the first contact row; the -2 start values match no real index.
    int runStart = -1;
    int prevA = -2, prevB = -2;
    for (int r = firstRow; r < lastRow; r++) {
        SSolverRow& row = rows[r];
        int a = rowInt(row, eRow_J1Linear);
        int b = rowInt(row, eRow_J1Angular);
        if (r == contactRow || a != prevA || b != prevB || runStart < 0) {
            runStart = r;
            setRowInt(row, eRow_J2Linear, 1);
        } else {
            setRowInt(rows[runStart], eRow_J2Linear, rowInt(rows[runStart], eRow_J2Linear) + 1);
            setRowInt(row, eRow_J2Linear, 0);
        }
        prevA = a;
        prevB = b;

        // The M vectors are inverse mass times J: the velocity change that one unit of impulse
        // gives each body.
        const float im1 = invMasses[a];
        const float* I1 = worldInvInertia + 12 * a;
        float* M = row.f;
        float t[3];
        for (int k = 0; k < 3; k++)
            M[eRow_M1Linear + k] = im1 * row.f[eRow_J1Linear + k];
        dMultiplyR(t, I1, &row.f[eRow_J1Angular]);
        for (int k = 0; k < 3; k++)
            M[eRow_M1Angular + k] = t[k];
        // The sum becomes J * M, the row's own velocity change per unit of impulse, with the
        // second body's share added below when there is one.
        float sum = dot3(&row.f[eRow_J1Linear], &M[eRow_M1Linear]) + dot3(&row.f[eRow_J1Angular], &M[eRow_M1Angular]);
        if (b >= 0) {
            const float im2 = invMasses[b];
            const float* I2 = worldInvInertia + 12 * b;
            for (int k = 0; k < 3; k++)
                M[eRow_M2Linear + k] = im2 * row.f[eRow_J2Linear + k];
            dMultiplyR(t, I2, &row.f[eRow_J2Angular]);
            for (int k = 0; k < 3; k++)
                M[eRow_M2Angular + k] = t[k];
            sum += dot3(&row.f[eRow_J2Linear], &M[eRow_M2Linear]) +
                   dot3(&row.f[eRow_J2Angular], &M[eRow_M2Angular]);
        } else {
            for (int k = 0; k < 3; k++) {
                M[eRow_M2Linear + k] = 0.0f;
                M[eRow_M2Angular + k] = 0.0f;
            }
        }
        // CFM enlarges the divisor, which makes the row softer and gives a solvable value even
        // where the bodies add nothing.
        sum += cfm[r];
        // A row that moves nothing and has no softness cannot be solved:
        // leave it inert instead of dividing by zero.
        const float d = sum > 0.0f ? 1.0f / sum : 0.0f;
        // Dividing J and the right-hand side here spares the sweeps a division. M stays unscaled
        // because impulses keep their real size. With inverse mass 0.5, a unit J and no CFM, d is
        // 2: a right-hand side of 3 becomes an impulse of 6, and 6 * 0.5 gives the wanted velocity
        // 3.
        for (int k = 0; k < 3; k++) {
            row.f[eRow_J1Linear + k] *= d;
            row.f[eRow_J1Angular + k] *= d;
            row.f[eRow_J2Linear + k] *= d;
            row.f[eRow_J2Angular + k] *= d;
        }
        rowScalar(row, eRow_M2Linear) *= d;
        rowScalar(row, eRow_M2Angular) = d * cfm[r];
        // A row built from a body gone non-finite (NaN or infinite pose,
        // velocity, force or mass) would hand that to every body it touches:
        // it becomes inert, so the bad body cannot poison its neighbours.
        if (!rowIsFinite(row, impulses[r])) {
            // Vectors, right-hand side, softness and impulse go to zero, but the indices and
            // bounds in the fourth floats stay, as the sweeps still read them.
            for (int k = 0; k < eRow_FloatCount; k++)
                if ((k & 3) != 3)
                    row.f[k] = 0.0f;
            rowScalar(row, eRow_M2Linear) = 0.0f;
            rowScalar(row, eRow_M2Angular) = 0.0f;
            impulses[r] = 0.0f;
        }

        // The sweeps expect constraintVel to equal the sum of M times impulse over all rows, so
        // the starting impulses must be applied here. This comes after the finite test so that a
        // bad row adds nothing.
        const float lambda = impulses[r];
        if (lambda != 0.0f) {
            float* cv1 = constraintVel + 8 * a;
            addScaled3(cv1, &M[eRow_M1Linear], lambda);
            addScaled3(cv1 + 4, &M[eRow_M1Angular], lambda);
            if (b >= 0) {
                float* cv2 = constraintVel + 8 * b;
                addScaled3(cv2, &M[eRow_M2Linear], lambda);
                addScaled3(cv2 + 4, &M[eRow_M2Angular], lambda);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Gauss-Seidel sweeps

static inline void solveRow(SSolverRow& row, float* impulse, float* constraintVel, float lo, float hi)
{
    const int a = rowInt(row, eRow_J1Linear);
    const int b = rowInt(row, eRow_J1Angular);
    float* cv1 = constraintVel + 8 * a;
    // The error left in the row: the right-hand side minus the softness term minus the velocity
    // that impulses have produced so far. It is already in units of impulse because J was divided
    // beforehand.
    float delta = row.f[eRow_M2Linear + 3] - *impulse * row.f[eRow_M2Angular + 3] -
                  dot3(&row.f[eRow_J1Linear], cv1) - dot3(&row.f[eRow_J1Angular], cv1 + 4);
    float* cv2 = nullptr;
    if (b >= 0) {
        cv2 = constraintVel + 8 * b;
        delta -= dot3(&row.f[eRow_J2Linear], cv2) + dot3(&row.f[eRow_J2Angular], cv2 + 4);
    }
    const float old = *impulse;
    // The bounds apply to the total impulse, not to the change. With a lower bound of 0, an old
    // impulse of 5 and a delta of -8, the total becomes 0 and the change is -5, so an earlier push
    // can be taken back.
    const float updated = clampf(old + delta, lo, hi);
    const float change = updated - old;
    // Applied at once, so the rows solved next in the same sweep already see it.
    addScaled3(cv1, &row.f[eRow_M1Linear], change);
    addScaled3(cv1 + 4, &row.f[eRow_M1Angular], change);
    if (cv2) {
        addScaled3(cv2, &row.f[eRow_M2Linear], change);
        addScaled3(cv2 + 4, &row.f[eRow_M2Angular], change);
    }
    *impulse = updated;
}

// Friction bound from the normal impulse; an unbounded coefficient stays
// unbounded even while the normal impulse is zero.
static inline float frictionBound(float upper, float normalImpulse)
{
    // A coefficient of 0.5 and a normal impulse of 8 give a bound of 4. Infinity times zero is
    // NaN, which is unequal to itself and is turned back into infinity below.
    float hi = fabsf(upper * normalImpulse);
    return hi == hi ? hi : InfinityValueBytes;
}

void SSolverInstance::computeConstrainedVelocities(int first, int last)
{
    const int contactRow = firstContactRow();
    // The row range is cut at the first contact row; either part is empty when the range lies
    // wholly on the other side.
    const int jointEnd = last < contactRow ? last : contactRow;
    const int contactBegin = first > contactRow ? first : contactRow;
    for (int it = 0; it < iterations; it++) {
        for (int r = first; r < jointEnd; r++) {
            SSolverRow& row = rows[r];
            float hi = rowScalar(row, eRow_M1Linear);
            float lo = rowScalar(row, eRow_M1Angular);
            int f = rowInt(row, eRow_J2Angular);
            // A row tied to another takes its limits from that row's current impulse, so they
            // shift from sweep to sweep. The stored upper bound then acts as a coefficient and the
            // stored lower bound is ignored.
            if (f >= 0) {
                hi = frictionBound(hi, impulses[f]);
                lo = -hi;
            }
            solveRow(row, impulses + r, constraintVel, lo, hi);
        }
        // Steps over whole contacts, three rows at a time.
        for (int r = contactBegin; r + 2 < last; r += 3) {
            // The lower bound of 0 lets a contact push the bodies apart but not pull them
            // together.
            solveRow(rows[r], impulses + r, constraintVel, 0.0f, InfinityValueBytes);
            // Read after the normal row is solved, so both friction rows use the limit of this
            // sweep.
            const float normal = impulses[r];
            for (int k = 1; k <= 2; k++) {
                float hi = frictionBound(rowScalar(rows[r + k], eRow_M1Linear), normal);
                solveRow(rows[r + k], impulses + r + k, constraintVel, -hi, hi);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Velocities and integration

void SSolverInstance::velocityUpdate()
{
    for (int i = 0; i < bodyCount; i++) {
        dxBody* b = bodies[i];
        const float* uv = unconstrainedVel + 8 * i;
        const float* cv = constraintVel + 8 * i;
        for (int k = 0; k < 3; k++) {
            b->linearVel[k] = rowCount ? uv[k] + cv[k] : uv[k];
            b->angularVel[k] = rowCount ? uv[4 + k] + cv[4 + k] : uv[4 + k];
        }
    }
    // Without rows there are no impulses to hand back to joints.
    if (!rowCount)
        return;
    for (int jk = 0; jk < jointCount; jk++) {
        dxJoint* j = joints[jk];
        const int fr = firstRows[jk];
        JointFeedback* fb = j->feedback;
        for (int i = 0; i < rowCounts[jk].rowCount; i++) {
            const float lambda = impulses[fr + i];
            // Kept on the joint as the next solve's starting impulse. The full value is stored;
            // the halving for non-contact joints happens when it is read.
            j->lastImpulses[i] = lambda;
            if (fb) {
                const SSolverRow& row = rows[fr + i];
                // Feedback is added to what is already there and is not reset by the solver, so it
                // builds up over several steps until its owner clears it.
                addScaled3(fb->f1, &row.f[eRow_M1Linear], lambda);
                addScaled3(fb->t1, &row.f[eRow_M1Angular], lambda);
                addScaled3(fb->f2, &row.f[eRow_M2Linear], lambda);
                addScaled3(fb->t2, &row.f[eRow_M2Angular], lambda);
            }
        }
    }
}

void SSolverInstance::stepBodies()
{
    for (int i = 0; i < bodyCount; i++) {
        dxBody* b = bodies[i];
        const float ll = b->linearVelLimit;
        for (int k = 0; k < 3; k++) {
            // Tiny speeds are set to zero so that resting bodies do not creep. The limit works per
            // axis and can turn the direction: with a limit of 10, (12, 3, -15) becomes (10, 3,
            // -10).
            float v = b->linearVel[k];
            if (fabsf(v) < kLinearVelSnap)
                v = 0.0f;
            b->linearVel[k] = clampf(v, -ll, ll);
        }
        const float al = b->angularVelLimit;
        float w2 = dot3(b->angularVel, b->angularVel);
        // The spin limit works on the length and so keeps the axis: with a limit of 10, (0, 12,
        // 16) has length 20 and is halved to (0, 6, 8). Inside the branch the squared length is
        // above zero, so the division is defined.
        if (w2 > al * al) {
            float s = al / sqrtfWii(w2);
            for (int k = 0; k < 3; k++)
                b->angularVel[k] *= s;
        }
        for (int k = 0; k < 3; k++)
            if (fabsf(b->angularVel[k]) < kAngularVelSnap)
                b->angularVel[k] = 0.0f;

        // Moves the body with the limited velocities, so the pose and the stored velocities agree.
        dxStepBody(b, dt * b->timeFactor);
        for (int k = 0; k < 3; k++) {
            // Clears what joints added while building their rows; foldMotorForces has used it
            // already, and it would count again in the next step.
            b->force[k] = 0.0f;
            b->torque[k] = 0.0f;
        }
    }
}

// Advances position and orientation by h using the velocities the body holds now, so those must be
// final before the call.
void dxStepBody(dxBody* b, float h)
{
    for (int k = 0; k < 3; k++)
        b->position[k] += h * b->linearVel[k];

    // Rotates by the full angle in one go, which stays accurate for fast spin. With w = (0, 2, 0)
    // and h = 0.5 the body turns by 1 radian; theta is the half angle 0.5 that a quaternion needs,
    // and dq becomes (cos 0.5, 0, sin 0.5, 0).
    if (b->flags & eBodyFlag_FiniteRotation) {
        const float* w = b->angularVel;
        float hh = 0.5f * h;
        float wl = sqrtfWii(dot3(w, w));
        float theta = wl * hh;
        // sin(theta) / theta would be 0 / 0 for a body that does not spin, so small angles use the
        // start of the series, 1 - theta^2 / 6.
        float sinc = fabsf(theta) < 9.99999975e-05f ? 1.0f - theta * theta * 0.166666672f
                                                     : float(std::sin(double(theta))) / theta;
        float s = sinc * hh;
        float dq[4] = {float(std::cos(double(theta))), w[0] * s, w[1] * s, w[2] * s};
        float q[4];
        // The turn multiplies from the left because the angular velocity is in world space. The
        // product goes to a temporary, as the old quaternion is one of its inputs.
        dQMultiply0(q, dq, b->quaternion);
        for (int k = 0; k < 4; k++)
            b->quaternion[k] = q[k];
    } else {
        float dq[4];
        // The cheaper way adds the quaternion's rate of change times h. It is a first-order step,
        // good for small turns, and it stretches the quaternion slightly.
        dWtoDQ(b->angularVel, b->quaternion, dq);
        for (int k = 0; k < 4; k++)
            b->quaternion[k] += h * dq[k];
    }
    // The quaternion must have unit length before the matrix is built from it, or the rotation
    // would also scale.
    Normalize4(b->quaternion);
    // The matrix is a copy of the orientation and has to follow the quaternion; the next solve
    // uses it to bring the inertia into world space.
    dQtoR(b->quaternion, b->rotation);
}
