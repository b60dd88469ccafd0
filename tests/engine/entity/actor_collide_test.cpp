// Collision and rendering services of the actor base: box queries through
// the collision library, contact impulses, notifications, damage hooks,
// the collision library's actor filters and basic callback nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/collision_result.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/platform/ptrword.h"
#include "tests/engine/entity/actor_fixture.h"
#include "tests/support/bvt_builder.h"

namespace actor_test {
namespace {

// An actor with a mass and a settable point velocity that records impulses.
class CMassActor : public CTestActor {
public:
    // The collision response needs a mass above zero, so the default of 0 makes this actor
    // unresponsive until a test sets one.
    float getMass() override { return mass; }
    // The point is ignored, so a test sets the velocity at the contact directly instead of
    // deriving it from a body's motion.
    CVector getPointVelocity(const CVector& point) override { return pointVelocity; }
    // Only the impulse is kept, so the tests can count the pushes but can't tell where they were
    // applied.
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override
    {
        impulses.push_back(impulse);
    }
    // One entry per call holds the number of contacts passed, so a test can tell one call for
    // three contacts from three calls for one.
    bool convertCollisionToDamage(int count, SCollisionNotify* notifies) override
    {
        damageCounts.push_back(count);
        return false;
    }
    // Keeps the pointer exactly as it arrives, so a test can tell whether it got the caller's own
    // data or the copy inside the node.
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override
    {
        callbackData = userData;
    }
    float mass = 0.0f;
    CVector pointVelocity{0.0f, 0.0f, 0.0f};
    std::vector<CVector> impulses;
    std::vector<int> damageCounts;
    void* callbackData = nullptr;
};

// Fixture for all the tests here. It adds scratch memory to the base set-up, along with builders
// for a mass actor and for a contact against a motionless partner.
class ActorCollideTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        // The scratch memory is global and outlives a single test, so it is set up only when no
        // earlier test has done so.
        if (!gScratchMemory) initScratchMemory();
    }
    // The caller owns the actor and deletes it at the end of the test. A name too long for the
    // buffer is cut to fit.
    CMassActor* makeMass(const char* name)
    {
        CMassActor* a = new CMassActor;
        std::snprintf(a->name, sizeof a->name, "%s", name);
        return a;
    }
    // Builds a contact at the origin whose other side doesn't move and adds no inverse mass. The
    // expected impulse then depends only on the actor's mass, its point velocity, the normal and
    // the restitution.
    static SCollisionNotify contact(const CVector& normal, float restitution)
    {
        SCollisionNotify n;
        n.result.point = CVector(0.0f, 0.0f, 0.0f);
        n.result.normal = normal;
        n.otherVelocity = CVector(0.0f, 0.0f, 0.0f);
        n.invEffectiveMass = 0.0f;
        n.factor = restitution;
        // Marks the contact as one that collisionNotify must answer with an impulse; with 0 it is
        // passed on without a push.
        n.flagA = 1;
        return n;
    }
};

TEST_F(ActorCollideTest, RayHitsTheTurnedBoxAndResultsComeBackInWorldSpace)
{
    CTestActor* a = makeReady("Crate");
    a->setBoundingBox(CBoundingBox3D(CVector(-1.0f, -1.0f, -2.0f), CVector(1.0f, 1.0f, 2.0f)));
    // Heading +pi/2: the box's long local Z axis lies along world X.
    a->warpToEulerAngles(CVector(10.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 1.5707963f, 0.0f));

    CCollisionInfo along;
    // The ray runs along world X at the height of the actor's centre. An unturned box would be
    // entered at x = 9, so the 8 expected below proves that the heading was applied.
    along.setupRay(CVector(0.0f, 0.0f, 0.0f), CVector(20.0f, 0.0f, 0.0f));
    along.purpose = 7;
    ASSERT_TRUE(a->collideWithMe(along));
    // Only the first hit is checked, and further results for the same ray are allowed.
    ASSERT_GE(along.resultCount, 1);
    EXPECT_NEAR(8.0f, along.results[0].point.x, 1e-4f);  // enters at 10 - 2
    // The face that was hit is an end of the local Z axis. Its normal must be turned back to world
    // space, where it points against the ray.
    EXPECT_NEAR(-1.0f, along.results[0].normal.x, 1e-4f);

    CCollisionInfo across;  // passes at x = 12.5, beyond the turned box
    across.setupRay(CVector(12.5f, 0.0f, -5.0f), CVector(12.5f, 0.0f, 5.0f));
    across.purpose = 7;
    EXPECT_FALSE(a->collideWithMe(across));

    CCollisionInfo otherPurpose;
    // This is the ray that hit above, so only the differing purpose can explain the miss.
    otherPurpose.setupRay(CVector(0.0f, 0.0f, 0.0f), CVector(20.0f, 0.0f, 0.0f));
    otherPurpose.purpose = 3;
    EXPECT_FALSE(a->collideWithMe(otherPurpose));
}

