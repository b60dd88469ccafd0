// A drifting fog over many frames: it fills in, a script dissipates it
// half-way, it is switched off at the end of the fade, and enabled again
// it fills in anew with its pieces drifting on from where they were.
#include "engine/actors/vol_fog.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "tests/engine/actors/actor_draw_fixture.h"

#include <cmath>
#include <vector>

namespace {

class VolFogFlowTest : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        addFile("art/volfog.tex", plainTexture());
    }
    // One frame in view (drawn, then processed); the strength it was drawn with.
    float frame(CVolFog& fog, float dt)
    {
        resetList();
        EXPECT_NE(fog.addToDisplayList(*list), nullptr);
        const float drawn = fog.fadeStrength();
        fog.process(dt);
        return drawn;
    }
    static std::vector<CVector> positions(const CVolFog& fog)
    {
        std::vector<CVector> out;
        for (int i = 0; i < fog.piecePos.n(); ++i)
            out.push_back(fog.piecePos[i]);
        return out;
    }
};

TEST_F(VolFogFlowTest, ADriftingFogFillsDissipatesHalfWayAndFillsAgainWhenEnabled)
{
    CVolFog fog;
    fog.size = CVector(8, 4, 6);
    fog.pieceCount = 12;
    fog.pieceVelocity = CVector(0, 0, -1.5f);
    fog.fillTime = 2.0f;
    fog.emptyTime = 1.0f;
    gRandomNumber = 4242;
    ASSERT_TRUE(fog.setup(error, warnings)) << (const char*)error;
    asActorBase(&fog)->createStatus = kCreateStatusEnabled;
    const std::vector<CVector> start = positions(fog);

    // Filling at 0.25 s a frame: drawn at 0, 1/8, 2/8 and 3/8 of full.
    for (int f = 0; f < 4; ++f)
        EXPECT_NEAR(frame(fog, 0.25f), 0.125f * f, 1e-5f) << f;
    EXPECT_EQ(fog.fadeState, eVolFogFilling);
    // A second's drift toward -z, wrapped inside the box's 6 units.
    for (int i = 0; i < 12; ++i) {
        float z = start[i].z - 1.5f;
        if (z < -3.0f)
            z += 6.0f;
        EXPECT_NEAR(fog.piecePos[i].z, z, 1e-4f) << i;
        EXPECT_EQ(fog.piecePos[i].x, start[i].x) << i;
    }

    // Dissipated half-full: the fade starts from full and takes a second.
    fog.dissipateFog();
    EXPECT_EQ(fog.fadeState, eVolFogEmptying);
    for (int f = 0; f < 3; ++f)
        EXPECT_NEAR(frame(fog, 0.25f), 1.0f - 0.25f * f, 1e-5f) << f;
    const std::vector<CVector> beforeLast = positions(fog);
    EXPECT_NEAR(frame(fog, 0.25f), 0.25f, 1e-5f);
    // The last frame of the fade switches the fog off and moves nothing.
    EXPECT_FALSE(fog.isEnabled());
    EXPECT_EQ(positions(fog), beforeLast);
    EXPECT_EQ(fog.fadeState, eVolFogFilling);
    EXPECT_FLOAT_EQ(fog.fadeTimer, 2.0f);

    // Enabled again: a new fill from nothing, the drift going on.
    gGameBase->enableActor(&fog, true);
    ASSERT_TRUE(fog.isEnabled());
    for (int f = 0; f < 8; ++f)
        EXPECT_NEAR(frame(fog, 0.25f), 0.125f * f, 1e-5f) << f;
    EXPECT_EQ(fog.fadeState, eVolFogFull);
    EXPECT_FLOAT_EQ(frame(fog, 0.25f), 1.0f);
    for (int i = 0; i < 12; ++i) {
        // 9 more frames of 0.375 units: 3.375 units toward -z, wrapped.
        float z = beforeLast[i].z - 3.375f;
        if (z < -3.0f)
            z += 6.0f;
        EXPECT_NEAR(fog.piecePos[i].z, z, 1e-3f) << i;
        EXPECT_GE(fog.piecePos[i].z, -3.0f);
        EXPECT_LE(fog.piecePos[i].z, 3.0f);
    }
}

}  // namespace
