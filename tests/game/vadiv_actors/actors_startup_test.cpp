// Camera paths, waypoints and wind placed by a level, through the game as
// the program brings it up (CGame::init on a copy of the demo disc, nothing
// installed by the test): the registry makes them from the level text with
// the path's keys, the game's frames at 1/30 s carry a follower along a
// clamped path with its start and end events, the game view's camera
// evaluates the lens, the script methods refuse a null path, and the game
// asks the level's first wind actor for the wind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/actors/waypoint.h"
#include "engine/actors/prop.h"
#include "engine/actors/wind_actor.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/ai_spline_path.h"
#include "game/actors/path_point.h"
#include "engine/render/base_view.h"
#include "engine/render/bitfont.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

const int kExtraRiders = 32;

// What the path's events saw: the frame, the path and the follower.
struct SReached {
    int frame;
    uint32_t path, follower;
};
std::vector<SReached> gStarts, gEnds;
int gFrame = 0;

void reachedStart(void* frame)
{
    const uint32_t* words = static_cast<const uint32_t*>(frame);
    gStarts.push_back({gFrame, words[0], words[1]});
}
void reachedEnd(void* frame)
{
    const uint32_t* words = static_cast<const uint32_t*>(frame);
    gEnds.push_back({gFrame, words[0], words[1]});
}

const char* const kStartDecl = "void Path_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)";
const char* const kEndDecl = "void Path_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)";

std::string exportKey(const char* className, const char* declaration)
{
    char key[256] = {};
    VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key);
    return key;
}

// The level: a clamped two-key path of 2 s (focal lengths 20 and 80), its
// events bound to the natives above, a rider and 32 more waypoints.
// A level of `count` wind actors blowing along +x at strengths 3, 4, ...
// (each its own least and greatest), with a waypoint as its hero.
std::string windLevel(int count)
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Post", "CWayPoint", {{"pos", "0, 0, 0"}});
    for (int i = 0; i < count; ++i) {
        const std::string strength = std::to_string(3 + i);
        level.actor("Gust" + std::to_string(i), "CWindActor",
                    {{"heading", "90"}, {"magMax", strength}, {"magMin", strength}});
    }
    level.hero(0, "Post");
    return level.build();
}

std::string pathLevel(int pathVersion)
{
    CLevelBuilder level;
    level.version(19);
    if (pathVersion)
        level.actorVersion("CCameraPathActor", pathVersion);
    level.actor("Path", "CCameraPathActor",
                {{"pos", "5, 0, 0"},
                 {"onReachedStart", exportKey(nullptr, kStartDecl)},
                 {"onReachedEnd", exportKey(nullptr, kEndDecl)}});
    level.actor("Rider", "CWayPoint", {{"m_hAutojumpToWaypoint", "Spare0"}});
    for (int i = 0; i < kExtraRiders; ++i)
        level.actor("Spare" + std::to_string(i), "CWayPoint", {{"pos", "0, 0, 1"}});
    level.hero(0, "Rider");
    return withActorBlockText(level.build(), "Path",
                              splineKeysText({{"Near", "0, 0, 0", "2", "20"}, {"Far", "0, 0, 8", "", "80"}}));
}

// A path point asking to carry resting actors, and an AI path of two keys
// 12 feet apart whose level text times it at 5 s.
std::string markerLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Post", "CPathPoint",
                {{"pos", "1, 2, 3"}, {"size", "4, 2, 6"}, {"restOnActorValid", "1"}, {"leftSide", "0"},
                 {"type", "6"}, {"fleeCellRule", "2"}});
    level.actor("Lane", "CAiSplinePath", {{"pos", "0, 0, 0"}});
    level.hero(0, "Post");
    return withActorBlockText(level.build(), "Lane", splineKeysText({{"A", "0, 0, 0", "5", ""}, {"B", "12, 0, 0", "", ""}}));
}

// A prop of the demo swing with its collision part as a geom, and one of the
// placeholder (no collision parts) asking for geoms.
std::string propLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Swing", "CProp",
                {{"pos", "4, 0, 0"}, {"modelInstance", "demo_swing.smf"}, {"useCollisionParts", "1"},
                 {"propFlags", "3"}});
    level.actor("Statue", "CProp", {{"modelInstance", "placeholder.smf"}, {"useCollisionParts", "1"}});
    level.hero(0, "Swing");
    return level.build();
}

class ActorStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("actorsdisc", "world/demo.lvl"))
            return;
        if (!writeHostFile(disc + "/world/Paths.lvl", pathLevel(0)) ||
            !writeHostFile(disc + "/world/Newer.lvl", pathLevel(10)) ||
            !writeHostFile(disc + "/world/Paths.vesko", veskoInitOnlyProgram("Paths")) ||
            !writeHostFile(disc + "/world/Newer.vesko", veskoInitOnlyProgram("Newer")) ||
            !writeHostFile(disc + "/world/Breeze.lvl", windLevel(2)) ||
            !writeHostFile(disc + "/world/Breeze.vesko", veskoInitOnlyProgram("Breeze")) ||
            !writeHostFile(disc + "/world/Gale.lvl", windLevel(65)) ||
            !writeHostFile(disc + "/world/Gale.vesko", veskoInitOnlyProgram("Gale")) ||
            !writeHostFile(disc + "/world/Markers.lvl", markerLevel()) ||
            !writeHostFile(disc + "/world/Markers.vesko", veskoInitOnlyProgram("Markers")) ||
            !writeHostFile(disc + "/world/Props.lvl", propLevel()) ||
            !writeHostFile(disc + "/world/Props.vesko", veskoInitOnlyProgram("Props")) ||
            !writeHostFile(disc + "/world/global.vesko", veskoInitOnlyProgram("global"))) {
            disc.clear();
            return;
        }
        startGame();
        if (started) {
            // The level designer's script functions for the path's events.
            VeskoVirtualMachine::exportNativeFunction(nullptr, kStartDecl, reachedStart);
            VeskoVirtualMachine::exportNativeFunction(nullptr, kEndDecl, reachedEnd);
        }
    }
    void SetUp() override
    {
        ScratchDiscStartup::SetUp();
        gStarts.clear();
        gEnds.clear();
    }
};

TEST_F(ActorStartup, AFollowerRidesAClampedPathFromStartEventToEndAndDetach)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_actors/camera_path")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    ASSERT_TRUE(prepare("Paths.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* pathActor = gGame.findActorByName("Path");
    ASSERT_NE(pathActor, nullptr);
    ASSERT_EQ(pathActor->getClassType(), &CCameraPathActor::registryEntry);
    CCameraPathActor* path = static_cast<CCameraPathActor*>(pathActor);
    ASSERT_EQ(path->getKeyCount(), 2);
    EXPECT_FLOAT_EQ(path->getTotalTime(), 2.0f);
    EXPECT_EQ(path->findKeyByName("far"), 1);
    CWayPoint* rider = static_cast<CWayPoint*>(gGame.findActorByName("Rider"));
    ASSERT_NE(rider, nullptr);
    EXPECT_EQ(rider->hAutojumpToWaypoint.ptr(), asActorBase(gGame.findActorByName("Spare0")));
    EXPECT_EQ(rider->actorFlags & (kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing), 0u);

    // The lens halfway between focal lengths 20 and 80.
    float focal = 0;
    CVector where;
    path->evalCamera(1.0f, &where, nullptr, &focal);
    EXPECT_NEAR(focal, 40.0f, 1e-3f);
    EXPECT_NEAR(where.x, 5.0f, 1e-4f);

    // Put on the path the way the actor base's spline calls do.
    ASSERT_NE(gCameraPathHooks.addFollower, nullptr);
    gCameraPathHooks.addFollower(path, rider);
    EXPECT_EQ(path->getFollowerCount(), 1);
    EXPECT_EQ(asActorBase(rider)->processPriority, CCameraPathActor::kFollowerProcessPriority);
    // The path has no room to be in range of: it processes at any distance.
    path->actorFlags |= kActorFlagAlwaysProcess;

    // The loop's start builds the frame's actor lists.
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    ASSERT_FLOAT_EQ(gGame.getFrameTime(), 1.0f / 30);
    for (gFrame = 1; gFrame <= 70 && path->getFollowerCount() > 0; ++gFrame)
        gGame.simStepPrePhysics();
    ASSERT_EQ(gStarts.size(), 1u) << path->onFollowerReachedStart.getKind() << " " << path->getFollowerCount() << " "
                                  << gFrame << " " << path->getFollowerTime(rider) << " " << path->actorFlags;
    EXPECT_EQ(gStarts[0].frame, 1);
    EXPECT_EQ(gStarts[0].path, ptrToWord(path));
    EXPECT_EQ(gStarts[0].follower, ptrToWord(rider));
    ASSERT_EQ(gEnds.size(), 1u);
    // The frame whose step reaches 2 s, which also detaches the rider.
    EXPECT_GE(gEnds[0].frame, 60);
    EXPECT_LE(gEnds[0].frame, 61);
    EXPECT_EQ(gFrame - 1, gEnds[0].frame);
    EXPECT_EQ(path->getFollowerCount(), 0);
    EXPECT_EQ(asActorBase(rider)->attachParent, nullptr);
    EXPECT_EQ(asActorBase(rider)->processPriority, CActorBase::kDefaultProcessPriority);
    // Placed at the time it had before the last step.
    EXPECT_NEAR(asActorBase(rider)->pos.z, 8.0f, 0.3f);
    EXPECT_EQ(path->getFollowerTime(rider), -1.0f);
}