// A rigid model of two collision parts (3 and 4) through the model seam.
struct SFakeModel {
    // Indexed by the part number itself, which is why there are entries for parts 0 to 2 although
    // the model reports only 3 and 4.
    bool partOn[5] = {false, false, false, true, true};
    // Counts the status queries, so a test can prove that the parts were never reached.
    int statusCalls = 0;
    bvt_test::STestTree mesh;
};
// The hooks are plain function pointers and can't carry state, so the fakes find their model
// through this global. It must be set before the hooks are used.
SFakeModel* gModel;
int firstPart(CModelInstance*) { return 3; }
// With a first part of 3, a count of 2 gives parts 3 and 4; the count is not the last index.
int partCount(CModelInstance*) { return 2; }
bool partStatus(CModelInstance*, int part)
{
    ++gModel->statusCalls;
    return gModel->partOn[part];
}
CXForm partToWorld(CModelInstance*, int part)
{
    // Part 4 sits one unit above part 3, so the height of a hit tells which part was struck.
    CXForm x;
    x.setupTranslate(CVector(0.0f, part == 4 ? 1.0f : 0.0f, 0.0f));
    return x;
}
// Both parts share one mesh, so they differ only in their transforms.
CCollisionMesh* collisionPart(CModelInstance*, int) { return gModel->mesh.asMesh(); }

TEST_F(ActorCollideTest, ModelPartsAreTestedInTheirFramesAfterTheBoxReject)
{
    static SFakeModel model;
    gModel = &model;
    SCollisionTri tri;
    // Cleared first so that fields not set below hold zero rather than stack contents.
    std::memset(&tri, 0, sizeof tri);
    // The triangle lies in the plane y = 0 and covers the half of the square where x + z is at
    // most 0. The rays at x = -0.5, z = 0 pass through its inside, away from the edges.
    tri.setVertex(0, CVector(-1.0f, 0.0f, -1.0f));
    tri.setVertex(1, CVector(-1.0f, 0.0f, 1.0f));
    tri.setVertex(2, CVector(1.0f, 0.0f, -1.0f));
    tri.computeNormal();
    model.mesh.build({tri}, 1);
    bvt_test::STreeScope scope(model.mesh);
    gActorCollideHooks.firstCollisionPart = firstPart;
    gActorCollideHooks.collisionPartCount = partCount;
    gActorCollideHooks.partStatus = partStatus;
    gActorCollideHooks.partToWorld = partToWorld;
    gActorCollideHooks.collisionPart = collisionPart;
    // The instance is only a token to hand through the hooks. The fakes ignore it and read gModel,
    // so it must never be used as a real model.
    CModelInstance& instance = *reinterpret_cast<CModelInstance*>(&model);

    CTestActor* a = makeReady("Statue");
    a->setBoundingBox(CBoundingBox3D(CVector(-2.0f, -2.0f, -2.0f), CVector(2.0f, 2.0f, 2.0f)));
    a->warpToEulerAngles(CVector(0.0f, 5.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));

    CCollisionInfo q;
    // Going down from y = 10, the ray meets part 4 at 5 + 1 = 6 before it meets part 3 at 5.
    q.setupRay(CVector(-0.5f, 10.0f, 0.0f), CVector(-0.5f, 0.0f, 0.0f));
    ASSERT_TRUE(a->collideWithMyModelCollisionMeshes(q, instance));
    ASSERT_GE(q.resultCount, 1);
    EXPECT_NEAR(6.0f, q.results[0].point.y, 1e-4f);  // part 4 sits 1 above the actor
    EXPECT_EQ(4, q.results[0].context.partIndex);
    // The part number belongs to the result only. The query's own context must be back at -1
    // afterwards, or a later test with the same query would carry a stale part.
    EXPECT_EQ(-1, q.context.partIndex);

    model.partOn[4] = false;  // part 3, at the actor's origin, is left
    CCollisionInfo lower;
    lower.setupRay(CVector(-0.5f, 10.0f, 0.0f), CVector(-0.5f, 0.0f, 0.0f));
    ASSERT_TRUE(a->collideWithMyModelCollisionMeshes(lower, instance));
    EXPECT_NEAR(5.0f, lower.results[0].point.y, 1e-4f);
    EXPECT_EQ(3, lower.results[0].context.partIndex);

    model.partOn[3] = false;
    CCollisionInfo off;
    off.setupRay(CVector(-0.5f, 10.0f, 0.0f), CVector(-0.5f, 0.0f, 0.0f));
    EXPECT_FALSE(a->collideWithMyModelCollisionMeshes(off, instance));

    // Outside the actor's box no part is looked at.
    model.statusCalls = 0;
    CCollisionInfo far;
    // At x = 10 the ray is well outside the box, which reaches only from -2 to 2.
    far.setupRay(CVector(10.0f, 10.0f, 0.0f), CVector(10.0f, 0.0f, 0.0f));
    EXPECT_FALSE(a->collideWithMyModelCollisionMeshes(far, instance));
    EXPECT_EQ(0, model.statusCalls);
    // The hooks are global, so they go back to their defaults here; otherwise the next test would
    // call these fakes.
    gActorCollideHooks = SActorCollideHooks{};
}

