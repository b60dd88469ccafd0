// Contact joints by material: CPhysics::processContacts and the contact
// joint block it makes.
#include "engine/physics/physics.h"

#include "engine/physics/collide_vec.h"
#include "engine/physics/geom.h"
#include "engine/physics/ground_types.h"
#include "engine/physics/joint.h"
#include "engine/platform/gtfo.h"

#include <cmath>
#include <cstring>

// Turns the contact points found between two geoms into contact joints for the solver.
// processContacts drops pairs whose bodies already share a joint, wakes sleeping bodies, and takes
// one block of joints from the context's joint group. A joint then gets a default surface, changed
// by the first material rule that matches and by the conveyor and set-geom adjustments. Impulses
// are carried over last, by finding the pair's previous group through a body's contact list. The
// character and conveyor rules ask the actors through gContactActorHooks, which starts empty, and
// an empty hook or a false answer there ends in GTFO.
SContactActorHooks gContactActorHooks = {nullptr, nullptr};

namespace {

// Surface values of the rules.
const int kDefaultMode = eSurface_Bounce | eSurface_SoftCFM | eSurface_FrictionIndex1 | eSurface_FrictionIndex2;
// Kept apart from the default mode because rules that replace the whole mode must add these bits
// again; the rules that use kHugeMu leave them out.
const int kFrictionIndexBits = eSurface_FrictionIndex1 | eSurface_FrictionIndex2;
const float kDefaultMu = 0.82f;
const float kDefaultBounce = 0.1f;
const float kDefaultBounceVelocity = 0.1f;
const float kDefaultSoftERP = 0.5f;
const float kDefaultSoftCFM = 1e-05f;
const float kHugeMu = 1e+30f;

// Unnamed materials that only collision descriptions from files carry.
const int kMaterialRigidFoot = 3;
const int kMaterialUpright = 7;
const int kMaterialStiff = 9;
const int kMaterialAnchor = 10;
const int kMaterialRaw = 11;
const int kMaterialSlide = 13;
const int kMaterialHardStone = 15;
const int kMaterialPlain = 16;

// Heavy-on-light detection: steep normals and mass ratios.
const float kHeavyNormalY = 0.707f;
// The ratio is the mass of body 1 over that of body 2. 0.105 is about 1 / 9.5, so the two limits
// are the same test seen from either body.
const float kHeavyRatio = 9.5f;
const float kLightRatio = 0.105f;

// Contacts that repeat within this squared distance in both geoms' frames
// start from the old solver impulses.
const float kPersistDistSq = 0.040000003f;

// A null body counts as not locked; processContacts ends up with null for it either way.
bool bodyLocked(const dxBody* b) { return b && (b->flags & eBodyFlag_Locked); }

bool anyMaterial(int m1, int m2, int m) { return m1 == m || m2 == m; }

// Appends g unless the list is full or g is among its last `lookBack` entries.
void appendGeom(SPhysicsGeomList& list, dxGeom* g, int lookBack)
{
    // A full list drops the geom without any report.
    if (list.count >= kPhysicsGeomListSize)
        return;
    // With 10 entries and a lookBack of 4, entries 6 to 9 are compared. An older duplicate is not
    // noticed and gets added again.
    int from = list.count - lookBack;
    if (from < 0)
        from = 0;
    for (int i = from; i < list.count; i++)
        if (list.entries[i] == g)
            return;
    list.entries[list.count++] = g;
}

void noteJointed(dxBody* b, dxGeom* g)
{
    // The bodyNext test lets through only a geom with no geom linked after it, so a body with
    // several linked geoms is not listed once for each.
    if (b && b->firstJoint && !(b->flags & eBodyFlag_Disabled) && !g->bodyNext)
        appendGeom(gPhysics->jointedList, g, kJointedListLookBack);
}

// Needs a non-null body, which processContacts ensures by calling it only when both bodies are
// present.
void wake(const SPhysicsContext* context, dxBody* b, dxGeom* g)
{
    if (!(b->flags & eBodyFlag_Disabled))
        return;
    // Outside the main space the body is enabled at once. In the main space its geom is only
    // queued, and the look-back of 1 stops just an immediate repeat.
    if (context->space != gPhysics->mainSpace)
        BodyEnable(b);
    else
        appendGeom(gPhysics->wakeList, g, 1);
}

bool shareJoint(dxBody* b1, dxBody* b2)
{
    // Only the list of b1 is walked; a body without joints gives false.
    for (dxJointNode* n = b1->firstJoint; n; n = n->next)
        if (n->body == b2)
            return true;
    return false;
}

// Makes the normal horizontal; a vertical normal is left as it is.
void flattenNormal(float* n)
{
    // A normal of (0.6, 0.8, 0) has a horizontal length of 0.6 and becomes (1, 0, 0). The length
    // test keeps a vertical normal from being divided by zero.
    float len = std::sqrt(n[0] * n[0] + n[2] * n[2]);
    if (len <= 0.0f)
        return;
    n[1] = 0.0f;
    n[0] /= len;
    n[2] /= len;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void defaultSurface(SContactSurface& s)
{
    memset(&s, 0, sizeof(s));
    s.mode = kDefaultMode;
    s.mu = kDefaultMu;
    s.bounce = kDefaultBounce;
    s.bounceVelocity = kDefaultBounceVelocity;
    // The default mode lacks eSurface_SoftERP, so this value waits for a rule that adds the bit
    // without a value of its own, as the soft-body rule does.
    s.softERP = kDefaultSoftERP;
    s.softCFM = kDefaultSoftCFM;
}

// The pose a geom's frame is read from: its body's, else its own.
void frameOf(dxGeom* g, const float** R, const float** p)
{
    // The geom's own pointers may be null when it has no pose, so callers test both results.
    if (g->body) {
        *R = g->body->rotation;
        *p = g->body->position;
    } else {
        *R = g->rotation;
        *p = g->position;
    }
}

// Sets friction by how high the contact sits on the character: almost none above the limit, and
// below it the default when standing still or 0.05 when moving. Bounce is removed in all three
// cases.
void characterRule(Contact& c, dxGeom* charGeom)
{
    float cog[3], movement[3];
    if (!charGeom->actor || !gContactActorHooks.getCharacter ||
        !gContactActorHooks.getCharacter(charGeom->actor, cog, movement))
        GTFO("nearCallback - Bad actor cast to character");
    const float* R;
    const float* p;
    frameOf(charGeom, &R, &p);
    float h[3] = {0.0f, 0.0f, 0.0f};
    // Without a pose h stays zero, and the height test rests on cog[1] alone.
    if (R && p) {
        float d[3];
        sub3(d, c.geom.pos, p);
        dMultiplyRT(h, R, d);
    }
    SContactSurface& s = c.surface;
    // With cog[1] at 0.9, a contact 0.5 below the frame's origin gives 0.4 and loses its friction;
    // one 0.8 below gives 0.1 and goes on to the movement test.
    if (h[1] + cog[1] > 0.3f) {
        s.mu = 0.001f;
    } else if (movement[0] == 0.0f && movement[2] == 0.0f) {
        // A depth of 0.03 becomes 0.02, and one of 0.004 is held at 0 so that it never turns
        // negative.
        c.geom.depth -= 0.01f;
        if (c.geom.depth < 0.0f)
            c.geom.depth = 0.0f;
    } else {
        s.mu = 0.05f;
    }
    s.mode &= ~eSurface_Bounce;
    s.bounce = 0.0f;
}

// Returns false when the contact is finished (no conveyor or set-geom
// adjustment follows).
bool tireRule(Contact& c, dxBody* b1, dxBody* b2, int m1, int m2)
{
    SContactSurface& s = c.surface;
    const float* n = c.geom.normal;
    // A normal more than 60 degrees from the vertical means the tire touches something like a
    // wall. Such a contact keeps the default mode with little friction.
    if (std::fabs(n[1]) < 0.5f) {
        s.mu = 0.05f;
        return false;
    }
    s.mode = eSurface_SeparateMu2 | eSurface_FrictionDir1 | eSurface_SoftCFM | eSurface_Slip1 | eSurface_Slip2 |
             kFrictionIndexBits;
    // A tire whose body was locked arrives as null and is not chosen. When both are tires, b1
    // wins.
    dxBody* tire = (b1 && m1 == eGeomMaterial_Tire) ? b1 : ((b2 && m2 == eGeomMaterial_Tire) ? b2 : nullptr);
    if (!tire) {
        s.mode = eSurface_SeparateMu2 | eSurface_SoftCFM | kFrictionIndexBits;
        return false;
    }
    float a[3], d[3];
    colOf(a, tire->rotation, 0);
    const float* v = tire->linearVel;
    // The cross product of the body's x axis and the normal lies in the contact plane, at right
    // angles to that axis. It is zero when the two are parallel, and then the direction and slip
    // bits are left out.
    dCross3(d, a, n);
    if (dDot3(d, d) > 0.0f)
        set3(c.frictionDir1, d);
    else
        s.mode = eSurface_SeparateMu2 | eSurface_SoftCFM | kFrictionIndexBits;
    // Slip across the tire starts at a speed of 1 and is full at 2, so 1.5 gives 1.5. Slip along
    // it starts at 5 and is full at 6, so 5.5 gives 1.0.
    s.slip2 = 3.0f * clamp01(std::fabs(dDot3(a, v)) - 1.0f);
    s.slip1 = 2.0f * clamp01(std::fabs(dDot3(d, v)) - 5.0f);
    s.mu = 2.5f;
    s.mu2 = 2.5f;
    return true;
}

// The rotation of a material-7 geom's body: the body kept for the pair,
// else the geom's own body, else the geom's pose.
const float* uprightRotation(dxBody* kept, dxGeom* g)
{
    if (kept)
        return kept->rotation;
    // A locked body reaches this point as null although the geom still has it, so its rotation is
    // read here.
    if (g->body)
        return g->body->rotation;
    return g->rotation;
}

// Applies the first material rule that either geom's material selects.
// Returns false when the contact is finished early by the tire rule.
bool materialRule(Contact& c, dxGeom* g1, dxGeom* g2, dxBody* b1, dxBody* b2)
{
    // The order of the branches is a priority: a character on a tire gets the character rule and
    // the tire rule is never asked. Moving a branch changes the result for mixed pairs.
    const int m1 = g1->material;
    const int m2 = g2->material;
    SContactSurface& s = c.surface;
    if (anyMaterial(m1, m2, eGeomMaterial_Character)) {
        characterRule(c, m1 == eGeomMaterial_Character ? g1 : g2);
    } else if (anyMaterial(m1, m2, kMaterialSlide)) {
        s.mode = eSurface_SoftERP | eSurface_SoftCFM | kFrictionIndexBits;
        s.softERP = 0.1f;
        s.softCFM = 0.01f;
        s.mu = 0.05f;
        // Turns the sign so that the test reads the same whichever geom is the slide. Slopes whose
        // normal is more than about 43 degrees from the vertical then act as walls.
        float y = (m1 == kMaterialSlide) ? c.geom.normal[1] : -c.geom.normal[1];
        if (y > 0.0f && y < 0.73f)
            flattenNormal(c.geom.normal);
    } else if (anyMaterial(m1, m2, eGeomMaterial_SoftBody)) {
        s.mode = kDefaultMode | eSurface_SoftERP;
    } else if (anyMaterial(m1, m2, kMaterialRigidFoot)) {
        if (g1->collideBits == 1 || g2->collideBits == 1) {
            s.mode = eSurface_Bounce | eSurface_SoftCFM;
            s.mu = kHugeMu;
        }
    } else if (anyMaterial(m1, m2, kMaterialStiff)) {
        s.mode = eSurface_SoftERP | eSurface_SoftCFM | kFrictionIndexBits;
        s.mu = 0.1f;
        s.softERP = 1.0f;
        s.softCFM = 0.0f;
    } else if (anyMaterial(m1, m2, eGeomMaterial_Slick)) {
        s.mu = 0.2f;
    } else if (anyMaterial(m1, m2, eGeomMaterial_Sticky)) {
        s.mode = eSurface_Bounce | eSurface_SoftCFM;
        s.mu = kHugeMu;
    } else if (anyMaterial(m1, m2, kMaterialAnchor)) {
        s.mode = eSurface_SoftERP | eSurface_SoftCFM;
        s.softERP = 0.1f;
        // Two anchors slide on each other, while an anchor on anything else holds fast.
        s.mu = (m1 == kMaterialAnchor && m2 == kMaterialAnchor) ? 0.05f : kHugeMu;
    } else if (anyMaterial(m1, m2, eGeomMaterial_Tire)) {
        return tireRule(c, b1, b2, m1, m2);
    } else if (anyMaterial(m1, m2, kMaterialUpright)) {
        const float* R = (m2 == kMaterialUpright) ? uprightRotation(b2, g2) : uprightRotation(b1, g1);
        // In ODE's four-wide matrix rows, R[5] is the height of the body's own y axis, so above
        // 0.5 means a tilt under 60 degrees. A missing rotation takes the high-friction branch.
        if (R && R[5] > 0.5f) {
            s.mode = eSurface_Bounce | kFrictionIndexBits;
            s.mu = 0.05f;
        } else {
            s.mode = eSurface_Bounce | eSurface_SoftCFM;
            s.mu = kHugeMu;
        }
    } else if (anyMaterial(m1, m2, eGeomMaterial_Stone) || anyMaterial(m1, m2, kMaterialHardStone)) {
        s.mode &= ~eSurface_Bounce;
    } else if (anyMaterial(m1, m2, kMaterialPlain) || anyMaterial(m1, m2, eGeomMaterial_Default)) {
        // the default surface
    } else {
        // Reached only when neither material has a branch; one unlisted material passes unnoticed
        // if the other one matches.
        GTFO("CPhysics::nearCallback - Unknown material");
    }
    return true;
}

void conveyorRule(Contact& c, dxGeom* conveyor, dxBody* b1)
{
    SContactSurface& s = c.surface;
    // Put back even for a stopped belt, because the material rule before this may have cleared
    // them, as the stone rule does with bounce.
    s.mode |= eSurface_Bounce | eSurface_SoftCFM;
    SConveyorState belt;
    if (!conveyor->actor || !gContactActorHooks.getConveyor ||
        !gContactActorHooks.getConveyor(conveyor->actor, &belt))
        GTFO("nearCallback - Material is conveyor but actor isn't");
    if (!belt.enabled || belt.currentDirection < 1 || belt.currentDirection > 4)
        return;
    const float* o = belt.orientation;
    // 1: the belt's z axis, 2: minus z, 3: minus x, 4: x.
    int column = (belt.currentDirection <= 2) ? 2 : 0;
    float sign = (belt.currentDirection == 1 || belt.currentDirection == 4) ? 1.0f : -1.0f;
    // The belt matrix has three-wide rows. Direction 3 gives column 0 and sign -1, hence (-o[0],
    // -o[3], -o[6]).
    for (int i = 0; i < 3; i++)
        c.frictionDir1[i] = sign * o[3 * i + column];
    s.mode |= eSurface_FrictionDir1 | eSurface_Bounce | eSurface_SoftCFM | eSurface_Motion1 | eSurface_Motion2;
    s.motion1 = belt.movementSpeed;
    s.motion2 = 0.0f;
    if (b1)
        b1->autoDisableTimer = 1.0f;
}

// The contact position in a geom's frame, or in the world for a geom
// without a pose.
void localPoint(float* out, dxGeom* g, const float* pos)
{
    // Reads the geom's own pose, not the body's as frameOf does.
    if (!g || !g->rotation || !g->position) {
        set3(out, pos);
        return;
    }
    float d[3];
    sub3(d, pos, g->position);
    dMultiplyRT(out, g->rotation, d);
}

float distSq(const float* a, const float* b)
{
    float d[3];
    sub3(d, a, b);
    return dDot3(d, d);
}

// New contacts that repeat an old one of the same geom pair start from the
// old solver impulses.
void inheritImpulses(dxJointContactGroup* group, dxBody* first, dxGeom* g1, dxGeom* g2)
{
    dxJointContact* joints = contactGroupJoints(group);
    // The local points are stored before any early return, since the next step's contacts are
    // compared with them even if this step finds no old group.
    for (int i = 0; i < group->count; i++) {
        Contact& c = joints[i].contact;
        localPoint(c.local1, g1, c.geom.pos);
        localPoint(c.local2, g2, c.geom.pos);
    }
    if (!first)
        return;
    dxJointContactGroup* old = nullptr;
    // The pair must match in the same order; a group stored as (g2, g1) is not found.
    for (SContactListElement* e = first->prevContacts; e; e = e->next) {
        if (e->group && e->group->geom1 == g1 && e->group->geom2 == g2) {
            old = e->group;
            break;
        }
    }
    if (!old)
        return;
    dxJointContact* oldJoints = contactGroupJoints(old);
    for (int i = 0; i < group->count; i++) {
        Contact& c = joints[i].contact;
        for (int k = 0; k < old->count; k++) {
            const Contact& o = oldJoints[k].contact;
            // The limit is a distance of 0.2 in both frames. A box that slid 0.3 over a floor
            // keeps its point in its own frame, but in the floor's frame 0.09 exceeds 0.04 and it
            // starts afresh.
            if (distSq(o.local1, c.local1) < kPersistDistSq && distSq(o.local2, c.local2) < kPersistDistSq) {
                memcpy(joints[i].lastImpulses, oldJoints[k].lastImpulses, sizeof(joints[i].lastImpulses));
                // The first old contact that is near enough wins, not the nearest, and two new
                // contacts may take from the same one.
                break;
            }
        }
    }
}

} // namespace

// Puts the header, the two list elements and the joints in a single allocation from the joint
// group, so they share one lifetime. Returns null, with nothing linked or counted, when the group
// has no memory.
dxJointContactGroup* CPhysics::createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2,
                                                       dxWorld* world, dxJointGroup* group, dxJointVtable* type,
                                                       int count, bool /*mainWorld*/)
{
    int bytes = kContactJointBlockHeaderSize + count * (int)sizeof(dxJointContact);
    char* block = (char*)group->current->alloc(bytes);
    if (!block)
        return nullptr;
    // Later code relies on the zeros: joints that inherit nothing start with zero impulses.
    memset(block, 0, bytes);
    SContactJointBlockHeader* h = (SContactJointBlockHeader*)block;
    h->group.geom1 = g1;
    h->group.count = count;
    h->group.geom2 = g2;
    dxJointContact* joints = contactGroupJoints(&h->group);
    for (int i = 0; i < count; i++) {
        joints[i].world = world;
        joints[i].vtable = type;
        joints[i].flags = eJointFlag_InGroup;
    }
    h->elements[0].group = &h->group;
    h->elements[1].group = &h->group;
    // Element 0 belongs to b1 and element 1 to b2, each pushed to the front of that body's list. A
    // null body leaves its element unlinked.
    if (b1) {
        h->elements[0].next = b1->contacts;
        b1->contacts = &h->elements[0];
    }
    if (b2) {
        h->elements[1].next = b2->contacts;
        b2->contacts = &h->elements[1];
    }
    world->contactJointCount += count;
    return &h->group;
}

