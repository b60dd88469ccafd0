// The house's crowd on the demo song's stage, through the game as the
// program brings it up (CGame::init on the demo disc in deterministic mode,
// nothing installed by the test): the song level places its walkers and
// their AI nodes, and while the song plays each walker walks the stage
// set's navigation mesh to its first node and on between its nodes,
// checked every frame: no two walkers ever overlap, none leaves the mesh,
// and each reaches its first node (within its arrival radius) early in the
// song, with the house's physics box props (road cases) standing beside
// their ways.
#include "engine/actors/physics_box_test.h"
#include "engine/entity/actorbase.h"
#include "engine/physics/body.h"
#include "engine/world/navmesh.h"
#include "game/actors/ai_controller.h"
#include "game/actors/ai_node.h"
#include "game/actors/crowd_walker.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/metronome.h"
#include "tests/game/demo_song_play.h"
#include "tests/game/demo_startup.h"

#include <cmath>
#include <string>
#include <vector>

namespace democrowdtest {

// The level's walkers.
const int kWalkers = 6;
// Every walker reaches its first node by this many frames into the song
// (the intro's first eight measures).
const int kFirstArrivalBy = 480;
// How far off the mesh a walker's centre may be (the kinematic move's
// rounding).
const float kOnMeshSlack = 0.02f;

class DemoCrowd : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/stage.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

std::vector<CCrowdWalker*> walkers()
{
    std::vector<CCrowdWalker*> list;
    for (int i = 1; i <= kWalkers; ++i) {
        const std::string name = "HouseWalker" + std::to_string(i);
        CActor* a = gGame.findActorByName(name.c_str());
        if (a && a->getClassType() == &CCrowdWalker::registryEntry)
            list.push_back(static_cast<CCrowdWalker*>(asActorBase(a)));
    }
    return list;
}

float horizontalDistance(const CVector& a, const CVector& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

bool onNavMesh(const CVector& at)
{
    SNavPoly* poly = nullptr;
    CVector closest;
    if (!gNavMesh || !gNavMesh->findClosestPoly(at, 2.0f, -1, &poly, &closest, kNavTerrainLand, false, nullptr,
                                                 nullptr, 0.0f))
        return false;
    return poly && horizontalDistance(at, closest) <= kOnMeshSlack;
}

struct SWalkerRecord {
    CVector start, firstNode;
    int firstArrival = -1;      // song frame
    float firstArrivalOff = -1;  // distance to the node then
    int arrivals = 0;
    int framesWalking = 0;
    float travelled = 0.0f;
    CVector last;
    int offMesh = 0;
    CVector offMeshAt;
};

// The house's road cases (a CBoxTest), or null.
CBoxTest* houseCases()
{
    CActor* a = gGame.findActorByName("HouseCases");
    return a && a->getClassType() == &CBoxTest::registryEntry ? static_cast<CBoxTest*>(asActorBase(a)) : nullptr;
}

struct SWatch {
    std::vector<CCrowdWalker*> list;
    CBoxTest* cases = nullptr;
    // How near any walker came to a case.
    float nearestCase = 1e9f;
    std::vector<SWalkerRecord> records;
    int songFrames = 0;
    int overlaps = 0;
    float closest = 1e9f, closestAllowed = 0.0f;
    std::string overlapWhere;
};

void watchFrame(const SRastImage&, u32, void* user)
{
    SWatch& w = *static_cast<SWatch*>(user);
    const CMetronome* m = wg_poMetronome;
    if (!(m && !gMenuController->isMenuActive() && m->m_nMeasure >= 1))
        return;
    const int frame = w.songFrames++;
    for (size_t i = 0; i < w.list.size(); ++i) {
        CCrowdWalker* c = w.list[i];
        SWalkerRecord& r = w.records[i];
        if (frame > 0)
            r.travelled += horizontalDistance(c->pos, r.last);
        r.last = c->pos;
        r.framesWalking += c->isWalking();
        if (c->getArrivals() > r.arrivals) {
            r.arrivals = c->getArrivals();
            if (r.firstArrival < 0 && c->getCurrentNode()) {
                r.firstArrival = frame;
                r.firstNode = asActorBase(c->getCurrentNode())->pos;
                r.firstArrivalOff = horizontalDistance(c->pos, r.firstNode);
            }
        }
        if (!onNavMesh(c->pos) && r.offMesh++ == 0)
            r.offMeshAt = c->pos;
        for (int k = 0; w.cases && k < w.cases->boxCount; ++k)
            if (dxBody* body = w.cases->boxes[k].body) {
                const float* p = BodyGetPosition(body);
                w.nearestCase = std::fmin(w.nearestCase, horizontalDistance(c->pos, CVector(p[0], p[1], p[2])));
            }
        for (size_t j = i + 1; j < w.list.size(); ++j) {
            CCrowdWalker* o = w.list[j];
            const float d = horizontalDistance(c->pos, o->pos);
            const float allowed = c->getCollisionRadius() + o->getCollisionRadius();
            if (d - allowed < w.closest - w.closestAllowed) {
                w.closest = d;
                w.closestAllowed = allowed;
            }
            if (d < allowed - 1e-3f && w.overlaps++ == 0)
                w.overlapWhere = std::string(asActorBase(c)->name) + " and " + asActorBase(o)->name + " at frame " +
                                 std::to_string(frame);
        }
    }
}

TEST_F(DemoCrowd, TheSongLevelPlacesItsWalkersWithTheirAiAndNodes)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    const std::vector<CCrowdWalker*> list = walkers();
    ASSERT_EQ(int(list.size()), kWalkers);
    ASSERT_NE(gNavMesh, nullptr);
    EXPECT_GT(gNavMesh->numPolys, 0);
    for (CCrowdWalker* c : list) {
        const char* name = asActorBase(c)->name;
        ASSERT_NE(c->getAiController(), nullptr) << name;
        EXPECT_EQ(c->aiType, eCrowdWalkerAi_VisitNodes) << name;
        EXPECT_GE(c->getNodeCount(), 2) << name;
        EXPECT_EQ(c->physicsMode, CCharacter::ePhysicsMode_Kinematic) << name;
        EXPECT_NE(c->getModelInstance(), nullptr) << name;
        // Standing on the house's mesh, in the house.
        EXPECT_TRUE(onNavMesh(c->pos)) << name;
        EXPECT_EQ(asActorBase(c)->centerRoom, 1) << name;
    }
    // The road cases stand in the house with their bodies.
    CBoxTest* cases = houseCases();
    ASSERT_NE(cases, nullptr);
    ASSERT_GT(cases->boxCount, 0);
    EXPECT_EQ(asActorBase(cases)->centerRoom, 1);
    for (int k = 0; k < cases->boxCount; ++k)
        EXPECT_NE(cases->boxes[k].body, nullptr) << k;
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
}

TEST_F(DemoCrowd, TheCrowdWalksToItsNodesWithoutPassingThroughEachOther)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    SWatch w;
    w.list = walkers();
    ASSERT_EQ(int(w.list.size()), kWalkers);
    w.records.resize(w.list.size());
    w.cases = houseCases();
    ASSERT_NE(w.cases, nullptr);
    for (size_t i = 0; i < w.list.size(); ++i)
        w.records[i].start = w.records[i].last = w.list[i]->pos;
    CRasterizer rast;
    ASSERT_NO_FATAL_FAILURE(playDemoSong(disc, 1400, rast, watchFrame, &w));
    // The walkers go with the level: keep what the checks read of them.
    std::vector<std::string> names;
    std::vector<float> arriveRadii;
    for (CCrowdWalker* c : w.list) {
        names.push_back(asActorBase(c)->name);
        arriveRadii.push_back(c->arriveRadius);
    }
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();