// A posed skinned model through the seam: a ray answer at t = 0.25 and one
// part box on bone 2, one unit above the actor's origin.
struct SFakeSkin {
    bool hasModel = true;
    bool partCollidable = true;
    // The trace fake gives the same answer for every ray, so this count is the only sign of
    // whether the model was asked.
    int traces = 0;
};
SFakeSkin* gSkin;
bool skinHasModel(CDeformableModelInstance*) { return gSkin->hasModel; }
// The box is in the model's frame and is taller above the origin than below. For the actor at y =
// 10 it spans y = 9 to 12 in the world.
CBoundingBox3D skinBox(CDeformableModelInstance*) { return CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 2, 1)); }
float skinTrace(CDeformableModelInstance*, const CVector&, const CVector&)
{
    ++gSkin->traces;
    return 0.25f;
}
CVector skinNormal(CDeformableModelInstance*) { return CVector(0, 1, 0); }
int skinPart(CDeformableModelInstance*) { return 6; }
float skinDistance(CDeformableModelInstance*, const CVector&, CVector* closest)
{
    *closest = CVector(0, 1, 0);
    return 0.5f;
}
int skinParts(CDeformableModelInstance*) { return 40; }
bool skinStatus(CDeformableModelInstance*, int) { return true; }
// All 40 parts report an active status but only part 1 can collide, so a hit on a part box can
// come from that part alone.
bool skinCollidable(CDeformableModelInstance*, int part) { return part == 1 && gSkin->partCollidable; }
int skinBone(CDeformableModelInstance*, int) { return 2; }
CBoundingBox3D skinPartBox(CDeformableModelInstance*, int)
{
    // The box is centred on its bone. With the bone at +1 and the actor at y = 10, it spans y =
    // 10.5 to 11.5 in the world.
    return CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
}
CXForm skinBoneXform(CDeformableModelInstance*, int)
{
    CXForm x;
    x.setupTranslate(CVector(0, 1, 0));
    return x;
}