// Keeps a body in node 0 whenever there is one: a lone b2 moves there and the reversed flag
// records the swap. It only fills the nodes and does not add the joints to the bodies' joint
// lists.
void CPhysics::dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int count)
{
    // The first joint's flags are copied to the whole block, so the joints must start with equal
    // flags.
    uint32_t flags = first->flags & ~(uint32_t)eJointFlag_Reversed;
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        flags |= eJointFlag_Reversed;
    }
    for (int i = 0; i < count; i++) {
        dxJointContact* j = first + i;
        j->flags = flags;
        j->tag = 0;
        j->node[0].body = b1;
        j->node[1].body = b2;
    }
}

// Returns n, or 0 when the bodies already share a joint or no memory was left.
int CPhysics::processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n)
{
    // From here on a locked body is treated like no body at all, so the contact acts on it as on
    // fixed scenery.
    dxBody* b1 = bodyLocked(g1->body) ? nullptr : g1->body;
    dxBody* b2 = bodyLocked(g2->body) ? nullptr : g2->body;

    noteJointed(b1, g1);
    noteJointed(b2, g2);

    // Waking comes after the joint test, so a jointed pair does not wake itself. A pair with just
    // one body wakes nothing.
    if (b1 && b2) {
        if (shareJoint(b1, b2))
            return 0;
        wake(context, b1, g1);
        wake(context, b2, g2);
    }

    const int m1 = g1->material;
    const int m2 = g2->material;
    // Soft-body contacts do not push tires.
    if (m1 == eGeomMaterial_SoftBody && (m2 == eGeomMaterial_Tire || m2 == kMaterialUpright))
        b2 = nullptr;
    if (m2 == eGeomMaterial_SoftBody && (m1 == eGeomMaterial_Tire || m1 == kMaterialUpright))
        b1 = nullptr;

    // A much heavier body lying on a lighter one gets more solver iterations.
    if (b1 && b2) {
        // Masses 20 and 2 have inverses 0.05 and 0.5, so r is 10 and passes 9.5. An inverse mass
        // of zero means an immovable body, and two of those give 1, which asks for no boost.
        float r;
        if (b1->invMass > 0.0f)
            r = b2->invMass / b1->invMass;
        else
            r = (b2->invMass > 0.0f) ? InfinityValueBytes : 1.0f;
        for (int i = 0; i < n; i++) {
            float ny = contacts[i].geom.normal[1];
            if ((ny > kHeavyNormalY && r > kHeavyRatio) || (ny < -kHeavyNormalY && r < kLightRatio)) {
                b1->flags |= eBodyFlag_IterationBoost;
                b2->flags |= eBodyFlag_IterationBoost;
                break;
            }
        }
    }

    // Uses b1 as it stands after the clearing above, so a locked or cleared body does not ask for
    // this.
    const bool setSoftness = b1 && b1->positionHistory != 0 && g2->classId == eGeomClass_Set;

    dxJointContactGroup* group = createContactJointLocal(b1, b2, g1, g2, context->world, context->group,
                                                         &__contact_vtable, n, context->space == gPhysics->mainSpace);
    if (!group)
        return 0;
    dxJointContact* joints = contactGroupJoints(group);

    if (anyMaterial(m1, m2, kMaterialRaw)) {
        // Whoever gives a geom this material fills the whole contact record.
        for (int i = 0; i < n; i++)
            joints[i].contact = contacts[i];
    } else {
        for (int i = 0; i < n; i++) {
            Contact& c = joints[i].contact;
            // Only the geometry is taken over; the surface is built anew, and anything the caller
            // put there is ignored.
            c.geom = contacts[i].geom;
            defaultSurface(c.surface);
            float* nrm = c.geom.normal;
            // Must run before the material rules, which read the normal. Ground this close to
            // level, from 0.999 up, stays walkable.
            if (c.geom.surface == kGroundTypeNoClimb && nrm[1] > 0.0f && nrm[1] < 0.999f)
                flattenNormal(nrm);
            if (!materialRule(c, g1, g2, b1, b2))
                continue;
            if (g2->material == eGeomMaterial_Conveyor)
                conveyorRule(c, g2, b1);
            if (setSoftness) {
                // Comes after the material rule so that it overrides softness set there, such as
                // the slide's 0.01.
                c.surface.mode |= eSurface_SoftCFM;
                c.surface.softCFM = 0.0f;
            }
        }
    }

    dJointAttachContactLocal(joints, b1, b2, n);

    // Tire contacts change from step to step and never persist. A pair left
    // without any body has no contact list to compare with.
    if (m1 != eGeomMaterial_Tire && m2 != eGeomMaterial_Tire)
        inheritImpulses(group, b1 ? b1 : b2, g1, g2);
    return n;
}
