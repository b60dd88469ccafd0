// Curtains: the grid set-up (sizes, coarsening, pins, links, texture
// coordinates, index lists), the bad patch sizes, the class record and
// script methods, and the cloth's step: sleeping, wind, let-go, gravity,
// floor, wall, damage and characters pushing through.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/collide/collision_info.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "game/actors/actor_classes.h"
#include "tests/engine/actors/curtain_fixture.h"
#include "tests/support/native_call.h"

namespace curtaintest {

namespace {

struct SGridCase {
    float w, h, patch;
    int cols, rows;
    float finalPatch;
};

}  // namespace

TEST_F(CurtainTest, TheGridHasAPatchEachWayAndAtMostAThousandVertices)
{
    const SGridCase cases[] = {
        {4, 4, 1, 4, 4, 1},        // 25 vertices, 32 triangles a side
        {100, 100, 1, 25, 25, 4},  // 101^2 and 51^2 are too many: patch 4, 26^2
        {0.5f, 3, 1, 1, 3, 1},     // narrower than a patch: one patch across
        {-2, 2, 0.5f, 1, 4, 0.5f}, // a negative width becomes one patch
        {30, 30, 1, 30, 30, 1},    // 31^2 = 961 fits
        {31, 31, 1, 15, 15, 2},    // 32^2 = 1024 does not
        {4.5f, 2.9f, 1, 4, 2, 1},  // partial patches are dropped
    };
    for (const SGridCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " patch " << k.patch);
        CCurtain* c = curtain(k.w, k.h, k.patch);
        ASSERT_TRUE(lastSetup) << static_cast<const char*>(error);
        EXPECT_EQ(c->cols, k.cols);
        EXPECT_EQ(c->rows, k.rows);
        EXPECT_FLOAT_EQ(c->patchSize, k.finalPatch);
        EXPECT_EQ(c->getVertexCount(), (k.cols + 1) * (k.rows + 1));
        EXPECT_LE(c->getVertexCount(), kCurtainMaxVertices);
        EXPECT_EQ(c->getTriangleCount(), 2 * k.cols * k.rows);
        EXPECT_EQ(c->vertexCapacity, c->getVertexCount() + kCurtainSpareVertices);
    }
    CCurtain* c = curtain(4, 4, 1);
    EXPECT_EQ(c->getVertexCount(), 25);
    EXPECT_EQ(c->getTriangleCount(), 32);
    CCurtain* big = curtain(100, 100, 1);
    EXPECT_EQ(big->getVertexCount(), 676);
    EXPECT_FLOAT_EQ(big->patchSize, 4.0f);
}

