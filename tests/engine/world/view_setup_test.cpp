// The views' set-up over a small level set: each scene's visible rooms and
// the room bits, the set lights that reach the active list, the sun, the
// cheap-shadow light, the casters' volume of a light crossing the set, the
// far distance and fog, and the outdoor camera room.
#include "engine/math/mathutil.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list_world.h"
#include "engine/render/light_context_world.h"
#include "engine/render/view_world.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_visibility.h"

#include "tests/engine/render/render_fixture.h"
#include "tests/support/bsp_writer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace viewsetuptest {

constexpr float kPi = 3.14159265f;

CBoundingBox3D boxAround(const CVector& centre, float half)
{
    return CBoundingBox3D(centre - CVector(half, half, half), centre + CVector(half, half, half));
}

// Five rooms 100 wide and high. The camera stands in room 0 looking along
// +z; rooms 1 and 2 follow ahead in a row (2 is outdoor), room 3 lies
// behind the camera, room 4 (outdoor) stands apart and touches none.
// Set lights: "ahead" in room 1 and "off" (disabled) listed by room 1,
// "behind" listed by room 3, "apart" listed by room 4, and "unlisted" in
// room 2 that no room lists.
class ViewSetupTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedSet = *gPortalSet;
        savedListHooks = gDisplayListWorldHooks;
        savedLightHooks = gLightContextWorldHooks;
        savedViewHooks = gViewWorldHooks;
        installWorldVisibilityServices();

        const float z[5][2] = {{-50, 50}, {50, 150}, {150, 250}, {-150, -50}, {150, 250}};
        for (int i = 0; i < 5; ++i) {
            const float x = i == 4 ? 1000.0f : -50.0f;
            rooms[i].bounds = CBoundingBox3D(CVector(x, 0, z[i][0]), CVector(x + 100, 100, z[i][1]));
        }
        rooms[2].isOutdoor = rooms[4].isOutdoor = 1;
        // Doorways fill the faces rooms 0 and 1, 1 and 2, 0 and 3 share.
        const float doorZ[kDoorways] = {50, 150, -50};
        const int joins[kDoorways][2] = {{0, 1}, {1, 2}, {0, 3}};
        for (int d = 0; d < kDoorways; ++d) {
            doorways[d].outlineCount = 4;
            for (int k = 0; k < 4; ++k)
                doorways[d].outline[k] = CVector(k & 1 ? 50.0f : -50.0f, k & 2 ? 100.0f : 0.0f, doorZ[d]);
            for (int side = 0; side < 2; ++side) {
                CRoom& room = rooms[joins[d][side]];
                doorways[d].rooms[side] = joins[d][side];
                doorways[d].links[doorways[d].linkCount++] = joins[d][side];
                room.links[room.linkCount++] = static_cast<int32_t>(kDoorwayLinkBit | d);
            }
        }
        const int32_t d0 = static_cast<int32_t>(kDoorwayLinkBit), d1 = d0 | 1, d2 = d0 | 2;
        const std::vector<int32_t> pvs[5] = {{d0, 1, d1, 2, d2, 3}, {d0, 0, d1, 2}, {d1, 1, d0, 0}, {d2, 0, d0, 1}, {}};
        for (int i = 0; i < 5; ++i) {
            rooms[i].pvsCount = static_cast<int>(pvs[i].size());
            for (size_t k = 0; k < pvs[i].size(); ++k)
                rooms[i].pvs[k] = pvs[i][k];
            rooms[i].outlineCount = 8;
            for (int k = 0; k < 8; ++k)
                rooms[i].outline[k] = CVector(k & 1 ? rooms[i].bounds.max.x : rooms[i].bounds.min.x,
                                              k & 2 ? rooms[i].bounds.max.y : rooms[i].bounds.min.y,
                                              k & 4 ? rooms[i].bounds.max.z : rooms[i].bounds.min.z);
        }
        struct {
            const char* name;
            CVector at;
        } lamps[kLights] = {{"ahead", CVector(0, 50, 100)},
                            {"off", CVector(0, 50, 110)},
                            {"behind", CVector(0, 50, -120)},
                            {"apart", CVector(1050, 50, 200)},
                            {"unlisted", CVector(0, 50, 200)}};
        for (int i = 0; i < kLights; ++i) {
            lights[i].setDefaults();
            std::strcpy(lights[i].name, lamps[i].name);
            lights[i].position = lamps[i].at;
            lights[i].size = CVector(20, 20, 20);
            lights[i].skipSwitch2 = 0;
            lights[i].precomputeStuff();
        }
        lights[1].enabled = 0;
        std::memcpy(rooms[1].lights, room1Lights, sizeof room1Lights);
        rooms[1].lightCount = 2;
        std::memcpy(rooms[3].lights, room3Lights, sizeof room3Lights);
        rooms[3].lightCount = 1;
        std::memcpy(rooms[4].lights, room4Lights, sizeof room4Lights);
        rooms[4].lightCount = 1;

        CPortalSet& set = *gPortalSet;
        set.rooms = rooms;
        set.roomCount = 5;
        set.doorways = doorways;
        set.doorwayCount = kDoorways;
        loadRoomBsp(rooms, 5);
        set.lights = lights;
        set.lightCount = kLights;
        set.bounds = CBoundingBox3D(CVector(-50, 0, -150), CVector(1100, 100, 250));
        set.setMoonColor(0, 0, 0);

        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        place(CVector(0, 50, 0), 0.0f);
    }
    void TearDown() override
    {
        list.reset();
        CPortalSet::resetBsp();
        savedSet.rooms = nullptr;
        savedSet.lights = nullptr;
        savedSet.doorways = nullptr;
        *gPortalSet = savedSet;
        gDisplayListWorldHooks = savedListHooks;
        gLightContextWorldHooks = savedLightHooks;
        gViewWorldHooks = savedViewHooks;
        RenderTest::TearDown();
    }

    void place(const CVector& at, float heading)
    {
        view.position = at;
        view.visibilityPosition = at;
        view.orientation = CEulerAngles(0, heading, 0);
    }

    std::vector<int> roomsOf(const CDisplayListScene& scene) const
    {
        const CPortalVisibility& v = *scene.visibility;
        return std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount);
    }

    std::vector<std::string> activeLightNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < list->activeLightCount; ++i)
            names.push_back(list->activeLights[i].name);
        return names;
    }

    static constexpr int kLights = 5;
    const int room1Lights[2] = {0, 1};
    const int room3Lights[1] = {2};
    const int room4Lights[1] = {3};
    CPortalSet savedSet;
    SDisplayListWorldHooks savedListHooks;
    SLightContextWorldHooks savedLightHooks;
    SViewWorldHooks savedViewHooks;
    CRoom rooms[5];
    static constexpr int kDoorways = 3;
    SDoorway doorways[kDoorways];
    CPortalLight lights[kLights];
    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};

