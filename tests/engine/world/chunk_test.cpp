// Flying chunks: rigid bodies for large pieces and self-moving boxes for
// small ones, bounces and settling on the set's floor, vanishing on walls
// and out of range, sinking below the set, slot reuse, and model chunks of
// the debris lists thrown through the physics' chunk seam.
#include "tests/engine/world/breaker_fixture.h"

#include <cmath>

#include "engine/entity/damage_info.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/world/portal_set_services.h"

namespace chunktest {

using namespace breakerfixture;

class Chunks : public BreakerSetTest
{
protected:
    // A breaker of one intact part and the given pieces; loaded.
    void loadPieces(const HostVector<SBreakerPart>& pieces)
    {
        HostVector<SBreakerPart> parts = {logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2))};
        parts.insert(parts.end(), pieces.begin(), pieces.end());
        ASSERT_TRUE(load(crateSet({crateBreaker(parts)})));
        // Damaged, so that the part status keeps the pieces' states.
        breaker().setCurrentDamage(50);
    }
    // Throws logical part i of the crate as a hit does.
    CChunkable* throwPart(int i)
    {
        SDamageInfo d;
        gPortalSet->createChunkFromBreaker(&breaker(), i, d);
        breaker().setPartStatus();
        for (int k = 0; k < gPortalSet->activeChunkCount; ++k)
            if (gPortalSet->activeChunkList[k]->partIndex == i)
                return gPortalSet->activeChunkList[k];
        return nullptr;
    }
    bool isOffFlag(int i) { return (renderPart(i).flags & kPartFlag_Off) != 0; }
    const CBoundingBox3D& renderPartBounds(int i) { return renderPart(i).bounds; }
    // Where the piece's resting centre is drawn now.
    CVector drawnCentre(int i)
    {
        const SBreakerLogicalPart& part = breaker().logicalParts[i];
        return part.centre * part.transform;
    }
};

TEST_F(Chunks, PiecesLongerThanTwoFeetFlyAsRigidBodies)
{
    const struct {
        CVector size;
        bool rigid;
    } cases[] = {{CVector(2, 0, 0), false},        {CVector(1.2f, 1.2f, 1.2f), true}, {CVector(1, 1, 1.4f), false},
                 {CVector(2.01f, 0, 0), true},     {CVector(0.1f, 0.1f, 0.1f), false}};
    HostVector<SBreakerPart> pieces;
    for (const auto& c : cases)
        pieces.push_back(logicalPart(4, 0, CVector(10, 5, 10), c.size));
    loadPieces(pieces);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        CChunkable* chunk = throwPart(int(i) + 1);
        ASSERT_NE(nullptr, chunk) << i;
        EXPECT_EQ(cases[i].rigid, chunk->body != nullptr) << i;
        EXPECT_EQ(cases[i].rigid, chunk->geom != nullptr) << i;
        EXPECT_EQ(8.0f, chunk->timeToLive) << i;
        EXPECT_EQ(eTimeFactorObjectType_2, chunk->localTime.getObjType()) << i;
        // Thrown upward at 10 to 20 feet per second, spinning at most pi/4
        // about each axis.
        EXPECT_GE(chunk->vel.y, 10.0f) << i;
        EXPECT_LE(chunk->vel.y, 20.0f) << i;
        EXPECT_LE(std::fabs(chunk->angVel.x), 0.7854f) << i;
        if (cases[i].rigid) {
            // Thin sides are thickened to at least half a foot.
            EXPECT_GE(chunk->localBox.max.y, 0.25f) << i;
            EXPECT_EQ(CVector(1, 1, 1), chunk->spinFactors) << i;
        } else {
            // The smallest spin factor is 2; a self-moving chunk over the
            // floor knows from its first step on when it lands.
            const float least = std::fmin(chunk->spinFactors.x, std::fmin(chunk->spinFactors.y, chunk->spinFactors.z));
            EXPECT_FLOAT_EQ(2.0f, least) << i;
            EXPECT_TRUE(chunk->impactPending) << i;
            chunk->process(0);
            EXPECT_FALSE(chunk->impactPending) << i;
            EXPECT_LT(chunk->impactTime, 3.0f) << i;
            EXPECT_NEAR(1.0f, chunk->impactNormal.y, 1e-4f) << i;
        }
    }
}