TEST_F(CurtainTest, APatchSizeOfZeroOrLessFailsSetUpAtOnce)
{
    const float bad[] = {0.0f, -1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (float patch : bad) {
        SCOPED_TRACE(patch);
        error = "";
        CCurtain* c = curtain(4, 4, patch);
        EXPECT_FALSE(lastSetup);
        EXPECT_NE(std::strstr(error, "CCurtain::setup - Bad patch size"), nullptr) << static_cast<const char*>(error);
        EXPECT_EQ(c->getVertices(), nullptr);
        // Nothing to step or draw, and no crash trying.
        step(*c);
        EXPECT_EQ(show(*c), nullptr);
    }
    // A size that is no number fails too, rather than making a grid.
    curtain(std::numeric_limits<float>::infinity(), 4, 1);
    EXPECT_FALSE(lastSetup);
    // A missing material takes the cache's placeholder.
    CCurtain* placeholder = curtain(4, 4, 1, [](CCurtain& c) { c.materialName = "no_such_material"; });
    EXPECT_TRUE(lastSetup);
    EXPECT_NE(placeholder->material, nullptr);
}

TEST_F(CurtainTest, VerticesArePinnedLinkedAndMappedRowByRowFromTheTop)
{
    // 2 x 2 cells of a 4 x 2 curtain: columns at x -2, 0, 2; rows at y 2, 1, 0.
    CCurtain* c = curtain(4, 2, 1, [](CCurtain& k) {
        k.patchSize = 2.0f;
        k.curtainSize = CVector(4, 4, 0.1f);
        k.cinchedLeft = 1;
        k.twoSided = 1;
    });
    ASSERT_TRUE(lastSetup) << static_cast<const char*>(error);
    ASSERT_EQ(c->getVertexCount(), 9);
    const SCurtainVertex* v = c->getVertices();
    EXPECT_EQ(v[0].restPos, CVector(-2, 4, 0));
    EXPECT_EQ(v[4].restPos, CVector(0, 2, 0));
    EXPECT_EQ(v[8].restPos, CVector(2, 0, 0));
    // The top row and (centre cinch 1) the left column are pinned.
    const int pinned[9] = {1, 1, 1, 1, 0, 0, 1, 0, 0};
    const int corner[9] = {1, 0, 1, 0, 0, 0, 1, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(v[i].pinned, pinned[i]) << i;
        EXPECT_EQ(v[i].corner, corner[i]) << i;
    }
    // Links: left, right, above, as present.
    EXPECT_EQ(v[0].neighbourCount, 1);
    EXPECT_EQ(v[0].neighbours[0], 1);
    ASSERT_EQ(v[4].neighbourCount, 3);
    EXPECT_EQ(v[4].neighbours[0], 3);
    EXPECT_EQ(v[4].neighbours[1], 5);
    EXPECT_EQ(v[4].neighbours[2], 1);
    EXPECT_FLOAT_EQ(v[4].restLength[2], 2.0f);
    ASSERT_EQ(v[8].neighbourCount, 2);
    EXPECT_EQ(v[8].neighbours[0], 7);
    EXPECT_EQ(v[8].neighbours[1], 5);
    // u across (halved when two-sided), v down.
    const float edge = 1.0f / 128.0f, span = 252.0f / 256.0f;
    EXPECT_FLOAT_EQ(v[0].u, edge / 2);
    EXPECT_FLOAT_EQ(v[2].u, (edge + span) / 2);
    EXPECT_FLOAT_EQ(v[0].v, edge);
    EXPECT_FLOAT_EQ(v[6].v, edge + span);
    EXPECT_FLOAT_EQ(v[4].v, edge + span / 2);
    // Cell 0 (a 0, b 1, c 3, d 4): front (a, c, d) (a, d, b), back (b, d, a) (d, c, a).
    const uint16_t front[6] = {0, 3, 4, 0, 4, 1};
    const uint16_t back[6] = {1, 4, 0, 4, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c->getFrontIndices()[i], front[i]);
        EXPECT_EQ(c->getBackIndices()[i], back[i]);
    }
    // The box covers the grid; the flat z axis gets a little depth.
    const CBoundingBox3D& box = asActorBase(c)->getBoundingBox();
    EXPECT_FLOAT_EQ(box.min.x, -2.0f);
    EXPECT_FLOAT_EQ(box.max.y, 4.0f);
    EXPECT_GT(box.max.z, box.min.z);
    EXPECT_TRUE(asActorBase(c)->actorFlags & kActorFlagCollidable);
}

TEST_F(CurtainTest, AZigZagFoldsByColumnAndAGatheredMiddleRowPreSettles)
{
    CCurtain* z = curtain(4, 2, 1, [](CCurtain& k) { k.zigZag = 1; });
    ASSERT_TRUE(lastSetup);
    const float folds[5] = {0.0f, -0.5f, 0.0f, 0.5f, 0.0f};
    for (int c = 0; c <= 4; ++c)
        EXPECT_FLOAT_EQ(z->getVertices()[c].restPos.z, folds[c]) << c;

    // Gathered to half its width toward the right: the left column is not
    // pinned then, and the cloth settles before anyone sees it.
    CCurtain* g = curtain(4, 4, 1, [](CCurtain& k) {
        k.centerCinch = 0.5f;
        k.cinchedLeft = 1;
    });
    ASSERT_TRUE(lastSetup) << static_cast<const char*>(error);
    EXPECT_EQ(CCurtain::setupSim, 0);
    const SCurtainVertex* v = g->getVertices();
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(v[r * 5].pinned, 0) << r;
    // The middle row (r = 2) was drawn together; settled, it is narrower
    // than the curtain, and the settled shape is the rest.
    const float width = v[14].restPos.x - v[10].restPos.x;
    EXPECT_LT(width, 3.0f);
    EXPECT_GT(v[10].restPos.x, -2.0f);
    for (int i = 0; i < g->getVertexCount(); ++i)
        EXPECT_EQ(v[i].restPos, v[i].bodyPos) << i;
    // The settling wind is gone.
    EXPECT_EQ(g->maxWind, CVector(0, 0, 0));
}

