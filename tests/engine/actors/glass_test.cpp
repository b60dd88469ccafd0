// Glass panes: set-up, the crack spider cut into pieces clipped to the pane,
// the shared piece pool, collision queries and damage, and the broken
// pane's pieces let go, falling, bouncing and shattering on the floor.
#include "engine/collide/collision_info.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "engine/physics/geom.h"
#include "game/actors/character.h"

#include <cstring>
#include <string>
#include "tests/engine/actors/glass_fixture.h"

namespace glasstest {

TEST_F(GlassTest, SetUpForcesTheThicknessClampsTheSpiderAndWarnsOfMissingTextures)
{
    // The counts asked for, 5 rings and 9 radials, lie above the limits and come back as 2 and 4.
    // The helper also passes a depth of 5, which set-up replaces with 0.1.
    CGlass* g = pane(6, 3, 5, 9);
    EXPECT_FLOAT_EQ(g->glassSize.z, 0.1f);
    EXPECT_EQ(g->iRingCount, 2);
    EXPECT_EQ(g->iRadialCount, 4);
    // The pane's origin is the middle of its bottom edge. A width of 6 therefore runs from -3 to 3
    // in x, a height of 3 from 0 to 3 in y, and the thickness of 0.1 lies half on each side of z =
    // 0.
    const CBoundingBox3D& box = g->getBoundingBox();
    EXPECT_FLOAT_EQ(box.min.x, -3.0f);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);
    EXPECT_FLOAT_EQ(box.max.z, 0.05f);
    ASSERT_NE(g->getGeom(), nullptr);
    EXPECT_EQ(GeomGetGroundType(g->getGeom()), 12);
    EXPECT_TRUE(asActorBase(g)->actorFlags & kActorFlagCollidable);
    // A whole pane has nothing to do each frame. The break is what asks for processing, since the
    // pieces are moved from there.
    EXPECT_FALSE(asActorBase(g)->actorFlags & kActorFlagWantsProcessing);
    // Both warnings are looked for in the whole list and by part of their text, so neither their
    // order nor the words around them matter.
    bool texture = false, reflection = false;
    for (int i = 0; i < warnings.count; ++i) {
        texture |= std::strstr(warnings[i], "No Gen2 texture provided for actor") != nullptr;
        reflection |= std::strstr(warnings[i], "No Gen2 reflection map texture provided for actor") != nullptr;
    }
    EXPECT_TRUE(texture && reflection);
    // A new pane takes its spider from the "Glass" tweakables.
    CGlass::tweakRingCount = 2;
    CGlass::tweakRadialCount = 3;
    // This pane is never set up, so its counts can only come from construction. The fixture puts
    // the tweakables back after the test.
    CGlass fresh;
    EXPECT_EQ(fresh.iRingCount, 2);
    EXPECT_EQ(fresh.iRadialCount, 3);
}