TEST_F(ActorCollideTest, SkinnedModelAnswersRaysSpheresAndPartBoxes)
{
    static SFakeSkin skin;
    gSkin = &skin;
    gActorCollideHooks.dfmHasModel = skinHasModel;
    gActorCollideHooks.dfmGoodBoundingBox = skinBox;
    gActorCollideHooks.dfmApproxRayTrace = skinTrace;
    gActorCollideHooks.dfmIntersectionNormal = skinNormal;
    gActorCollideHooks.dfmIntersectedPart = skinPart;
    gActorCollideHooks.dfmApproxDistanceToPoint = skinDistance;
    gActorCollideHooks.dfmPartCount = skinParts;
    gActorCollideHooks.dfmPartStatus = skinStatus;
    gActorCollideHooks.dfmPartCollidable = skinCollidable;
    gActorCollideHooks.dfmPartBone = skinBone;
    gActorCollideHooks.dfmPartBox = skinPartBox;
    gActorCollideHooks.dfmBoneCanonicalToBody = skinBoneXform;
    CDeformableModelInstance& instance = *reinterpret_cast<CDeformableModelInstance*>(&skin);
    CTestActor* a = makeReady("Dancer");
    a->warpToEulerAngles(CVector(0.0f, 10.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));

    CCollisionInfo ray;
    // The ray is 8 long and the model answers with the fraction 0.25, so the hit must be at 14 -
    // 0.25 * 8 = 12.
    ray.setupRay(CVector(0, 14, 0), CVector(0, 6, 0));
    ASSERT_TRUE(a->collideWithMySkeletalModel(ray, instance));
    EXPECT_NEAR(12.0f, ray.results[0].point.y, 1e-4f);
    EXPECT_EQ(6, ray.results[0].context.partIndex);

    CCollisionInfo wide;  // misses the pose's box: the model is not asked
    // The first ray has already been counted, so the count starts again from zero.
    skin.traces = 0;
    wide.setupRay(CVector(5, 14, 0), CVector(5, 6, 0));
    EXPECT_FALSE(a->collideWithMySkeletalModel(wide, instance));
    EXPECT_EQ(0, skin.traces);

    CMatrix noTurn;
    noTurn.identity();
    CCollisionInfo box;  // across the top face of part 1's box (1 above the actor)
    // The query box spans y = 11.3 to 11.7 and so crosses the part's top face at 11.5.
    box.setupOrientedBox(CBoundingBox3D(CVector(-0.2f, -0.2f, -0.2f), CVector(0.2f, 0.2f, 0.2f)),
                         CVector(0.0f, 11.5f, 0.0f), noTurn, CVector(0, 0, 0));
    EXPECT_TRUE(a->collideWithMySkeletalModel(box, instance));
    EXPECT_EQ(-1, box.context.partIndex);
    // The same query box still lies inside the pose's box, which reaches up to 12. A miss now
    // shows that the hit above came from the part box and not from the overall one.
    skin.partCollidable = false;
    CCollisionInfo box2;
    box2.setupOrientedBox(CBoundingBox3D(CVector(-0.2f, -0.2f, -0.2f), CVector(0.2f, 0.2f, 0.2f)),
                          CVector(0.0f, 11.5f, 0.0f), noTurn, CVector(0, 0, 0));
    EXPECT_FALSE(a->collideWithMySkeletalModel(box2, instance));

    // Without a model the actor's own box answers.
    skin.hasModel = false;
    CCollisionInfo plain;
    plain.setupRay(CVector(0, 14, 0), CVector(0, 6, 0));
    EXPECT_TRUE(a->collideWithMySkeletalModel(plain, instance));
    gActorCollideHooks = SActorCollideHooks{};
}

