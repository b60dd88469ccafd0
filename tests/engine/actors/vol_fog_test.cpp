// Volumetric fog: where the pieces fade, how they drift and wrap, filling
// and dissipating, the piece counts the display list's arena can hold, the
// material looked up at set-up, and the pieces drawn far to near with their
// turned and mirrored texture (GX record).
#include "engine/actors/vol_fog.h"
#include "engine/math/random.h"
#include "engine/render/material.h"
#include "tests/engine/actors/vol_fixtures.h"

#include <cmath>
#include <string>

namespace {

class VolFogTest : public VolFogFixture {
protected:
    static uint32_t alphaOf(uint32_t argb) { return argb >> 24; }
};

TEST_F(VolFogTest, DefaultFogNeverMovesAndFadesOnlyInItsLowestAndHighestTenth)
{
    CVolFog fog;
    ASSERT_TRUE(setUp(fog)) << (const char*)error;
    ASSERT_EQ(fog.piecePos.n(), 50);
    for (int i = 0; i < 50; ++i) {
        const CVector& p = fog.piecePos[i];
        EXPECT_TRUE(p.x >= -10 && p.x <= 10 && p.y >= 0 && p.y <= 10 && p.z >= -10 && p.z <= 10) << i;
        EXPECT_TRUE(fog.piecePhase[i] >= 0 && fog.piecePhase[i] <= 65535) << i;
    }
    std::vector<CVector> start;
    for (int i = 0; i < 50; ++i)
        start.push_back(fog.piecePos[i]);
    for (int i = 0; i < 60; ++i)
        ASSERT_NE(frame(fog, 1.0f / 30), nullptr);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(fog.piecePos[i], start[i]) << i;

    // Full strength: 255 x 0.05 = 12.75 inside; y fades below 1 and above 9.
    const struct {
        CVector p;
        uint32_t alpha;
    } cases[] = {
        {CVector(0, 5, 0), 12},      {CVector(9.99f, 5, -9.99f), 12}, {CVector(-10, 1, 10), 12},
        {CVector(0, 9, 0), 12},      {CVector(0, 0.5f, 0), 6},        {CVector(0, 9.5f, 0), 6},
        {CVector(0, 0, 0), 0},       {CVector(0, 10, 0), 0},
    };
    for (const auto& c : cases) {
        const uint32_t colour = fog.pieceColour(c.p, 1.0f);
        EXPECT_EQ(alphaOf(colour), c.alpha) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
    }
    // Half strength halves the colour too; none is black.
    EXPECT_EQ(fog.pieceColour(CVector(0, 5, 0), 0.5f), 0x067F7F7Fu);
    EXPECT_EQ(fog.pieceColour(CVector(0, 5, 0), 0.0f), 0u);
}

TEST_F(VolFogTest, DriftFadesTheFacesItCrossesAndWrapsPiecesAround)
{
    const struct {
        CVector velocity;
        float minX, maxX, minY, maxY;
    } cases[] = {
        // m = min(2 x 0.1, 0.1): a tenth of the half width each side.
        {CVector(2, 0, 0), -9, 9, 1, 9},
        {CVector(0.5f, 0, 0), -9.5f, 9.5f, 1, 9},
        {CVector(-2, 0, 0), -10.1f, 10.1f, 1, 9},
        {CVector(0, 0.5f, 0), -10.1f, 10.1f, 0.5f, 9.5f},
    };
    for (const auto& c : cases) {
        CVolFog fog;
        fog.pieceVelocity = c.velocity;
        ASSERT_TRUE(setUp(fog));
        EXPECT_NEAR(fog.fadeBoxMin.x, c.minX, 1e-5f) << c.velocity.x;
        EXPECT_NEAR(fog.fadeBoxMax.x, c.maxX, 1e-5f) << c.velocity.x;
        EXPECT_NEAR(fog.fadeBoxMin.y, c.minY, 1e-5f) << c.velocity.y;
        EXPECT_NEAR(fog.fadeBoxMax.y, c.maxY, 1e-5f) << c.velocity.y;
    }

    CVolFog fog;
    fog.pieceVelocity = CVector(2, 0, 0);
    ASSERT_TRUE(setUp(fog));
    // Half way through the x margin: half the opacity.
    EXPECT_EQ(alphaOf(fog.pieceColour(CVector(9.5f, 5, 0), 1.0f)), 6u);
    // Not seen yet: nothing moves.
    fog.piecePos[0] = CVector(9.9f, 5, 3);
    fog.process(0.1f);
    EXPECT_EQ(fog.piecePos[0], CVector(9.9f, 5, 3));
    // In view: 9.9 + 0.2 = 10.1 leaves at +0.1 and comes back at -9.9.
    frame(fog, 0.1f);
    EXPECT_NEAR(fog.piecePos[0].x, -9.9f, 1e-4f);
    EXPECT_EQ(fog.piecePos[0].y, 5);
    // Wrapping works the same on y (from the origin up) and backwards.
    fog.pieceVelocity = CVector(-1, 3, 0);
    fog.piecePos[0] = CVector(-9.95f, 9.8f, 0);
    frame(fog, 0.1f);
    EXPECT_NEAR(fog.piecePos[0].x, 9.95f, 1e-4f);
    EXPECT_NEAR(fog.piecePos[0].y, 0.1f, 1e-4f);
}

TEST_F(VolFogTest, FillsInInViewAndDissipatesIntoADisabledFog)
{
    CVolFog fog;
    fog.fillTime = 3;
    ASSERT_TRUE(setUp(fog));
    EXPECT_EQ(fog.fadeState, eVolFogFilling);
    EXPECT_FLOAT_EQ(fog.fadeStrength(), 0);
    // Out of view the fill waits.
    fog.process(1.0f);
    EXPECT_FLOAT_EQ(fog.fadeStrength(), 0);
    frame(fog, 1.5f);
    EXPECT_NEAR(fog.fadeStrength(), 0.5f, 1e-5f);
    frame(fog, 1.5f);
    EXPECT_EQ(fog.fadeState, eVolFogFull);
    EXPECT_FLOAT_EQ(fog.fadeStrength(), 1);

    // Without an empty time a script cannot dissipate it.
    fog.dissipateFog();
    EXPECT_EQ(fog.fadeState, eVolFogFull);
    fog.emptyTime = 2;
    fog.dissipateFog();
    EXPECT_EQ(fog.fadeState, eVolFogEmptying);
    frame(fog, 1.0f);
    EXPECT_NEAR(fog.fadeStrength(), 0.5f, 1e-5f);
    EXPECT_TRUE(fog.isEnabled());
    frame(fog, 1.0f);
    EXPECT_FALSE(fog.isEnabled());
    // Ready to fill again when a script enables it.
    EXPECT_EQ(fog.fadeState, eVolFogFilling);
    EXPECT_FLOAT_EQ(fog.fadeTimer, 3);
}

TEST_F(VolFogTest, PieceCountsTheArenaCannotHoldAreRefusedAtSetup)
{
    const int most = int((CDisplayList::kUserDataBytes - sizeof(CVolFog::SRenderData)) /
                         (sizeof(CVector) + 2 * sizeof(int32_t)));
    EXPECT_LE(CVolFog::renderDataBytes(most), CDisplayList::kUserDataBytes);
    EXPECT_GT(CVolFog::renderDataBytes(most + 1), CDisplayList::kUserDataBytes);
    const struct {
        int count;
        bool ok;
    } cases[] = {{0, true}, {most, true}, {most + 1, false}, {1 << 30, false}, {-1, false}};
    for (const auto& c : cases) {
        CVolFog fog;
        fog.pieceCount = c.count;
        error.empty();
        EXPECT_EQ(setUp(fog), c.ok) << c.count;
        if (!c.ok)
            EXPECT_NE(std::string((const char*)error).find("CVolFog::setup"), std::string::npos) << c.count;
        else
            EXPECT_EQ(fog.piecePos.n(), c.count);
    }
}

TEST_F(VolFogTest, TheMaterialIsLookedUpAtSetupAndDrawnOnlyOnTheThirdGenerationPath)
{
    addMaterial("volfog", SMaterialBuild());
    mountDisc();
    {
        CVolFog fog;
        ASSERT_TRUE(setUp(fog)) << (const char*)error;
        ASSERT_NE(fog.material, nullptr) << (warnings.count ? warnings[0] : "");
        EXPECT_EQ(entry(fog.material)->referenceCount, 1);
        CDisplayListNode* node = fog.addToDisplayList(*list);
        ASSERT_NE(node, nullptr);
        auto* data = static_cast<CVolFog::SRenderData*>(node->userData);
        EXPECT_EQ(data->material, nullptr);
        EXPECT_EQ(data->texture, &fog.fogTex);
        resetList();
        list->renderMode = CDisplayList::kDisplayListGen3Path;
        node = fog.addToDisplayList(*list);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(static_cast<CVolFog::SRenderData*>(node->userData)->material, fog.material);
        // A second set-up does not take a second reference.
        ASSERT_TRUE(setUp(fog));
        EXPECT_EQ(entry(fog.material)->referenceCount, 1);
    }
    EXPECT_EQ(entry(CMaterialCache::findByName("volfog"))->referenceCount, 0);
}

TEST_F(VolFogTest, PiecesDrawFarToNearWithTheirTextureTurnedAndMirrored)
{
    CVolFog fog;
    fog.pieceCount = 3;
    fog.pieceSize = 1;
    ASSERT_TRUE(setUp(fog));
    fog.warpToEulerAngles(CVector(0, 0, 50), CEulerAngles(0, 0, 0));
    fog.piecePos[0] = CVector(0, 5, -5);
    fog.piecePos[1] = CVector(0, 5, 5);
    fog.piecePos[2] = CVector(0, 5, 0);
    fog.piecePhase[0] = 0;           // as it is
    fog.piecePhase[1] = 8 * 4 + 3;   // a quarter turn, mirrored both ways
    fog.piecePhase[2] = 16 * 4 + 1;  // half a turn, mirrored in x

    const int used = list->userDataUsed;
    CDisplayListNode* node = fog.addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & 0x2u, 0x2u);
    EXPECT_EQ(node->sortBias, 1000.0f);
    EXPECT_EQ(list->userDataUsed - used, int(CVolFog::renderDataBytes(3)));
    EXPECT_TRUE(fog.wasVisible(0));

