// Gibs: a component that breaks with a gib chance throws the parts of its
// gib set's model as debris chunks, through the physics file's chunk list
// of that model. The model is a bare one handed out by the file's load
// hook; the part boxes and the thrower come from the chunk hooks.
#include <cmath>

#include "engine/render/model_rigid.h"
#include "tests/engine/actors/physics_object_fixture.h"

namespace physobj_test {

namespace {

CModel gGibShardModel;
// Half the edge of each gib part's box: part p is centred at (p - 0.5, 0, 0).
float gGibPartHalf = 0.25f;
std::vector<CVector> gGibThrown;

CModel* gibLoadModel(const char*, String&, CStrList&) { return &gGibShardModel; }

bool gibPartBox(const CModel*, int part, CBoundingBox3D* out)
{
    const CVector c(float(part) - 0.5f, 0.0f, 0.0f);
    const CVector h(gGibPartHalf, gGibPartHalf, gGibPartHalf);
    *out = CBoundingBox3D(c - h, c + h);
    return true;
}

void gibThrow(CModelChunk*, const CVector&, const CEulerAngles&, const CVector& velocity, const CVector&)
{
    gGibThrown.push_back(velocity);
}

float gibSpeed(const CVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// "Vase": one kind-1 component of 100 hit points whose gib set throws
// parts 0 and 1 of the model "shard".
std::vector<uint8_t> gibFile(const SPhys2bProperties& properties)
{
    CPhys2bBuilder b;
    b.models = {"shard"};
    b.gibSets = {{{0, 0}, {0, 1}}};
    SPhys2bDefinition d = pieceDefinition("Vase");
    d.components[0].gibSetIndex = 0;
    b.definitions = {d};
    b.properties = {properties};
    return b.build();
}

}  // namespace

class PhysicsObjectGibTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        PhysicsObjectTest::SetUp();
        savedChunkHooks = gChunkHooks;
        gChunkHooks = SChunkHooks{};
        gChunkHooks.getPartBoundingBox = gibPartBox;
        gChunkHooks.createChunkFromModel = gibThrow;
        gPhysicsFileHooks.loadModel = gibLoadModel;
        gGibPartHalf = 0.25f;
        gGibThrown.clear();
    }
    void TearDown() override
    {
        PhysicsObjectTest::TearDown();
        gChunkHooks = savedChunkHooks;
    }

    // Places a vase of the given flags and gib chance, and breaks it.
    CChunkList* breakVase(int flags, float gibChance = 1.0f)
    {
        SPhys2bProperties p = quietProperties(flags);
        p.value1 = gibChance;
        loadFile("Vase", gibFile(p));
        CPhysicsObject* o = place("Vase");
        EXPECT_TRUE(o->getHurt(hit(150.0f, 0.0f)));
        EXPECT_TRUE(o->dieCalled);
        CChunkList* list = o->definition->file->models[0].chunkList;
        EXPECT_NE(list, nullptr);
        return list;
    }

    SChunkHooks savedChunkHooks;
};

TEST_F(PhysicsObjectGibTest, EachPartOfTheGibSetFliesFromItsOwnPlace)
{
    CChunkList* list = breakVase(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->countChunks(), 2);
    ASSERT_EQ(gGibThrown.size(), 2u);
    // The chunks stand at their parts' box centres about the object (at
    // (0, 10, 0), unturned), one of each part.
    bool seen[2] = {false, false};
    for (CModelChunk* c = list->getChunks(); c; c = c->next) {
        ASSERT_TRUE(c->partIndex == 0 || c->partIndex == 1);
        seen[c->partIndex] = true;
        EXPECT_FLOAT_EQ(c->position.x, float(c->partIndex) - 0.5f);
        EXPECT_FLOAT_EQ(c->position.y, 10.0f);
        EXPECT_FLOAT_EQ(c->position.z, 0.0f);
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // Nothing hit it moving: each flies off at 5 to 15 feet a second, within
    // 120 degrees of straight up.
    for (const CVector& v : gGibThrown) {
        EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
        EXPECT_GE(gibSpeed(v), 5.0f - 1e-3f);
        EXPECT_LE(gibSpeed(v), 15.0f + 1e-3f);
        EXPECT_GE(v.y / gibSpeed(v), std::cos(2.0943952f) - 1e-4f);
    }
}

TEST_F(PhysicsObjectGibTest, AnExplosiveObjectsGibsFlyFaster)
{
    CChunkList* list = breakVase(0x4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->countChunks(), 2);
    ASSERT_EQ(gGibThrown.size(), 2u);
    for (const CVector& v : gGibThrown) {
        EXPECT_GE(gibSpeed(v), 50.0f - 1e-3f);
        EXPECT_LE(gibSpeed(v), 100.0f + 1e-3f);
    }
}

TEST_F(PhysicsObjectGibTest, RandomGibsStopWhenTheirSizesFillHalfTheComponent)
{
    struct Case {
        float partHalf;
        int chunks;
    };
    // The component is a one-foot box: half its diagonal (0.866) is the
    // budget, each gib spends its own diagonal. Tiny gibs would make 20, but
    // the shared pool holds 10 and the rest are dropped.
    const Case cases[] = {{0.1f, 3}, {0.3f, 1}, {0.001f, kChunkPoolSize}};
    for (const Case& c : cases) {
        gChunks.reset();
        gGibThrown.clear();
        gGibPartHalf = c.partHalf;
        CChunkList* list = breakVase(0x8);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->countChunks(), c.chunks) << c.partHalf;
        // Random gibs start anywhere inside the component's box.
        for (CModelChunk* ch = list->getChunks(); ch; ch = ch->next) {
            EXPECT_LE(std::fabs(ch->position.x), 0.5f + 1e-4f);
            EXPECT_LE(std::fabs(ch->position.y - 10.0f), 0.5f + 1e-4f);
        }
        destroyActors();
        resetPhysicsManager();
        gPhysicsFileHooks.loadModel = gibLoadModel;
        gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    }
}

TEST_F(PhysicsObjectGibTest, AtGibChanceZeroAnObjectOutOfHitPointsStillBurstsIntoGibs)
{
    loadFile("Vase", gibFile(quietProperties(0)));
    CPhysicsObject* o = place("Vase");
    EXPECT_TRUE(o->getHurt(hit(150.0f, 0.0f)));
    EXPECT_EQ(o->definition->file->models[0].chunkList->countChunks(), 2);
    EXPECT_EQ(o->componentStatus[0].enabled, 0);
}

}  // namespace physobj_test