// With two radials the ring has only corners 0 and 1, so going round it gives the triangles (hit,
// 0, 1) and (hit, 1, 0).
TEST_F(GlassTest, OneRingAndTwoRadialsGiveOneTriangleTwiceInOppositeOrder)
{
    CGlass* g = pane(4, 4, 1, 2);
    shatterAt(g, CVector(0.5f, 2.0f, 0.0f));
    EXPECT_TRUE(g->isBroken());
    // Both spider triangles are (hit, corner 0, corner 1), one of them
    // wound the other way: cut to the pane they are one polygon twice.
    const std::vector<const SPiece*> pieces = piecesOf(*g);
    ASSERT_EQ(pieces.size(), 2u);
    const SPiece& a = *pieces[0];
    const SPiece& b = *pieces[1];
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    EXPECT_GE(a.vertexCount, 3);
    EXPECT_LE(a.vertexCount, 6);
    // Corners are matched by place and not by index, because the opposite winding lists them in
    // another order. The equal counts checked above let one direction of the search do.
    for (int i = 0; i < a.vertexCount; ++i) {
        bool found = false;
        for (int k = 0; k < b.vertexCount; ++k)
            found |= std::fabs(a.corners[i].x - b.corners[k].x) < 1e-4f && std::fabs(a.corners[i].y - b.corners[k].y) < 1e-4f;
        EXPECT_TRUE(found) << i;
        EXPECT_LE(std::fabs(a.corners[i].x), 2.0f + 1e-4f);
        EXPECT_GE(a.corners[i].y, -1e-4f);
        EXPECT_LE(a.corners[i].y, 4.0f + 1e-4f);
    }
    // The signed area changes sign with the winding, so the two must cancel. The check for more
    // than 0.1 is needed because two empty polygons would cancel as well.
    const float areaA = twiceArea(a.corners, a.vertexCount), areaB = twiceArea(b.corners, b.vertexCount);
    EXPECT_NEAR(areaA, -areaB, 1e-3f);
    EXPECT_GT(std::fabs(areaA), 0.1f);
    // The ring corners lie beyond the pane: both pieces were cut by it.
    EXPECT_TRUE(a.touchesFrame && b.touchesFrame);
    // Their drawing normals face opposite ways.
    EXPECT_NEAR(a.renderVertices[0].nz, -b.renderVertices[0].nz, 1e-6f);
}

TEST_F(GlassTest, TwoRingsAndFourRadialsMakeAtMostEightPiecesRoundTheHit)
{
    // The seed decides the jitter of the ring corners. It is set before each break so that every
    // round is repeatable and cuts a different spider.
    for (uint32_t seed : {1u, 77u, 12345u}) {
        CGlass::resetShared();
        gRandomNumber = seed;
        CGlass* g = pane(40, 40, 2, 4);
        shatterAt(g, CVector(0.0f, 20.0f, 0.0f));
        // Ring 0 sits about half the spider's reach out, ring 1 at its full
        // reach (the length of the size vector), each jittered by an eighth
        // of the ring spacing.
        const float R = std::sqrt(40.0f * 40.0f * 2 + 0.01f);
        // spiderVertex is shared by all panes and holds the latest break, so it is read before
        // another pane shatters. For a size of 40 x 40 x 0.1, R is about 56.57: ring 0 lies near
        // 28.28 and ring 1 near 56.57, each within about 3.54.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j) {
                const CVector d = CGlass::spiderVertex[i][j] - CVector(0, 20, 0);
                EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), R * float(i + 1) / 2, R / 16 + 1e-3f) << seed;
            }
        const std::vector<const SPiece*> pieces = piecesOf(*g);
        // Two rings of four radials give 2 x 4 = 8 cells. Cells that fall outside the pane leave
        // no piece, so eight is the upper limit and not the exact count.
        EXPECT_LE(pieces.size(), 8u);
        // The four triangles round the hit keep it as a corner.
        int aroundHit = 0;
        for (const SPiece* p : pieces) {
            EXPECT_GE(p->vertexCount, 3);
            EXPECT_LE(p->vertexCount, 6);
            // The comparison is exact on purpose: cutting a triangle to the pane must hand on a
            // corner inside it unchanged, without rounding.
            for (int i = 0; i < p->vertexCount; ++i)
                aroundHit += p->corners[i].x == 0.0f && p->corners[i].y == 20.0f;
        }
        EXPECT_EQ(aroundHit, 4) << seed;
    }
}