TEST_F(ViewSetupTest, EachSceneKindSeesItsRoomsAndMarksTheirBits)
{
    view.createDisplayList(*list);
    ASSERT_EQ(3, list->sceneCount);
    const CDisplayListScene* scenes = list->scenes;
    EXPECT_EQ(kSceneMain, scenes[0].kind);
    EXPECT_EQ(kSceneShadowMap, scenes[1].kind);
    EXPECT_EQ(kSceneDistortion, scenes[2].kind);
    // The flood passes from room 0 to the rooms ahead, not to room 3 behind
    // the camera nor to room 4 that touches nothing.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), roomsOf(scenes[0]));
    EXPECT_EQ(0, scenes[0].visibility->cameraRoom);
    // The sun's scene sees every room and keeps the outdoor ones.
    EXPECT_EQ((std::vector<int>{2, 4}), roomsOf(scenes[1]));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), roomsOf(scenes[2]));
    const uint8_t bits[5] = {1 | 8, 1 | 8, 1 | 4 | 8, 0, 4};
    for (int room = 0; room < 5; ++room)
        EXPECT_EQ(bits[room], list->getRoomSceneBits(room)) << "room " << room;

    // The main scene's rooms become the set's, and the view's at render.
    EXPECT_EQ(0, gPortalSet->cameraRoom);
    ASSERT_EQ(3, gPortalSet->visibleRoomCount);
    EXPECT_EQ(2, gPortalSet->visibleRooms[2]);
    EXPECT_EQ(0, view.visibleRoomCount);
    view.renderDisplayList(*list);
    EXPECT_EQ(0, view.cameraRoom);
    EXPECT_EQ(3, view.visibleRoomCount);
}

