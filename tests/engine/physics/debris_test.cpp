#include "engine/physics/debris.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Any distinct address stands for a model; the hooks below answer for it.
int gModelTag;
const CModel* kModel = reinterpret_cast<const CModel*>(&gModelTag);

struct Thrown {
    int count = 0;
    CVector velocity{0, 0, 0};
    CVector size{0, 0, 0};
} gThrown;

struct Drawn {
    int count = 0;
    int pass[kChunkPoolSize];
    float opacity[kChunkPoolSize];
    CXForm xform[kChunkPoolSize];
} gDrawn;

bool gBlended = false;

bool partBox(const CModel*, int part, CBoundingBox3D* out) {
    // Part n is a box from (0,0,0) to (1+n, 2, 3) centred on half its corner sum.
    out->min = CVector(0, 0, 0);
    out->max = CVector(1.0f + part, 2.0f, 3.0f);
    return true;
}
bool blended(const CModel*, int) { return gBlended; }
void thrower(CModelChunk*, const CVector&, const CEulerAngles&, const CVector& v, const CVector& s) {
    gThrown.count++;
    gThrown.velocity = v;
    gThrown.size = s;
}
void draw(CDisplayList&, const CModel*, int, const CXForm& x, int pass, float opacity) {
    gDrawn.pass[gDrawn.count] = pass;
    gDrawn.opacity[gDrawn.count] = opacity;
    gDrawn.xform[gDrawn.count] = x;
    gDrawn.count++;
}

class Debris : public testing::Test {
protected:
    void SetUp() override {
        gChunkHooks = SChunkHooks{partBox, blended, thrower, nullptr, draw};
        gThrown = Thrown();
        gDrawn.count = 0;
        gBlended = false;
        gChunks.init();
    }
    void TearDown() override {
        gChunks.kill();
        gChunkHooks = SChunkHooks{};
    }
    bool add(CChunkList& l, float life, CVector pos = CVector(0, 0, 0)) {
        return l.addChunk(0, pos, CEulerAngles(0, 0, 0), CVector(1, 2, 3), life);
    }
    CDisplayList& anyList() { return *reinterpret_cast<CDisplayList*>(&gModelTag); }
};