// A physics contact group of two geoms with two contacts.
struct SFakeGeom {
    // Compared with the owner pointer given to the notify call, to find which of the two geoms is
    // the owner's side.
    void* owner;
    CActor* actor;
    bool hasBody;
};
struct SFakeGroup {
    SFakeGeom* g1;
    SFakeGeom* g2;
};
// Holds copies, so the notifications can be examined after the call that queued them has returned.
std::vector<SCollisionNotify> gContactQueue;
void fakeGroup(dxJointContactGroup* g, dxGeom** a, dxGeom** b, int* count)
{
    *a = reinterpret_cast<dxGeom*>(reinterpret_cast<SFakeGroup*>(g)->g1);
    *b = reinterpret_cast<dxGeom*>(reinterpret_cast<SFakeGroup*>(g)->g2);
    *count = 2;
}
// The index goes into both the point and the surface, so each queued entry can be traced to its
// contact: contact 1 gives x = 1 and surface 41.
void fakeContact(dxJointContactGroup*, int i, CVector* point, CVector* normal, uint32_t* surface)
{
    *point = CVector(float(i), 0, 0);
    *normal = CVector(0, 1, 0);
    *surface = 40 + i;
}
void* fakeOwner(dxGeom* g) { return reinterpret_cast<SFakeGeom*>(g)->owner; }
CActor* fakeGeomActor(dxGeom* g) { return reinterpret_cast<SFakeGeom*>(g)->actor; }
dxBody* fakeGeomBody(dxGeom* g)
{
    // The geom's own address serves as the body. The other fakes never look inside it, so only
    // null or not null matters.
    return reinterpret_cast<SFakeGeom*>(g)->hasBody ? reinterpret_cast<dxBody*>(g) : nullptr;
}
// Repeats the x of the point it is asked about, which shows that the velocity was taken at the
// contact point.
CVector fakePointVel(dxBody*, const CVector& p) { return CVector(p.x, 7, 0); }
float fakeInvMass(dxBody*, const SCollisionNotify&) { return 0.25f; }
void queueCopy(const SCollisionNotify& n) { gContactQueue.push_back(n); }

TEST_F(ActorCollideTest, PhysicsContactsAreQueuedFromTheOwnersSide)
{
    gActorCollideHooks.contactGroup = fakeGroup;
    gActorCollideHooks.contactAt = fakeContact;
    gActorCollideHooks.geomOwner = fakeOwner;
    gActorCollideHooks.geomActor = fakeGeomActor;
    gActorCollideHooks.geomBody = fakeGeomBody;
    gActorCollideHooks.bodyLastPointVel = fakePointVel;
    gActorCollideHooks.invEffectiveMass = fakeInvMass;
    gActorCollideHooks.queueCollisionNotify = queueCopy;
    CTestActor* me = make("Me");
    CTestActor* you = make("You");
    int ownerWord = 0;
    // The owner's geom has no body and the other one has, so the velocity and inverse mass checked
    // below can come only from the other side.
    SFakeGeom mine{&ownerWord, asActor(me), false};
    SFakeGeom theirs{nullptr, asActor(you), true};

    // The library may report the geoms in either order, so both are tried. The owner's geom is
    // second in the first pass and first in the second.
    for (int first = 0; first < 2; ++first) {
        gContactQueue.clear();
        SFakeGroup group = first ? SFakeGroup{&mine, &theirs} : SFakeGroup{&theirs, &mine};
        CActorBase::standardActorODEContactNotify(&ownerWord, reinterpret_cast<dxJointContactGroup*>(&group));
        ASSERT_EQ(2u, gContactQueue.size());
        // The second contact is used because its index is not zero; values left at zero by mistake
        // would not match.
        const SCollisionNotify& n = gContactQueue[1];
        EXPECT_EQ(asActor(me), n.result.context.actor);
        EXPECT_EQ(asActor(you), n.other.actor);
        EXPECT_EQ(CVector(1, 0, 0), n.result.point);
        // The normal is kept when the owner's geom is second and negated when it is first, so it
        // is always given from the owner's side.
        EXPECT_EQ(first ? CVector(0, -1, 0) : CVector(0, 1, 0), n.result.normal);
        EXPECT_EQ(41u, n.result.context.surface);
        EXPECT_EQ(CVector(1, 7, 0), n.otherVelocity);
        EXPECT_EQ(0.25f, n.invEffectiveMass);
        // With flagA at 0, collisionNotify gives no impulse for these contacts.
        EXPECT_EQ(0, n.flagA);
        EXPECT_EQ(1, n.flagB);
    }
    // Neither geom belongs to the owner: nothing is queued.
    gContactQueue.clear();
    int stranger = 0;
    SFakeGroup group{&theirs, &theirs};
    CActorBase::standardActorODEContactNotify(&stranger, reinterpret_cast<dxJointContactGroup*>(&group));
    EXPECT_TRUE(gContactQueue.empty());
    gActorCollideHooks = SActorCollideHooks{};
    delete me;
    delete you;
}