TEST_F(ViewSetupTest, WithoutPortalCullingTheMainSceneSeesEveryRoomInItsFrustum)
{
    view.renderOptions.portalCulling = 0;
    view.createDisplayList(*list);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), roomsOf(list->scenes[0]));
    EXPECT_EQ(0, list->getRoomSceneBits(3));
}

TEST_F(ViewSetupTest, VisibilityKindsFromAPoint)
{
    enum { kFlood, kSimple, kTrivial };
    struct {
        int kind;
        CVector at;
        std::vector<int> rooms;
    } cases[] = {
        // No frustum volume, looking along +z: the flood goes through the
        // doorways ahead, never to room 3 behind; outside every room it is
        // the trivial visibility.
        {kFlood, CVector(0, 50, 0), {0, 1, 2}},
        {kFlood, CVector(1050, 50, 200), {4}},
        {kFlood, CVector(0, 500, 0), {0, 1, 2, 3, 4}},
        {kSimple, CVector(0, 50, 0), {0, 1, 2, 3}},
        {kSimple, CVector(0, 50, 200), {2, 1, 0}},
        {kSimple, CVector(0, 500, 0), {}},
        {kTrivial, CVector(0, 500, 0), {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.at.x << ", " << c.at.y << ", " << c.at.z);
        CPortalVisibility v;
        CMatrix facing;
        facing.identity();
        v.setWindow(0, 0, 640, 480);
        v.setView(c.at, facing);
        v.setDefaultClipRegion2D();
        v.setVisPos(c.at);
        if (c.kind == kFlood)
            v.computeVisibility();
        else if (c.kind == kSimple)
            v.computeSimpleVisibility();
        else
            v.computeTrivialVisibility();
        EXPECT_EQ(c.rooms, std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount));
    }
}

TEST_F(ViewSetupTest, ACameraOutsideEveryRoomSeesTheRoomsItsFrustumReaches)
{
    place(CVector(0, 50, -400), 0.0f);
    view.createDisplayList(*list);
    EXPECT_EQ(-1, list->scenes[0].visibility->cameraRoom);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), roomsOf(list->scenes[0]));
}

TEST_F(ViewSetupTest, OnlyEnabledLightsOfSeenRoomsJoinTheActiveList)
{
    view.createDisplayList(*list);
    // Per room: the lights room 1 lists (the disabled one left out).
    EXPECT_EQ((std::vector<std::string>{"ahead"}), activeLightNames());

    // Every light of the set: the ones in unseen rooms stay out.
    list->renderOptions.perRoomLights = 0;
    view.computeVisibleLightList(*list);
    EXPECT_EQ((std::vector<std::string>{"ahead", "unlisted"}), activeLightNames());

    // Looking back: room 3 and its light are seen, the lights ahead not.
    place(CVector(0, 50, 0), kPi);
    view.createDisplayList(*list);
    EXPECT_EQ((std::vector<int>{0, 3}), roomsOf(list->scenes[0]));
    EXPECT_EQ((std::vector<std::string>{"behind"}), activeLightNames());
}