TEST_F(GlassTest, ACornerHitGivesPiecesOfThreeToSixCornersInsideThePane)
{
    for (uint32_t seed : {3u, 99u, 2024u, 31337u}) {
        // The pool has to start at slot 0 in each round, or the slot count compared at the end
        // would include the pieces of earlier panes.
        CGlass::resetShared();
        gRandomNumber = seed;
        CGlass* g = pane(4, 4, 2, 4);
        // The hit is 0.1 from both the side and the top edge, so much of the spider lies outside
        // and many cells are cut or dropped.
        shatterAt(g, CVector(1.9f, 3.9f, 0.0f));
        const std::vector<const SPiece*> pieces = piecesOf(*g);
        EXPECT_GE(pieces.size(), 1u);
        for (const SPiece* p : pieces) {
            EXPECT_GE(p->vertexCount, 3) << seed;
            EXPECT_LE(p->vertexCount, 6) << seed;
            for (int i = 0; i < p->vertexCount; ++i) {
                EXPECT_LE(std::fabs(p->corners[i].x), 2.0f + 1e-4f);
                EXPECT_LE(p->corners[i].y, 4.0f + 1e-4f);
            }
        }
        // Pieces left out take no pool slot.
        EXPECT_EQ(CGlass::nextPiece, int(pieces.size())) << seed;
    }
}

TEST_F(GlassTest, ABreakTakesTheOldestSlotsFromAnotherPaneButSetUpLeavesThem)
{
    CGlass* first = pane(4, 4, 1, 2, CVector(0, 0, 0));
    shatterAt(first, CVector(0, 2, 0));
    ASSERT_EQ(piecesOf(*first).size(), 2u);
    // Setting up another pane leaves the first one's pieces alone.
    CGlass* second = pane(4, 4, 1, 2, CVector(10, 0, 0));
    EXPECT_EQ(piecesOf(*first).size(), 2u);
    // The pool wraps round to the first pane's slots.
    CGlass::nextPiece = kGlassPieceSlots - 1;
    // The two new pieces go into the last slot and then slot 0. The first pane filled slots 0 and
    // 1, so it loses exactly one piece. That piece must also leave its list, or the lists of both
    // panes would run through the same slot.
    shatterAt(second, CVector(10, 2, 0));
    EXPECT_EQ(piecesOf(*second).size(), 2u);
    EXPECT_EQ(CGlass::pieceList[0].owner, second);
    EXPECT_EQ(piecesOf(*first).size(), 1u);
    // The first pane's remaining piece is the one in slot 1.
    EXPECT_EQ(piecesOf(*first)[0], &CGlass::pieceList[1]);
}

TEST_F(GlassTest, ASecondShatterDoesNothingAndTheBoxStopsColliding)
{
    CGlass* g = pane();
    shatterAt(g, CVector(0, 2, 0));
    // The next free slot stands in for the pieces made: if it does not move, the second hit cut
    // nothing.
    const int slots = CGlass::nextPiece;
    shatterAt(g, CVector(0, 1, 0));
    EXPECT_EQ(CGlass::nextPiece, slots);
    EXPECT_FALSE(asActorBase(g)->actorFlags & kActorFlagCollidable);
    EXPECT_TRUE(asActorBase(g)->actorFlags & kActorFlagWantsProcessing);
    EXPECT_EQ(g->obsType, 0);
    // The timer counts down the seconds until the first piece held by the frame is let go.
    EXPECT_FLOAT_EQ(g->frameReleaseTimer, 1.5f);
}

TEST_F(GlassTest, CollisionQueriesByKind)
{
    // The answer depends on the query's purpose and the pane's obsType together. Purpose 12, for
    // one, misses with obsType 0 and 3 but hits with 1, while purpose 1 misses even where 0 and 4
    // hit.
    struct SCase {
        int kind;
        int obsType;
        bool hit;
    } const cases[] = {
        {0, 0, true}, {1, 0, false}, {4, 0, true}, {12, 0, false}, {12, 1, true}, {12, 3, false}, {7, 2, true},
    };
    CGlass* g = pane();
    for (const SCase& c : cases) {
        g->obsType = c.obsType;
        CCollisionInfo query;
        // The ray runs straight along z through the middle of the pane, so a miss in the table
        // comes from the kinds and not from the geometry.
        query.setupRay(CVector(0, 2, -5), CVector(0, 2, 5));
        query.purpose = c.kind;
        EXPECT_EQ(g->collideWithMe(query), c.hit) << c.kind << " " << c.obsType;
        // Purpose 4 is left out of the surface check, and a hit may be reported without a stored
        // result, so the count is looked at before results[0] is read.
        if (c.hit && c.kind != 4 && query.resultCount > 0) {
            EXPECT_EQ(query.results[0].context.surface, 12u) << c.kind;
        }
        // The surface belongs to the result alone. The query's own context must read 0 after the
        // call, whether it hit or missed.
        EXPECT_EQ(query.context.surface, 0u);
    }
    // The last case of the table left obsType at 2, which does not make the pane an obstacle here;
    // 3 does.
    EXPECT_TRUE(g->isAIObstacle(nullptr) == false);
    g->obsType = 3;
    EXPECT_TRUE(g->isAIObstacle(nullptr));
    shatterAt(g, CVector(0, 2, 0));
    CCollisionInfo query;
    query.setupRay(CVector(0, 2, -5), CVector(0, 2, 5));
    // Purpose 0 hit the whole pane in the table above, so the miss now is due to the break.
    query.purpose = 0;
    EXPECT_FALSE(g->collideWithMe(query));
}

