// Node light contexts: the order of inserted lights, what a node gathers
// from a fake world (sun, room lights, queued lights, ambient and probes),
// and what setRenderState hands to CMini3D.
#include "tests/engine/render/render_fixture.h"

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_world.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_context.h"
#include "engine/render/light_context_world.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The value insert returns is the place taken. 200 goes in front of 100 at place 0, the second 200
// goes behind its equal at place 1, and 50 lands at the end, place 3.
TEST(LightContextInsert, StrengthsDescendWithEqualOnesInArrivalOrder)
{
    CBasicLightInfo a, b, c, d;
    SGen2SimpleLightContext context{};
    EXPECT_EQ(context.insert(&a, 100, false), 0);
    EXPECT_EQ(context.insert(&b, 200, false), 0);
    EXPECT_EQ(context.insert(&c, 200, false), 1);
    EXPECT_EQ(context.insert(&d, 50, false), 3);
    ASSERT_EQ(context.count, 4);
    const CBasicLightInfo* order[] = {&b, &c, &a, &d};
    const int strengths[] = {200, 200, 100, 50};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(context.lights[i], order[i]) << i;
        EXPECT_EQ(context.strengths[i], strengths[i]) << i;
    }
}

// A full context turns away a light that is no stronger than its last one, returning -1 and
// leaving the list as it was. The tenth light has strength 1 and still goes to place 0, so an
// insert at the front does not compare strengths; lights[6] moves to the last place.
TEST(LightContextInsert, EightKeepTheirPlacesAgainstAnEqualNinth)
{
    CBasicLightInfo lights[10];
    SGen2SimpleLightContext context{};
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(context.insert(&lights[i], 255, false), i);
    EXPECT_EQ(context.insert(&lights[8], 255, false), -1);
    EXPECT_EQ(context.count, 8);
    EXPECT_EQ(context.lights[7], &lights[7]);
    // At the front a light always gets in; the eighth falls off.
    EXPECT_EQ(context.insert(&lights[9], 1, true), 0);
    EXPECT_EQ(context.count, 8);
    EXPECT_EQ(context.lights[0], &lights[9]);
    EXPECT_EQ(context.lights[7], &lights[6]);
}

// A world of settable answers: one room (0) from x = -50 to 50, its
// lights, probes, ambient and sun, and a ray query that hits or not.
struct SLightWorld {
    // Not owned: the tests point these at their own local lights, which must live until the last
    // setup call that reads them.
    std::vector<CBasicLightInfo*> roomLights;
    // One packed colour for each probe of room 0; the size of this vector is also the probe count
    // that the hooks report.
    std::vector<uint32_t> probeSamples;
    std::vector<CVector> probePoints;
    float ambient[3] = {0.1f, 0.2f, 0.3f};
    // The answer for a room number other than 0, such as the -1 given for a point outside the
    // room.
    float setAmbient[3] = {0.7f, 0.7f, 0.7f};
    int outdoor = 1;
    int sunRays = 1;
    CVector sunDirection = CVector(0, -1, 0);
    int rayHits = 0;
    int rays = 0;
    CVector rayStart, rayEnd;
    bool rayStopsAtFirstHit = false;
    // The start values differ from the 0 and -1 that the sun's query is expected to carry, so a
    // ray that was never cast cannot pass for a correct one.
    int32_t rayPurpose = -5, rayIgnore = 0;
};

// The hooks below capture nothing, so they reach the running test's world through this pointer. It
// must be set before a hook runs.
SLightWorld* gLightWorld = nullptr;