TEST_F(ActorStartup, AThirtyThirdFollowerIsNotAttached)
{
    ASSERT_TRUE(prepare("Paths.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CCameraPathActor* path = static_cast<CCameraPathActor*>(gGame.findActorByName("Path"));
    ASSERT_NE(path, nullptr);
    std::vector<CActor*> riders;
    for (int i = 0; i < kExtraRiders; ++i)
        riders.push_back(gGame.findActorByName(("Spare" + std::to_string(i)).c_str()));
    riders.push_back(gGame.findActorByName("Rider"));
    for (int i = 0; i < int(riders.size()); ++i) {
        path->addFollower(riders[i]);
        path->setFollowerTime(riders[i], 0.05f * i);
    }
    EXPECT_EQ(path->getFollowerCount(), CCameraPathActor::kMaxFollowers);
    EXPECT_FALSE(path->hasFollower(riders.back()));
    EXPECT_EQ(asActorBase(riders.back())->attachParent, nullptr);
    // Removing one in the middle keeps the others' times.
    path->removeFollower(riders[10]);
    EXPECT_EQ(path->getFollowerCount(), CCameraPathActor::kMaxFollowers - 1);
    EXPECT_FLOAT_EQ(path->getFollowerTime(riders[9]), 0.45f);
    EXPECT_FLOAT_EQ(path->getFollowerTime(riders[11]), 0.55f);
    // Times are clamped into the path.
    path->setFollowerTime(riders[0], -3);
    EXPECT_EQ(path->getFollowerTime(riders[0]), 0.0f);
    path->setFollowerTime(riders[0], 9);
    EXPECT_EQ(path->getFollowerTime(riders[0]), 2.0f);
}

TEST_F(ActorStartup, ScriptMethodsOnANullPathFail)
{
    const struct {
        const char* className;
        const char* declaration;
        const char* message;
    } cases[] = {
        {"CSplinePath", "float getTotalTime()", "CSplinePath::getTotalTime - called on NULL object"},
        {"CSplinePath", "Vector getKeyPos(int keyIndex)", "CSplinePath::vesko_getWKeyPos - called on NULL object"},
        {"CCameraPathActor", "bool hasFollower(@CActor a)", "CCameraPathActor::hasFollower - called on NULL object"},
        {"CAiSplinePath", "bool isOccupied()", "CAiSplinePath::isOccupied - called on a NULL object"},
    };
    for (const auto& c : cases) {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(exportKey(c.className, c.declaration).c_str());
        ASSERT_NE(entry, nullptr) << c.declaration;
        uint32_t frame[8] = {};
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        reinterpret_cast<void (*)(void*)>(wordToPtr<void>(uint32_t(entry->value)))(frame);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10);
        EXPECT_STREQ(static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage), c.message);
    }
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
}

