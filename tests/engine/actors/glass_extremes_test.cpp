// Glass panes with the values a running game meets now and then: a hit
// point that is not a number or very far away, panes of no size or of a
// size that is not a number, and frames of zero and huge length. The pane
// must break without trouble, keep its pieces at real places and clear
// itself away in the end.
#include "tests/engine/actors/glass_fixture.h"

#include <cmath>
#include <limits>

namespace glassextremestest {

using namespace glasstest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class GlassExtremes : public GlassTest {};

TEST_F(GlassExtremes, OddHitsAndSizesBreakIntoRealPiecesThatGoAway)
{
    const struct {
        float w, h;
        CVector hit;
    } cases[] = {
        {4, 4, CVector(kNaN, 2, 0)}, {4, 4, CVector(1e30f, -1e30f, 0)}, {0, 0, CVector(0, 0, 0)},
        {0, 4, CVector(0, 2, 0)},    {kNaN, 4, CVector(0, 2, 0)},        {4, 4, CVector(2, 4, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pane " << c.w << " x " << c.h << " hit " << c.hit.x << "," << c.hit.y);
        CGlass* g = pane(c.w, c.h, 3, 6);
        shatterAt(g, c.hit);
        for (const SPiece* p : piecesOf(*g)) {
            EXPECT_TRUE(finite(p->position) && finite(p->velocity) && finite(p->angularVelocity));
            EXPECT_GE(p->vertexCount, 3);
            EXPECT_LE(p->vertexCount, kGlassMaxPieceCorners);
        }
        for (int i = 0; i < 600 && asActorBase(g)->isEnabled(); ++i) {
            g->process(i % 7 == 3 ? 0.0f : videoDeltaT);
            for (const SPiece* p : piecesOf(*g))
                ASSERT_TRUE(finite(p->position)) << "frame " << i;
        }
        EXPECT_FALSE(asActorBase(g)->isEnabled());
        EXPECT_TRUE(piecesOf(*g).empty());
    }
}

// A frame of huge length ends the pieces rather than throwing them to NaN.
TEST_F(GlassExtremes, AHugeFrameEndsThePieces)
{
    CGlass* g = pane(4, 4, 2, 4);
    shatterAt(g, CVector(0, 2, 0));
    for (int i = 0; i < 5; ++i) {
        g->process(3e38f);
        for (const SPiece* p : piecesOf(*g))
            ASSERT_TRUE(finite(p->position)) << "frame " << i;
    }
}

}  // namespace glassextremestest