TEST_F(GlassTest, DamageBreaksUnlessTheConditionSaysNo)
{
    CGlass* g = pane();
    g->breakableCondition.setData("false");
    ASSERT_TRUE(g->breakableCondition.setup(error));
    SDamageInfo damage;
    damage.notify.result.point = CVector(0, 2, 0);
    // A refused hit still counts as dealt with: the call returns true and sets handled, although
    // the pane stays whole.
    EXPECT_TRUE(g->getHurt(damage));
    EXPECT_TRUE(damage.handled);
    EXPECT_FALSE(g->isBroken());
    g->breakableCondition.setData("true");
    ASSERT_TRUE(g->breakableCondition.setup(error));
    // The same damage is used again with handled already set by the first call, which must not
    // keep the pane from breaking.
    EXPECT_TRUE(g->getHurt(damage));
    EXPECT_TRUE(g->isBroken());
}

TEST_F(GlassTest, CharactersBreakThePaneOnlyWhenAllowed)
{
    CCharacter walker;
    CActor* crate = namedActor("Crate");
    for (int allowed : {0, 1}) {
        CGlass::resetShared();
        CGlass* g = pane();
        g->breakOnCharCollision = allowed;
        SCollisionNotify notes[1];
        notes[0].other.actor = &walker;
        notes[0].result.point = CVector(0, 2, 0);
        // The return value follows the outcome: a character that may not break the pane gets
        // false, and the pane stays whole.
        EXPECT_EQ(g->convertCollisionToDamage(1, notes), allowed != 0);
        EXPECT_EQ(g->isBroken(), allowed != 0);
        // Any other body breaks it.
        notes[0].other.actor = crate;
        // The result is not checked because in the round with 1 the walker has already broken the
        // pane. The crate proves its point in the round with 0.
        g->convertCollisionToDamage(1, notes);
        EXPECT_TRUE(g->isBroken());
    }
}

TEST_F(GlassTest, ALevelPaneGivenAsBrokenNeitherCollidesNorBreaks)
{
    // The helper pane() runs set-up at once, but shattered has to be given before it, so this pane
    // is built by hand. Adding it to panes lets the fixture delete it.
    CGlass* g = static_cast<CGlass*>(CGlass::CreateFunc());
    panes.push_back(g);
    g->shattered = 1;
    g->glassTexture.setName("");
    g->reflectionMap.setName("");
    ASSERT_TRUE(asActorBase(g)->setupGracefully(error, warnings));
    // A pane that starts broken still gets its geom; it is the query that must turn the ray away.
    ASSERT_NE(g->getGeom(), nullptr);
    SDamageInfo damage;
    g->getHurt(damage);
    EXPECT_EQ(CGlass::nextPiece, 0);
    CCollisionInfo query;
    query.setupRay(CVector(0, 2, -5), CVector(0, 2, 5));
    EXPECT_FALSE(g->collideWithMe(query));
}

// ---- Pieces -------------------------------------------------------------------------------

