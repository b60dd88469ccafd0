// A character with its AI placed by a level text (CCrowdWalker), through the
// game as the program brings it up (CGame::init on a copy of the demo disc,
// nothing installed by the test), in the demo stage set's house: the
// registry makes it from the text with its fields, its controller and its
// nodes, it walks the set's navigation mesh to its node and on to the
// next, and each bad field fails the level's set-up with an error that
// names it; a walker of AI type 2 waits for the walk commands of its
// script and leaves an animation the script plays to play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/world/navmesh.h"
#include "game/actors/ai_controller.h"
#include "game/actors/crowd_walker.h"
#include "tests/game/scratch_disc_startup.h"

namespace {

// A level on the stage set with a hero way point, "Viewer", and the given
// actors: `classes` and `names` are the lines that follow the way point's
// in the actor-version list and the viewer's in the actor list, `actors`
// the actors' blocks.
std::string stageLevel(const char* classes, const char* names, const char* actors)
{
    return std::string("Version = 19\n"
                       "set-filename = stage.bst\n"
                       "<actor-version-list>\n"
                       "\tCWayPoint = 3\n") +
           classes +
           "</actor-version-list>\n"
           "<actor-list>\n"
           "\tViewer = CWayPoint\n" +
           names +
           "</actor-list>\n"
           "<actors>\n"
           "\t<Viewer>\n"
           "\t\tpos = 0, 1.5, -6\n"
           "\t</Viewer>\n" +
           actors +
           "</actors>\n"
           "<list-of-heros>\n"
           "\thero_0 = Viewer\n"
           "</list-of-heros>\n";
}

const char* const kWalkerClasses = "\tCAINode = 11\n\tCCrowdWalker = 1\n";

// Two AI nodes and a walker in the house, and a way point that is not a
// node. The walker's extra fields replace `@FIELDS@`.
const char* const kCrowdNames = "\tFront = CAINode\n\tBack = CAINode\n\tNotANode = CWayPoint\n\tWalker = CCrowdWalker\n";
const char* const kCrowdActors = R"(	<Front>
		pos = -2, -0.5, -2
	</Front>
	<Back>
		pos = -2, -0.5, -6
	</Back>
	<NotANode>
		pos = 0, -0.5, -4
	</NotANode>
	<Walker>
		pos = -5, -0.5, -9
		charInfoFilename = "Lupa.cit"
		charInfoVariantName = "stage"
@FIELDS@
	</Walker>
)";

const char* const kGoodFields = "\t\taiType = 1\n"
                                "\t\tnodeNames = \"Front, Back\"\n"
                                "\t\twalkSpeed = 1.5\n"
                                "\t\tdwellTime = 1\n"
                                "\t\tradius = 0.35\n"
                                "\t\theight = 1.8\n"
                                "\t\twalkAnimationName = \"Crwd_Walk_A1\"\n"
                                "\t\tidleAnimationName = \"Crwd_Idle_A1\"\n";

// A walker that goes where its script sends it.
const char* const kScriptFields = "\t\taiType = 2\n"
                                  "\t\twalkSpeed = 1.5\n"
                                  "\t\twalkAnimationName = \"Crwd_Walk_A1\"\n"
                                  "\t\tidleAnimationName = \"Crwd_Idle_A1\"\n";

struct SBadField {
    const char* fields;
    const char* error;
};

const SBadField kBadFields[] = {
    {"\t\taiType = 3\n\t\tnodeNames = Front\n", "aiType must be 0 (stand), 1 (visit nodes) or 2 (script)"},
    {"\t\tnodeNames = Front\n\t\twalkSpeed = 0\n", "walkSpeed must be above 0"},
    {"\t\tnodeNames = Front\n\t\twalkSpeed = 50\n", "walkSpeed must be above 0"},
    {"\t\tnodeNames = Front\n\t\tdwellTime = -1\n", "dwellTime must be 0 or more"},
    {"\t\tnodeNames = Front\n\t\tstartDelay = -2\n", "startDelay must be 0 or more"},
    {"\t\tnodeNames = Front\n\t\tarriveRadius = 0\n", "arriveRadius must be above 0"},
    {"\t\tnodeNames = Front\n\t\tavoidance = 5\n", "avoidance must be 0 to 4"},
    {"\t\tnodeNames = Front\n\t\tradius = 0.1\n", "radius must be 0.25 to 10"},
    {"\t\tnodeNames = Front\n\t\theight = 0.6\n", "height must be above twice the radius"},
    {"\t\taiType = 1\n", "aiType 1 needs nodeNames"},
    {"\t\tnodeNames = \"Front, Nowhere\"\n", "no node 'Nowhere'"},
    {"\t\tnodeNames = \"NotANode\"\n", "'NotANode' is not a CAINode"},
    {"\t\tnodeNames = \"Front,Back,Front,Back,Front,Back,Front,Back,Front\"\n", "more than 8 nodes"},
    {"\t\tnodeNames = Front\n\t\twalkAnimationName = \"Moonwalk\"\n", "no animation 'Moonwalk'"},
    {"\t\tnodeNames = Front\n\t\tidleAnimationName = \"Nap\"\n", "no animation 'Nap'"},
    {"\t\tnodeNames = Front\n\t\tcharInfoFilename = \"\"\n", "aiType 1 needs a model to walk"},
    {"\t\taiType = 2\n\t\tcharInfoFilename = \"\"\n", "aiType 2 needs a model to walk"},
};