TEST_F(Chunks, AllThreePiecesOfAFullBreakFlyAtOnce)
{
    loadPieces({logicalPart(4, 0, CVector(19.5f, 1.5f, 20), CVector(1, 1, 1)),
                logicalPart(4, 0, CVector(20.5f, 1.5f, 20), CVector(2, 1, 2)),
                logicalPart(4, 0, CVector(20, 0.5f, 20), CVector(1, 0.5f, 1))});
    ASSERT_EQ(3, gPortalSet->chunkSlotCount);
    SDamageInfo d;
    d.strength = 100;
    ASSERT_TRUE(breaker().getHurt(d));
    EXPECT_EQ(3, gPortalSet->activeChunkCount);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[i].state) << i;
    // The two small ones move by themselves; the large one is a body of
    // the debris world, thrown upward.
    const CVector before[3] = {drawnCentre(1), drawnCentre(2), drawnCentre(3)};
    gPortalSet->processChunks(videoDeltaT);
    gPortalSet->processChunks(videoDeltaT);
    for (int i : {1, 3})
        EXPECT_GT((drawnCentre(i) - before[i - 1]).length(), 0.1f) << i;
    CChunkable* large = nullptr;
    for (int k = 0; k < gPortalSet->activeChunkCount; ++k)
        if (gPortalSet->activeChunkList[k]->partIndex == 2)
            large = gPortalSet->activeChunkList[k];
    ASSERT_NE(nullptr, large);
    ASSERT_NE(nullptr, large->body);
    EXPECT_TRUE(BodyIsEnabled(large->body));
    EXPECT_GE(BodyGetLinearVel(large->body)[1], 10.0f);
    EXPECT_EQ(3, gPortalSet->activeChunkCount);
}

TEST_F(Chunks, WhenEverySlotFliesTheOldestIsCutShortAndItsPieceVanishes)
{
    loadPieces({logicalPart(4, 0, CVector(10, 5, 10), CVector(1, 1, 1)),
                logicalPart(4, 0, CVector(12, 5, 10), CVector(1, 1, 1))});
    ASSERT_EQ(2, gPortalSet->chunkSlotCount);
    throwPart(1);
    throwPart(2);
    EXPECT_EQ(2, gPortalSet->activeChunkCount);
    // A third chunk (a debris model's) takes the oldest slot.
    CModelChunk model = {};
    gPortalSet->createChunkFromModel(&model, CVector(5, 5, 5), CEulerAngles(0, 0, 0), CVector(0, 0, 0),
                                     CVector(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(eBreakerPartState_Hidden, breaker().logicalParts[1].state);
    EXPECT_TRUE(isOffFlag(1));
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[2].state);
    EXPECT_EQ(2, gPortalSet->activeChunkCount);
}

TEST_F(Chunks, ASmallPieceBouncesSettlesFlatAndStaysWhereItCameToRest)
{
    // A slab 1.5 x 0.4 x 1 dropped from 3 feet onto the floor.
    loadPieces({logicalPart(4, 0, CVector(10, 3, 10), CVector(1.5f, 0.4f, 1))});
    CChunkable* chunk = throwPart(1);
    ASSERT_NE(nullptr, chunk);
    ASSERT_EQ(nullptr, chunk->body);
    bool rested = false;
    int frames = 0;
    while (gPortalSet->activeChunkCount > 0 && frames < 240) {
        gPortalSet->processChunks(videoDeltaT);
        rested = rested || (gPortalSet->activeChunkCount > 0 && chunk->resting);
        ++frames;
    }
    EXPECT_TRUE(rested);
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    // It ended by settling, well before its 8 seconds ran out.
    EXPECT_LT(frames, 200);
    // The piece stays drawn where it lies: flat on the floor, its thinnest
    // side (0.4) down, its centre 0.2 above the floor.
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[1].state);
    EXPECT_FALSE(isOffFlag(1));
    const CVector centre = drawnCentre(1);
    EXPECT_NEAR(0.2f, centre.y, 0.05f);
    const SBreakerLogicalPart& part = breaker().logicalParts[1];
    const CVector up = CVector(0, 1, 0) * part.transform - CVector(0, 0, 0) * part.transform;
    EXPECT_GT(std::fabs(up.y), 0.95f);
    // Its render part's bounds followed it down; fixed, the crate has the
    // part back where it rests, bounds and all.
    EXPECT_LT(renderPartBounds(1).max.y, 1.0f);
    breaker().resetState();
    EXPECT_EQ(CVector(9.25f, 2.8f, 9.5f), renderPartBounds(1).min);
    EXPECT_EQ(CVector(10.75f, 3.2f, 10.5f), renderPartBounds(1).max);
    EXPECT_EQ(nullptr, renderPart(1).transform);
}

