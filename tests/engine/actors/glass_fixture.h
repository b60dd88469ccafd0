// Fixture of the glass tests: panes set up in the physics test world
// without textures (a missing texture name is only a warning), the shared
// piece pool cleared between tests, and helpers that measure pieces.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/actors/glass.h"
#include "engine/math/random.h"
#include "engine/platform/frametime.h"
#include "tests/engine/actors/phys_world_fixture.h"

namespace glasstest {

// Twice the signed area of a polygon in the xy plane.
inline float twiceArea(const CVector* corners, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const CVector& a = corners[i];
        const CVector& b = corners[(i + 1) % count];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

inline std::vector<const SPiece*> piecesOf(const CGlass& g)
{
    std::vector<const SPiece*> out;
    for (const SPiece* list : {g.movingPieces, g.framePieces})
        for (const SPiece* p = list; p; p = p->next)
            out.push_back(p);
    return out;
}

class GlassTest : public PhysWorldTest {
protected:
    void SetUp() override
    {
        PhysWorldTest::SetUp();
        CGlass::resetShared();
        savedRings = CGlass::tweakRingCount;
        savedRadials = CGlass::tweakRadialCount;
        savedDeltaT = videoDeltaT;
        videoDeltaT = 1.0f / 30.0f;
        gRandomNumber = 4242;
    }
    void TearDown() override
    {
        CGlass::tweakRingCount = savedRings;
        CGlass::tweakRadialCount = savedRadials;
        videoDeltaT = savedDeltaT;
        PhysWorldTest::TearDown();
        CGlass::resetShared();
    }
    void destroyActors() override
    {
        for (CGlass* g : panes)
            delete g;
        panes.clear();
    }
    // A pane of w x h at `at` (turned by `heading`), set up without
    // textures; the spider's counts as given.
    CGlass* pane(float w = 4, float h = 4, int rings = 1, int radials = 2, const CVector& at = CVector(0, 0, 0),
                 float heading = 0.0f)
    {
        CGlass* g = static_cast<CGlass*>(CGlass::CreateFunc());
        panes.push_back(g);
        game->addActorToList(g);
        g->glassSize = CVector(w, h, 5.0f);
        g->iRingCount = rings;
        g->iRadialCount = radials;
        g->glassTexture.setName("");
        g->reflectionMap.setName("");
        g->warpToEulerAngles(at, CEulerAngles(0, heading, 0));
        EXPECT_TRUE(asActorBase(g)->setupGracefully(error, warnings)) << static_cast<const char*>(error);
        return g;
    }

    static void shatterAt(CGlass* g, const CVector& at) { g->shatter(&at); }

    std::vector<CGlass*> panes;
    int savedRings = 0, savedRadials = 0;
    float savedDeltaT = 0.0f;
};

} // namespace glasstest