// Two walkers that swap places head on along the same line.
const char* const kPassingNames = "\tNorth = CAINode\n\tSouth = CAINode\n\tUp = CCrowdWalker\n\tDown = CCrowdWalker\n";
const char* const kPassingActors = R"(	<North>
		pos = 2, -0.5, -3
	</North>
	<South>
		pos = 2, -0.5, -9
	</South>
	<Up>
		pos = 2, -0.5, -9
		charInfoFilename = "Lupa.cit"
		charInfoVariantName = "stage"
		nodeNames = North
		dwellTime = 100
	</Up>
	<Down>
		pos = 2, -0.5, -3
		charInfoFilename = "Lupa.cit"
		charInfoVariantName = "stage"
		nodeNames = South
		dwellTime = 100
	</Down>
)";

std::string levelWith(const std::string& fields, const char* moreClasses = "", const char* moreNames = "",
                      const char* moreActors = "")
{
    std::string actors = kCrowdActors;
    actors.replace(actors.find("@FIELDS@\n"), 9, fields);
    return stageLevel((std::string(kWalkerClasses) + moreClasses).c_str(), (std::string(kCrowdNames) + moreNames).c_str(),
                      (actors + moreActors).c_str());
}

// Physics box props (the house's road cases) beside the walker's way to
// its first node: their actor's box reaches 10 past the cases, over the
// walker's whole way.
const char* const kCasesClass = "\tCBoxTest = 1\n";
const char* const kCasesName = "\tCases = CBoxTest\n";
const char* const kCasesActor = R"(	<Cases>
		pos = -4.2, -0.5, -3.0
		modelInstance = house_case.smf
		boxCount = 3
		size = 1.2, 1.6, 0.9
	</Cases>
)";

class CrowdWalkerLevel : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("crowddisc", "sets/stage.bst"))
            return;
        // The disc's files are listed when the game starts: every level
        // variant is written before.
        std::ofstream(disc + "/world/crowd_good.lvl") << levelWith(kGoodFields);
        std::ofstream(disc + "/world/crowd_pass.lvl") << stageLevel(kWalkerClasses, kPassingNames, kPassingActors);
        std::ofstream(disc + "/world/crowd_stand.lvl") << levelWith("\t\taiType = 0\n");
        std::ofstream(disc + "/world/crowd_script.lvl") << levelWith(kScriptFields);
        std::ofstream(disc + "/world/crowd_cases.lvl") << levelWith(kGoodFields, kCasesClass, kCasesName, kCasesActor);
        int i = 0;
        for (const SBadField& bad : kBadFields)
            std::ofstream(disc + "/world/crowd_bad" + std::to_string(i++) + ".lvl") << levelWith(bad.fields);
        startGame();
    }
    // Loads and prepares the level variant.
    bool prepareLevel(const std::string& level)
    {
        errors.removeAll();
        warnings.removeAll();
        error = "";
        if (!gGame.loadLevel(level.c_str(), error)) {
            errors.add(error);
            return false;
        }
        return gGame.getReady(errors, warnings, false);
    }
    // The first error that is not the missing level script's.
    std::string firstActorError() const
    {
        for (int i = 0; i < errors.count; ++i)
            if (std::string(errors[i]).find("Can't load level script") == std::string::npos)
                return errors[i];
        return "";
    }
    CCrowdWalker* walker() const
    {
        CActor* a = gGame.findActorByName("Walker");
        return a && a->getClassType() == &CCrowdWalker::registryEntry ? static_cast<CCrowdWalker*>(asActorBase(a))
                                                                      : nullptr;
    }
};