TEST_F(ViewSetupTest, TheSunShinesWhenItHasAColourAndAnOutdoorRoomIsSeen)
{
    struct {
        int colour;
        uint8_t noSun;
        float heading;
        uint8_t enabled;
    } cases[] = {
        {0, 0, 0.0f, 0},    // colour 0: no sun
        {200, 0, 0.0f, 1},  // room 2 ahead is outdoor
        {200, 1, 0.0f, 0},  // the set's no-sun switch
        {200, 0, kPi, 0},   // only indoor rooms behind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " no sun " << int(c.noSun) << " heading "
                                        << c.heading);
        gPortalSet->setMoonColor(c.colour, c.colour, c.colour);
        gPortalSet->noSun = c.noSun;
        place(CVector(0, 50, 0), c.heading);
        view.createDisplayList(*list);
        EXPECT_STREQ("moon", list->sunLight.name);
        EXPECT_EQ(c.enabled, list->sunEnabled);
        EXPECT_EQ(&list->sunLight, list->scenes[1].light);
    }
}

TEST_F(ViewSetupTest, CheapShadowsAddABlobLightAheadOfTheViewAndForceTheMoonsArea)
{
    view.createDisplayList(*list);
    EXPECT_EQ(2500.0f, CPortalSet::moonShadowMapArea);
    EXPECT_EQ(0, view.cheapShadows);

    gPortalSet->cheapShadows = 1;
    view.reset();
    EXPECT_EQ(1, view.cheapShadows);
    place(CVector(0.4f, 50, 0), 0.0f);
    view.createDisplayList(*list);
    EXPECT_EQ(20000.0f, CPortalSet::moonShadowMapArea);
    const CActiveLightInfo* blob = nullptr;
    for (int i = 0; i < list->activeLightCount; ++i)
        if (!std::strcmp(list->activeLights[i].name, "rocks_cheap_shadow"))
            blob = &list->activeLights[i];
    ASSERT_NE(nullptr, blob);
    EXPECT_EQ(CVector(0, 306, 256), blob->position);
    EXPECT_EQ(eLightType_Parallel, blob->lightType);
    EXPECT_EQ(0xFF000000u, blob->colour);
    EXPECT_EQ(1, blob->cheapShadow);
    EXPECT_EQ(1, blob->castActorShadows);
    EXPECT_EQ(0, blob->castSetShadows);
    EXPECT_NEAR(-1.0f, blob->orientation.m[1][2], 1e-5f);

    // A set of that name forces the moon's large area too.
    gPortalSet->cheapShadows = 0;
    std::strcpy(gPortalSet->setName, "Destoyer_Test");
    view.createDisplayList(*list);
    EXPECT_EQ(20000.0f, CPortalSet::moonShadowMapArea);
}

TEST_F(ViewSetupTest, ALightCrossingTheSetCastsFromWhereItStands)
{
    view.createDisplayList(*list);
    // A spot over room 1, above the set's roof, shining down.
    CBasicLightInfo spot;
    spot.setDefaults();
    std::strcpy(spot.name, "spot");
    spot.lightType = eLightType_Spot;
    spot.position = CVector(0, 150, 100);
    spot.angles = delta2Orient(CVector(0, -1, 0));
    spot.size = CVector(60, 60, 200);
    spot.castActorShadows = 1;
    spot.skipSwitch1 = spot.skipSwitch2 = 0;
    spot.precomputeStuff();
    ASSERT_EQ(0, list->visibleClipVolume.classifyBox(spot.boundingBox));

    list->renderOptions.shadowMode = 0;
    ASSERT_EQ(1, list->renderOptions.getLightShadowMethod(&spot));
    list->activeLightCount = 0;
    view.checkAddVisibleLight(*list, spot);
    ASSERT_EQ(1, list->activeLightCount);
    const CActiveLightInfo& active = list->activeLights[0];
    const CBoundingBox3D atLight = boxAround(spot.position, 1);
    const CBoundingBox3D onFloor = boxAround(CVector(0, 10, 100), 1);
    // It lights only inside the set, but casters reach up to the light.
    EXPECT_EQ(-1, active.litVolume.classifyBox(atLight));
    EXPECT_NE(-1, active.litVolume.classifyBox(onFloor));
    EXPECT_NE(-1, active.casterVolume.classifyBox(atLight));
    EXPECT_NE(-1, active.casterVolume.classifyBox(onFloor));
    EXPECT_EQ(-1, active.shadowSlot);

    // Without shadows of its method the casters' volume holds nothing.
    list->renderOptions.shadowMode = 2;  // projected shadows
    list->activeLightCount = 0;
    view.checkAddVisibleLight(*list, spot);
    ASSERT_EQ(1, list->activeLightCount);
    EXPECT_EQ(-1, list->activeLights[0].casterVolume.classifyBox(onFloor));
}

