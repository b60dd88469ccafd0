// Mesh lists in the display list: the pass flags their materials give, the
// node and the arena block a mesh list leaves, and the static opaque mesh
// list gathered by material and drawn once per mesh through its node.
#include "tests/engine/render/render_context_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "engine/math/xform.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/model.h"
#include "tests/support/rendpkt_builder.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Wraps a CMaterial by value, so each instance has its own address. The tests tell materials apart
// by that address even when their blend settings are equal.
struct SListMaterial {
    CMaterial material;
    SListMaterial(int blendMode, int blendFunction)
    {
        material.cachedFlag = 1;
        material.blendMode = blendMode;
        material.blendFunction = blendFunction;
    }
};

// Gives each test a new display list and an emptied gStaticOpaqueMeshList. The latter is global
// and would otherwise carry entries from one test into the counts of the next.
class MeshListTest : public RenderContextFixture {
protected:
    void SetUp() override
    {
        RenderContextFixture::SetUp();
        list.reset(new CDisplayList);
        // The visible box lies inside the master box. A mesh at z = -30 is outside the first but
        // inside the second, and one at z = 500 is outside both.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, 0), CVector(50, 50, 50)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        gStaticOpaqueMeshList->reset();
        GXControlClearLog();
    }
    void TearDown() override
    {
        // The entries point at materials owned by this fixture or by a test's locals, so they must
        // not stay behind for a later test to list.
        gStaticOpaqueMeshList->reset();
        list.reset();
        RenderContextFixture::TearDown();
    }

    // Calls a node's callback in a pass, as the view does.
    void draw(CDisplayListNode* node, int mode)
    {
        // Value-initialised, so any field not set below starts at zero.
        SDisplayListCallbackInfo info{};
        info.context.reset();
        info.context.renderMode = mode;
        info.node = node;
        info.list = list.get();
        // Cleared right before the callback, so that the calls logged afterwards come from this
        // node and this pass alone.
        GXControlClearLog();
        node->callback(&info);
    }

    std::unique_ptr<CDisplayList> list;
    // The arguments are blend mode, then blend function.
    SListMaterial opaque{0, 0}, tested{1, 0}, blended{0, 3}, vertexAlpha{8, 0}, added{0, 4};
};

TEST_F(MeshListTest, MaterialsGiveTheNodesPasses)
{
    // Flags of several materials are combined: 0x1 and 0x2 give 0x3. An empty list gives 0x40, not
    // 0.
    const struct {
        const char* name;
        std::vector<CMaterial*> materials;
        int flags;
    } cases[] = {
        {"no material", {}, 0x40},
        {"opaque", {&opaque.material}, 0x1},
        {"alpha-tested is opaque", {&tested.material}, 0x1},
        {"blend function 3", {&blended.material}, 0x2},
        {"blend function 4 is opaque", {&added.material}, 0x1},
        {"vertex alpha", {&vertexAlpha.material}, 0x2},
        {"both", {&opaque.material, &blended.material}, 0x3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so data() on their own vector would point at const elements. The
        // copy gives the plain CMaterial** that is passed on.
        std::vector<CMaterial*> materials = c.materials;
        EXPECT_EQ(c.flags, CDisplayList::getFlagsForMaterials((int)materials.size(), materials.data()));
    }
    // Functions 1 to 3 give 0x2, while 0 and 4 in the table above give 0x1, so the test is a range
    // and not simply "non-zero".
    for (int blendFunction = 1; blendFunction <= 3; ++blendFunction) {
        SListMaterial m(0, blendFunction);
        CMaterial* one[] = {&m.material};
        EXPECT_EQ(0x2, CDisplayList::getFlagsForMaterials(1, one)) << blendFunction;
    }
}

TEST_F(MeshListTest, AMeshListIsOneNodeOverItsMeshesBoxWithItsListsInTheArena)
{
    // Flat squares at three depths. Asking for the same depth again returns the same mesh, which
    // the check after the overwrite below relies on.
    CMesh* meshes[] = {squareMeshAt(10), squareMeshAt(20), squareMeshAt(30)};
    CMaterial* materials[] = {&opaque.material, &blended.material, &opaque.material};
    // Taken before the add, because this is the offset where the new block must begin.
    const int used = list->userDataUsed;
    CDisplayListNode* node = list->addMeshList(meshes, materials, 3);
    ASSERT_NE(nullptr, node);
    // 0x1 and 0x2 come from the materials. 0x8 is added by the call itself, as it also is for a
    // list added with explicit flags.
    EXPECT_EQ(0x1u | 0x2u | 0x8u, node->flags);
    // The joint box runs from 0 to 1 in x and y and from 10 to 30 in z, hence centre 20 and half
    // extent 10.
    EXPECT_EQ(CVector(0.5f, 0.5f, 20), node->centre);
    EXPECT_EQ(CVector(0.5f, 0.5f, 10), node->halfExtents);
    EXPECT_EQ(SModelDisplayListData::displayListCallback, node->callback);
    const SModelDisplayListData* data = static_cast<const SModelDisplayListData*>(node->userData);
    EXPECT_EQ(list->userData + used, reinterpret_cast<const uint8_t*>(data));
    EXPECT_EQ(3, data->count);
    EXPECT_EQ(nullptr, data->transforms);
    EXPECT_EQ(0, data->spare);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(meshes[i], data->meshes[i]);
        EXPECT_EQ(materials[i], data->materials[i]);
    }
    // The lists are copies in the same block, after the record.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(data + 1), reinterpret_cast<const uint8_t*>(data->meshes));
    // Changing the caller's array must not reach the node, since callers may reuse their arrays
    // before the list is drawn.
    meshes[0] = nullptr;
    EXPECT_EQ(squareMeshAt(10), data->meshes[0]);
    // The block is the record plus three mesh and three material pointers, rounded up to a
    // multiple of 8, so 65 bytes would take 72.
    EXPECT_EQ(used + (int)((sizeof(SModelDisplayListData) + 6 * sizeof(void*) + 7) & ~7u), list->userDataUsed);

    // Drawn with the pass's context: all three in the wire-frame pass, the
    // opaque two in the depth pass.
    draw(node, 11);
    EXPECT_EQ((std::vector<float>{10, 20, 30}), drawDepths());
    draw(node, 8);
    EXPECT_EQ((std::vector<float>{10, 30}), drawDepths());
}