TEST_F(ActorCollideTest, CollisionResponseCases)
{
    // The first row works out as -(1 + 0.5) * 2 / (1 / 2) = -6 along the normal: the closing speed
    // with restitution, divided by the inverse mass. The second row has the same shape but closes
    // too slowly to be answered.
    const struct {
        float mass;
        CVector pointVelocity;
        CVector normal;
        float restitution;
        bool response;
        CVector impulse;
    } cases[] = {
        {2.0f, CVector(0, 0, 2), CVector(0, 0, 1), 0.5f, true, CVector(0, 0, -6)},
        {2.0f, CVector(0, 0, 0.04f), CVector(0, 0, 1), 0.0f, false, CVector(0, 0, 0)},
        {0.0f, CVector(0, 0, 2), CVector(0, 0, 1), 0.5f, false, CVector(0, 0, 0)},  // no mass
        // No normal: along the relative velocity, opposing the actor's motion.
        {1.0f, CVector(3, 0, 0), CVector(0, 0, 0), 0.0f, true, CVector(-3, 0, 0)},
        {1.0f, CVector(0.00005f, 0, 0), CVector(0, 0, 0), 0.0f, false, CVector(0, 0, 0)},
        // Moving away from the contact: no response.
        {2.0f, CVector(0, 0, -2), CVector(0, 0, 1), 0.5f, false, CVector(0, 0, 0)},
    };
    CMassActor* a = makeMass("Ball");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        a->mass = c.mass;
        a->pointVelocity = c.pointVelocity;
        // A filler that matches no expected impulse, so an output left unwritten fails the checks.
        CVector impulse(9, 9, 9);
        ASSERT_EQ(c.response, a->computeCollisionResponse(contact(c.normal, c.restitution), &impulse)) << i;
        // The impulse has a meaning only when a response is reported, so it is not checked
        // otherwise.
        if (c.response) {
            EXPECT_NEAR(c.impulse.x, impulse.x, 1e-5f) << i;
            EXPECT_NEAR(c.impulse.y, impulse.y, 1e-5f) << i;
            EXPECT_NEAR(c.impulse.z, impulse.z, 1e-5f) << i;
        }
    }
    delete a;
    // The base actor (no body, mass 0) never responds.
    CTestActor* plain = make("Plain");
    CVector impulse;
    EXPECT_FALSE(plain->computeCollisionResponse(contact(CVector(0, 0, 1), 0.5f), &impulse));
    delete plain;
}

TEST_F(ActorCollideTest, NotifyPushesOnlyFlaggedContactsThenConvertsAll)
{
    CMassActor* a = makeMass("Ball");
    a->mass = 2.0f;
    a->pointVelocity = CVector(0, 0, 2);
    SCollisionNotify n[3] = {contact(CVector(0, 0, 1), 0.5f), contact(CVector(0, 0, 1), 0.5f),
                             contact(CVector(0, 0, 1), 0.5f)};
    n[1].flagA = 0;  // resolved elsewhere
    a->collisionNotify(3, n);
    // The unflagged contact in the middle is skipped without ending the loop, so the third one
    // still gets its push.
    EXPECT_EQ(2u, a->impulses.size());
    ASSERT_EQ(1u, a->damageCounts.size());
    // The damage conversion sees the whole batch in one call, including the contact that gave no
    // impulse.
    EXPECT_EQ(3, a->damageCounts[0]);
    delete a;
}

// Holds addresses rather than copies, so the test can prove that the damage's own notification was
// queued. They are valid only while that damage object lives.
std::vector<const SCollisionNotify*> gQueued;
void queueNotify(const SCollisionNotify& n) { gQueued.push_back(&n); }