TEST_F(Chunks, ARestingChunkLandingOnAWallVanishes)
{
    loadPieces({logicalPart(4, 0, CVector(10, 3, 10), CVector(1, 0.5f, 1))});
    CChunkable* chunk = throwPart(1);
    ASSERT_NE(nullptr, chunk);
    // It rests and hits the wall at x 0 within this frame.
    chunk->impactPending = false;
    chunk->resting = true;
    chunk->impactTime = 0.001f;
    chunk->impactNormal = CVector(1, 0, 0);
    chunk->impactPlaneDistance = 0;
    gPortalSet->processChunks(videoDeltaT);
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    EXPECT_EQ(eBreakerPartState_Hidden, breaker().logicalParts[1].state);
    EXPECT_TRUE(isOffFlag(1));

    // On a floor it stays.
    chunk = throwPart(1);
    chunk->impactPending = false;
    chunk->resting = true;
    chunk->impactTime = 0.001f;
    chunk->impactNormal = CVector(0, 1, 0);
    gPortalSet->processChunks(videoDeltaT);
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[1].state);
}

TEST_F(Chunks, AChunkWithNothingBelowSinksTenFeetUnderTheSetAndEnds)
{
    // Outside the room's floor: no impact ahead.
    loadPieces({logicalPart(4, 0, CVector(60, 5, 60), CVector(1, 1, 1))});
    CChunkable* chunk = throwPart(1);
    ASSERT_NE(nullptr, chunk);
    chunk->process(0);
    EXPECT_GT(chunk->impactTime, 999.0f);  // none ahead
    float lowest = 1e9f;
    int frames = 0;
    while (gPortalSet->activeChunkCount > 0 && frames < 400) {
        gPortalSet->processChunks(videoDeltaT);
        lowest = std::fmin(lowest, chunk->simToWorld.extractTrans().y);
        ++frames;
    }
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    EXPECT_LT(lowest, -10.0f);
    EXPECT_GT(lowest, -13.0f);
    EXPECT_LT(frames, 240);  // before its time ran out
    // The piece stays where it was last drawn.
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[1].state);
}

TEST_F(Chunks, ARigidChunkFollowsItsBodyAndVanishesOutOfRange)
{
    loadPieces({logicalPart(4, 0, CVector(10, 5, 10), CVector(2, 2, 2))});
    CChunkable* chunk = throwPart(1);
    ASSERT_NE(nullptr, chunk);
    ASSERT_NE(nullptr, chunk->body);
    BodySetPosition(chunk->body, 12, 6, 11);
    gPortalSet->processChunks(videoDeltaT);
    const CVector drawn = drawnCentre(1);
    EXPECT_NEAR(12.0f, drawn.x, 1e-3f);
    EXPECT_NEAR(6.0f, drawn.y, 1e-3f);
    EXPECT_NEAR(11.0f, drawn.z, 1e-3f);
    BodySetPosition(chunk->body, 40000, 0, 0);
    gPortalSet->processChunks(videoDeltaT);
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    EXPECT_EQ(nullptr, chunk->body);
    EXPECT_EQ(eBreakerPartState_Hidden, breaker().logicalParts[1].state);
}