// Filled in by position, so the lambdas must stay in the order of the fields of
// SLightContextWorldHooks. Room 0 answers from the test's world; other room numbers get the set's
// ambient and have no sun, lights or probes.
const SLightContextWorldHooks kLightWorldHooks = {
    [](const CVector& p) { return p.x >= -50 && p.x <= 50 ? 0 : -1; },
    [](int room, float* r, float* g, float* b) {
        const float* c = room == 0 ? gLightWorld->ambient : gLightWorld->setAmbient;
        *r = c[0];
        *g = c[1];
        *b = c[2];
    },
    [](int room) { return room == 0 ? gLightWorld->outdoor : 0; },
    [](int room) { return room == 0 ? (int)gLightWorld->roomLights.size() : 0; },
    [](int room, int i) { return gLightWorld->roomLights[(size_t)i]; },
    [](int room) { return room == 0 ? (int)gLightWorld->probeSamples.size() : 0; },
    [](int room, int i, const CVector& p) {
        gLightWorld->probePoints.push_back(p);
        return gLightWorld->probeSamples[(size_t)i];
    },
    [] { return gLightWorld->sunRays; },
    [](CVector* d) { *d = gLightWorld->sunDirection; },
    [](CCollisionInfo& q) {
        // Notes how the query was set up, then gives the settable answer; no geometry is tested.
        gLightWorld->rays++;
        gLightWorld->rayStart = q.prim.ray.start;
        gLightWorld->rayEnd = q.prim.ray.end;
        gLightWorld->rayStopsAtFirstHit = q.stopAtFirstHit;
        gLightWorld->rayPurpose = q.purpose;
        gLightWorld->rayIgnore = q.ignoreRoomPartFlags;
        return gLightWorld->rayHits;
    },
};

// An omni light of the range at a point.
struct SOmniLight : CBasicLightInfo {
    // The matrix is computed after the position and range are in place. A test that changes the
    // light's angles later has to compute it again.
    SOmniLight(const CVector& at, float range, uint32_t rgb)
    {
        setDefaults();
        position = at;
        fallOff = range;
        colour = rgb;
        computeWorldToLightMatrix(nullptr);
    }
};

// Puts a fake world behind the light code's global hooks and gives each test an empty light queue
// and a fresh display list with the sun on and normal lighting. The hooks, the queue and the world
// pointer are global, so TearDown must put them back or later tests would read a destroyed
// fixture.
class LightContextTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Scratch memory is set up once and then shared by the tests that follow; TearDown does
        // not release it.
        if (!gScratchMemory)
            initScratchMemory();
        savedHooks = gLightContextWorldHooks;
        savedRoomCount = gDisplayListWorldHooks.getRoomCount;
        gLightContextWorldHooks = kLightWorldHooks;
        gDisplayListWorldHooks.getRoomCount = [] { return 1; };
        gLightWorld = &world;
        // Emptied here and again in TearDown, so that glows queued by one test cannot light the
        // nodes of another.
        gDynamicLightQueue->count = 0;
        list.reset(new CDisplayList);
        list->reset();
        // Set after reset(), so the sun and the lighting mode hold whatever reset() leaves behind.
        list->sunEnabled = 1;
        list->sunLight.setDefaults();
        list->renderOptions.setLightingMode(eLightingMode_Normal);
    }
    void TearDown() override
    {
        gDynamicLightQueue->count = 0;
        // The real hooks go back before the world pointer is cleared, so the fake ones are never
        // installed with a null world.
        gLightContextWorldHooks = savedHooks;
        gDisplayListWorldHooks.getRoomCount = savedRoomCount;
        gLightWorld = nullptr;
        list.reset();
        RenderTest::TearDown();
    }

    // The node of a callback at a point.
    SDisplayListCallbackInfo nodeAt(const CVector& centre)
    {
        // The returned info points at the fixture's single node, so a second call also changes the
        // node that an earlier info refers to.
        node = CDisplayListNode{};
        node.centre = centre;
        node.radius = 1.0f;
        SDisplayListCallbackInfo info{};
        info.node = &node;
        info.list = list.get();
        return info;
    }

    SLightWorld world;
    SLightContextWorldHooks savedHooks;
    // Just this one display list hook is replaced, so it is the only one saved.
    int (*savedRoomCount)();
    std::unique_ptr<CDisplayList> list;
    CDisplayListNode node;
};