TEST_F(CrowdWalkerLevel, TheLevelTextBuildsTheWalkerWithItsAiAndWalksItToItsNodes)
{
    prepareLevel("crowd_good.lvl");
    ASSERT_EQ(firstActorError(), "");
    CCrowdWalker* c = walker();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->walkSpeed, 1.5f);
    EXPECT_EQ(c->getCollisionRadius(), 0.35f);
    EXPECT_EQ(c->capsuleHeight, 1.8f);
    EXPECT_EQ(c->getNodeCount(), 2);
    EXPECT_EQ(c->physicsMode, CCharacter::ePhysicsMode_Kinematic);
    CAiControllerBase* ai = c->getAiController();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->avoidanceMode, eAiAvoid_Grid);
    EXPECT_EQ(ai->getGoalType(), eGoalType_Idle);
    ASSERT_NE(gNavMesh, nullptr);
    ASSERT_GT(gNavMesh->numPolys, 0);

    CActor* front = gGame.findActorByName("Front");
    CActor* back = gGame.findActorByName("Back");
    asActorBase(c)->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    // Off to the first node on the first frame, walking.
    gGame.simStepPrePhysics();
    EXPECT_EQ(c->getCurrentNode(), front);
    EXPECT_EQ(ai->getGoalType(), eGoalType_GoToPoint);
    const CVector start = c->pos;
    int frame = 0;
    int walkingFrames = 0;
    for (; frame < 600 && c->getArrivals() < 1; ++frame) {
        gGame.simStepPrePhysics();
        walkingFrames += c->isWalking();
    }
    ASSERT_EQ(c->getArrivals(), 1) << "at " << c->pos.x << ", " << c->pos.z;
    const CVector at = asActorBase(front)->pos;
    EXPECT_LE(std::hypot(c->pos.x - at.x, c->pos.z - at.z), c->arriveRadius + 0.01f);
    // About as long as the way at 1.5 units a second (7.6 units, 30 frames a
    // second), and walking all the while.
    const float way = std::hypot(at.x - start.x, at.z - start.z);
    EXPECT_GT(frame, int(way / 1.5f * 30.0f) - 10);
    EXPECT_LT(frame, int(way / 1.5f * 30.0f) + 60);
    EXPECT_GT(walkingFrames, frame - 10);
    // It stays a second, then goes on to the second node.
    for (int i = 0; i < 20; ++i)
        gGame.simStepPrePhysics();
    EXPECT_FALSE(c->isWalking());
    EXPECT_EQ(c->getCurrentNode(), front);
    for (frame = 0; frame < 600 && c->getArrivals() < 2; ++frame)
        gGame.simStepPrePhysics();
    EXPECT_EQ(c->getArrivals(), 2);
    EXPECT_EQ(c->getCurrentNode(), back);
}

// Head on, the AI's obstacle grid takes each round the other: they never
// overlap and both get there.
TEST_F(CrowdWalkerLevel, TwoWalkersSwappingPlacesPassEachOther)
{
    prepareLevel("crowd_pass.lvl");
    ASSERT_EQ(firstActorError(), "");
    CCrowdWalker* up = static_cast<CCrowdWalker*>(asActorBase(gGame.findActorByName("Up")));
    CCrowdWalker* down = static_cast<CCrowdWalker*>(asActorBase(gGame.findActorByName("Down")));
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    asActorBase(up)->actorFlags |= kActorFlagAlwaysProcess;
    asActorBase(down)->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    const float touching = up->getCollisionRadius() + down->getCollisionRadius();
    float closest = 1e9f, widest = 0.0f;
    int frame = 0;
    for (; frame < 600 && (up->getArrivals() < 1 || down->getArrivals() < 1); ++frame) {
        gGame.simStepPrePhysics();
        closest = std::min(closest, std::hypot(up->pos.x - down->pos.x, up->pos.z - down->pos.z));
        widest = std::max(widest, std::fabs(up->pos.x - 2.0f));
    }
    EXPECT_EQ(up->getArrivals(), 1);
    EXPECT_EQ(down->getArrivals(), 1);
    EXPECT_GE(closest, touching - 1e-3f);
    // One stepped aside to let the other by.
    EXPECT_GT(widest, 0.2f);
    EXPECT_LT(std::hypot(up->pos.x - 2.0f, up->pos.z + 3.0f), up->arriveRadius + 0.01f);
    EXPECT_LT(std::hypot(down->pos.x - 2.0f, down->pos.z + 9.0f), down->arriveRadius + 0.01f);
}