TEST_F(MeshListTest, MeshListsOutOfSightOrEmptyAddNothing)
{
    CMesh* behind[] = {squareMeshAt(-30)};
    CMesh* far[] = {squareMeshAt(500)};
    CMaterial* materials[] = {&opaque.material};
    const int used = list->userDataUsed;
    // A count of 0 gives no node, even though valid arrays are passed.
    EXPECT_EQ(nullptr, list->addMeshList(behind, materials, 0));
    // Outside the visible volume: the opaque pass is gone and nothing else
    // keeps the node.
    EXPECT_EQ(nullptr, list->addMeshList(behind, materials, 1));
    EXPECT_EQ(nullptr, list->addMeshList(far, materials, 1));
    EXPECT_EQ(0, list->nodeCount);
    // A rejected list must not use up arena space either.
    EXPECT_EQ(used, list->userDataUsed);
    // Without the test it is added with the flags given.
    CDisplayListNode* node =
        list->addMeshListNoTrivialReject(behind, materials, 1, CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), 0x4);
    ASSERT_NE(nullptr, node);
    // The given 0x4 replaces the material's flags: the opaque material would have brought 0x1,
    // which is absent here.
    EXPECT_EQ(0x4u | 0x8u, node->flags);
}

TEST_F(MeshListTest, TheStaticOpaqueListDrawsEachMeshOnceGroupedByMaterial)
{
    SListMaterial second(0, 0), third(1, 0);
    // The materials alternate, so in the order of adding there would be 12 runs. Only real
    // grouping brings that down to 3.
    CMaterial* cycle[] = {&opaque.material, &second.material, &third.material};
    const int kMeshes = 12;
    std::vector<float> added;
    for (int i = 0; i < kMeshes; ++i) {
        CXForm x;
        x.identity();
        // The x offset equals z - 10, which ties each transform to its mesh once the list has been
        // reordered.
        x.m[3][0] = (float)i;
        const float z = 10.0f + i;
        added.push_back(z);
        ASSERT_TRUE(gStaticOpaqueMeshList->add(squareMeshAt(z), cycle[i % 3], x));
    }
    EXPECT_EQ(kMeshes, gStaticOpaqueMeshList->getCount());
    gStaticOpaqueMeshList->addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    // The transform pushed for the node has been popped again.
    EXPECT_EQ(0, list->transformDepth);
    CDisplayListNode* node = &list->nodes[0];
    // Opaque and shadow-casting, added under a pushed identity.
    EXPECT_EQ(0x5u, node->flags);
    EXPECT_EQ(CVector(0, 0, 0), node->centre);
    // The node takes a huge fixed box around the origin instead of the box of its meshes.
    EXPECT_FLOAT_EQ(9999.9f, node->halfExtents.x);
    EXPECT_EQ(CStaticOpaqueMeshList::displayListCallback, node->callback);

    // Every mesh once, each material's meshes together, each with its own
    // transform.
    const SModelDisplayListData* data = static_cast<const SModelDisplayListData*>(node->userData);
    ASSERT_EQ(kMeshes, data->count);
    ASSERT_NE(nullptr, data->transforms);
    std::vector<float> listed;
    int runs = 1;
    for (int i = 0; i < kMeshes; ++i) {
        const float z = data->meshes[i]->boundsMin.z;
        listed.push_back(z);
        // The depth gives back the order of adding: z = 17 was mesh 7, and 7 % 3 = 1 selects the
        // second material.
        EXPECT_EQ(cycle[(int)(z - 10) % 3], data->materials[i]) << i;
        EXPECT_EQ(z - 10, data->transforms[i].m[3][0]) << i;
        // A run ends wherever the material changes, so a material split into two groups would push
        // the count above 3.
        if (i > 0 && data->materials[i] != data->materials[i - 1])
            ++runs;
    }
    EXPECT_EQ(3, runs);
    // The order of the groups is not part of the contract, so the depths are sorted first. The
    // added ones already ascend.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(added, listed);

    // Drawn exactly once per mesh in the lit pass, in the listed order.
    draw(node, 3);
    std::vector<float> drawn = drawDepths();
    ASSERT_EQ((size_t)kMeshes, drawn.size());
    for (int i = 0; i < kMeshes; ++i)
        EXPECT_EQ(data->meshes[i]->boundsMin.z, drawn[i]) << i;
    // Drawing with a transform per mesh must leave the view stack at its base entry.
    EXPECT_EQ(0, CMini3D::iptr);
}