    drawNode(node);
    const std::vector<GXControlVertex> v = drawnVertices();
    ASSERT_EQ(v.size(), 12u);
    // Quad centres, far first.
    float lastDepth = 1e9f;
    for (int q = 0; q < 3; ++q) {
        float z = 0;
        for (int k = 0; k < 4; ++k)
            z += v[4 * q + k].pos[2] / 4;
        EXPECT_LT(z, lastDepth) << q;
        lastDepth = z;
    }
    // The far piece is the quarter-turned one: its first corner carries
    // (0.5 + h(s + c), 0.5 + h(s - c)) with s = 1, c = 0.
    EXPECT_NEAR(v[0].tex[0][0], 1.207f, 1e-3f);
    EXPECT_NEAR(v[0].tex[0][1], 1.207f, 1e-3f);
    // The near one is unturned: (0.5 + h, 0.5 - h).
    EXPECT_NEAR(v[8].tex[0][0], 1.207f, 1e-3f);
    EXPECT_NEAR(v[8].tex[0][1], -0.207f, 1e-3f);
    // Mirroring swaps the corners' sides: the far piece's first corner sits
    // left and above its centre, the near piece's right and below.
    EXPECT_LT(v[0].pos[0], v[2].pos[0]);
    EXPECT_GT(v[0].pos[1], v[2].pos[1]);
    EXPECT_GT(v[8].pos[0], v[10].pos[0]);
    EXPECT_LT(v[8].pos[1], v[10].pos[1]);
    // Render states are put back.
    EXPECT_EQ(CMini3D::blendFlag, 0);