// The cases' actor answers the AI's drop of its goal to the ground and the
// walker's own moves with the cases themselves, not with its wide box: the
// walker gets to its node past them.
TEST_F(CrowdWalkerLevel, PhysicsBoxPropsBesideTheWayDoNotStallTheWalker)
{
    prepareLevel("crowd_cases.lvl");
    ASSERT_EQ(firstActorError(), "");
    CCrowdWalker* c = walker();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(gGame.findActorByName("Cases"), nullptr);
    CActor* front = gGame.findActorByName("Front");
    asActorBase(c)->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    int frame = 0;
    for (; frame < 600 && c->getArrivals() < 1; ++frame)
        gGame.simStepPrePhysics();
    ASSERT_EQ(c->getArrivals(), 1) << "at " << c->pos.x << ", " << c->pos.y << ", " << c->pos.z;
    const CVector at = asActorBase(front)->pos;
    EXPECT_LE(std::hypot(c->pos.x - at.x, c->pos.z - at.z), c->arriveRadius + 0.01f);
    EXPECT_NEAR(c->pos.y, at.y, 0.05f);
}

TEST_F(CrowdWalkerLevel, AWalkerThatOnlyStandsNeedsNoNodes)
{
    prepareLevel("crowd_stand.lvl");
    ASSERT_EQ(firstActorError(), "");
    CCrowdWalker* c = walker();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getAiController(), nullptr);
    EXPECT_EQ(c->getNodeCount(), 0);
}

// aiType 2: the controller is made but nothing sends the walker anywhere
// until a script's walk command does; then it walks there, and an
// animation the script plays is left playing.
TEST_F(CrowdWalkerLevel, AScriptedWalkerGoesOnlyWhereItsScriptSendsIt)
{
    prepareLevel("crowd_script.lvl");
    ASSERT_EQ(firstActorError(), "");
    CCrowdWalker* c = walker();
    ASSERT_NE(c, nullptr);
    CAiControllerBase* ai = c->getAiController();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(c->getNodeCount(), 0);
    EXPECT_EQ(ai->getGoalType(), eGoalType_Idle);
    asActorBase(c)->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    const CVector start = c->pos;
    for (int i = 0; i < 30; ++i)
        gGame.simStepPrePhysics();
    EXPECT_EQ(ai->getGoalType(), eGoalType_Idle);
    EXPECT_FALSE(c->isWalking());
    EXPECT_LT(std::hypot(c->pos.x - start.x, c->pos.z - start.z), 1e-3f);

    const CVector at = asActorBase(gGame.findActorByName("Front"))->pos;
    SScriptWalkInfo info;
    info.wDest = at;
    info.atDestTol = 0.3f;
    c->setCommandGoToPoint(&info, 0);
    EXPECT_EQ(ai->getGoalType(), eGoalType_GoToPoint);
    for (int i = 0; i < 20; ++i)
        gGame.simStepPrePhysics();
    EXPECT_TRUE(c->isWalking());

    // An animation the script plays on the way, under its control, holds
    // the walker: it plays on instead of the walker's idle.
    const int idleB = c->getModelInstance()->getSkeletonPtr()->findAnimationByName("Crwd_Idle_B1", nullptr);
    ASSERT_GE(idleB, 0);
    c->scriptAnimationControl = 1;
    c->setScriptAnimation("Crwd_Idle_B1", false);
    const CVector held = c->pos;
    for (int i = 0; i < 20; ++i)
        gGame.simStepPrePhysics();
    EXPECT_EQ(c->scriptAnimation, idleB);
    EXPECT_EQ(c->getModelInstance()->channels[0].animation, idleB);
    EXPECT_LT(std::hypot(c->pos.x - held.x, c->pos.z - held.z), 0.05f);

    // Let go (the script's setDefaultAnimation), it walks on and gets there.
    c->scriptAnimation = -1;
    int walkingFrames = 0;
    int frame = 0;
    for (; frame < 600 && !ai->atDest(); ++frame) {
        gGame.simStepPrePhysics();
        walkingFrames += c->isWalking();
    }
    EXPECT_TRUE(ai->atDest()) << "at " << c->pos.x << ", " << c->pos.z;
    EXPECT_LE(std::hypot(c->pos.x - at.x, c->pos.z - at.z), 0.3f + 0.01f);
    EXPECT_GT(walkingFrames, frame / 2);
    EXPECT_EQ(c->getArrivals(), 0);
}

TEST_F(CrowdWalkerLevel, EachBadFieldFailsTheSetUpNamingIt)
{
    int i = 0;
    for (const SBadField& c : kBadFields) {
        EXPECT_FALSE(prepareLevel("crowd_bad" + std::to_string(i++) + ".lvl")) << c.fields;
        const std::string message = firstActorError();
        EXPECT_EQ(message.rfind("Actor 'Walker': CCrowdWalker::setup - ", 0), 0u) << message;
        EXPECT_NE(message.find(c.error), std::string::npos) << c.fields << " gave: " << message;
        gGame.unloadLevel();
    }
}

}  // namespace