TEST_F(CurtainTest, TheClassIsInTheActorTableWithItsScriptMethods)
{
    registerActorClasses(gActorClassRegistry);
    const CEntityClassType* type = gActorClassRegistry->findByClassName("CCurtain");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent, &CActor::registryEntry);
    EXPECT_EQ(CCurtain::fileVersion, 13);
    for (const char* key : {"curtainSize", "patchSize", "letGoCondition", "hitFloor", "maxWindTime"})
        EXPECT_NE(type->findPropertyByKey(key), nullptr) << key;

    CCurtain* c = static_cast<CCurtain*>(CCurtain::CreateFunc());
    owned.emplace_back(c);
    EXPECT_EQ(c->curtainSize, CVector(4, 4, 0.1f));
    EXPECT_EQ(c->cinchedTop, 1);
    EXPECT_FLOAT_EQ(c->dampen, 0.99f);
    uint32_t frame[8] = {};
    frame[0] = ptrToWord(c);
    setVeskoFrameVector(frame, 4, CVector(1, 0, -0.5f));
    callNativeExport("CCurtain", "void setMaxWind(vector windVelocity)", frame);
    EXPECT_EQ(c->maxWind, CVector(32, 0, -16));
    callNativeExport("CCurtain", "void setMinWind(vector windVelocity)", frame);
    EXPECT_EQ(c->minWind, CVector(32, 0, -16));
    setVeskoFrameFloat(frame, 4, 2.5f);
    callNativeExport("CCurtain", "void setWindTime(float value)", frame);
    EXPECT_FLOAT_EQ(c->maxWindTime, 2.5f);
    callNativeExport("CCurtain", "void letGo()", frame);
    EXPECT_EQ(c->falling, 1);

    const struct {
        const char* declaration;
        const char* message;
    } nulls[] = {
        {"void letGo()", "CCurtain::letGo - called on NULL object"},
        {"void setMaxWind(vector windVelocity)", "CCurtain::setMaxWind - called on NULL object"},
        {"void setMinWind(vector windVelocity)", "CCurtain::setMinWind - called on NULL object"},
        {"void setWindTime(float value)", "CCurtain::setWindTime - called on NULL object"},
    };
    for (const auto& n : nulls) {
        uint32_t empty[8] = {};
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callNativeExport("CCurtain", n.declaration, empty);
        EXPECT_STREQ(n.message, static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
}

TEST_F(CurtainTest, LevelTextSetsThePropertiesAndWritesThemBackInOrder)
{
    if (!gActorClassRegistry->findByClassName("CCurtain"))
        CCurtain::initClass(gActorClassRegistry);
    CCurtain* c = static_cast<CCurtain*>(CCurtain::CreateFunc());
    owned.emplace_back(c);
    const struct {
        const char* key;
        const char* text;
    } entries[] = {
        {"curtainSize", "6, 3, 0.2"}, {"patchSize", "0.5"}, {"cinchedLeft", "1"},
        {"letGoCondition", "\"false\""}, {"hitFloor", "1"}, {"centerCinch", "0.75"},
    };
    for (const auto& e : entries) {
        CInStreamMemory in(e.text, int(std::strlen(e.text)));
        EXPECT_TRUE(c->readPropertyText(e.key, in, error)) << e.key << ": " << static_cast<const char*>(error);
    }
    EXPECT_EQ(c->curtainSize, CVector(6, 3, 0.2f));
    EXPECT_FLOAT_EQ(c->patchSize, 0.5f);
    EXPECT_EQ(c->cinchedLeft, 1);
    EXPECT_EQ(c->hitFloor, 1);
    EXPECT_FLOAT_EQ(c->centerCinch, 0.75f);
    const char bad[] = "wide";
    CInStreamMemory badIn(bad, int(sizeof bad - 1));
    EXPECT_FALSE(c->readPropertyText("patchSize", badIn, error));

    char buffer[16384] = {};
    COutStreamMemory out(buffer, sizeof buffer - 1);
    CWriter writer(out);
    ASSERT_TRUE(c->writeText(writer, error)) << static_cast<const char*>(error);
    const std::string text(buffer);
    size_t last = 0;
    for (const char* key : {"curtainSize", "materialName", "cinchedLeft", "letGoCondition", "patchSize",
                            "centerCinch", "gravity", "maxWindTime", "hitFloor"}) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << text;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(text.find("bowl_chrome1"), std::string::npos);
}

TEST_F(CurtainTest, UnseenOrStillItDoesNotStep)
{
    CCurtain* c = curtain();
    ASSERT_TRUE(lastSetup);
    c->setMaxWind(CVector(3, 0, 0));
    c->setMinWind(CVector(3, 0, 0));
    c->windTimer = 1.0f;
    // Never drawn: nothing moves, the wind does not even change.
    step(*c, 10);
    EXPECT_EQ(c->wind, CVector(0, 0, 0));
    EXPECT_EQ(farthestFromRest(*c), 0.0f);

    // Seen but with no wind, no one near and at rest: it sleeps.
    CCurtain* still = curtain();
    ASSERT_NE(show(*still), nullptr);
    const uint32_t seed = gRandomNumber;
    step(*still, 5);
    EXPECT_FALSE(still->isAwake());
    EXPECT_EQ(farthestFromRest(*still), 0.0f);
    // Asleep, it draws no gust numbers either.
    EXPECT_EQ(gRandomNumber, seed);
}

TEST_F(CurtainTest, WindBlowsItAndOnceCalmItSleepsWithinAFifthOfRest)
{
    CCurtain* c = curtain();
    ASSERT_TRUE(lastSetup);
    show(*c);
    c->setMaxWind(CVector(0, 0, 4));
    c->setMinWind(CVector(0, 0, 4));
    c->windTimer = c->maxWindTime;  // the next step changes the wind
    step(*c);
    EXPECT_EQ(c->wind, CVector(0, 0, 128));
    step(*c, 30);
    EXPECT_TRUE(c->isAwake());
    // The bottom corner swings toward +z; the pinned top stays.
    const SCurtainVertex* v = c->getVertices();
    EXPECT_GT(v[24].bodyPos.z, 0.5f);
    EXPECT_EQ(v[2].bodyPos, v[2].restPos);
    EXPECT_GT(farthestFromRest(*c), 0.2f);

    c->setMaxWind(CVector(0, 0, 0));
    c->setMinWind(CVector(0, 0, 0));
    bool slept = false;
    for (int i = 0; i < 900 && !slept; ++i) {
        step(*c);
        slept = !c->isAwake();
    }
    ASSERT_TRUE(slept);
    for (int i = 0; i < c->getVertexCount(); ++i)
        if (!v[i].pinned) {
            EXPECT_LE((v[i].bodyPos - v[i].restPos).length(), 0.2f) << i;
        }
    const std::vector<CVector> before = bodyPositions(*c);
    step(*c, 10);
    EXPECT_EQ(bodyPositions(*c), before);
}

TEST_F(CurtainTest, ALetGoConditionHoldsItStillUntilItIsLetGo)
{
    CCurtain* c = curtain(4, 4, 1, [](CCurtain& k) { k.letGoCondition.setData("false"); });
    ASSERT_TRUE(lastSetup) << static_cast<const char*>(error);
    show(*c);
    c->setMaxWind(CVector(5, 0, 5));
    c->setMinWind(CVector(5, 0, 5));
    c->windTimer = 1.0f;
    step(*c, 20);
    EXPECT_EQ(farthestFromRest(*c), 0.0f);
    EXPECT_EQ(c->falling, 0);

    // Let go, it moves even when no longer seen; the top stays pinned.
    c->letGo();
    gActorGameHooks.getFrameNumber = [] { return 1000; };
    step(*c, 20);
    gActorGameHooks.getFrameNumber = nullptr;
    EXPECT_GT(farthestFromRest(*c), 0.2f);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(c->getVertices()[i].bodyPos, c->getVertices()[i].restPos);

    // A "true" condition lets go by itself.
    CCurtain* t = curtain(4, 4, 1, [](CCurtain& k) { k.letGoCondition.setData("true"); });
    ASSERT_TRUE(lastSetup);
    show(*t);
    step(*t);
    EXPECT_EQ(t->falling, 1);
}

TEST_F(CurtainTest, AFreeClothFallsAtNinetySixAndStopsForGoodOnTheFloor)
{
    CFlooredCurtain* c = curtain<CFlooredCurtain>(4, 4, 1, [](CFlooredCurtain& k) {
        k.cinchedTop = 0;
        k.hitFloor = 1;
        k.floorY = -3.0f;
    });
    ASSERT_TRUE(lastSetup);
    c->letGo();
    show(*c);
    // One step of h = 1/60: v = -96 h, y drops 96 h^2 for every vertex, so
    // no link stretches.
    const float h = 1.0f / 60.0f;
    step(*c);
    for (int i = 0; i < c->getVertexCount(); ++i) {
        const SCurtainVertex& v = c->getVertices()[i];
        EXPECT_NEAR(v.bodyPos.y, v.restPos.y - 96.0f * h * h, 1e-4f) << i;
        EXPECT_NEAR(v.velocity.y, -96.0f * h, 1e-3f) << i;
    }
    for (int i = 0; i < 300 && c->simulateMe; ++i)
        step(*c);
    EXPECT_EQ(c->simulateMe, 0);
    EXPECT_FLOAT_EQ(c->floorLevel, -2.9f);
    for (int i = 0; i < c->getVertexCount(); ++i) {
        EXPECT_FLOAT_EQ(c->getVertices()[i].worldPos.y, -2.9f) << i;
        EXPECT_EQ(c->getVertices()[i].velocity, CVector(0, 0, 0)) << i;
    }
    // Stopped for good.
    const std::vector<CVector> lying = bodyPositions(*c);
    c->setMaxWind(CVector(9, 0, 9));
    c->setMinWind(CVector(9, 0, 9));
    step(*c, 20);
    EXPECT_EQ(bodyPositions(*c), lying);
}

TEST_F(CurtainTest, AWallKeepsTheClothOnItsSide)
{
    for (float wall : {-0.5f, 0.5f}) {
        SCOPED_TRACE(wall);
        CCurtain* c = curtain(4, 4, 1, [wall](CCurtain& k) { k.wallZ = wall; });
        ASSERT_TRUE(lastSetup);
        show(*c);
        // The wind pushes toward the wall.
        const CVector toward(0, 0, wall < 0 ? -6.0f : 6.0f);
        c->setMaxWind(toward);
        c->setMinWind(toward);
        c->windTimer = 1.0f;
        float deepest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            step(*c);
            for (int k = 0; k < c->getVertexCount(); ++k)
                deepest = std::fmax(deepest, std::fabs(c->getVertices()[k].bodyPos.z));
        }
        EXPECT_NEAR(deepest, 0.5f, 1e-4f);
    }
}