TEST_F(ActorCollideTest, DamageBecomesACollisionOnlyWhenItWantsAResponse)
{
    gActorCollideHooks.queueCollisionNotify = queueNotify;
    gQueued.clear();
    CTestActor* a = make("Target");
    SDamageInfo damage;
    damage.notify.flagA = 1;
    EXPECT_TRUE(a->convertDamageToCollision(damage));
    damage.notify.flagA = 0;
    EXPECT_FALSE(a->convertDamageToCollision(damage));
    // Only the first call queued something; the refused one left the queue alone.
    ASSERT_EQ(1u, gQueued.size());
    EXPECT_EQ(&damage.notify, gQueued[0]);
    gActorCollideHooks = SActorCollideHooks{};
    delete a;
}

TEST_F(ActorCollideTest, QueryFiltersReadRealActors)
{
    CTestActor* collidable = makeReady("Solid");
    collidable->actorFlags |= kActorFlagCollidable;
    CTestActor* ghost = makeReady("Ghost");
    // The cast makes the complement a full 32-bit mask, so clearing this bit keeps the other
    // flags.
    ghost->actorFlags &= ~uint32_t(kActorFlagCollidable);

    CCollisionInfo q;
    // An ignored actor is matched by identity, and it enters the list only if it is collidable at
    // the time of this call.
    q.ignoreActor(asActor(collidable));
    q.ignoreActor(asActor(ghost));  // not collidable: never listed
    EXPECT_TRUE(q.isIgnoredActor(asActor(collidable)));
    EXPECT_FALSE(q.isIgnoredActor(asActor(ghost)));

    CCollisionInfo byType;
    byType.ignoreActorType("CTestActor");
    // Matching by class name doesn't depend on the collidable flag, so the ghost that the actor
    // list refused is matched here.
    EXPECT_TRUE(byType.isIgnoredActor(asActor(ghost)));
    CCollisionInfo otherType;
    otherType.ignoreActorType("CNoSuchClass");
    EXPECT_FALSE(otherType.isIgnoredActor(asActor(ghost)));
}

// A stand-in display list: one node with a user data area.
struct SFakeList {
    // Pushes and pops must stay equal, since each transform placed on the display list has to be
    // taken off again.
    int pushes = 0, pops = 0;
    bool reject = false;
    int userDataSize = 0;
    bool trivialReject = false;
    // Laid out as an 8-byte header followed by the optional copy of the caller's data, so the
    // largest use here is 8 + 16 = 24 bytes.
    alignas(16) uint8_t userData[64];
};
SFakeList* gList;
void fakeInstance(CDisplayList&, const CVector&, const CMatrix&) { ++gList->pushes; }
void fakeRestore(CDisplayList&) { ++gList->pops; }
// Records what was asked for even when it rejects the node, and otherwise returns the list itself
// as the node.
CDisplayListNode* fakeAddNode(CDisplayList&, const CBoundingBox3D&, void (*)(void*), uint32_t, CActor*, int size,
                              bool trivialReject)
{
    gList->userDataSize = size;
    gList->trivialReject = trivialReject;
    return gList->reject ? nullptr : reinterpret_cast<CDisplayListNode*>(gList);
}
void* fakeNodeData(CDisplayListNode* node) { return reinterpret_cast<SFakeList*>(node)->userData; }
void* fakeCallbackData(void* info) { return static_cast<SFakeList*>(info)->userData; }