// A triangle piece of the given pane lying in its plane, corners at
// y offsets -0.5, +0.25, +0.25 round its centre at `centre`.
SPiece testPiece(CGlass* owner, const CVector& centre, float startHeight)
{
    // Zeroing leaves releaseDistance, touchesFrame and both velocities at 0, so the piece is free
    // at once and at rest unless a test says otherwise. It is a local copy outside the pool and
    // the pane's lists, and the tests step it themselves.
    SPiece p = {};
    p.vertexCount = 3;
    p.corners[0] = centre + CVector(0, -0.5f, 0);
    p.corners[1] = centre + CVector(0.5f, 0.25f, 0);
    p.corners[2] = centre + CVector(-0.5f, 0.25f, 0);
    p.computeVertexList(owner->glassSize);
    p.position = centre;
    // Only the height matters to the landing tests: the drop is measured from here.
    p.startWorldPos = CVector(centre.x, startHeight, centre.z);
    p.life = 2.0f;
    p.owner = owner;
    return p;
}

TEST_F(GlassTest, APieceWaitsForTheReleaseFrontAndAgesByHalfTheStepInside)
{
    CGlass* g = pane();
    // The floor is put far below so that no landing disturbs the numbers.
    g->floorHeight = -100.0f;
    SPiece p = testPiece(g, CVector(0, 5, 0), 5.0f);
    p.releaseDistance = 3.0f;
    p.velocity = CVector(1, 0, 0);
    // The second argument is how far the release front has come. At 2.9 it is short of 3.0, so the
    // piece neither ages nor moves; at exactly 3.0 it is released.
    EXPECT_TRUE(p.process(0.1f, 2.9f));
    EXPECT_FLOAT_EQ(p.life, 2.0f);
    EXPECT_FLOAT_EQ(p.position.x, 0.0f);
    EXPECT_TRUE(p.process(0.1f, 3.0f));
    // Half of the 0.1 step comes off the life, 2.0 - 0.05 = 1.95, while the position moves by the
    // full step. Once the piece touches the frame it ages by the whole step, down to 1.85.
    EXPECT_FLOAT_EQ(p.life, 1.95f);
    EXPECT_FLOAT_EQ(p.position.x, 0.1f);
    p.touchesFrame = 1;
    EXPECT_TRUE(p.process(0.1f, 3.0f));
    EXPECT_FLOAT_EQ(p.life, 1.85f);
    p.life = 0.0f;
    EXPECT_FALSE(p.process(0.1f, 3.0f));
}

