// Volumetric fog piece colours with level opacities and fade strengths at
// their ends: not a number, infinite, huge and negative. Every colour that
// reaches the display list is a real 0xAARRGGBB with an alpha the opacity
// allows; an opacity that is not a number draws nothing.
#include "engine/actors/vol_fog.h"
#include "tests/engine/actors/vol_fixtures.h"

#include <limits>

namespace volfogcolourextremestest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Default box (20 x 10 x 20, no drift): the centre is not faded at all, the
// floor is faded to nothing on y.
const CVector kCentre(0, 5, 0);
const CVector kFloor(0, 0, 0);

class VolFogColourExtremes : public VolFogFixture {};

// Through the drawing step: the colours the node carries for a piece in the
// middle and one on the floor.
TEST_F(VolFogColourExtremes, OddOpacitiesGiveColoursWithinTheAlphaByte)
{
    const struct {
        float opacity;
        uint32_t centreAlpha;  // the floor's is always 0
    } cases[] = {
        {kNaN, 0},  {kInf, 255},  {-kInf, 0}, {3e38f, 255}, {-3e38f, 0},
        {2.0f, 255}, {-1.0f, 0}, {0.5f, 127}, {0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << c.opacity);
        CVolFog fog;
        fog.pieceCount = 2;
        fog.maxOpacity = c.opacity;
        fog.rgb = 0x804020;
        ASSERT_TRUE(setUp(fog));
        fog.piecePos[0] = kCentre;
        fog.piecePos[1] = kFloor;
        CDisplayListNode* node = frame(fog, 1.0f / 30);
        ASSERT_NE(node, nullptr);
        const uint32_t* colours = static_cast<CVolFog::SRenderData*>(node->userData)->colours();
        EXPECT_EQ(colours[0], c.centreAlpha << 24 | 0x804020u);
        EXPECT_EQ(colours[1], 0x804020u);
    }
}

// The colour on its own, over opacities, places and fade strengths that
// are not numbers or infinite: the alpha never leaves what the opacity
// and the strength allow, the colour channels never exceed the fog's.
TEST_F(VolFogColourExtremes, PieceColourStaysInRangeForEveryOddInput)
{
    CVolFog fog;
    fog.pieceCount = 1;
    fog.rgb = 0xFFFFFF;
    ASSERT_TRUE(setUp(fog));
    const float opacities[] = {kNaN, kInf, -kInf, 3e38f, 1.0f};
    const CVector places[] = {kCentre, kFloor, CVector(kNaN, 5, 0), CVector(0, kInf, 0), CVector(-kInf, 5, 3e38f)};
    const float strengths[] = {kNaN, kInf, -kInf, 0.0f, 1e-30f, 1.0f};
    for (float opacity : opacities)
        for (const CVector& p : places)
            for (float f : strengths) {
                fog.maxOpacity = opacity;
                const uint32_t colour = fog.pieceColour(p, f);
                SCOPED_TRACE(testing::Message() << "opacity " << opacity << " at " << p.x << "," << p.y << ","
                                                << p.z << " strength " << f << ": " << std::hex << colour);
                if (!(f > 0.0f) || !(opacity > 0.0f)) {
                    EXPECT_EQ(colour >> 24, 0u);
                }
                if (!(f > 0.0f)) {
                    EXPECT_EQ(colour, 0u);
                }
                // The centre at full strength shows the whole colour.
                if (p.x == 0 && p.y == 5 && f == 1.0f && opacity >= 1.0f) {
                    EXPECT_EQ(colour, 0xFFFFFFFFu);
                }
            }
}

// Fades over an infinite time: a fog filling that slowly stays dark, one
// emptying that slowly stays at full strength (the share of its time still
// to run is all of it, not infinity over infinity).
TEST_F(VolFogColourExtremes, FadesOfInfiniteLengthKeepTheFogAsItIs)
{
    const struct {
        float fill, empty;
        bool dissipate;
        uint32_t centre;
    } cases[] = {
        {kInf, 0.0f, false, 0x00000000u},
        {0.0f, kInf, true, 0x0C804020u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << " empty " << c.empty);
        CVolFog fog;
        fog.pieceCount = 1;
        fog.rgb = 0x804020;
        fog.fillTime = c.fill;
        fog.emptyTime = c.empty;
        ASSERT_TRUE(setUp(fog));
        fog.piecePos[0] = kCentre;
        if (c.dissipate)
            fog.dissipateFog();
        for (int i = 0; i < 30; ++i)
            frame(fog, 1.0f / 30);
        EXPECT_EQ(fog.fadeStrength(), c.dissipate ? 1.0f : 0.0f);
        CDisplayListNode* node = frame(fog, 1.0f / 30);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(static_cast<CVolFog::SRenderData*>(node->userData)->colours()[0], c.centre);
    }
}

}  // namespace volfogcolourextremestest
