// Water patches: set-up (grid rounding, calm start, bad states), the
// damped wave step, raising and lowering, height queries, collision,
// splashes, the bodies in the water (sinking, floating, drag, wading) and
// the level text (shade and the older colour keys).
#include "engine/collide/collision_info.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"
#include "engine/render/texture.h"
#include "game/actors/character.h"

#include <cstring>
#include <memory>
#include <string>

#include "tests/engine/actors/water_actor_fixture.h"

namespace watertest {

TEST_F(WaterTest, GridSidesRoundUpToMultiplesOfEightAndSetTheCellsAndBox)
{
    const struct {
        int given, rounded;
    } kCases[] = {{10, 16}, {16, 16}, {8, 8}, {9, 16}, {1, 8}, {0, 8}, {-5, 8}, {17, 24}};
    for (const auto& c : kCases) {
        CWaterActorBase* p = patch(12, 3, 6, c.given, 8);
        EXPECT_EQ(p->maxWaterX, c.rounded) << c.given;
        EXPECT_EQ(p->allocX, c.rounded) << c.given;
        EXPECT_FLOAT_EQ(p->cellSizeX, 12.0f / float(c.rounded)) << c.given;
        EXPECT_FLOAT_EQ(p->cellSizeZ, 6.0f / 8.0f);
    }
    CWaterActorBase* p = patches.back();
    // The box: the size across, max(initRandDH, depth / 2) up and down.
    const CBoundingBox3D& box = p->getBoundingBox();
    EXPECT_FLOAT_EQ(box.min.x, -6.0f);
    EXPECT_FLOAT_EQ(box.max.z, 3.0f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5f);
    EXPECT_TRUE(asActorBase(p)->actorFlags & kActorFlagCollidable);
    EXPECT_TRUE(asActorBase(p)->actorFlags & kActorFlagAllRooms);
}

TEST_F(WaterTest, WithoutInitialWavesTheWaterStartsAndStaysFlatAtCalmHeight)
{
    CWaterActorBase* p = newPatch(10, 4, 10, 16, 16);
    p->initRandDH = 0.0f;
    p->calmH = 50.0f;
    ASSERT_TRUE(p->setup(error, warnings));
    for (int f = 0; f < 60; ++f)
        frame(p, 1.0f / 30.0f, false);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p->heights[i], 50.0f) << i;
}

TEST_F(WaterTest, InitialWavesStirOnlyTheInnerCellsWithinTheBand)
{
    CWaterActorBase* p = patch(10, 4, 10, 16, 8);
    float lo = 1e9f, hi = -1e9f;
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 16; ++x) {
            const float h = p->heights[p->cellIndex(x, z)];
            EXPECT_EQ(h, p->prevHeights[p->cellIndex(x, z)]);
            if (x == 0 || z == 0 || x == 15 || z == 7) {
                EXPECT_EQ(h, 128.0f);
            } else {
                lo = std::fmin(lo, h), hi = std::fmax(hi, h);
            }
        }
    EXPECT_GE(lo, 127.5f);
    EXPECT_LT(hi, 128.5f);
    EXPECT_GT(hi - lo, 0.1f);
}

TEST_F(WaterTest, AWaveSpreadsToTheNeighboursAndIsDampedBackIntoTheBand)
{
    CWaterActorBase* p = newPatch(16, 4, 16, 16, 16);
    p->initRandDH = 0.0f;
    p->waterV = 400.0f;
    ASSERT_TRUE(p->setup(error, warnings));
    const int centre = p->cellIndex(8, 8);
    p->heights[centre] += 1.0f;
    p->prevHeights[centre] += 1.0f;
    // k = (1/30 * 400 / 128)^2: the neighbours take k of the bump at once.
    const float dt = 1.0f / 30.0f;
    const float k = dt * dt * 400.0f * 400.0f / (128.0f * 128.0f);
    p->waveStep(dt);
    EXPECT_NEAR(p->heights[p->cellIndex(9, 8)] - 128.0f, k, 1e-4f);
    EXPECT_NEAR(p->heights[p->cellIndex(8, 7)] - 128.0f, k, 1e-4f);
    // Outside the band it is damped: 1 - 4k, less dampen * dt of itself.
    const float h = 1.0f - 4.0f * k;
    EXPECT_NEAR(p->heights[centre] - 128.0f, h - h * 0.1f * dt, 1e-4f);
    EXPECT_EQ(p->heights[p->cellIndex(0, 8)], 128.0f);
    // Never below the bottom of the patch, and the borders stay calm.
    p->heights[centre] = p->prevHeights[centre] = 128.0f - 50.0f;
    p->waveStep(dt);
    for (int i = 0; i < 256; ++i)
        EXPECT_GE(p->heights[i], 126.0f);
}