TEST_F(GlassTest, ALandingPieceBouncesUpToADropOfOneAndAHalfAndShattersBeyond)
{
    int started = 0;
    // The hook lambdas capture nothing, so they reach this test's counter through a static
    // pointer.
    static int* sStarted;
    sStarted = &started;
    SActorEffectHooks saved = gActorEffectHooks;
    gActorEffectHooks.startEffect = [](const char*, int, bool) { return ++*sStarted; };
    // Effects reported as active for good keep their slots taken, which the last part of the test
    // relies on.
    gActorEffectHooks.isEffectActive = [](int) { return true; };
    CGlass* g = pane();
    g->shardFxName = "fx\\shard";
    g->floorHeight = 0.0f;
    // The drops are 1.5, 1.51 and 0.5, so the first two stand on either side of the limit, and
    // exactly 1.5 still bounces.
    struct SCase {
        float startHeight;
        bool shatters;
    } const cases[] = {{2.0f, false}, {2.01f, true}, {1.0f, false}};
    for (const SCase& c : cases) {
        // The piece sinks 0.1 below the floor: lifted back, its centre
        // stands at 0.5, so the drop is the start height less 0.5.
        SPiece p = testPiece(g, CVector(0, 0.4f, 0), c.startHeight);
        p.velocity = CVector(2, -4, 0);
        p.angularVelocity = CVector(0, 0, 1);
        // The tiny step keeps gravity and movement within the tolerances, so the speeds checked
        // below show the bounce alone.
        ASSERT_TRUE(p.process(1e-6f, 1000.0f));
        EXPECT_NEAR(p.position.y, 0.5f, 1e-4f);
        if (c.shatters) {
            // The landing itself still returns true and only sets the life to 0. The next call
            // reports the piece as finished.
            EXPECT_EQ(p.life, 0.0f) << c.startHeight;
            EXPECT_FALSE(p.process(0.1f, 1000.0f));
        } else {
            EXPECT_GT(p.life, 1.9f) << c.startHeight;
            // The bounce multiplies the velocity by -0.5, taking (2, -4) to (-1, 2), and the spin
            // by -0.75.
            EXPECT_NEAR(p.velocity.x, -1.0f, 1e-4f);
            EXPECT_NEAR(p.velocity.y, 2.0f, 1e-4f);
            EXPECT_NEAR(p.angularVelocity.z, -0.75f, 1e-6f);
        }
    }
    EXPECT_EQ(started, 1);
    // Five busy effect slots: a hard landing starts nothing more but the
    // piece still goes.
    for (int i = 0; i < 5; ++i) {
        SPiece p = testPiece(g, CVector(0, 0.4f, 0), 10.0f);
        p.process(1e-6f, 1000.0f);
        EXPECT_EQ(p.life, 0.0f);
    }
    // One effect was running before the loop. Four of the five landings fill the remaining slots
    // and the fifth finds none, so the count stops at 5.
    EXPECT_EQ(started, 5);
    gActorEffectHooks = saved;
}

TEST_F(GlassTest, FramePiecesGoOneByOneAfterASecondAndAHalfAndTheEmptyPaneDisablesItself)
{
    CGlass* g = pane(4, 4, 1, 2);
    shatterAt(g, CVector(0, 2, 0));
    // Both pieces reach the pane's edge, so they start in the frame's list and none moves yet.
    ASSERT_EQ(g->countPieces(g->framePieces), 2);
    ASSERT_EQ(g->countPieces(g->movingPieces), 0);
    int frames = 0;
    while (g->framePieces == nullptr || g->countPieces(g->framePieces) == 2) {
        g->process(videoDeltaT);
        if (++frames > 100)
            break;
    }
    // The first goes once 1.5 seconds have run (45 frames at 30 a second).
    EXPECT_NEAR(frames, 46, 1);
    ASSERT_EQ(g->countPieces(g->movingPieces), 1);
    const SPiece* freed = g->movingPieces;
    // A freed piece drops without a sideways push and spins only in the plane of the pane, at a
    // rate from -2 pi up to but not including 2 pi.
    EXPECT_EQ(freed->velocity.x, 0.0f);
    EXPECT_GE(freed->angularVelocity.z, -2.0f * float(M_PI));
    EXPECT_LT(freed->angularVelocity.z, 2.0f * float(M_PI));
    EXPECT_EQ(freed->angularVelocity.x, 0.0f);
    // The second follows within 0.1 to 0.25 seconds.
    int more = 0;
    while (g->framePieces && more < 20) {
        g->process(videoDeltaT);
        ++more;
    }
    // At 30 frames a second, 0.1 seconds is 3 frames and 0.25 seconds is 7.5, so the eighth frame
    // is the latest.
    EXPECT_GE(more, 3);
    EXPECT_LE(more, 8);
    // No floor was found: the pieces fall until their life runs out, then
    // the pane switches itself off.
    EXPECT_FLOAT_EQ(g->floorHeight, -999.9f);
    // An empty frame is not enough to switch the pane off: it stays enabled while freed pieces are
    // still moving.
    EXPECT_TRUE(asActorBase(g)->isEnabled());
    for (int i = 0; i < 200 && asActorBase(g)->isEnabled(); ++i)
        g->process(videoDeltaT);
    EXPECT_FALSE(asActorBase(g)->isEnabled());
    EXPECT_EQ(g->movingPieces, nullptr);
}

} // namespace glasstest

