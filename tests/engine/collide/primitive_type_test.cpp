// Changing a query's primitive type releases the storage of the member it
// leaves: every type-to-type change, repeated, leaves the heap where it was.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/collide/collision_info.h"
#include "engine/core/heap.h"
#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

const float kIdentityRotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
const int kCycles = 1000;

// The shared hull every hull query copies (owned vertices and planes).
SHullFixture& sourceHull()
{
    static SHullFixture* fixture = nullptr;
    if (!fixture) {
        fixture = new SHullFixture;
        fixture->box(CVector(0, 1, 0), CVector(1, 1, 1));
    }
    return *fixture;
}

// A query of one type with every piece of storage that type can own.
struct SFill {
    const char* name;
    std::function<void(CCollisionInfo&)> fill;
};

const std::vector<SFill>& fills()
{
    static const std::vector<SFill> table = {
        {"none", [](CCollisionInfo& q) { q.setPrimitiveType(eCollisionPrimitive_None); }},
        {"ray", [](CCollisionInfo& q) { q.setupRay(CVector(0, 0, 0), CVector(0, 1, 0)); }},
        {"box",
         [](CCollisionInfo& q) {
             const float pos[3] = {0, 0, 0}, len[3] = {1, 2, 3};
             q.setupBoxODE(pos, kIdentityRotation, len);
         }},
        {"mesh",
         [](CCollisionInfo& q) {
             q.setupOrientedBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)), CVector(0, 0, 0),
                                identityMatrix(), CVector(0, 0, 0));
         }},
        {"moving mesh",
         [](CCollisionInfo& q) {
             q.setupOrientedBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)), CVector(0, 0, 0),
                                identityMatrix(), CVector(0, 2, 0));
         }},
        {"physics mesh",
         [](CCollisionInfo& q) {
             q.setPrimitiveType(eCollisionPrimitive_PhysicsMesh);
             q.prim.mesh.resize(12, false);
         }},
        {"rotating mesh",
         [](CCollisionInfo& q) {
             q.setPrimitiveType(eCollisionPrimitive_MovingMeshC);
             q.prim.mesh.resize(12, true);
         }},
        {"hull",
         [](CCollisionInfo& q) {
             q.setPrimitiveType(eCollisionPrimitive_ConvexHull);
             q.prim.hull.instanceConvexHull(sourceHull().hull, CVector(0, 0, 0), identityMatrix());
             q.prim.hull.setupConvexHullFaces();
         }},
    };
    return table;
}

// Creates the lazily built statics before a test reads the heap.
void warmUp()
{
    sourceHull();
    fills();
}

const SFill& fillNamed(const char* name)
{
    for (const SFill& f : fills())
        if (std::string(f.name) == name)
            return f;
    ADD_FAILURE() << "no fill " << name;
    return fills()[0];
}

TEST(PrimitiveType, HullAndOwnedStorageReallyAllocate)
{
    // The cycles below only prove something when the member owns memory.
    warmUp();
    CCollisionInfo q;
    const int before = gOurMem2Heap.usedBytes;
    fillNamed("hull").fill(q);
    EXPECT_TRUE(q.prim.hull.ownsVertices);
    EXPECT_NE(q.prim.hull.planes, nullptr);
    EXPECT_GT(gOurMem2Heap.usedBytes, before);
    fillNamed("mesh").fill(q);
    EXPECT_EQ(q.prim.mesh.faceCount, 12);
    q.setDefaults();
    EXPECT_EQ(gOurMem2Heap.usedBytes, before);
}

TEST(PrimitiveType, HullMeshBoxCyclesReturnTheHeap)
{
    warmUp();
    CCollisionInfo q;
    const int before = gOurMem2Heap.usedBytes;
    for (int i = 0; i < kCycles; i++) {
        fillNamed("hull").fill(q);
        fillNamed("mesh").fill(q);
        fillNamed("hull").fill(q);
        fillNamed("box").fill(q);
    }
    q.setDefaults();
    EXPECT_EQ(gOurMem2Heap.usedBytes, before);
}

TEST(PrimitiveType, EveryTypeToTypeChangeReturnsTheHeap)
{
    warmUp();
    for (const SFill& from : fills()) {
        for (const SFill& to : fills()) {
            CCollisionInfo q;
            const int before = gOurMem2Heap.usedBytes;
            for (int i = 0; i < kCycles; i++) {
                from.fill(q);
                to.fill(q);
            }
            q.setDefaults();
            EXPECT_EQ(gOurMem2Heap.usedBytes, before) << from.name << " -> " << to.name;
        }
    }
}

TEST(PrimitiveType, InstanceIntoAReusedQueryReturnsTheHeap)
{
    // instance copies the type first, so a hull target instanced from a mesh
    // query (and back) changes type over owned storage each time.
    warmUp();
    CCollisionInfo hullQuery, meshQuery, out;
    fillNamed("hull").fill(hullQuery);
    fillNamed("moving mesh").fill(meshQuery);
    const CMatrix rot = identityMatrix();
    const int before = gOurMem2Heap.usedBytes;
    for (int i = 0; i < kCycles; i++) {
        hullQuery.instance(CVector(1, 0, 0), rot, &out);
        ASSERT_TRUE(out.prim.hull.ownsVertices);
        out.prim.hull.setupConvexHullFaces();
        meshQuery.instance(CVector(1, 0, 0), rot, &out);
        ASSERT_EQ(out.prim.mesh.faceCount, 12);
    }
    out.setDefaults();
    EXPECT_EQ(gOurMem2Heap.usedBytes, before);
}

} // namespace