    // Nothing in a scene drawn into a texture.
    drawNode(node, kSceneRenderToTexture);
    EXPECT_EQ(GXControlGetDrawCount(), 0u);
}

TEST_F(VolFogTest, ManyPiecesAreSentInQuadListsOf4092Vertices)
{
    CVolFog fog;
    fog.pieceCount = 1100;
    ASSERT_TRUE(setUp(fog));
    fog.warpToEulerAngles(CVector(0, 0, 60), CEulerAngles(0, 0, 0));
    CDisplayListNode* node = fog.addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    drawNode(node);
    ASSERT_EQ(GXControlGetDrawCount(), 2u);
    EXPECT_EQ(GXControlGetDraw(0)->vertexCount, 4092u);
    EXPECT_EQ(GXControlGetDraw(1)->vertexCount, 4400u - 4092u);
}

TEST_F(VolFogTest, AFogOutOfSightAddsNothingAndKeepsStill)
{
    CVolFog fog;
    fog.pieceVelocity = CVector(1, 0, 0);
    ASSERT_TRUE(setUp(fog));
    fog.warpToEulerAngles(CVector(0, 0, 5000), CEulerAngles(0, 0, 0));
    const CVector before = fog.piecePos[0];
    EXPECT_EQ(frame(fog, 0.5f), nullptr);
    EXPECT_EQ(list->userDataUsed, 0);
    fog.process(0.5f);
    EXPECT_EQ(fog.piecePos[0], before);
}

}  // namespace