TEST_F(CurtainTest, DamageJoltsTheNearestInnerVertexThenCoolsDown)
{
    CCurtain* c = curtain();
    ASSERT_TRUE(lastSetup);
    auto hit = [&](int type, const CVector& localPoint, const CVector& velocity) {
        SDamageInfo damage;
        damage.damageType = type;
        damage.notify.result.point = CVector(0, 0, 20) + localPoint;
        damage.notify.otherVelocity = velocity;
        damage.handled = 1;
        const bool moved = c->getHurt(damage);
        EXPECT_EQ(damage.handled, 0);
        return moved;
    };
    SCurtainVertex* v = const_cast<SCurtainVertex*>(c->getVertices());
    // The bottom middle vertex (index 22: left, right and above).
    EXPECT_TRUE(hit(eDamageGeneric, CVector(0.1f, 0.2f, 0.3f), CVector(0, 0, 2)));
    EXPECT_EQ(v[22].velocity, CVector(0, 0, 8));
    EXPECT_FLOAT_EQ(c->hitTimer, 1.0f / 15.0f);
    // Cooling down: the next hit does nothing.
    EXPECT_FALSE(hit(eDamageGeneric, CVector(0, 0, 0), CVector(0, 0, 2)));
    EXPECT_EQ(v[22].velocity, CVector(0, 0, 8));
    c->process(0.1f);
    EXPECT_EQ(c->hitTimer, 0.0f);
    // A bullet sets the velocity and leaves no cool-down.
    EXPECT_TRUE(hit(eDamageBullet, CVector(0, 1, 0), CVector(3, 0, 0)));
    EXPECT_EQ(v[17].velocity, CVector(3, 0, 0));
    EXPECT_EQ(c->hitTimer, 0.0f);
    // Top row and side columns have fewer links and stay put.
    EXPECT_FALSE(hit(eDamageBullet, CVector(0, 4, 0), CVector(3, 0, 0)));
    EXPECT_FALSE(hit(eDamageBullet, CVector(-2, 2, 0), CVector(3, 0, 0)));
    EXPECT_EQ(v[2].velocity, CVector(0, 0, 0));
    // An invincible curtain ignores damage and leaves the record alone.
    c->doNotDamage = 1;
    SDamageInfo damage;
    damage.handled = 1;
    EXPECT_FALSE(c->getHurt(damage));
    EXPECT_EQ(damage.handled, 1);

    // Hit while seen, the cloth wakes and the vertex moves.
    CCurtain* d = curtain();
    show(*d);
    step(*d);
    EXPECT_FALSE(d->isAwake());
    SDamageInfo kick;
    kick.notify.result.point = CVector(0, 0, 20);
    kick.notify.otherVelocity = CVector(0, 0, 3);
    ASSERT_TRUE(d->getHurt(kick));
    step(*d);
    EXPECT_TRUE(d->isAwake());
    EXPECT_GT(d->getVertices()[22].bodyPos.z, 0.0f);
}