TEST_F(Debris, PoolHoldsTenAndEleventhChunkWaitsForAnExpiry) {
    CChunkList a, b;
    a.setup(kModel);
    b.setup(kModel);
    EXPECT_EQ(gChunks.countFree(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(add(i < 5 ? a : b, 1.0f + i));
    EXPECT_EQ(gChunks.countFree(), 0);
    EXPECT_FALSE(add(a, 5.0f)) << "the pool is shared by all lists";
    gChunks.process(1.5f);  // the chunk with life 1.0 expires
    EXPECT_EQ(gChunks.countFree(), 1);
    EXPECT_EQ(gChunks.countInUse(), 9);
    EXPECT_TRUE(add(a, 5.0f));
    EXPECT_EQ(gThrown.count, 11);
    EXPECT_EQ(gThrown.velocity, CVector(1, 2, 3));
    EXPECT_EQ(gThrown.size, CVector(1, 2, 3));
}

TEST_F(Debris, NegativeLifeTakesTheGameDefault) {
    CChunkList l;
    l.setup(kModel);
    ASSERT_TRUE(add(l, -1.0f));
    EXPECT_FLOAT_EQ(l.getChunks()->lifeLeft, 8.0f);
    gChunkHooks.debrisChunkLife = [] { return 3.0f; };
    ASSERT_TRUE(add(l, -1.0f));
    EXPECT_FLOAT_EQ(l.getChunks()->lifeLeft, 3.0f);
    // Ageing: at exactly zero the chunk goes back.
    gChunks.process(3.0f);
    EXPECT_EQ(l.countChunks(), 1);
    gChunks.process(5.0f);
    EXPECT_EQ(l.countChunks(), 0);
    EXPECT_EQ(gChunks.countFree(), 10);
}

TEST_F(Debris, ListWithoutModelRefusesChunks) {
    CChunkList l;
    EXPECT_FALSE(add(l, 2.0f));
    EXPECT_EQ(gChunks.countFree(), 10);
    EXPECT_EQ(gThrown.count, 0);
}

TEST_F(Debris, BoundsChangeOnlyWhenAddingToAnEmptyList) {
    CChunkList l;
    EXPECT_EQ(l.getBoundCenter(), CVector(0, 0, 0));
    EXPECT_FLOAT_EQ(l.getBoundRadius(), 1.0f);
    l.setup(kModel);
    ASSERT_TRUE(l.addChunk(4, CVector(7, 8, 9), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 2.0f));
    EXPECT_EQ(l.getBoundCenter(), CVector(7, 8, 9));
    EXPECT_FLOAT_EQ(l.getBoundRadius(), 5.0f);  // largest extent of part 4's box
    ASSERT_TRUE(l.addChunk(0, CVector(1, 1, 1), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 2.0f));
    EXPECT_EQ(l.getBoundCenter(), CVector(7, 8, 9));
    EXPECT_FLOAT_EQ(l.getBoundRadius(), 5.0f);
    l.empty();
    ASSERT_TRUE(l.addChunk(0, CVector(1, 1, 1), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 2.0f));
    EXPECT_EQ(l.getBoundCenter(), CVector(1, 1, 1));
    EXPECT_FLOAT_EQ(l.getBoundRadius(), 3.0f);
}

TEST_F(Debris, DestroyedListAndResetReturnChunksToThePool) {
    {
        CChunkList l;
        l.setup(kModel);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(add(l, 5.0f));
        EXPECT_EQ(gChunks.countFree(), 6);
    }
    EXPECT_EQ(gChunks.countFree(), 10);
    CChunkList a, b;
    a.setup(kModel);
    b.setup(kModel);
    add(a, 5.0f);
    add(b, 5.0f);
    add(b, 5.0f);
    gChunks.reset();
    EXPECT_EQ(gChunks.countFree(), 10);
    EXPECT_EQ(a.getChunks(), nullptr);
    for (CModelChunk* c = b.getChunks(); c; c = c->next) ADD_FAILURE();
}

TEST_F(Debris, IsFreeTellsWhetherARecordIsBackInThePool) {
    CChunkList l;
    l.setup(kModel);
    ASSERT_TRUE(add(l, 1.0f));
    ASSERT_TRUE(add(l, 5.0f));
    CModelChunk* young = l.getChunks();
    CModelChunk* old = young->next;
    EXPECT_FALSE(gChunks.isFree(young));
    EXPECT_FALSE(gChunks.isFree(old));
    gChunks.process(1.5f);  // its life runs out
    EXPECT_TRUE(gChunks.isFree(old));
    EXPECT_FALSE(gChunks.isFree(young));
    l.empty();
    EXPECT_TRUE(gChunks.isFree(young));
    // Taken again, it is in a list once more.
    ASSERT_TRUE(add(l, 5.0f));
    EXPECT_FALSE(gChunks.isFree(l.getChunks()));
    // A record of no pool (or none at all) is not free.
    CModelChunk loose = {};
    EXPECT_FALSE(gChunks.isFree(&loose));
    EXPECT_FALSE(gChunks.isFree(nullptr));
}

TEST_F(Debris, FadingChunksDrawTranslucentAtTheirLifeLeft) {
    CChunkList l;
    l.setup(kModel);
    add(l, 1.5f);
    add(l, 0.5f);  // front of the list: drawn first
    gChunks.addToDisplayList(anyList());
    ASSERT_EQ(gDrawn.count, 2);
    EXPECT_EQ(gDrawn.pass[0], kChunkPassTranslucent);
    EXPECT_FLOAT_EQ(gDrawn.opacity[0], 0.5f);
    EXPECT_EQ(gDrawn.pass[1], kChunkPassOpaque);
    EXPECT_FLOAT_EQ(gDrawn.opacity[1], 1.0f);
    gBlended = true;
    gDrawn.count = 0;
    gChunks.addToDisplayList(anyList());
    EXPECT_EQ(gDrawn.pass[1], kChunkPassTranslucent) << "a blended material draws translucent";
    EXPECT_FLOAT_EQ(gDrawn.opacity[1], 1.0f);
}

TEST_F(Debris, PartTurnsAboutItsBoxCentreAtTheChunkPosition) {
    CModelChunk c{};
    c.position = CVector(10, 0, 0);
    c.angles = CEulerAngles(0, 1.5707963f, 0);  // heading a quarter turn
    CXForm x = chunkLocalTransform(c, CVector(0.5f, 1.0f, 1.5f));
    CVector centre = CVector(0.5f, 1.0f, 1.5f) * x;
    EXPECT_NEAR(centre.x, 10.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-5f);
    // A point one unit along local Z from the centre now lies along world X.
    CVector p = CVector(0.5f, 1.0f, 2.5f) * x;
    EXPECT_NEAR(p.x, 11.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
}

// Chunk lists belong to physics files, which may outlive a kill: a second
// init keeps them on the list of chunk lists, so their chunks still age
// and a list destroyed later does not cut others off the list.
TEST_F(Debris, ListsMadeBeforeASecondInitStillAgeTheirChunks) {
    CChunkList* older = new CChunkList;
    older->setup(kModel);
    gChunks.kill();
    gChunks.init();
    CChunkList newer;
    newer.setup(kModel);
    ASSERT_TRUE(add(*older, 1.0f));
    ASSERT_TRUE(add(newer, 1.0f));
    EXPECT_EQ(gChunks.countInUse(), 2);
    gChunks.process(2.0f);
    EXPECT_EQ(gChunks.countFree(), 10);
    delete older;
    ASSERT_TRUE(add(newer, 1.0f));
    EXPECT_EQ(gChunks.countInUse(), 1);
    gChunks.process(2.0f);
    EXPECT_EQ(gChunks.countFree(), 10);
}

TEST_F(Debris, InitTwiceKeepsAPoolOfTen) {
    CChunkList l;
    l.setup(kModel);
    ASSERT_TRUE(add(l, 5.0f));
    gChunks.init();
    EXPECT_EQ(gChunks.countInUse(), 0);
    EXPECT_EQ(gChunks.countFree(), 10);
    // The chunk the list held went back to the old pool, not the new one.
    l.empty();
    EXPECT_EQ(gChunks.countFree(), 10);
}

// A life or a frame time that is not a number must not keep a chunk out of
// the pool for ever.
TEST_F(Debris, NotANumberLifeOrFrameTimeStillEndsTheChunk) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CChunkList l;
    l.setup(kModel);
    ASSERT_TRUE(add(l, nan));
    EXPECT_FLOAT_EQ(l.getChunks()->lifeLeft, kDefaultDebrisChunkLife);
    ASSERT_TRUE(add(l, 5.0f));
    gChunks.process(nan);
    EXPECT_EQ(gChunks.countFree(), 10);
}

TEST(DebrisPool, KillDeletesThePool) {
    gChunks.init();
    EXPECT_EQ(gChunks.countFree(), 10);
    gChunks.kill();
    EXPECT_EQ(gChunks.countFree(), 0);
}

} // namespace