TEST_F(ActorCollideTest, BasicCallbackNodeCarriesTheCallersData)
{
    static SFakeList list;  // static: its address fits a 32-bit word
    static uint8_t callerData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    gList = &list;
    gActorRenderHooks.listInstance = fakeInstance;
    gActorRenderHooks.listInstanceRestore = fakeRestore;
    gActorRenderHooks.addNode = fakeAddNode;
    gActorRenderHooks.nodeUserData = fakeNodeData;
    gActorRenderHooks.callbackUserData = fakeCallbackData;
    CMassActor* a = makeMass("Drawn");
    CDisplayList& dl = *reinterpret_cast<CDisplayList*>(&list);

    // Size 0: the caller's pointer unchanged.
    ASSERT_NE(nullptr, a->addBasicCallbackToDisplayList(dl, 1, 0, callerData, true));
    // With no data to copy, the node holds only the header.
    EXPECT_EQ(8, list.userDataSize);
    EXPECT_TRUE(list.trivialReject);
    EXPECT_EQ(1, list.pushes);
    EXPECT_EQ(1, list.pops);
    // Plays the part of the renderer: the callback reads the node's data, finds the actor there
    // and calls its override with the stored pointer.
    actorBaseBasicDisplayListCallback(&list);
    EXPECT_EQ(callerData, a->callbackData);

    // Size 16: a copy in the node and a pointer to the copy.
    ASSERT_NE(nullptr, a->addBasicCallbackToDisplayList(dl, 1, 16, callerData, false));
    EXPECT_EQ(24, list.userDataSize);
    EXPECT_FALSE(list.trivialReject);
    EXPECT_EQ(0, std::memcmp(list.userData + 8, callerData, 16));
    actorBaseBasicDisplayListCallback(&list);
    // The callback must get the address inside the node, so the caller's buffer need not outlive
    // the call that added it.
    EXPECT_EQ(list.userData + 8, a->callbackData);

    list.reject = true;
    EXPECT_EQ(nullptr, a->addBasicCallbackToDisplayList(dl, 1, 0, callerData, true));
    // This is the third add, and its transform is popped although no node came back; an early
    // return would leave the list unbalanced.
    EXPECT_EQ(3, list.pops);  // popped even when rejected

    EXPECT_EQ(nullptr, a->addToDisplayList(dl));
    gActorRenderHooks = SActorRenderHooks{};
    delete a;
}

}  // namespace
}  // namespace actor_test

namespace actor_test {
namespace {

// Records the order of the immediate-mode calls and the last values handed to the debug box.
struct SImmediate {
    std::vector<std::string> calls;
    CVector origin{0, 0, 0};
    CVector boxPos{0, 0, 0};
    uint32_t boxColour = 0;
    CBoundingBox3D box;
};
SImmediate* gImmediate;
void miniOrigin(const CVector& o)
{
    gImmediate->calls.push_back("origin");
    gImmediate->origin = o;
}
void miniInstance(const CMatrix&) { gImmediate->calls.push_back("instance"); }
void miniRestore() { gImmediate->calls.push_back("restore"); }
void solidBox(CDisplayList&, const CBoundingBox3D& box, uint32_t argb, const CVector& p, const CMatrix&)
{
    gImmediate->box = box;
    gImmediate->boxColour = argb;
    gImmediate->boxPos = p;
}

TEST_F(ActorCollideTest, ImmediateModeFrameAndDebugBoxUseThePose)
{
    SImmediate seen;
    gImmediate = &seen;
    gActorRenderHooks.miniSetOrigin = miniOrigin;
    gActorRenderHooks.miniInstance = miniInstance;
    gActorRenderHooks.miniInstanceRestore = miniRestore;
    gActorRenderHooks.addSolidBox = solidBox;
    CTestActor* a = makeReady("Lamp");
    a->setBoundingBox(CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 3, 1)));
    a->warpToEulerAngles(CVector(4, 5, 6), CEulerAngles(0, 0, 0));
    a->instance();
    a->instanceRestore();
    // The extra parentheses keep the macro from splitting the braced list at its commas. The
    // origin must be set before the transform is pushed.
    EXPECT_EQ((std::vector<std::string>{"origin", "instance", "restore"}), seen.calls);
    EXPECT_EQ(CVector(4, 5, 6), seen.origin);
    // The fake box hook never reads the list, so plain bytes are enough to form the reference.
    static uint8_t listBytes[16];
    a->addMyBoxToDisplayList(*reinterpret_cast<CDisplayList*>(listBytes), 0x80FF0000u);
    EXPECT_EQ(0x80FF0000u, seen.boxColour);
    // The box stays in the actor's own frame and the place is passed beside it. The maximum is
    // therefore still (1, 3, 1) and not the world corner (5, 8, 7).
    EXPECT_EQ(CVector(4, 5, 6), seen.boxPos);
    EXPECT_EQ(CVector(1, 3, 1), seen.box.max);
    gActorRenderHooks = SActorRenderHooks{};
}

}  // namespace
}  // namespace actor_test