TEST_F(CurtainTest, CollisionQueriesHitTheBoxExceptTheKindsThatPassThrough)
{
    CCurtain* c = curtain();
    ASSERT_TRUE(lastSetup);
    for (int kind : {0, 1, 2, 4, 5, 7, 8, 12}) {
        SCOPED_TRACE(kind);
        CCollisionInfo query;
        query.setupRay(CVector(0, 2, 10), CVector(0, 2, 30));
        query.purpose = kind;
        const bool hit = c->collideWithMe(query);
        const bool passes = kind == 0 || kind == 1 || kind == 4 || kind == 8 || kind == 12;
        EXPECT_EQ(hit, !passes);
        if (hit) {
            ASSERT_GT(query.resultCount, 0);
            EXPECT_EQ(query.results[0].context.surface, 10u);
        }
    }
}

TEST_F(CurtainTest, LivingCharactersPushTheClothAsideDeadOnesDoNot)
{
    CCurtain* c = curtain();
    ASSERT_TRUE(lastSetup);
    show(*c);
    // A living walker through the middle, one far away, one dead in the
    // middle and one with no capsule height (6 feet then).
    CCurtainWalker* alive = walker(CVector(0.3f, 0, 20.2f));
    alive->inertia = CVector(0, 0, 1);
    walker(CVector(30, 0, 20));
    CCurtainWalker* dead = walker(CVector(-0.4f, 0, 20.1f));
    dead->setDeadState(kCharacterDead);
    CCurtainWalker* tall = walker(CVector(-1.9f, -1, 19.6f), 0.5f, kCharacterNoHeight);
    step(*c);
    ASSERT_EQ(CCurtain::crashCount, 2);
    EXPECT_EQ(CCurtain::crashCenter[0], alive->pos);
    EXPECT_FLOAT_EQ(CCurtain::crashList[0].height, 6.25f);
    EXPECT_FLOAT_EQ(CCurtain::crashList[0].radius, 1.0f);
    EXPECT_EQ(CCurtain::crashList[0].velocity, CVector(0, 0, 1));
    EXPECT_EQ(CCurtain::crashCenter[1], tall->pos);
    EXPECT_FLOAT_EQ(CCurtain::crashList[1].height, 6.125f);
    EXPECT_TRUE(c->isAwake());

    // Every free vertex within the living walker's height is outside its
    // radius, and those it pushed were marked.
    int pushed = 0;
    for (int i = 0; i < c->getVertexCount(); ++i) {
        const SCurtainVertex& v = c->getVertices()[i];
        if (v.pinned)
            continue;
        const float dx = v.worldPos.x - 0.3f, dz = v.worldPos.z - 20.2f;
        if (v.worldPos.y <= 6.0f - 1.0f) {
            EXPECT_GE(std::sqrt(dx * dx + dz * dz), 1.0f - 1e-4f) << i;
        }
        pushed += v.touched;
    }
    EXPECT_GT(pushed, 0);

    // The walker dies: the list keeps only the other one.
    alive->setDeadState(kCharacterDead);
    step(*c);
    ASSERT_EQ(CCurtain::crashCount, 1);
    EXPECT_EQ(CCurtain::crashCenter[0], tall->pos);
}

}  // namespace curtaintest