// Strength falls evenly with distance and is cut to a whole number: 255 x (1 - 5/10) = 127.5 gives
// 127, and 255 x (1 - 7.5/10) = 63.75 gives 63. The sun and the glow are both at 255, and the sun
// comes first of the two. The room lists the quarter light before the half one, so the order must
// come from the strengths.
TEST_F(LightContextTest, NodeGathersSunRoomLightsAndQueuedLightsStrongestFirst)
{
    // At the origin: half strength from a light 5 away with range 10, a
    // quarter from one 7.5 away, full from a queued glow.
    SOmniLight half(CVector(5, 0, 0), 10, 0xFFFFFF);
    SOmniLight quarter(CVector(0, 7.5f, 0), 10, 0xFFFFFF);
    SOmniLight setOnly(CVector(0, 1, 0), 10, 0xFFFFFF);
    // Keeps this light off nodes. At a distance of 1 it would otherwise be stronger than both
    // other room lights, so its absence below is due to the flag.
    setOnly.lightActorFlag = 0;
    world.roomLights = {&quarter, &setOnly, &half};
    const CVector origin(0, 0, 0);
    // No frame step is needed: the glow is in the queue's lights at once and the gathering below
    // finds it.
    gDynamicLightQueue->addGlowNextFrame(&origin, 4.0f, 0xFFFFFF, 2, 0, 0);

    SGen2SimpleLightContext context{};
    SDisplayListCallbackInfo info = nodeAt(CVector(0, 0, 0));
    context.setupForNode(info);
    ASSERT_EQ(context.count, 4);
    EXPECT_EQ(context.lights[0], &list->sunLight);
    EXPECT_EQ(context.lights[1], &gDynamicLightQueue->lights[0]);
    EXPECT_EQ(context.lights[2], &half);
    EXPECT_EQ(context.lights[3], &quarter);
    const int strengths[] = {255, 255, 127, 63};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(context.strengths[i], strengths[i]) << i;
    EXPECT_EQ(context.ambientRed, 0.1f);
    EXPECT_EQ(context.ambientBlue, 0.3f);
    // The sun's ray: from the centre 1000 against the sun's direction, any
    // hit ends it, default parts of a general query.
    EXPECT_EQ(world.rays, 1);
    EXPECT_EQ(world.rayStart, CVector(0, 0, 0));
    EXPECT_EQ(world.rayEnd, CVector(0, 1000, 0));
    EXPECT_TRUE(world.rayStopsAtFirstHit);
    EXPECT_EQ(world.rayPurpose, 0);
    EXPECT_EQ(world.rayIgnore, -1);
    // The stack pointer is back at the base, so whatever scratch memory the gathering took has
    // been given back.
    EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);

    // Level geometry: the set switch decides, the sun needs no ray and the
    // queue is left out.
    context.setup(CVector(0, 0, 0), 1.0f, 0, *list, true, false);
    // The same context is filled again from the start: the sun, the set-only light, then the half
    // and quarter lights. The glow is missing.
    ASSERT_EQ(context.count, 4);
    EXPECT_EQ(context.lights[0], &list->sunLight);
    EXPECT_EQ(context.lights[1], &setOnly);
    // Still the one ray from the node above; the level geometry call cast none.
    EXPECT_EQ(world.rays, 1);
}

