// Flying chunks over several frames while their breaker changes: a breaker
// fixed while one of its pieces still flies, and a piece thrown again before
// its first flight has ended.
#include "tests/engine/world/breaker_fixture.h"

#include "engine/entity/damage_info.h"

namespace chunkscenario {

using namespace breakerfixture;

class ChunkScenario : public BreakerSetTest
{
protected:
    // A breaker of two pieces and nothing else (both shown while intact).
    void loadTwoPieces()
    {
        ASSERT_TRUE(load(crateSet({crateBreaker({logicalPart(4, 0, CVector(10, 3, 10), CVector(1, 0.5f, 1)),
                                                 logicalPart(4, 0, CVector(30, 3, 30), CVector(1, 0.5f, 1))})})));
        restingBounds = renderPart(0).bounds;
    }
    CChunkable* chunkCarrying(int part)
    {
        for (int k = 0; k < gPortalSet->activeChunkCount; ++k)
            if (gPortalSet->activeChunkList[k]->partIndex == part && gPortalSet->activeChunkList[k]->breaker)
                return gPortalSet->activeChunkList[k];
        return nullptr;
    }
    // The chunk rests and meets a wall at x 0 within the next frame.
    static void landOnAWall(CChunkable* chunk)
    {
        chunk->impactPending = false;
        chunk->resting = true;
        chunk->impactTime = 0.001f;
        chunk->impactNormal = CVector(1, 0, 0);
        chunk->impactPlaneDistance = 0;
    }
    void expectPieceInPlace(const char* when)
    {
        const CRenderPart& part = renderPart(0);
        EXPECT_EQ(eBreakerPartState_Shown, breaker().logicalParts[0].state) << when;
        EXPECT_EQ(0u, part.flags & kPartFlag_Off) << when;
        EXPECT_EQ(nullptr, part.transform) << when;
        EXPECT_EQ(restingBounds.min, part.bounds.min) << when;
        EXPECT_EQ(restingBounds.max, part.bounds.max) << when;
    }
    CBoundingBox3D restingBounds;
};

TEST_F(ChunkScenario, ABreakerFixedWhileAPieceFliesKeepsThatPieceInPlace)
{
    loadTwoPieces();
    SDamageInfo hit;
    hit.strength = 100;
    ASSERT_TRUE(breaker().getHurt(hit));
    ASSERT_EQ(eBreakerPartState_Flying, breaker().logicalParts[0].state);
    for (int f = 0; f < 5; ++f)
        gPortalSet->processChunks(videoDeltaT);
    ASSERT_NE(nullptr, chunkCarrying(0));

    // Fixed mid-flight, the flight then ending on a wall within the next
    // frame: the piece is back in place, and that frame neither moves its
    // bounds nor makes it vanish.
    CChunkable* old = chunkCarrying(0);
    breaker().resetState();
    expectPieceInPlace("fixed");
    landOnAWall(old);
    gPortalSet->processChunks(videoDeltaT);
    expectPieceInPlace("a frame later");
    runChunks(300);
    expectPieceInPlace("after the flights ended");
    EXPECT_EQ(0, gPortalSet->activeChunkCount);

    // Broken again, the piece flies as the first time.
    SDamageInfo again;
    again.strength = 100;
    ASSERT_TRUE(breaker().getHurt(again));
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[0].state);
    EXPECT_NE(nullptr, chunkCarrying(0));
}

TEST_F(ChunkScenario, APieceThrownAgainIsCarriedByItsNewFlightOnly)
{
    loadTwoPieces();
    gPortalSet->allocChunkList(4);
    SDamageInfo hit;
    hit.strength = 100;
    ASSERT_TRUE(breaker().getHurt(hit));
    // Fixed and broken again in the same frame: the pieces fly a second time
    // while their first flights are still under way.
    breaker().resetState();
    SDamageInfo again;
    again.strength = 100;
    ASSERT_TRUE(breaker().getHurt(again));
    ASSERT_EQ(eBreakerPartState_Flying, breaker().logicalParts[0].state);
    int carriers = 0;
    CChunkable* newest = nullptr;
    for (int k = 0; k < gPortalSet->activeChunkCount; ++k) {
        CChunkable* c = gPortalSet->activeChunkList[k];
        if (c->breaker && c->partIndex == 0) {
            ++carriers;
            newest = c;
        }
    }
    EXPECT_EQ(1, carriers);
    ASSERT_NE(nullptr, newest);
    // The new flight goes on undisturbed by whatever became of the first.
    for (int f = 0; f < 3; ++f)
        gPortalSet->processChunks(videoDeltaT);
    EXPECT_EQ(eBreakerPartState_Flying, breaker().logicalParts[0].state);
    EXPECT_EQ(0u, renderPart(0).flags & kPartFlag_Off);
    EXPECT_EQ(&breaker().logicalParts[0].transform, renderPart(0).transform);
}

}  // namespace chunkscenario