TEST_F(MeshListTest, MaterialsSharingABucketStayInRunsOfTheirOwn)
{
    // Two materials filed in one bucket, found among enough of them.
    std::vector<std::unique_ptr<SListMaterial>> pool;
    // Maps each bucket to the first material found in it.
    std::map<int, CMaterial*> byBucket;
    CMaterial *a = nullptr, *b = nullptr;
    // Stops at the first collision, or after 2000 materials so that a failed search ends. The pool
    // holds pointers, so the materials keep their addresses while it grows.
    while (!b && pool.size() < 2000) {
        pool.emplace_back(new SListMaterial(0, 0));
        CMaterial* m = &pool.back()->material;
        // A new bucket's slot starts as null, so a non-null value means an earlier material shares
        // this bucket.
        CMaterial*& first = byBucket[CStaticOpaqueMeshList::getBucket(m)];
        if (first) {
            a = first;
            b = m;
        } else {
            first = m;
        }
    }
    ASSERT_NE(nullptr, b);
    CXForm x;
    x.identity();
    // Gathering by bucket alone would keep this alternating order and give 5 runs. Separating the
    // materials inside the bucket gives 2.
    CMaterial* order[] = {a, b, a, b, a};
    for (int i = 0; i < 5; ++i)
        gStaticOpaqueMeshList->add(squareMeshAt(40.0f + i), order[i], x);
    gStaticOpaqueMeshList->addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    const SModelDisplayListData* data = static_cast<const SModelDisplayListData*>(list->nodes[0].userData);
    ASSERT_EQ(5, data->count);
    int runs = 1;
    for (int i = 1; i < 5; ++i)
        runs += data->materials[i] != data->materials[i - 1];
    EXPECT_EQ(2, runs);
}

TEST_F(MeshListTest, TheStaticOpaqueListIsEmptyAfterResetAndRefusesPastItsEntries)
{
    // With no entries there is no node, and no transform is left pushed.
    gStaticOpaqueMeshList->addToDisplayList(*list);
    EXPECT_EQ(0, list->nodeCount);
    EXPECT_EQ(0, list->transformDepth);
    CXForm x;
    x.identity();
    // The same mesh and material are added each time, and every duplicate takes an entry of its
    // own.
    for (int i = 0; i < CStaticOpaqueMeshList::kMaxEntries; ++i)
        ASSERT_TRUE(gStaticOpaqueMeshList->add(squareMeshAt(10), &opaque.material, x));
    EXPECT_FALSE(gStaticOpaqueMeshList->add(squareMeshAt(10), &opaque.material, x));
    // The refused add leaves the count at the limit.
    EXPECT_EQ(CStaticOpaqueMeshList::kMaxEntries, gStaticOpaqueMeshList->getCount());
    gStaticOpaqueMeshList->addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    EXPECT_EQ(CStaticOpaqueMeshList::kMaxEntries,
              static_cast<const SModelDisplayListData*>(list->nodes[0].userData)->count);
    gStaticOpaqueMeshList->reset();
    EXPECT_EQ(0, gStaticOpaqueMeshList->getCount());
    // Drops the node made from the full list, so that the zero below can only come from the
    // emptied mesh list.
    list->reset();
    gStaticOpaqueMeshList->addToDisplayList(*list);
    EXPECT_EQ(0, list->nodeCount);
}

}  // namespace