// The first row lets the sun in and each later row changes one condition. The room and the queue
// hold no lights, so the count is 1 for the sun or 0.
TEST_F(LightContextTest, TheSunNeedsItsSwitchesAndAClearRay)
{
    struct {
        const char* what;
        uint8_t sunEnabled;
        int outdoor, sunRays, rayHits;
        bool sun;
    } cases[] = {
        {"clear ray", 1, 1, 1, 0, true},
        {"ray blocked", 1, 1, 1, 1, false},
        {"no sun-ray switch", 1, 1, 0, 0, false},
        {"indoor room", 1, 0, 1, 0, false},
        {"sun off in the list", 0, 1, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->sunEnabled = c.sunEnabled;
        world.outdoor = c.outdoor;
        world.sunRays = c.sunRays;
        world.rayHits = c.rayHits;
        SGen2SimpleLightContext context{};
        context.setup(CVector(0, 0, 0), 1.0f, 0, *list, false, false);
        EXPECT_EQ(context.count, c.sun ? 1 : 0);
    }
}

// The two room lights differ only in castActorShadows and the two glows only in the fifth
// argument, so nothing but those settings can decide which are taken. The glow on the node's
// centre has full strength and comes before the caster, which is 1 away.
TEST_F(LightContextTest, ShadowNodesTakeOnlyCastersAndNoAmbient)
{
    SOmniLight caster(CVector(1, 0, 0), 10, 0xFFFFFF);
    caster.castActorShadows = 1;
    SOmniLight plain(CVector(1, 0, 0), 10, 0xFFFFFF);
    world.roomLights = {&plain, &caster};
    const CVector origin(0, 0, 0);
    gDynamicLightQueue->addGlowNextFrame(&origin, 4.0f, 0xFFFFFF, 0, 0, 0);
    gDynamicLightQueue->addGlowNextFrame(&origin, 4.0f, 0xFFFFFF, 0, 1, 0);
    // Keeps the sun out, so the two lights counted below are the glow and the room light.
    world.sunRays = 0;
    SGen2SimpleLightContext context{};
    SDisplayListCallbackInfo info = nodeAt(CVector(0, 0, 0));
    context.setupForShadowNode(info);
    ASSERT_EQ(context.count, 2);
    EXPECT_EQ(context.lights[0], &gDynamicLightQueue->lights[1]);
    EXPECT_EQ(context.lights[1], &caster);
    EXPECT_EQ(context.ambientRed, 0.0f);
    EXPECT_EQ(context.ambientGreen, 0.0f);
}

// The room's own ambient is added to the probe samples, but the sum is divided by the number of
// probes, here 2 and not 3. Red gives (0.1 + 1.0) / 2 = 0.55, and blue, with 0x33 as 51 / 255 =
// 0.2, gives (0.3 + 0.2) / 2 = 0.25.
TEST_F(LightContextTest, ProbeAmbientAveragesTheRoomsProbesOverTheirCount)
{
    world.probeSamples = {0x00FF0000, 0x00000033};
    SGen2SimpleLightContext context{};
    context.setup(CVector(1, 2, 3), 1.0f, 0, *list, false, false);
    EXPECT_EQ(context.ambientRed, 0.1f);
    // In normal mode the probes are not even asked, so the room's ambient comes through unchanged.
    EXPECT_TRUE(world.probePoints.empty());

    list->renderOptions.setLightingMode(eLightingMode_Probe);
    context.setup(CVector(1, 2, 3), 1.0f, 0, *list, false, false);
    // (room + first + second) / 2 per channel.
    EXPECT_FLOAT_EQ(context.ambientRed, (0.1f + 1.0f) / 2);
    EXPECT_FLOAT_EQ(context.ambientGreen, 0.2f / 2);
    EXPECT_FLOAT_EQ(context.ambientBlue, (0.3f + 0.2f) / 2);
    ASSERT_EQ(world.probePoints.size(), 2u);
    EXPECT_EQ(world.probePoints[0], CVector(1, 2, 3));
    // Level geometry takes no probes.
    context.setup(CVector(1, 2, 3), 1.0f, 0, *list, true, false);
    // The list is still in probe mode, so it is the level geometry argument that brings back the
    // plain room ambient.
    EXPECT_EQ(context.ambientRed, 0.1f);
}

// x = 100 is beyond the room's edge at 50, so the room hook answers -1. The room light stands on
// the node itself and would be at full strength if room 0 were consulted.
TEST_F(LightContextTest, ANodeOutsideEveryRoomTakesTheSetsAmbient)
{
    SOmniLight roomLight(CVector(100, 0, 0), 10, 0xFFFFFF);
    world.roomLights = {&roomLight};
    const CVector at(100, 0, 0);
    gDynamicLightQueue->addGlowNextFrame(&at, 4.0f, 0xFFFFFF, 0, 0, 0);
    SGen2SimpleLightContext context{};
    SDisplayListCallbackInfo info = nodeAt(at);
    context.setupForNode(info);
    EXPECT_EQ(context.ambientRed, 0.7f);
    // No room lights and no sun; the queued light still reaches it.
    ASSERT_EQ(context.count, 1);
    EXPECT_EQ(context.lights[0], &gDynamicLightQueue->lights[0]);
    EXPECT_EQ(world.rays, 0);

    // A set without rooms: the same.
    gDisplayListWorldHooks.getRoomCount = [] { return 0; };
    // The origin would be in room 0 by the room hook, so the set's ambient here comes from the
    // room count of 0.
    info = nodeAt(CVector(0, 0, 0));
    context.setupForNode(info);
    EXPECT_EQ(context.ambientGreen, 0.7f);
}

// count doubles as a signal: kKeepLighting and kLightingOff stand in for a number of lights and
// tell setRenderState what to do. Light 3 and the ambient are given odd values first, so that any
// write to them would show.
TEST_F(LightContextTest, FixedLightingChangesNoStateAndUnlitSwitchesLightingOff)
{
    SOmniLight light(CVector(1, 0, 0), 10, 0xFFFFFF);
    world.roomLights = {&light};
    CMini3D::setLightEnable(1);
    CMini3D::setAmbientLight(0.25f, 0.5f, 0.75f);
    CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 3);
    CMini3D::setLightVector(CVector(1, 0, 0), 3);
    GXControlClearLog();
    SGen2SimpleLightContext context{};
    list->renderOptions.setLightingMode(eLightingMode_BasicDirectional);
    context.setup(CVector(0, 0, 0), 1.0f, 0, *list, false, false);
    EXPECT_EQ(context.count, SGen2SimpleLightContext::kKeepLighting);
    // The key light is asked for as well, yet kKeepLighting wins: the values stay and no graphics
    // call is logged.
    context.setRenderState(CVector(0, 0, 0), true, -1);
    EXPECT_EQ(CMini3D::useLighting, 1);
    EXPECT_EQ(CMini3D::ambientRed, 0.25f);
    EXPECT_EQ(CMini3D::lightRed[3], 0.5f);
    EXPECT_EQ(CMini3D::iLightDir[3], CVector(1, 0, 0));
    EXPECT_EQ(GXControlGetCallCount(), 0u);

    // setLightingMode fixes the lighting of unlit mode too; a mode stored
    // alone turns the node's lighting off.
    list->renderOptions.setLightingMode(eLightingMode_Unlit);
    context.setup(CVector(0, 0, 0), 1.0f, 0, *list, false, false);
    EXPECT_EQ(context.count, SGen2SimpleLightContext::kKeepLighting);
    // Cleared by hand because setLightingMode sets it; the unlit mode itself stays as it was.
    list->renderOptions.fixedLighting = 0;
    context.setup(CVector(0, 0, 0), 1.0f, 0, *list, false, false);
    EXPECT_EQ(context.count, SGen2SimpleLightContext::kLightingOff);
    context.setRenderState(CVector(0, 0, 0), false, -1);
    EXPECT_EQ(CMini3D::useLighting, 0);
    // Switching lighting off leaves the stored light colours alone.
    EXPECT_EQ(CMini3D::lightRed[3], 0.5f);
}

