// Pinch resolution for jointed bodies.
#include "engine/physics/pinch.h"

#include "engine/math/fast_sqrt.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/physics.h"

#include <cstddef>

namespace {

// Normals of two contacts that press the object from opposite sides agree
// at least this much (both stored from the second geom towards the first).
const float kOpposingNormalDot = 0.99f;
// The two bodies face each other along the normal: (d . n)^2 >= this |d|^2.
const float kFacingFraction = 0.3f;
// How far a light object's normals are tilted sideways before renormalising.
const float kTilt = 0.1f;

// One side of a contact group seen from the body whose list held it.
struct SGroupSide {
    dxJointContactGroup* group;
    dxGeom* far;       // the geom of the group that is not on the body's side
    bool farIsFirst;   // far is the group's first geom
};

// The body's contact list holds the block's first element when the body is
// the first geom's side, the second element otherwise.
bool sideOf(SContactListElement* e, SGroupSide* side)
{
    dxJointContactGroup* g = e->group;
    if (!g)
        return false;
    const SContactJointBlockHeader* h =
        (const SContactJointBlockHeader*)((const char*)g - offsetof(SContactJointBlockHeader, group));
    side->group = g;
    side->farIsFirst = (e != &h->elements[0]);
    side->far = side->farIsFirst ? g->geom1 : g->geom2;
    return side->far != nullptr;
}

void normalizeOrZero(float* v)
{
    float len = sqrtfWii(dDot3(v, v));
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    } else {
        v[0] = v[1] = v[2] = 0.0f;
    }
}

void tiltNormals(dxJointContactGroup* g, const float* v)
{
    dxJointContact* joints = contactGroupJoints(g);
    for (int i = 0; i < g->count; i++) {
        float* n = joints[i].contact.geom.normal;
        n[0] += v[0];
        n[1] += v[1];
        n[2] += v[2];
        normalizeOrZero(n);
    }
}

// The object X is lighter than both sides: tilt both groups' normals so that
// it is squeezed out across the line between the bodies.
void tiltPinchedObject(dxGeom* g, dxBody* b1, dxGeom* g2, dxBody* b2, dxBody* x, dxJointContactGroup* G1,
                       dxJointContactGroup* G2, const float* n1)
{
    float s[3], v[3];
    for (int i = 0; i < 3; i++)
        s[i] = 2.0f * x->position[i] - b1->position[i] - b2->position[i];
    float along = dDot3(n1, s);
    for (int i = 0; i < 3; i++)
        v[i] = s[i] - n1[i] * along;
    const bool flip1 = (G1->geom1 == g);
    const bool flip2 = (G2->geom1 == g2);
    float len = sqrtfWii(dDot3(v, v));
    float scale = 0.0f;
    if (len > 0.0f)
        scale = flip1 ? -kTilt / len : kTilt / len;
    for (int i = 0; i < 3; i++)
        v[i] *= scale;
    tiltNormals(G1, v);
    if (flip1 != flip2)
        for (int i = 0; i < 3; i++)
            v[i] = -v[i];
    tiltNormals(G2, v);
}

// The object is heavier than a side: the lighter side moves past it along
// the other side's contact normal. Returns whether it moved.
bool pushLighterSide(dxGeom* g, dxBody* b1, dxGeom* g2, dxBody* b2, dxJointContactGroup* G1, dxJointContactGroup* G2,
                     float m1, float m2)
{
    dxBody* moving;
    dxBody* other;
    dxJointContactGroup* ref;
    dxGeom* refGeom;
    if (m1 < m2) {
        moving = b1;
        other = b2;
        ref = G2;
        refGeom = g2;
    } else {
        moving = b2;
        other = b1;
        ref = G1;
        refGeom = g;
    }
    dxJointContact* joints = contactGroupJoints(ref);
    float n[3] = {joints[0].contact.geom.normal[0], joints[0].contact.geom.normal[1],
                  joints[0].contact.geom.normal[2]};
    if (ref->geom1 != refGeom)
        n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    float depth = joints[0].contact.geom.depth;
    for (int i = 1; i < ref->count; i++)
        if (joints[i].contact.geom.depth > depth)
            depth = joints[i].contact.geom.depth;
    float d[3] = {other->position[0] - moving->position[0], other->position[1] - moving->position[1],
                  other->position[2] - moving->position[2]};
    float s = dDot3(n, d);
    if (s <= 0.0f)
        return false;
    for (int i = 0; i < 3; i++)
        moving->position[i] += n[i] * (s + depth);
    return true;
}