    ASSERT_GT(w.songFrames, kFirstArrivalBy);
    // Someone walked by the road cases, within a metre and a half.
    EXPECT_LT(w.nearestCase, 1.5f);
    EXPECT_EQ(w.overlaps, 0) << "first: " << w.overlapWhere;
    EXPECT_GE(w.closest, w.closestAllowed - 1e-3f);
    // Their ways cross: two of them came within half a metre of touching.
    EXPECT_LT(w.closest, w.closestAllowed + 0.5f) << "closest " << w.closest;
    for (size_t i = 0; i < w.list.size(); ++i) {
        const SWalkerRecord& r = w.records[i];
        const char* name = names[i].c_str();
        // Walked there, on foot, the whole way.
        EXPECT_GE(r.firstArrival, 0) << name;
        EXPECT_LE(r.firstArrival, kFirstArrivalBy) << name;
        EXPECT_LE(r.firstArrivalOff, arriveRadii[i] + 0.05f) << name;
        EXPECT_GT(r.travelled, 0.9f * horizontalDistance(r.start, r.firstNode))
            << name << " at " << r.last.x << ", " << r.last.z << " to " << r.firstNode.x << ", " << r.firstNode.z;
        EXPECT_GT(r.framesWalking, 30) << name;
        // And on between its nodes later in the song.
        EXPECT_GE(r.arrivals, 2) << name;
        EXPECT_EQ(r.offMesh, 0) << name << " left the mesh at " << r.offMeshAt.x << ", " << r.offMeshAt.z;
    }
}

}  // namespace democrowdtest