// The context is filled by hand, so the test covers only what setRenderState makes of it. The
// lights go in by falling strength, equal ones in turn, so their places 0 to 4 match the order of
// the insert calls.
TEST_F(LightContextTest, RenderStateSendsDirectionsColoursAndEffectGroups)
{
    // The colour is 255, 128 and 64 in red, green and blue. Doubled by the intensity, red and
    // green pass 1 and are held there, while blue stays below it at about 0.502.
    SOmniLight above(CVector(0, 10, 0), 20, 0x00FF8040);
    above.intensity = 2.0f;
    SOmniLight parallel(CVector(0, 0, 0), 20, 0x00FFFFFF);
    parallel.lightType = eLightType_Parallel;
    parallel.angles = CEulerAngles(0.5f, 0, 0);
    // Needed again because the type and angles changed after the constructor had computed the
    // matrix.
    parallel.computeWorldToLightMatrix(nullptr);
    SOmniLight groupNine(CVector(0, 10, 0), 20, 0x00FFFFFF);
    // Each bit is one group: 0x100 is bit 8, the ninth group, and 0x4 below is bit 2, the third.
    groupNine.shadowOwner = 0x100;
    SOmniLight groupThree(CVector(0, 10, 0), 20, 0x00FFFFFF);
    groupThree.shadowOwner = 0x4;
    // Stands exactly on the lit point, where the vector from light to node has no length to
    // normalise; straight down is expected instead.
    SOmniLight atPoint(CVector(0, 0, 0), 20, 0x00FFFFFF);

    SGen2SimpleLightContext context{};
    context.count = 0;
    context.ambientRed = 0.125f;
    context.ambientGreen = 0.25f;
    context.ambientBlue = 0.5f;
    context.insert(&above, 255, false);
    context.insert(&parallel, 255, false);
    context.insert(&groupNine, 255, false);
    context.insert(&groupThree, 51, false);
    context.insert(&atPoint, 51, false);
    // Lighting starts off and all eight lights white, so the zeros and the enabled lighting
    // checked below must come from setRenderState.
    CMini3D::setLightEnable(0);
    for (int i = 0; i < 8; ++i)
        CMini3D::setLightColor(1, 1, 1, i);

    // A node without an actor (-1) meets every light of the first eight
    // groups; group nine is sent off but keeps its place.
    context.setRenderState(CVector(0, 0, 0), false, -1);
    // The direction runs from the light to the node: from (0, 10, 0) down to the origin.
    EXPECT_EQ(CMini3D::iLightDir[0], CVector(0, -1, 0));
    EXPECT_EQ(CMini3D::lightRed[0], 1.0f);    // 255 x 2 held at 1
    EXPECT_EQ(CMini3D::lightGreen[0], 1.0f);  // 128 / 255 x 2 held at 1
    EXPECT_FLOAT_EQ(CMini3D::lightBlue[0], 64.0f / 255.0f * 2.0f);
    // A parallel light shines along its own z axis, whatever its position; this one shares the
    // node's point and does not get the straight-down direction.
    const CVector facing = parallel.orientation.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(CMini3D::iLightDir[1].y, facing.y, 1e-6f);
    EXPECT_NEAR(CMini3D::iLightDir[1].z, facing.z, 1e-6f);
    EXPECT_EQ(CMini3D::iLightDir[2], CVector(0, 0, 0));
    EXPECT_EQ(CMini3D::lightRed[2], 0.0f);
    EXPECT_FLOAT_EQ(CMini3D::lightRed[3], 0.2f);   // strength 51 / 255
    EXPECT_EQ(CMini3D::iLightDir[4], CVector(0, -1, 0));  // at the light's position
    // Places past the last light are cleared, or lights of the previous node would go on shining
    // on this one.
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(CMini3D::lightRed[i], 0.0f) << i;
        EXPECT_EQ(CMini3D::iLightDir[i], CVector(0, 0, 0)) << i;
    }
    EXPECT_EQ(CMini3D::ambientGreen, 0.25f);
    EXPECT_EQ(CMini3D::useLighting, 1);

    // A node of groups 3 and 9: only the default lights (-1) and group
    // three light it.
    context.setRenderState(CVector(0, 0, 0), false, 0x104);
    EXPECT_EQ(CMini3D::lightRed[0], 1.0f);
    // The node and this light share bit 8, but groups are matched within the low eight bits, so
    // the light stays dark.
    EXPECT_EQ(CMini3D::lightRed[2], 0.0f);
    EXPECT_FLOAT_EQ(CMini3D::lightRed[3], 0.2f);
    // A node of group 9 alone meets none of them in the first eight.
    context.setRenderState(CVector(0, 0, 0), false, 0x100);
    // 0x100 has none of the low eight bits set, so even the default lights, which have them all,
    // find no match.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CMini3D::lightRed[i], 0.0f) << i;
}