// The side masses of b1 and b2, searched once per pair of bodies.
struct SSideMasses {
    bool known = false;
    float m1 = 0.0f;
    float m2 = 0.0f;
};

// Examines every pair of contact groups of b1 and b2 that touch one third
// geom. Returns true when a body was moved (the jointed-list entry is done).
bool resolvePair(dxGeom* g, dxBody* b1, dxGeom* g2, dxBody* b2)
{
    SSideMasses masses;
    for (SContactListElement* e1 = b1->contacts; e1; e1 = e1->next) {
        SGroupSide s1;
        if (!sideOf(e1, &s1))
            continue;
        for (SContactListElement* e2 = b2->contacts; e2; e2 = e2->next) {
            SGroupSide s2;
            if (!sideOf(e2, &s2))
                continue;
            dxJointContactGroup* G1 = s1.group;
            dxJointContactGroup* G2 = s2.group;
            if (s1.far != s2.far || G1->count < 1 || G2->count < 1)
                continue;
            float n1[3], n2[3];
            const float* c1 = contactGroupJoints(G1)[0].contact.geom.normal;
            const float* c2 = contactGroupJoints(G2)[0].contact.geom.normal;
            for (int i = 0; i < 3; i++) {
                n1[i] = c1[i];
                n2[i] = c2[i];
            }
            // Different slots: the normals agree when they press from
            // opposite sides. The same slot needs no direction test.
            if (s1.farIsFirst != s2.farIsFirst && dDot3(n1, n2) < kOpposingNormalDot)
                continue;
            float d[3] = {b2->position[0] - b1->position[0], b2->position[1] - b1->position[1],
                          b2->position[2] - b1->position[2]};
            float dn = dDot3(d, n1);
            if (dn * dn < kFacingFraction * dDot3(d, d))
                continue;
            gPinchStats.facingPairs++;
            if (!masses.known) {
                masses.m1 = findJointedMassRecursive(kPinchMassSearchDepth, b1, b1, b2);
                masses.m2 = findJointedMassRecursive(kPinchMassSearchDepth, b2, b2, b1);
                masses.known = true;
            }
            const float m1 = masses.m1;
            const float m2 = masses.m2;
            if ((m1 == kPinchImmovableMass && m2 == kPinchImmovableMass) || m1 <= 0.0f || m2 <= 0.0f)
                continue;
            dxBody* x = s1.far->body;
            if (x && x->mass.mass < m1 && x->mass.mass < m2) {
                tiltPinchedObject(g, b1, g2, b2, x, G1, G2, n1);
                gPinchStats.tilted++;
                continue;
            }
            if (pushLighterSide(g, b1, g2, b2, G1, G2, m1, m2)) {
                gPinchStats.pushed++;
                return true;
            }
        }
    }
    return false;
}

} // namespace

SPinchStats gPinchStats;

void resetPinchStats()
{
    gPinchStats = SPinchStats();
}

float findJointedMassRecursive(int depth, dxBody* target, dxBody* body, dxBody* from)
{
    if (depth <= 0)
        return -1.0f;
    float sum = body->mass.mass;
    for (dxJointNode* node = body->firstJoint; node; node = node->next) {
        dxBody* other = node->body;
        if (other == from)
            continue;
        const dxJointVtable* type = node->joint ? node->joint->vtable : nullptr;
        // Motors do not carry weight.
        if (!type || type == &__amotor_vtable || type == &__lmotor_vtable)
            continue;
        if (other == target)
            return -1.0f;
        if (!other)
            return kPinchImmovableMass;
        float m = findJointedMassRecursive(depth - 1, target, other, body);
        if (m == kPinchImmovableMass || m <= 0.0f)
            return m;
        sum += m;
    }
    return sum;
}

void checkJointedBodyCollisions(SPhysicsContext*)
{
    const SPhysicsGeomList& list = gPhysics->jointedList;
    int count = list.count < kPhysicsGeomListSize ? list.count : kPhysicsGeomListSize;
    for (int i = 0; i < count; i++) {
        dxGeom* g = list.entries[i];
        dxBody* b1 = g ? g->body : nullptr;
        if (!b1 || b1->firstGeom != g)
            continue;
        gPinchStats.entries++;
        for (dxJointNode* node = b1->firstJoint; node; node = node->next) {
            dxBody* b2 = node->body;
            if (!b2)
                continue;
            dxGeom* g2 = b2->firstGeom;
            if (!g2)
                break;  // the entry is abandoned
            if (g2->bodyNext)
                continue;
            if (resolvePair(g, b1, g2, b2))
                break;  // a body moved: the entry is finished
        }
    }
}