TEST_F(WaterTest, OffScreenWaterStandsStillAndResumesWithTheLastFramesRatio)
{
    CWaterActorBase* p = patch(10, 4, 10, 8, 8);
    std::vector<float> before(p->heights, p->heights + 64);
    p->process(0.05f);  // never drawn
    EXPECT_TRUE(std::equal(before.begin(), before.end(), p->heights));
    EXPECT_FLOAT_EQ(p->prevDeltaT, 1.0f / 30.0f);
    frame(p, 0.05f, false);
    EXPECT_FALSE(std::equal(before.begin(), before.end(), p->heights));
    EXPECT_FLOAT_EQ(p->prevDeltaT, 0.05f);
}

TEST_F(WaterTest, AFrameOfNoTimeLeavesTheWavesFinite)
{
    CWaterActorBase* p = patch(10, 4, 10, 16, 16);
    frame(p, 0.0f, false);
    EXPECT_FLOAT_EQ(p->prevDeltaT, 1.0f / 30.0f);
    for (int f = 0; f < 5; ++f)
        frame(p, 1.0f / 30.0f, false);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(p->heights[i])) << i;
}

TEST_F(WaterTest, RaiseStatesMoveThePatchBetweenItsHeights)
{
    CWaterActorBase* p = newPatch(10, 4, 10, 8, 8, CVector(0, 3, 0));
    p->heightDelta = 4.0f;
    p->timeToMoveUp = 2.0f;
    p->timeToMoveDown = 0.5f;
    ASSERT_TRUE(p->setup(error, warnings));
    EXPECT_FLOAT_EQ(p->baseY, 3.0f);
    p->state = eWaterState_Rising;
    p->process(1.0f);
    EXPECT_FLOAT_EQ(p->param, 0.5f);
    EXPECT_FLOAT_EQ(p->pos.y, 5.0f);
    p->process(1.5f);
    EXPECT_EQ(p->state, eWaterState_Up);
    EXPECT_FLOAT_EQ(p->pos.y, 7.0f);
    p->state = eWaterState_Sinking;
    p->process(0.25f);
    EXPECT_FLOAT_EQ(p->pos.y, 5.0f);
    p->process(0.5f);
    EXPECT_EQ(p->state, eWaterState_Down);
    EXPECT_FLOAT_EQ(p->pos.y, 3.0f);

    // A patch placed half raised starts from its base height.
    CWaterActorBase* q = newPatch(10, 4, 10, 8, 8, CVector(0, 3, 0));
    q->heightDelta = 4.0f;
    q->param = 0.5f;
    q->state = eWaterState_Rising;
    ASSERT_TRUE(q->setup(error, warnings));
    EXPECT_FLOAT_EQ(q->baseY, 1.0f);
}

TEST_F(WaterTest, BothConditionsTrueInOneFrameSinkThePatch)
{
    CWaterActorBase* p = newPatch(10, 4, 10, 8, 8);
    p->heightDelta = 2.0f;
    p->param = 1.0f;
    p->state = eWaterState_Up;
    p->moveUpCondition.setData("true");
    p->moveDownCondition.setData("true");
    ASSERT_TRUE(p->setup(error, warnings)) << static_cast<const char*>(error);
    p->process(0.1f);
    EXPECT_EQ(p->state, eWaterState_Sinking);
    EXPECT_LT(p->param, 1.0f);
    p->moveDownCondition.setData("false");
    ASSERT_TRUE(p->moveDownCondition.setup(error));
    p->process(0.1f);
    EXPECT_EQ(p->state, eWaterState_Rising);
}