TEST_F(ActorStartup, PathPointsAndAiPathsAreMarkersTheLevelPlaces)
{
    ASSERT_TRUE(prepare("Markers.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* postActor = gGame.findActorByName("Post");
    ASSERT_NE(postActor, nullptr);
    ASSERT_EQ(postActor->getClassType(), &CPathPoint::registryEntry);
    CPathPoint* post = static_cast<CPathPoint*>(postActor);
    EXPECT_FALSE(post->leftSide);
    EXPECT_EQ(post->typeFlags, 6u);
    EXPECT_EQ(post->fleeCellRule, 2);
    // Nothing rests on a path point, whatever the level says.
    EXPECT_FALSE(post->restOnActorValid);
    EXPECT_EQ(post->actorFlags & (kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing), 0u);
    EXPECT_EQ(post->getBoundingBox().min, CVector(-2, 0, -3));
    EXPECT_EQ(post->getBoundingBox().max, CVector(2, 2, 3));

    CActor* laneActor = gGame.findActorByName("Lane");
    ASSERT_NE(laneActor, nullptr);
    ASSERT_EQ(laneActor->getClassType(), &CAiSplinePath::registryEntry);
    CAiSplinePath* lane = static_cast<CAiSplinePath*>(laneActor);
    ASSERT_EQ(lane->getKeyCount(), 2);
    // Timed by length: 12 feet take 12 s, the last key none.
    EXPECT_NEAR(lane->getKey(0)->duration, 12.0f, 0.01f);
    EXPECT_EQ(lane->getKey(1)->duration, 0.0f);
    EXPECT_NEAR(lane->getTotalTime(), 12.0f, 0.01f);
    EXPECT_NEAR(lane->getWPosForTime(6.0f).x, 6.0f, 0.05f);
    EXPECT_EQ(lane->actorFlags & (kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing), 0u);

    // "isOccupied" answers false through the script export.
    const VeskoExport* entry = VeskoVirtualMachine::findExport(exportKey("CAiSplinePath", "bool isOccupied()").c_str());
    ASSERT_NE(entry, nullptr);
    uint32_t frame[2] = {1, ptrToWord(lane)};
    reinterpret_cast<void (*)(void*)>(wordToPtr<void>(uint32_t(entry->value)))(frame);
    EXPECT_EQ(frame[0], 0u);
}

TEST_F(ActorStartup, TheGameAnswersTheActorsForItsMainViewAndCharacters)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "game_vadiv/actor_services")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    ASSERT_TRUE(prepare("Markers.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    // No character stands in this level.
    CActor* characters[kMaxGameCharacters + 4];
    EXPECT_EQ(getGameCharacters(characters, kMaxGameCharacters + 4), 0);

    // The main view's camera, while the game shows one.
    CBaseView* savedViews[kMaxGameViews];
    std::memcpy(savedViews, gGameViewList, sizeof savedViews);
    const int savedCount = gGameViewCount;
    gGameViewCount = 0;
    CVector where(9, 9, 9);
    CEulerAngles facing;
    EXPECT_FALSE(getMainViewCamera(&where, &facing));
    CBaseView view;
    view.position = CVector(1, 2, 3);
    view.orientation = CEulerAngles(0.5f, 0.25f, 0);
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    EXPECT_TRUE(getMainViewCamera(&where, &facing));
    EXPECT_EQ(where, CVector(1, 2, 3));
    EXPECT_EQ(facing.pitch, view.orientation.pitch);
    EXPECT_EQ(facing.heading, view.orientation.heading);
    std::memcpy(gGameViewList, savedViews, sizeof savedViews);
    gGameViewCount = savedCount;

    // The game's dot-matrix font, whatever the game holds: the one start-up
    // loaded, then one the test stands in.
    EXPECT_NE(getGameMatrixFont(), nullptr);
    EXPECT_EQ(getGameMatrixFont(), gMatrixFont);
    CBitFont* const savedFont = gMatrixFont;
    CBitFont font;
    gMatrixFont = &font;
    EXPECT_EQ(getGameMatrixFont(), &font);
    gMatrixFont = savedFont;

    // Each player's controls come from the game object.
    EXPECT_NE(gGameBase->getControlInstance(0), nullptr);
    EXPECT_EQ(gGameBase->getControlInstance(0), gGame.getControlInstance(0));
}

TEST_F(ActorStartup, ANewerSavedVersionIsReportedAndNotTaken)
{
    // A class version table: the newer entry is reported, the earlier one kept.
    const std::string table = "<versions>\nCCameraPathActor = 5\nCWayPoint = 2\nCCameraPathActor = 10\n</versions>\n";
    CInStreamMemory in(table.data(), int(table.size()));
    CReader reader(in);
    gActorClassRegistry->readClassTypeVersions(reader, error);
    EXPECT_STREQ(static_cast<const char*>(error),
                 "Class type CCameraPathActor is saved in version 10, but the latest version this .EXE supports is 9!");
    EXPECT_EQ(CCameraPathActor::fileVersion, 5);
    EXPECT_EQ(CWayPoint::fileVersion, 2);

    // A level saved that way is refused.
    EXPECT_FALSE(gGame.loadLevel("Newer.lvl", error));
    EXPECT_NE(std::string(static_cast<const char*>(error)).find("format version 10"), std::string::npos)
        << static_cast<const char*>(error);
    gActorClassRegistry->goLatestFileVersions();
}

TEST_F(ActorStartup, TheGlobalWindIsStillUntilScriptedAndTheLevelsFirstWindActorBlows)
{
    // No level: the global wind answers, still until given a strength.
    CVector wind(1, 1, 1);
    ASSERT_TRUE(gGame.getWindVel(CVector(0, 0, 0), &wind));
    EXPECT_EQ(wind, CVector(0, 0, 0));
    const VeskoExport* entry =
        VeskoVirtualMachine::findExport(exportKey(nullptr, "void setGlobalWindMagnitudeMax(float mag)").c_str());
    ASSERT_NE(entry, nullptr);
    const float strength = 2;
    uint32_t frame[1];
    std::memcpy(frame, &strength, 4);
    reinterpret_cast<void (*)(void*)>(wordToPtr<void>(uint32_t(entry->value)))(frame);
    ASSERT_TRUE(gGame.getWindVel(CVector(0, 0, 0), &wind));
    // Heading 0, pitch 0: along +z, between the least (0) and 2.
    EXPECT_NEAR(wind.x, 0, 1e-5f);
    EXPECT_GE(wind.z, 0);
    EXPECT_LE(wind.z, 2 + 1e-5f);

    // The level's first wind actor decides, every time.
    ASSERT_TRUE(prepare("Breeze.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    CActor* gust = gGame.findActorByName("Gust0");
    ASSERT_NE(gust, nullptr);
    ASSERT_EQ(gust->getClassType(), &CWindActor::registryEntry);
    EXPECT_EQ(asActorBase(gust)->actorFlags & (kActorFlagRenderable | kActorFlagCollidable), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(gGame.getWindVel(CVector(float(i), 0, 0), &wind));
        EXPECT_NEAR(wind.x, 3, 1e-4f);
        EXPECT_NEAR(wind.z, 0, 1e-4f);
    }
    gGame.unloadLevel();
    gWind->setMagnitudeMax(0);
    ASSERT_TRUE(gGame.getWindVel(CVector(0, 0, 0), &wind));
    EXPECT_EQ(wind, CVector(0, 0, 0));
}

TEST_F(ActorStartup, ASixtyFifthWindActorStopsTheProgram)
{
    EXPECT_DEATH(
        {
            if (prepare("Gale.lvl"))
                gGame.gameLoopStart(false, error);
        },
        "Too many wind actors in the set.");
}

} // namespace

TEST_F(ActorStartup, PropsGetGeomsFromTheirModelsCollisionParts)
{
    ASSERT_TRUE(prepare("Props.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* swingActor = gGame.findActorByName("Swing");
    CActor* statueActor = gGame.findActorByName("Statue");
    ASSERT_NE(swingActor, nullptr);
    ASSERT_NE(statueActor, nullptr);
    ASSERT_EQ(swingActor->getClassType(), &CProp::registryEntry);
    CProp* swing = static_cast<CProp*>(swingActor);
    CProp* statue = static_cast<CProp*>(statueActor);
    EXPECT_EQ(swing->propFlags, 3u);
    EXPECT_TRUE(swing->useCollisionParts);
    EXPECT_EQ(swing->geomList.n(), 1);
    EXPECT_TRUE(swing->actorFlags & kActorFlagCollidable);
    // The placeholder has no collision parts: set up without geoms, and the
    // reason among the warnings.
    EXPECT_FALSE(statue->useCollisionParts);
    EXPECT_EQ(statue->geomList.n(), 0);
    bool named = false;
    for (int i = 0; i < warnings.count; ++i)
        named = named || std::string(warnings[i]).find("'placeholder.smf' does not have any collision parts") !=
                             std::string::npos;
    EXPECT_TRUE(named);
    gGame.unloadLevel();
}

TEST_F(ActorStartup, TheGameExportsTheAisPostureAndMoodEnumerations)
{
    const struct {
        const char* key;
        int value;
    } values[] = {{"ECommandPosture eCommandPostureStand", 0}, {"ECommandPosture eCommandPostureProne", 2},
                  {"EMood eMoodNormal", 0}, {"EMood eMoodAggressive", 2}};
    for (const auto& v : values) {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(v.key);
        ASSERT_NE(entry, nullptr) << v.key;
        EXPECT_EQ(entry->value, v.value) << v.key;
    }
}