// With all eight places taken, the key light replaces the last light and the first seven stay. Red
// is 1 for both kinds of light; the blue of 200 / 255 against 1 shows that place 7 holds the key
// light.
TEST_F(LightContextTest, KeyLightTakesTheEighthPlace)
{
    SOmniLight light(CVector(0, 10, 0), 20, 0x00FFFFFF);
    SGen2SimpleLightContext context{};
    for (int i = 0; i < 8; ++i)
        context.insert(&light, 255, false);
    ASSERT_EQ(context.count, 8);
    // The key light turns with the view, so the view is set straight before its direction is
    // compared.
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    context.setRenderState(CVector(0, 0, 0), true, -1);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CMini3D::lightRed[i], 1.0f) << i;
    EXPECT_EQ(CMini3D::lightRed[7], 1.0f);
    EXPECT_FLOAT_EQ(CMini3D::lightBlue[7], 200.0f / 255.0f);
    // Unturned, the key light points along the angles' own direction.
    const CVector key = orient2Delta(CEulerAngles(0.15f * kPi, 0.625f * kPi, 0));
    // The expected vector is divided by its length, since the direction sent has length 1. The
    // length check below also limits z, which is not compared by itself.
    EXPECT_NEAR(CMini3D::iLightDir[7].x, key.x / key.length(), 1e-5f);
    EXPECT_NEAR(CMini3D::iLightDir[7].y, key.y / key.length(), 1e-5f);
    EXPECT_NEAR(CMini3D::iLightDir[7].length(), 1.0f, 1e-5f);
}

}  // namespace