namespace glasstest {

TEST_F(GlassTest, TheSizeIsReadFromTheLevelText)
{
    CGlass* g = pane();
    const char value[] = "6, 3, 2";
    // The terminating zero is not part of the level text, so it is left out of the length.
    CInStreamMemory in(value, int(sizeof value - 1));
    ASSERT_TRUE(g->readPropertyText("GLASSSIZE", in, error)) << static_cast<const char*>(error);
    // The depth of 2 is kept as read, since the thickness is forced at set-up and this pane was
    // set up before.
    EXPECT_EQ(g->glassSize, CVector(6, 3, 2));
    const char bad[] = "wide";
    CInStreamMemory badIn(bad, int(sizeof bad - 1));
    EXPECT_FALSE(g->readPropertyText("glassSize", badIn, error));
}

TEST_F(GlassTest, ScriptMethodsBreakAndAskAndRefuseANullPane)
{
    VeskoVirtualMachine::init();
    CGlass::exportScriptClass();
    // Each method is found as a script would find it: the class and declaration make the key, and
    // the export's 32-bit value is turned back into a function pointer. An unknown key gives null,
    // which the assertion below catches.
    auto proxy = [](const char* declaration) {
        char key[512];
        EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CGlass", declaration, key, sizeof key));
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        return entry ? reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))
                     : nullptr;
    };
    VeskoNativeFunction shatter = proxy("void shatter(Vector wShatterPos)");
    VeskoNativeFunction isBroken = proxy("bool isBroken()");
    ASSERT_TRUE(shatter && isBroken);
    CGlass* g = pane();
    // Word 0 takes the return value and word 1 holds the pane. The 7 is there so that reading 0
    // proves the call wrote its answer.
    uint32_t ask[2] = {7, ptrToWord(g)};
    isBroken(ask);
    EXPECT_EQ(ask[0], 0u);
    // A void method has no return word, so the pane comes first and the three floats of the
    // position follow, copied bit for bit.
    uint32_t hit[4] = {ptrToWord(g)};
    const float at[3] = {0.0f, 2.0f, 0.0f};
    std::memcpy(&hit[1], at, sizeof at);
    shatter(hit);
    EXPECT_TRUE(g->isBroken());
    isBroken(ask);
    EXPECT_EQ(ask[0], 1u);
    uint32_t nullHit[4] = {0};
    shatter(nullHit);
    EXPECT_STREQ(VeskoVirtualMachine::nativeFunctionExceptionMessage, "CGlass::vesko_shatter - called on NULL object");
    uint32_t nullAsk[2] = {0, 0};
    isBroken(nullAsk);
    EXPECT_STREQ(VeskoVirtualMachine::nativeFunctionExceptionMessage, "CGlass::isBroken - called on NULL object");
    // The exception state is static and would outlast this test, so it is cleared before the
    // machine is shut down.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    VeskoVirtualMachine::kill();
}

} // namespace glasstest

namespace glasstest {

TEST_F(GlassTest, ADeletedPaneLeavesNoPiecesBehindInThePool)
{
    CGlass* first = pane(4, 4, 1, 2);
    shatterAt(first, CVector(0, 2, 0));
    ASSERT_EQ(CGlass::pieceList[0].owner, first);
    // The pane leaves the fixture's list first, or it would be deleted a second time at the end of
    // the test.
    panes.erase(panes.begin());
    delete first;
    EXPECT_EQ(CGlass::pieceList[0].owner, nullptr);
    EXPECT_EQ(CGlass::pieceList[1].owner, nullptr);
    // A later break reuses the slots without reaching the deleted pane.
    CGlass* second = pane(4, 4, 1, 2);
    // The next break is sent to the very slots the deleted pane used. Taking a slot involves its
    // former owner, so an owner left set there would lead to freed memory.
    CGlass::nextPiece = 0;
    shatterAt(second, CVector(0, 2, 0));
    EXPECT_EQ(CGlass::pieceList[0].owner, second);
}

} // namespace glasstest