TEST_F(ViewSetupTest, FarDistanceFromTheSetsSizeAndFog)
{
    struct {
        float diagonal;
        uint8_t fogOn;
        float fogEnd, fogMax;
        float far;
    } cases[] = {
        {100, 0, 0, 0, 2048},
        {5000, 0, 3000, 1, 5000},
        {5000, 1, 3000, 1, 3000},
        {5000, 1, 3000, 0.5f, 5000},  // a fog that never gets thick
        {5000, 1, 9000, 1, 5000},     // ends beyond the set
        {500000, 0, 0, 0, 128000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "diagonal " << c.diagonal << " fog " << int(c.fogOn) << " end " << c.fogEnd);
        const float side = c.diagonal / std::sqrt(3.0f);
        gPortalSet->bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(side, side, side));
        gPortalSet->fogEnabled = c.fogOn;
        gPortalSet->fogEnd = c.fogEnd;
        gPortalSet->fogMax = c.fogMax;
        EXPECT_NEAR(c.far, CBaseView::getSetFarDistance(), c.far * 1e-5f);
        view.createDisplayList(*list);
        EXPECT_NEAR(c.far, CMini3D::farClip, c.far * 1e-5f);
        EXPECT_NEAR(c.far, list->scenes[0].camera.farZ, c.far * 1e-5f);
    }
}