TEST_F(Chunks, AThinRigidPieceComingToRestOnItsEdgeSettlesFlatByItself)
{
    // A board 2 x 0.3 x 2, standing on its edge: its thin axis lies along x.
    HostVector<SBreakerPart> pieces = {logicalPart(4, 0, CVector(10, 1.1f, 10), CVector(2, 0.3f, 2))};
    pieces[0].orientation = CVector(0, 0, 1.5707964f);
    loadPieces(pieces);
    CChunkable* chunk = throwPart(1);
    ASSERT_NE(nullptr, chunk);
    ASSERT_NE(nullptr, chunk->body);
    // Thickened to at least half a foot, still thinner than 0.75.
    EXPECT_GE(chunk->localBox.max.y * 2, 0.5f);
    EXPECT_LT(chunk->localBox.max.y * 2, 0.75f);
    // The physics finds it slow: it is handed to self-motion over the floor
    // below it.
    BodySetLinearVel(chunk->body, 0, 0, 0);
    BodySetAngularVel(chunk->body, 0, 0, 0);
    chunk->body->autoDisableTimer = 0.5f;
    gPortalSet->processChunks(videoDeltaT);
    ASSERT_EQ(1, gPortalSet->activeChunkCount);
    EXPECT_EQ(nullptr, chunk->body);
    EXPECT_EQ(nullptr, chunk->geom);
    EXPECT_TRUE(chunk->resting);
    EXPECT_NEAR(1.0f, chunk->impactNormal.y, 1e-4f);
    runChunks(120);
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    // Down on its thin side, its centre half its thickness above the floor:
    // the thin axis of its resting pose now points up.
    const SBreakerLogicalPart& part = breaker().logicalParts[1];
    CXForm rest;
    rest.setupLocalToParent(CVector(0, 0, 0), part.orientation);
    const CVector restThin(rest.m[1][0], rest.m[1][1], rest.m[1][2]);
    const CVector thin = restThin * part.transform - CVector(0, 0, 0) * part.transform;
    EXPECT_GT(std::fabs(thin.y), 0.95f);
    EXPECT_NEAR(chunk->localBox.max.y, drawnCentre(1).y, 0.05f);
}

TEST_F(Chunks, ResettingTheChunksLeavesThePieceUntilTheBreakerIsFixed)
{
    loadPieces({logicalPart(4, 0, CVector(10, 5, 10), CVector(2, 2, 2))});
    CChunkable* chunk = throwPart(1);
    ASSERT_NE(nullptr, chunk);
    gPortalSet->resetChunks();
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    EXPECT_EQ(nullptr, chunk->body);
    EXPECT_EQ(0.0f, chunk->timeToLive);
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[1].state);
    breaker().resetState();
    EXPECT_EQ(eBreakerPartState_Hidden, breaker().logicalParts[1].state);
}

TEST_F(Chunks, DebrisModelChunksFlyThroughThePhysicsSeam)
{
    loadPieces({});
    const SChunkHooks savedHooks = gChunkHooks;
    installWorldSetServices();
    ASSERT_NE(nullptr, gChunkHooks.createChunkFromModel);
    CModelChunk model = {};
    gChunkHooks.createChunkFromModel(&model, CVector(10, 4, 10), CEulerAngles(0, 0, 0), CVector(1, 0, 0),
                                     CVector(0.5f, 0.5f, 0.5f));
    ASSERT_EQ(1, gPortalSet->activeChunkCount);
    for (int i = 0; i < 5; ++i)
        gPortalSet->processChunks(videoDeltaT);
    // Moving along +x and falling from where it was thrown.
    EXPECT_GT(model.position.x, 10.05f);
    EXPECT_LT(model.position.y, 4.0f);
    gChunkHooks = savedHooks;
}

}  // namespace chunktest