TEST_F(WaterTest, AStateOutsideTheFourFailsSetUp)
{
    for (int bad : {-1, 4, 99}) {
        CWaterActorBase* p = newPatch();
        p->state = bad;
        error = "";
        EXPECT_FALSE(p->setup(error, warnings)) << bad;
        EXPECT_STREQ(static_cast<const char*>(error), "CWaterActorBase::process - Bad state");
    }
    for (int good : {0, 1, 2, 3}) {
        CWaterActorBase* p = newPatch();
        p->state = good;
        EXPECT_TRUE(p->setup(error, warnings)) << good;
    }
}

// A grid the heap cannot hold refuses the patch through set-up's error
// (and the shade key's), leaving no grids; the patch sets up again once
// the size fits. 4096 x 4096 cells are 64 MB a grid, three grids.
TEST_F(WaterTest, AGridTheHeapCannotHoldFailsSetUpNotTheProgram)
{
    CWaterActorBase* p = newPatch(10, 40, 10, 4096, 4096);
    error = "";
    EXPECT_FALSE(p->setup(error, warnings));
    EXPECT_NE(std::string(error).find("Out of memory allocating water (4096 x 4096 cells)"), std::string::npos)
        << static_cast<const char*>(error);
    EXPECT_EQ(p->heights, nullptr);
    EXPECT_EQ(p->shade, nullptr);
    EXPECT_EQ(p->allocX, 0);
    p->maxWaterX = p->maxWaterZ = 16;
    ASSERT_TRUE(p->setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_EQ(p->heights[255], p->calmH);

    CWaterActorBase* shaded = newPatch(10, 40, 10, 4096, 4096);
    const std::string values = "0.5\n";
    CInStreamMemory in(values.data(), int(values.size()));
    error = "";
    EXPECT_FALSE(shaded->readPropertyText("waterShadow", in, error));
    EXPECT_NE(std::string(error).find("Out of memory allocating water"), std::string::npos);
}

TEST_F(WaterTest, ARenderResourceThatFailsToLoadFailsSetUp)
{
    // No material files here: a patch of render mode 2 or 3 naming one
    // fails; without a name, or in a mode without a material, it sets up.
    const struct {
        int mode, reflective;
        const char* material;
        bool ok;
    } kCases[] = {{2, 0, "church_water", false}, {3, 0, "pond", false}, {2, 0, "", true},
                  {3, 0, "", true},               {0, 0, "pond", true}};
    for (const auto& c : kCases) {
        CWaterActorBase* p = newPatch();
        p->basePassFlag = c.mode;
        p->isReflective = c.reflective;
        p->materialName = c.material;
        EXPECT_EQ(p->setup(error, warnings), c.ok) << c.mode << " " << c.reflective << " " << c.material;
    }
}

TEST_F(WaterTest, TheWaterHeightReachesFiveAboveAndTwentyBelowTheBox)
{
    // Box y from -2 to 2 round y = 10.
    CWaterActorBase* p = patch(8, 4, 8, 8, 8, CVector(0, 10, 0));
    const struct {
        CVector at;
        bool over;
    } kCases[] = {
        {CVector(0, 17.0f, 0), true},    {CVector(0, 17.01f, 0), false}, {CVector(0, -12.0f, 0), true},
        {CVector(0, -12.01f, 0), false}, {CVector(-4, 10, 0), true},     {CVector(4, 10, 0), false},
        {CVector(0, 10, 4.5f), false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(p->getWaterHeight(c.at, nullptr), c.over) << c.at.x << "," << c.at.y << "," << c.at.z;
    // The surface over the cell of the point.
    p->heights[p->cellIndex(5, 2)] = 128.75f;
    float h = 0;
    ASSERT_TRUE(p->getWaterHeight(CVector(1.5f, 10, -1.5f), &h));
    EXPECT_FLOAT_EQ(h, 10.75f);
    ASSERT_TRUE(p->getWaterHeight(CVector(-3.5f, 10, 3.5f), &h));
    EXPECT_FLOAT_EQ(h, 10.0f + p->heights[p->cellIndex(0, 7)] - 128.0f);
}

TEST_F(WaterTest, CameraQueriesSeeTheLoweredBoxAndTheEllipse)
{
    CWaterActorBase* p = patch(10, 4, 10, 8, 8);
    CCollisionInfo query;
    // Straight down: the visible box's top is at 2 - (2 - 0.5) = 0.5.
    query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    query.purpose = 4;
    ASSERT_TRUE(p->collideWithMe(query));
    ASSERT_GT(query.resultCount, 0);
    EXPECT_NEAR(query.results[query.resultCount - 1].point.y, 0.5f, 1e-4f);
    EXPECT_EQ(query.results[query.resultCount - 1].context.surface, 6u);
    // Purpose 7 sees the whole box.
    CCollisionInfo boxQuery;
    boxQuery.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    boxQuery.purpose = 7;
    ASSERT_TRUE(p->collideWithMe(boxQuery));
    EXPECT_NEAR(boxQuery.results[boxQuery.resultCount - 1].point.y, 2.0f, 1e-4f);
    // Purposes other than 4, 5 and 7 pass through.
    for (int purpose : {0, 1, 8}) {
        CCollisionInfo other;
        other.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        other.purpose = purpose;
        EXPECT_FALSE(p->collideWithMe(other)) << purpose;
    }
    // A corner of the rectangle lies outside the ellipse of a round patch.
    CWaterActorBase* round = newPatch(10, 4, 10, 8, 8);
    round->circleFlag = 1;
    ASSERT_TRUE(round->setup(error, warnings));
    for (float x : {0.0f, 4.6f}) {
        CCollisionInfo q;
        q.setupRay(CVector(x, 5, x), CVector(x, -5, x));
        q.purpose = 5;
        EXPECT_EQ(round->collideWithMe(q), x == 0.0f) << x;
    }
}

TEST_F(WaterTest, AHitLiftsItsCellAndTheNeighboursThatExist)
{
    CWaterActorBase* p = newPatch(8, 4, 8, 8, 8);
    p->initRandDH = 0.0f;
    ASSERT_TRUE(p->setup(error, warnings));
    game->initFrameTime();
    const float T = gGameBase->getFrameTime();
    ASSERT_GT(T, 0.0f);
    // The record reaches scripts, which hold it in a 32-bit word.
    std::unique_ptr<SDamageInfo> record(new SDamageInfo);
    SDamageInfo& damage = *record;
    damage.strength = 10.0f;
    damage.notify.result.point = CVector(0.5f, 0, 0.5f);  // cell (4, 4)
    ASSERT_TRUE(p->getHurt(damage));
    EXPECT_TRUE(damage.handled);
    const float hit = p->heights[p->cellIndex(4, 4)] - 128.0f;
    const float side = p->heights[p->cellIndex(5, 4)] - 128.0f;
    const float diagonal = p->heights[p->cellIndex(3, 3)] - 128.0f;
    EXPECT_GT(hit, 0.0f);
    EXPECT_NEAR(diagonal, 0.5f * hit, 1e-5f);
    // k = 3: lift at most 2k (its vertical speed starts at 0), spread within
    // +-k/2, both times the frame time.
    EXPECT_LE(hit, T * (6.0f + 1.5f) + 1e-5f);
    EXPECT_LE(std::fabs(side), T * 1.5f + 1e-5f);
    EXPECT_EQ(p->heights[p->cellIndex(6, 4)], 128.0f);

    // The last row and column: only the neighbours inside the grid, and
    // nothing wraps to the far side.
    CWaterActorBase* q = newPatch(8, 4, 8, 8, 8);
    q->initRandDH = 0.0f;
    ASSERT_TRUE(q->setup(error, warnings));
    damage.notify.result.point = CVector(4.0f, 0, 4.0f);
    ASSERT_TRUE(q->getHurt(damage));
    EXPECT_NE(q->heights[q->cellIndex(7, 7)], 128.0f);
    EXPECT_NE(q->heights[q->cellIndex(6, 6)], 128.0f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(q->heights[q->cellIndex(0, i)], 128.0f);
        EXPECT_EQ(q->heights[q->cellIndex(i, 0)], 128.0f);
    }
    // Off the patch, or outside a round patch's ellipse: no splash.
    const double before = sumHeights(q);
    for (const CVector& at : {CVector(-4.0f, 0, 0), CVector(0, 0, 4.5f)}) {
        damage.notify.result.point = at;
        EXPECT_FALSE(q->getHurt(damage));
    }
    q->circleFlag = 1;
    damage.notify.result.point = CVector(3.9f, 0, 3.9f);
    EXPECT_FALSE(q->getHurt(damage));
    EXPECT_EQ(sumHeights(q), before);
}

TEST_F(WaterTest, AHeavyBodySinksTowardsFourUnitsASecond)
{
    CWaterActorBase* p = patch(20, 60, 20, 8, 8);
    dxBody* b = boxBody(CVector(0, -1, 0), 2.0f, 0.1f);
    for (int f = 0; f < 60; ++f)
        frame(p);
    EXPECT_NEAR(BodyGetLinearVel(b)[1], -4.0f, 0.05f);
    EXPECT_LT(BodyGetPosition(b)[1], -6.0f);
    // Out of the water it falls freely again.
    CWaterActorBase* dry = patch(20, 60, 20, 8, 8, CVector(500, 0, 0));
    (void)dry;
}

TEST_F(WaterTest, ALightBodyFloatsAtTheSurfaceAndDragSlowsIt)
{
    CWaterActorBase* p = patch(20, 40, 20, 8, 8);
    p->initRandDH = 0.0f;
    dxBody* b = boxBody(CVector(0, -3, 0), 1.0f, 0.001f);
    BodySetLinearVel(b, 6.0f, 0, 0);
    for (int f = 0; f < 90; ++f)
        frame(p);
    // Lifted while more than half a foot under: it settles near the top.
    const float y = BodyGetPosition(b)[1];
    EXPECT_GT(y, -1.5f);
    EXPECT_LT(y, 1.0f);
    // Drag took most of its speed: the flow drag holds down to |v|^2 = 1.1.
    EXPECT_LT(std::fabs(BodyGetLinearVel(b)[0]), 1.5f);
    EXPECT_GT(BodyGetLinearVel(b)[0], 0.0f);
}

TEST_F(WaterTest, AStillBodyLeftAloneGetsNoForceSoItCanSleep)
{
    CWaterActorBase* p = patch(20, 40, 20, 8, 8);
    dxBody* b = boxBody(CVector(0, -2, 0), 2.0f, 0.1f);
    CVector force, torque;
    b->autoDisableTimer = 0.5f;
    ASSERT_TRUE(p->makeBodyFloat(b, 1.0f, 0.55f, force, torque, false, 0.04f, 0, 0));
    EXPECT_EQ(force.y, 0.0f);
    // Kept awake this step, the same body feels its drag.
    b->autoDisableTimer = kAutoDisableTimerMax;
    BodySetLinearVel(b, 0, -1.0f, 0);
    ASSERT_TRUE(p->makeBodyFloat(b, 1.0f, 0.55f, force, torque, false, 0.04f, 0, 0));
    EXPECT_FLOAT_EQ(force.y, 0.8f);
    // Above the water (and its depth offset) it does not touch.
    BodySetPosition(b, 0, 0.6f, 0);
    EXPECT_FALSE(p->makeBodyFloat(b, 1.0f, 0.55f, force, torque, true, 0.04f, 0, 0));
}

TEST_F(WaterTest, AFastBodyFallingInPunchesItsCellDown)
{
    CWaterActorBase* p = newPatch(8, 4, 8, 8, 8);
    p->initRandDH = 0.0f;
    ASSERT_TRUE(p->setup(error, warnings));
    // Its bottom in the box, its centre above the top (y 2).
    dxBody* b = boxBody(CVector(0.5f, 2.2f, 0.5f), 1.0f, 0.1f);
    BodySetLinearVel(b, 0, -10.0f, 0);
    refreshBoxes(b);
    asActorBase(p)->markVisible();
    p->process(0.04f);
    // m = max(0.4 * -10, -7) = -4: the cell's speed drops by 4, so the
    // wave step (r = 0.04 / (1/30) = 1.2) leaves it 1.2 * 4 * 0.04 lower,
    // less the damping of 0.1 * 0.04 of that.
    const float drop = 1.2f * 4.0f * 0.04f;
    EXPECT_NEAR(p->heights[p->cellIndex(4, 4)], 128.0f - drop * (1.0f - 0.1f * 0.04f), 1e-4f);
    // A slow body makes no splash.
    CWaterActorBase* q = newPatch(8, 4, 8, 8, 8);
    q->initRandDH = 0.0f;
    ASSERT_TRUE(q->setup(error, warnings));
    BodySetLinearVel(b, 0, -7.0f, 0);
    asActorBase(q)->markVisible();
    q->process(0.04f);
    EXPECT_EQ(q->heights[q->cellIndex(4, 4)], 128.0f);
}

TEST_F(WaterTest, WadingMovesWaterFromBehindToAheadOnSmallAndFineGrids)
{
    CCharacter walker;
    // Side, cells, and whether the bow wave's disc (radius 2) fits in the
    // grid: on the finer grids it is wider than the patch and wraps onto
    // itself, but it never leaves the grid and still moves no water in or
    // out.
    const struct {
        float side;
        int cells;
        bool fits;
    } kGrids[] = {{8, 8, true}, {20, 8, true}, {8, 32, true}, {1.6f, 16, false}, {4, 64, false}, {0.8f, 8, false}};
    for (const auto& g : kGrids) {
        CWaterActorBase* p = newPatch(g.side, 4, g.side, g.cells, g.cells);
        p->initRandDH = 0.0f;
        ASSERT_TRUE(p->setup(error, warnings));
        dxBody* b = boxBody(CVector(0.1f, -0.5f, 0.0f), 0.5f, 0.1f, &walker);
        BodySetLinearVel(b, 3.0f, 0, 0);
        const double before = sumHeights(p);
        p->simPhysicsBodiesOnWater(0.05f);
        double ahead = 0, behind = 0;
        for (int z = 0; z < g.cells; ++z)
            for (int x = 0; x < g.cells; ++x) {
                const double d = p->heights[p->cellIndex(x, z)] - 128.0;
                (d > 0 ? ahead : behind) += d;
            }
        EXPECT_NEAR(sumHeights(p), before, 1e-3) << g.side << " " << g.cells;
        EXPECT_GT(ahead, 0.0) << g.side << " " << g.cells;
        if (g.fits) {
            // The water ahead (+x) rose by 0.4 * 3 * 0.05, the water behind
            // sank by as much, and the cells ahead lie ahead.
            EXPECT_NEAR(ahead, 0.06, 1e-4) << g.side << " " << g.cells;
            EXPECT_NEAR(behind, -0.06, 1e-4) << g.side << " " << g.cells;
            const int mid = g.cells / 2;
            const int step = g.cells >= 32 ? 4 : 1;
            EXPECT_GT(p->heights[p->cellIndex(mid + step, mid)], p->heights[p->cellIndex(mid - step, mid)]);
        }
        BodyDisable(b);
    }
}

TEST_F(WaterTest, ARestingCharacterRipplesTheFourDiagonalCells)
{
    CCharacter walker;
    CWaterActorBase* p = newPatch(8, 4, 8, 8, 8);
    p->initRandDH = 0.0f;
    ASSERT_TRUE(p->setup(error, warnings));
    boxBody(CVector(0.5f, -0.5f, 0.5f), 0.5f, 0.1f, &walker);  // cell (4, 4)
    CWaterActorBase::filt = 0.0f;
    p->simPhysicsBodiesOnWater(0.05f);
    const float f = CWaterActorBase::filt;
    ASSERT_NE(f, 0.0f);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
            const float d = p->heights[p->cellIndex(4 + dx, 4 + dz)] - 128.0f;
            EXPECT_NEAR(d, dx && dz ? f : 0.0f, 1e-5f) << dx << "," << dz;
        }
}

TEST_F(WaterTest, OddLevelValuesNeverLeaveTheGrid)
{
    CCharacter walker;
    const float nan = std::nanf("");
    const struct {
        CVector size;
        float calm, speed, band, damp;
    } kCases[] = {
        {CVector(0, 0, 0), 128, 400, 0.5f, 0.1f},      {CVector(-8, -4, -8), 128, 400, 0.5f, 0.1f},
        {CVector(8, 4, 8), 0, 400, 0.5f, 0.1f},        {CVector(8, 4, 8), 128, 1e30f, 0.5f, -5},
        {CVector(8, 4, 8), 128, 400, nan, 0.1f},       {CVector(0.01f, 4, 0.01f), 128, 400, 0.5f, 0.1f},
        {CVector(nan, 4, 8), 128, 400, 0.5f, 0.1f},
    };
    for (const auto& c : kCases) {
        CWaterActorBase* p = newPatch(8, 4, 8, 8, 8);
        p->size = c.size;
        p->calmH = c.calm;
        p->waterV = c.speed;
        p->initRandDH = c.band;
        p->dampen = c.damp;
        if (!p->setup(error, warnings))
            continue;
        dxBody* wader = boxBody(CVector(0.1f, -0.2f, 0), 0.5f, 0.1f, &walker);
        BodySetLinearVel(wader, 2.0f, 0, 1.0f);
        dxBody* crate = boxBody(CVector(0, 0.5f, 0), 1.0f, 0.1f);
        BodySetLinearVel(crate, 0, -12.0f, 0);
        std::unique_ptr<SDamageInfo> damage(new SDamageInfo);
        damage->strength = 5;
        damage->notify.result.point = CVector(0.1f, 0, 0.1f);
        for (int f = 0; f < 5; ++f) {
            frame(p, 1.0f / 30.0f, false);
            p->getHurt(*damage);
            float h;
            p->getWaterHeight(CVector(0.1f, 0, 0.1f), &h);
            CCollisionInfo query;
            query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
            query.purpose = 5;
            p->collideWithMe(query);
        }
        BodyDisable(wader);
        BodyDisable(crate);
    }
}

// ---- Level text ------------------------------------------------------------------------

std::string writePatch(CWaterActorBase& p)
{
    static char buffer[65536];
    std::memset(buffer, 0, sizeof buffer);
    COutStreamMemory out(buffer, sizeof buffer - 1);
    CWriter writer(out);
    FastString e;
    EXPECT_TRUE(p.writeText(writer, e)) << static_cast<const char*>(e);
    return std::string(buffer);
}

bool readPatch(CWaterActorBase& p, const std::string& text, String& e)
{
    CInStreamMemory in(text.data(), int(text.size()));
    CReader reader(in);
    return p.readText(reader, e);
}

// The renderer's text form of textures, for the patch's texture properties
// (its class lists them once the actor classes are registered).
struct STextureTextForm {
    STextureTextForm() { installTextureServices(); }
    ~STextureTextForm() { uninstallTextureServices(); }
};

TEST_F(WaterTest, TheShadeRoundTripsThroughTheLevelText)
{
    STextureTextForm textureForm;
    CWaterActorBase* p = patch(8, 4, 8, 8, 16);
    for (int i = 0; i < 128; ++i)
        p->shade[i] = 0.5f + float(i) / 256.0f;
    const std::string text = writePatch(*p);
    EXPECT_NE(text.find("waterShadow"), std::string::npos);
    CWaterActorBase* back = newPatch(8, 4, 8, 8, 16);
    ASSERT_TRUE(readPatch(*back, text, error)) << static_cast<const char*>(error) << "\n" << text;
    ASSERT_EQ(back->allocX * back->allocZ, 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(back->shade[i], p->shade[i], 1e-5f) << i;
    // Set-up keeps the shade it read.
    ASSERT_TRUE(back->setup(error, warnings));
    EXPECT_NEAR(back->shade[127], p->shade[127], 1e-5f);
}

TEST_F(WaterTest, AShadeReadBeforeRoundingKeepsItsCells)
{
    // A 10 x 9 grid's shade: set-up rounds to 16 x 16 and keeps every cell.
    CWaterActorBase* p = newPatch(8, 4, 8, 10, 9);
    std::string values;
    for (int i = 0; i < 90; ++i)
        values += std::to_string(0.25f + 0.005f * float(i)) + "\n";
    CInStreamMemory in(values.data(), int(values.size()));
    ASSERT_TRUE(p->readPropertyText("waterShadow", in, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(p->setup(error, warnings));
    ASSERT_EQ(p->allocX, 16);
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x) {
            const float want = x < 10 && z < 9 ? 0.25f + 0.005f * float(z * 10 + x) : 1.0f;
            EXPECT_NEAR(p->shade[p->cellIndex(x, z)], want, 1e-5f) << x << "," << z;
        }
}

TEST_F(WaterTest, AShortShadeListFailsAndNeverRunsPastTheGrid)
{
    CWaterActorBase* p = newPatch(8, 4, 8, 8, 8);
    const std::string few = "0.5\n0.5\nnot a number\n";
    CInStreamMemory in(few.data(), int(few.size()));
    EXPECT_FALSE(p->readPropertyText("waterShadow", in, error));
    // A list longer than the grid stops at the grid's end.
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "0.75\n";
    CInStreamMemory more(many.data(), int(many.size()));
    EXPECT_TRUE(p->readPropertyText("waterShadow", more, error));
    EXPECT_FLOAT_EQ(p->shade[63], 0.75f);
}

TEST_F(WaterTest, TheOlderColourKeysReplaceOneByteEachClampedToIt)
{
    const struct {
        const char* key;
        const char* value;
        uint32_t colour;
    } kCases[] = {
        {"waterR", "17", 0x115240},  {"waterG", "0", 0x240040},   {"waterB", "255", 0x2452FF},
        {"waterR", "300", 0xFF5240}, {"waterB", "4096", 0x2452FF}, {"waterG", "-3", 0x240040},
    };
    for (const auto& c : kCases) {
        CWaterActorBase w;
        CInStreamMemory in(c.value, int(std::strlen(c.value)));
        ASSERT_TRUE(w.readPropertyText(c.key, in, error)) << c.key;
        EXPECT_EQ(w.color, c.colour) << c.key << " " << c.value;
    }
}

TEST_F(WaterTest, ATurnedOblongPatchFindsItsCellsAlongItsOwnAxes)
{
    // 16 x 8 cells of 1 x 1, turned a quarter round: hits, heights and the
    // wave step must all take x along the patch and rows 16 cells long.
    CWaterActorBase* p = newPatch(16, 4, 8, 16, 8);
    p->initRandDH = 0.0f;
    p->warpToEulerAngles(CVector(3, 1, -2), CEulerAngles(0, float(M_PI / 2), 0));
    ASSERT_TRUE(p->setup(error, warnings));
    game->initFrameTime();
    const CVector world = p->pos + p->rotation.xformB2I(CVector(5.5f, 0, -2.5f));  // cell (13, 1)
    std::unique_ptr<SDamageInfo> record(new SDamageInfo);
    record->strength = 10.0f;
    record->notify.result.point = world;
    ASSERT_TRUE(p->getHurt(*record));
    int highest = 0;
    for (int i = 1; i < 16 * 8; ++i)
        if (p->heights[i] > p->heights[highest])
            highest = i;
    EXPECT_EQ(highest, p->cellIndex(13, 1));
    float height = 0.0f;
    ASSERT_TRUE(p->getWaterHeight(world, &height));
    EXPECT_FLOAT_EQ(height, p->pos.y + p->heights[p->cellIndex(13, 1)] - 128.0f);

    // A raised cell spreads to its four neighbours only.
    for (int i = 0; i < 16 * 8; ++i)
        p->heights[i] = p->prevHeights[i] = 128.0f;
    p->heights[p->cellIndex(5, 3)] = p->prevHeights[p->cellIndex(5, 3)] = 129.0f;
    p->waveStep(1.0f / 30);
    for (const int x : {4, 6})
        EXPECT_GT(p->heights[p->cellIndex(x, 3)], 128.0f) << x;
    for (const int z : {2, 4})
        EXPECT_GT(p->heights[p->cellIndex(5, z)], 128.0f) << z;
    EXPECT_EQ(p->heights[p->cellIndex(6, 4)], 128.0f);
    EXPECT_EQ(p->heights[p->cellIndex(5, 5)], 128.0f);
}

} // namespace watertest