TEST_F(ViewSetupTest, ACameraInAnOutdoorRoomSkipsThePortalTest)
{
    struct {
        CVector at;
        uint8_t skip;
        int entries;
    } cases[] = {
        {CVector(0, 50, 0), 0, 0},    // indoor: the node stands in no seen room
        // outdoor: the portal test is skipped, and the visible volume (the
        // seen room's box) still leaves the node out
        {CVector(0, 50, 200), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera z " << c.at.z);
        place(c.at, 0.0f);
        view.createDisplayList(*list);
        // Ahead of both cameras, outside every room.
        list->addNodeNoTrivialReject(boxAround(CVector(0, 50, 1000), 5), nullptr, kNodeOpaque, nullptr, 0, nullptr);
        view.cullAndSortOneSceneDisplayList(*list, &list->scenes[0]);
        EXPECT_EQ(c.skip, list->scenes[0].skipPortalTest);
        EXPECT_EQ(c.entries, list->scenes[0].entryCount);
    }
}

// A view whose render-to-texture scene looks from room 4.
class CGizmoView : public CBaseView
{
public:
    void setupRTTScenes(CDisplayList& list) override
    {
        static int gizmo;
        CDisplayListScene* scene = list.addScene();
        scene->kind = kSceneRenderToTexture;
        scene->rttGizmo = reinterpret_cast<CRTTGizmo*>(&gizmo);
        scene->visibility->setVisPos(CVector(1050, 50, 200));
        list.rttSceneCount = 1;
    }
};

TEST_F(ViewSetupTest, ARenderToTextureSceneFloodsFromItsOwnPoint)
{
    CGizmoView gizmoView;
    gizmoView.setWindow(0, 0, 640, 480);
    gizmoView.position = gizmoView.visibilityPosition = CVector(0, 50, 0);
    gizmoView.createDisplayList(*list);
    ASSERT_EQ(4, list->sceneCount);
    EXPECT_EQ((std::vector<int>{4}), roomsOf(list->scenes[1]));
    EXPECT_EQ(4 | 2, list->getRoomSceneBits(4));
    EXPECT_EQ(1 | 8, list->getRoomSceneBits(0));
}

// A view that adds, after the sun's, the shadow scene of a spot light seen
// from a point above the set, or of a parallel light whose window lies
// beyond the set's far end.
class CLampShadowView : public CBaseView
{
public:
    bool parallel = false;
    CBasicLightInfo lamp;

    void setupShadowMapScenes(CDisplayList& list) override
    {
        CBaseView::setupShadowMapScenes(list);
        lamp.setDefaults();
        std::strcpy(lamp.name, "lamp");
        lamp.lightType = parallel ? eLightType_Parallel : eLightType_Spot;
        lamp.position = parallel ? CVector(0, 50, 900) : CVector(0, 500, 100);
        lamp.size = CVector(80, 80, 80);
        lamp.precomputeStuff();
        CDisplayListScene* scene = list.addScene();
        scene->kind = kSceneShadowMap;
        scene->light = &lamp;
        scene->camera.position = lamp.position;
        scene->camera.projectionMode = parallel ? 1 : 0;
    }
};

TEST_F(ViewSetupTest, TheMasterVolumeReachesTheShadowCamerasOfLightsOtherThanTheSun)
{
    struct {
        bool parallel;
        CVector reached;
    } cases[] = {
        {false, CVector(0, 500, 100)},  // the spot's camera
        {true, CVector(40, 90, 900)},   // a corner of the parallel light's window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parallel ? "parallel" : "spot");
        CLampShadowView lampView;
        lampView.parallel = c.parallel;
        lampView.setWindow(0, 0, 640, 480);
        lampView.position = lampView.visibilityPosition = CVector(0, 50, 0);
        lampView.createDisplayList(*list);
        ASSERT_EQ(4, list->sceneCount);
        const CBoundingBox3D probe = boxAround(c.reached, 2);
        EXPECT_EQ(-1, list->visibleClipVolume.classifyBox(probe));
        EXPECT_NE(-1, list->masterClipVolume.classifyBox(probe));
    }
    // The sun alone leaves the master volume the visible one.
    view.createDisplayList(*list);
    EXPECT_EQ(-1, list->masterClipVolume.classifyBox(boxAround(CVector(0, 500, 100), 2)));
}

TEST_F(ViewSetupTest, WithoutALoadedSetTheVolumesStayOpen)
{
    gPortalSet->roomCount = 0;
    gPortalSet->bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    list.reset(new CDisplayList);
    view.createDisplayList(*list);
    const CBoundingBox3D farAway = boxAround(CVector(5000, 0, 0), 10);
    EXPECT_EQ(1, list->visibleClipVolume.classifyBox(farAway));
    EXPECT_EQ(1, list->scenes[1].visibility->sideClipVolume.classifyBox(farAway));
    EXPECT_EQ(0, list->scenes[0].visibility->visibleRoomCount);
    EXPECT_EQ(2048.0f, CMini3D::farClip);
}

TEST_F(ViewSetupTest, ThePortalTestHidesBoxesByTheirScreenRectangleInTheRoomsTheyReach)
{
    // The main scene sees rooms 0, 1 and 2 through the doorways ahead.
    view.createDisplayList(*list);
    const CPortalVisibility& v = *list->scenes[0].visibility;
    ASSERT_EQ((std::vector<int>{0, 1, 2}), roomsOf(list->scenes[0]));
    CMatrix straight, turned;
    straight.identity();
    turned.genMatrix(CEulerAngles(0, kPi / 4, 0));
    struct {
        const char* what;
        CVector centre;
        const CMatrix* orientation;
        CVector half;
        int hidden;
    } cases[] = {
        {"in a seen room", CVector(0, 50, 100), &straight, CVector(15, 15, 15), 0},
        {"turned, in a seen room", CVector(0, 50, 200), &turned, CVector(15, 15, 15), 0},
        {"in room 3, behind the eye", CVector(0, 50, -100), &straight, CVector(15, 15, 15), 1},
        {"in a seen room but behind the eye", CVector(0, 50, -30), &straight, CVector(5, 5, 5), 1},
        {"around the eye", CVector(0, 50, 0), &straight, CVector(5, 5, 5), 0},
        {"beyond the window's top", CVector(0, 500, 100), &straight, CVector(1, 1, 1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float radius = c.half.length();
        EXPECT_EQ(c.hidden,
                  gPortalSet->cullOrientedBoxWithPortalVisibility(c.centre, *c.orientation, c.half, radius, &v));
    }
    EXPECT_EQ(0, gPortalSet->cullOrientedBoxWithPortalVisibility(CVector(0, 500, 100), straight, CVector(1, 1, 1), 2,
                                                                 nullptr));
}

TEST_F(ViewSetupTest, ThePortalTestHidesABoxOutsideTheRectangleItsRoomIsSeenThrough)
{
    // The flood starts from the screen's left half only, so room 1 is seen
    // through that half: a box of room 1 on the right half is hidden, one
    // on the left half is drawn.
    view.createDisplayList(*list);
    CPortalVisibility v = *list->scenes[0].visibility;
    const float middle = 0.5f * (v.window[0] + v.window[2]);
    v.setClipRegion2D(v.window[0], v.window[1], middle, v.window[3]);
    v.computeVisibility();
    ASSERT_EQ(eVisState_Visible, v.roomVis[1].state);
    CMatrix straight;
    straight.identity();
    const CVector half(3, 3, 3);
    const CVector a(-30, 50, 120), b(30, 50, 120);
    ASSERT_EQ(1, gPortalSet->findRoomForPoint(a));
    ASSERT_EQ(1, gPortalSet->findRoomForPoint(b));
    float sa[2], sb[2];
    const float wa[3] = {a.x, a.y, a.z}, wb[3] = {b.x, b.y, b.z};
    ASSERT_EQ(0u, v.worldToScreen(sa, wa));
    ASSERT_EQ(0u, v.worldToScreen(sb, wb));
    const CVector& left = sa[0] < sb[0] ? a : b;
    const CVector& right = sa[0] < sb[0] ? b : a;
    EXPECT_EQ(0, gPortalSet->cullOrientedBoxWithPortalVisibility(left, straight, half, 6, &v));
    EXPECT_EQ(1, gPortalSet->cullOrientedBoxWithPortalVisibility(right, straight, half, 6, &v));

    // With the doorway between rooms 1 and 2 closed, room 2 is not reached:
    // a box in it is hidden though it lies on screen.
    doorways[1].counts[0] = doorways[1].counts[1] = 1;
    v.setDefaultClipRegion2D();
    v.computeVisibility();
    ASSERT_NE(eVisState_Visible, v.roomVis[2].state);
    const CVector inRoom2(0, 50, 200);
    const float w2[3] = {inRoom2.x, inRoom2.y, inRoom2.z};
    ASSERT_EQ(0u, v.worldToScreen(sa, w2));
    EXPECT_EQ(1, gPortalSet->cullOrientedBoxWithPortalVisibility(inRoom2, straight, half, 6, &v));
    EXPECT_EQ(0, gPortalSet->cullOrientedBoxWithPortalVisibility(left, straight, half, 6, &v));
}

TEST_F(ViewSetupTest, WithoutABspOnlyTheWindowHidesABox)
{
    view.createDisplayList(*list);
    const CPortalVisibility& v = *list->scenes[0].visibility;
    CPortalSet::resetBsp();
    CMatrix straight;
    straight.identity();
    EXPECT_EQ(1, gPortalSet->cullOrientedBoxWithPortalVisibility(CVector(0, 500, 100), straight, CVector(1, 1, 1), 2,
                                                                 &v));
    // Wholly behind the eye.
    EXPECT_EQ(1, gPortalSet->cullOrientedBoxWithPortalVisibility(CVector(0, 50, -100), straight, CVector(1, 1, 1), 2,
                                                                 &v));
    EXPECT_EQ(0, gPortalSet->cullOrientedBoxWithPortalVisibility(CVector(0, 50, 100), straight, CVector(1, 1, 1), 2,
                                                                 &v));
}

}  // namespace viewsetuptest
