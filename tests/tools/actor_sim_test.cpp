// The actor_sim program: a level's actors stepped headless at 1/30 s, a
// follower that the level's script puts on a clamped 2 s camera path gets
// its start event in frame 1 and its end event and detach in the frame
// reaching 2 s; the class list puts inherited properties first and holds
// the game's classes; bad command lines and levels get one-line errors, and
// so do actors that need the physics world this host does not have; with
// --world, a camera the level does not have is refused by name.
#include "engine/math/vector.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kStartDecl = "void Path_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)";
const char* const kEndDecl = "void Path_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)";

std::string nativeKey(const char* className, const char* declaration)
{
    char key[256] = {};
    VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key);
    return key;
}

class ActorSim : public ToolTest {
protected:
    ActorSim() : ToolTest("actor_sim") {}

    // A clamped two-key path of 2 s with its events named, and a rider.
    void writePathLevel()
    {
        CLevelBuilder level;
        level.version(19);
        level.actor("Path", "CCameraPathActor",
                    {{"pos", "5, 0, 0"},
                     {"onReachedStart", nativeKey(nullptr, kStartDecl)},
                     {"onReachedEnd", nativeKey(nullptr, kEndDecl)}});
        level.actor("Rider", "CWayPoint", {});
        level.hero(0, "Rider");
        addFile("world/Paths.lvl", withActorBlockText(level.build(), "Path",
                                                      splineKeysText({{"Near", "0, 0, 0", "2", "20"},
                                                                      {"Far", "0, 0, 8", "", "80"}})));
        addFile("world/global.vesko", veskoInitOnlyProgram("global"));
        // The level's script puts the rider on the path.
        addFile("world/Paths.vesko",
                veskoSetupLevelProgram("Paths", {{nativeKey("CCameraPathActor", "void addFollower(@CActor child)"),
                                                  {"CCameraPathActor Path", "CWayPoint Rider"}}}));
    }
    int simulate(const std::string& arguments, std::string& output)
    {
        return run(root + "/world/Paths.lvl --disc " + root + " " + arguments, output);
    }
    // The output's event lines.
    static std::string eventLines(const std::string& output)
    {
        std::string lines;
        for (size_t at = 0; at < output.size();) {
            const size_t end = output.find('\n', at);
            const std::string one = output.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            if (one.compare(0, 6, "frame ") == 0)
                lines += one;
            at = end == std::string::npos ? output.size() : end + 1;
        }
        return lines;
    }
    // The text of the output line that starts with `start`, or "".
    static std::string line(const std::string& output, const std::string& start)
    {
        const size_t at = output.find("\n" + start);
        const size_t from = at == std::string::npos ? (output.compare(0, start.size(), start) ? std::string::npos : 0)
                                                    : at + 1;
        if (from == std::string::npos)
            return "";
        return output.substr(from, output.find('\n', from) - from);
    }
};

TEST_F(ActorSim, AFollowerRidesAClampedPathFromItsStartEventToItsEndAndDetach)
{
    writePathLevel();
    std::string output;
    ASSERT_EQ(0, simulate("--events --frames 70", output)) << output;
    const std::string startKey = nativeKey(nullptr, kStartDecl);
    const std::string endKey = nativeKey(nullptr, kEndDecl);
    // The frame whose step reaches 2 s: the follower's time sums the
    // single-precision frame times.
    int reaching = 0;
    for (float t = 0; t < 2.0f; t += 1.0f / 30.0f)
        ++reaching;
    EXPECT_EQ(eventLines(output), "frame 1: Path.onReachedStart: " + startKey + " (Path, Rider)\n" + "frame " +
                                      std::to_string(reaching) + ": Path.onReachedEnd: " + endKey + " (Path, Rider)\n")
        << output;
    // Detached at the end: the rider stands at the far key, on no path.
    const std::string rider = line(output, "Rider CWayPoint ");
    EXPECT_NE(std::string::npos, rider.find("pos=5,0,")) << output;
    EXPECT_EQ(std::string::npos, rider.find("attached-to")) << output;

    // Halfway it still rides, and no end event has come.
    ASSERT_EQ(0, simulate("--events --frames 30", output)) << output;
    EXPECT_NE(std::string::npos, line(output, "Rider CWayPoint ").find("attached-to=Path")) << output;
    EXPECT_EQ(eventLines(output), "frame 1: Path.onReachedStart: " + startKey + " (Path, Rider)\n") << output;
    // The named actor's property text after the frames; an unknown name fails.
    ASSERT_EQ(0, simulate("--frames 1 --dump Path", output)) << output;
    for (const std::string& line : {std::string("name = Path\n"), "onReachedEnd = " + nativeKey(nullptr, kEndDecl) + "\n",
                                    std::string("\t\tkeyName = Far\n"), std::string("\t\tfocalLength = 80\n")})
        EXPECT_NE(std::string::npos, output.find(line)) << line << output;
    expectOneLineError(root + "/world/Paths.lvl --frames 1 --dump Nobody", "no actor named 'Nobody'");
    // Without --events the calls are not printed.
    ASSERT_EQ(0, simulate("--frames 70", output)) << output;
    EXPECT_EQ(eventLines(output), "") << output;
}

TEST_F(ActorSim, TheClassListPutsInheritedPropertiesAheadOfTheClassesOwn)
{
    std::string output;
    ASSERT_EQ(0, run("--list-classes", output)) << output;
    const size_t path = output.find("class CCameraPathActor : CSplinePath");
    ASSERT_NE(std::string::npos, path) << output;
    const std::string block = output.substr(path, output.find("\nclass ", path + 1) - path);
    // The actor base's first, the spline path's next, the path's own last.
    const size_t name = block.find("\n  name CString\n");
    const size_t loopType = block.find("\n  loopType int\n");
    const size_t onStart = block.find("\n  onReachedStart CEventCommand\n");
    ASSERT_NE(std::string::npos, name) << block;
    ASSERT_NE(std::string::npos, loopType) << block;
    ASSERT_NE(std::string::npos, onStart) << block;
    EXPECT_LT(name, loopType);
    EXPECT_LT(loopType, onStart);
    // Parents are listed before their children.
    EXPECT_LT(output.find("class CSplinePath "), path);
    EXPECT_NE(std::string::npos, output.find("class CPathPoint : CActor (version 5)\n")) << output;
    EXPECT_NE(std::string::npos, output.find("class CAiSplinePath : CSplinePath (version 1)\n")) << output;
    // The game's list: the engine's physics objects, the dance game's own
    // classes, and sound environment zones with their level properties.
    for (const char* cls : {"class CPhysicsObject : CPhysicsObjectBase ", "class CDancer : CDancerBase ",
                            "class CLiteBulbGame : CLiteBulb "})
        EXPECT_NE(std::string::npos, output.find(cls)) << cls;
    const size_t zone = output.find("class CSndEnvironment : CActor (version 35)\n");
    ASSERT_NE(std::string::npos, zone) << output;
    const std::string zoneBlock = output.substr(zone, output.find("\nclass ", zone + 1) - zone);
    EXPECT_NE(std::string::npos, zoneBlock.find("\n  shape int\n  size CVector\n  setting1Name CString\n"
                                                "  setting1Value float\n"))
        << zoneBlock;
    EXPECT_NE(std::string::npos, zoneBlock.find("\n  setting4Value float")) << zoneBlock;
}

// A one-actor level text of the class with the given properties.
std::string oneActorLevel(const std::string& className, const CLevelBuilder::Properties& properties)
{
    CLevelBuilder level;
    level.version(19);
    level.actor("One", className, properties, true);
    return level.build();
}

TEST_F(ActorSim, ActorsThatNeedAPhysicsWorldAreRefusedWithoutOne)
{
    // This host has no physics world: every class that makes bodies or
    // joints says so at set-up instead of crashing.
    const std::string disc = VADIV_DEMO_DISC;
    const struct {
        const char* className;
        CLevelBuilder::Properties properties;
        const char* message;
    } cases[] = {
        {"CBoxTest", {{"modelInstance", "placeholder.smf"}, {"boxCount", "6"}}, "CBoxTest::setup - no physics world"},
        {"CPhysicsObject", {{"definitionName", "demo_chain"}},
         "CPhysicsObjectBase::setupDefinition - no physics world"},
        {"CPlatform", {{"geomType", "1"}}, "CPlatform::setup - no physics world"},
        {"CPhysBallActor", {{"modelInstance", "placeholder.smf"}}, "One - no physics world"},
        {"CHingeActor", {}, "CHingeActor::setup - no physics world"},
        {"CUniversalJointActor", {}, "CUniversalJointActor::setup - no physics world"},
        {"CFixedJointActor", {}, "CFixedJointActor::setup - no physics world"},
    };
    for (const auto& c : cases) {
        addFile("world/One.lvl", oneActorLevel(c.className, c.properties));
        expectOneLineError(root + "/world/One.lvl --disc " + disc + " --frames 2",
                           std::string("Actor 'One': ") + c.message);
    }
    // A box test without bodies needs no world.
    addFile("world/One.lvl", oneActorLevel("CBoxTest", {{"modelInstance", "placeholder.smf"}, {"boxCount", "0"}}));
    std::string output;
    EXPECT_EQ(0, run(root + "/world/One.lvl --disc " + disc + " --frames 2", output)) << output;
    // The demo disc's physics level loads: its classes are the game's.
    expectOneLineError(disc + "/world/physics.lvl --disc " + disc,
                       "Actor 'Chain': CPhysicsObjectBase::setupDefinition - no physics world");
}

TEST_F(ActorSim, DumpsPrintTheTextureFieldsOfWaterSpinnersLightsAndFog)
{
    const std::string disc = VADIV_DEMO_DISC;
    CLevelBuilder level;
    level.version(19);
    level.actor("Pool", "CWaterActor", {{"maxWaterX", "16"}, {"maxWaterZ", "16"}, {"reflectionMap", "ripples.tga"}});
    level.actor("Fan", "CSpinner", {{"pos", "0, 4, 0"}});
    level.actor("Shaft", "CVolLite", {{"pos", "0, 8, 0"}});
    level.actor("Mist", "CVolFog", {{"pos", "0, 0, 8"}});
    addFile("world/Textured.lvl", level.build());
    const struct {
        const char* actor;
        const char* line;
    } cases[] = {
        {"Pool", "\nreflectionMap = ripples.tga\n"},
        {"Fan", "\nspotTex = lights\\\\default_light.tga\n"},
        {"Shaft", "\nsquareTex = vollite_square.tga\n"},
        {"Mist", "\nfogTex = volfog.tga\n"},
    };
    for (const auto& c : cases) {
        std::string output;
        ASSERT_EQ(0, run(root + "/world/Textured.lvl --disc " + disc + " --frames 2 --dump " + c.actor, output))
            << output;
        EXPECT_NE(std::string::npos, output.find(c.line)) << c.actor << "\n" << output;
    }
}

TEST_F(ActorSim, AWaterGridTheHeapCannotHoldIsRefusedAtSetUp)
{
    addFile("world/Flood.lvl", oneActorLevel("CWaterActor", {{"maxWaterX", "4096"}, {"maxWaterZ", "4096"}}));
    expectOneLineError(root + "/world/Flood.lvl --disc " + std::string(VADIV_DEMO_DISC),
                       "Actor 'One': CWaterActorBase::allocMemory - One: Out of memory allocating water (4096 x "
                       "4096 cells)");
}

TEST_F(ActorSim, ALevelPlacesASoundZoneWithItsShapeSizeAndSettings)
{
    addFile("world/Zone.lvl", oneActorLevel("CSndEnvironment", {{"shape", "1"},
                                                                {"size", "8, 3, 6"},
                                                                {"setting1Name", "Hall"},
                                                                {"setting1Value", "0.25"},
                                                                {"setting3Name", "Cave"}}));
    std::string output;
    ASSERT_EQ(0, run(root + "/world/Zone.lvl --frames 1 --dump One", output)) << output;
    // Neither drawn nor processed.
    EXPECT_EQ(line(output, "One "), "One CSndEnvironment pos=0,0,0 orient=0,0,0 flags=0x0 enabled") << output;
    for (const char* want : {"\nshape = 1\n", "\nsize = 8, 3, 6\n", "\nsetting1Name = Hall\n",
                             "\nsetting1Value = 0.25\n", "\nsetting2Name = \"\"\n", "\nsetting2Value = 1\n",
                             "\nsetting3Name = Cave\n"})
        EXPECT_NE(std::string::npos, output.find(want)) << want << output;
    // A name longer than 64 characters is refused with the level.
    addFile("world/Zone.lvl", oneActorLevel("CSndEnvironment", {{"setting1Name", std::string(65, 'x')}}));
    expectOneLineError(root + "/world/Zone.lvl", "64 characters allowed");
}

TEST_F(ActorSim, BadCommandLinesAndLevelsGetOneLineErrors)
{
    std::string output;
    ASSERT_EQ(0, run("--help", output));
    EXPECT_EQ(0u, output.find("usage: actor_sim LEVEL")) << output;

    CLevelBuilder unknown;
    unknown.version(19);
    unknown.actor("Thing", "CNoSuchClass", {});
    addFile("world/Unknown.lvl", unknown.build());
    expectOneLineError(root + "/world/Unknown.lvl", "Can't create entity of unknown class type: CNoSuchClass");

    // An event text that is a constant of conditions fails the path's set-up.
    CLevelBuilder bad;
    bad.version(19);
    bad.actor("Path", "CCameraPathActor", {{"onReachedStart", "true"}});
    addFile("world/Bad.lvl", bad.build());
    expectOneLineError(root + "/world/Bad.lvl", "Actor 'Path': 'true' or 'false' constants");

    addFile("world/Cut.lvl", unknown.build().substr(0, 20));
    expectOneLineError(root + "/world/Cut.lvl", "Cut.lvl");

    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"", "missing LEVEL"},
        {"--frames", "--frames needs a value"},
        {"x.lvl --frames -1", "bad value for --frames"},
        {"x.lvl --frames 2000000", "bad value for --frames"},
        {"x.lvl --dt 0", "bad value for --dt"},
        {"x.lvl --dt nan", "bad value for --dt"},
        {"x.lvl --dt 2", "bad value for --dt"},
        {"x.lvl --bogus", "unknown option --bogus"},
        {"a.lvl b.lvl", "more than one level"},
        {"missing.lvl", "missing.lvl"},
        {"x.lvl --png out", "--png, --wav, --camera-path, --orbit, --physics-debug, --trace and --tweak need --world"},
        {"x.lvl --orbit Ball,5,1,1", "--png, --wav, --camera-path, --orbit, --physics-debug, --trace and --tweak need --world"},
        {"x.lvl --world", "--world needs LEVEL and --disc"},
        {"x.lvl --world --disc d --orbit Ball", "bad value for --orbit"},
        {"x.lvl --world --disc d --orbit Ball,0,1,1", "bad value for --orbit"},
        {"x.lvl --world --disc d --orbit Ball,5,1,1,2", "bad value for --orbit"},
        {"x.lvl --world --disc d --orbit ,5,1,1", "bad value for --orbit"},
        {"x.lvl --world --disc d --orbit Ball,5,1,1 --camera-path Tour", "exclude each other"},
        {"x.lvl --physics-debug 1,2", "--png, --wav, --camera-path, --orbit, --physics-debug, --trace and --tweak need --world"},
        {"x.lvl --trace Ball", "--png, --wav, --camera-path, --orbit, --physics-debug, --trace and --tweak need --world"},
        {"x.lvl --world --disc d --physics-debug 5", "bad value for --physics-debug"},
        {"x.lvl --world --disc d --physics-debug 5,4", "bad value for --physics-debug"},
        {"x.lvl --world --disc d --physics-debug -1,4", "bad value for --physics-debug"},
        {"x.lvl --world --disc d --trace", "--trace needs a value"},
        {"x.lvl --tweak 1:Rendering/Fog=1", "--png, --wav, --camera-path, --orbit, --physics-debug, --trace and --tweak need --world"},
        {"x.lvl --world --disc d --tweak 0:Rendering/Fog=1", "bad value for --tweak"},
        {"x.lvl --world --disc d --tweak 5:Rendering=1", "bad value for --tweak"},
        {"x.lvl --world --disc d --tweak 5:/Fog=1", "bad value for --tweak"},
        {"x.lvl --world --disc d --tweak 5:Rendering/=1", "bad value for --tweak"},
        {"x.lvl --world --disc d --tweak 5:Rendering/Fog=on", "bad value for --tweak"},
        {"x.lvl --trace-camera", "--trace-camera needs --world"},
    };
    for (const auto& c : cases)
        expectOneLineError(c.arguments, c.message);
}

// The game plays the demo disc's proving ground: a camera that the level
// does not have, an actor that is no camera path, or a tweakable the game
// does not have, is refused by name.
TEST_F(ActorSim, TheWorldModeRefusesACameraTheLevelDoesNotHave)
{
    const std::string disc = VADIV_DEMO_DISC;
    if (!std::ifstream(disc + "/world/Proving.lvl"))
        GTEST_SKIP() << "the demo disc is not built";
    const struct {
        const char* camera;
        const char* message;
    } cases[] = {
        {"--camera-path NoSuch", "'Proving': no actor named 'NoSuch'"},
        {"--camera-path Ball", "'Proving': 'Ball' is not a camera path"},
        {"--orbit NoSuch,5,1,1", "'Proving': no actor named 'NoSuch'"},
        {"--tweak 1:Rendering/NoSuch=1", "no tweakable 'Rendering/NoSuch'"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(1, run(std::string("Proving --world --frames 1 --disc ") + disc + " " + c.camera, output));
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    }
}

}  // namespace

namespace {

TEST_F(ActorSim, TheDemoDiscsPropLevelStandsAPropWithItsCollisionGeoms)
{
    const std::string disc = VADIV_DEMO_DISC;
    std::string output;
    ASSERT_EQ(0, run(disc + "/world/props.lvl --disc " + disc + " --frames 2 --dump Swing_Prop", output)) << output;
    // Drawn and collided with, never processed.
    EXPECT_EQ(line(output, "Swing_Prop "), "Swing_Prop CProp pos=4,0,0 orient=0,0,0 flags=0x5 enabled") << output;
    EXPECT_NE(output.find("\nuseCollisionParts = 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nmodelInstance = demo_swing.smf\n"), std::string::npos) << output;
}

} // namespace

namespace {

TEST_F(ActorSim, TheDemoDiscsPropLevelStandsFogALightShaftAndASign)
{
    const std::string disc = VADIV_DEMO_DISC;
    std::string output;
    ASSERT_EQ(0, run(disc + "/world/props.lvl --disc " + disc + " --frames 60 --dump Welcome_Sign", output)) << output;
    // Drawn and processed, never collided with; the sign finds the disc's
    // dot-matrix font.
    EXPECT_EQ(line(output, "Mist_Fog "), "Mist_Fog CVolFog pos=0,0,12 orient=0,0,0 flags=0x19 enabled") << output;
    EXPECT_EQ(line(output, "Stage_Light ").rfind("Stage_Light CVolLite pos=-6,12,8 ", 0), 0u) << output;
    EXPECT_NE(line(output, "Stage_Light ").find(" flags=0x19 enabled"), std::string::npos) << output;
    EXPECT_EQ(line(output, "Welcome_Sign "), "Welcome_Sign CSign pos=0,4,20 orient=0,0,0 flags=0x19 enabled")
        << output;
    EXPECT_EQ(output.find("dot-matrix font"), std::string::npos) << output;
    EXPECT_NE(output.find("\nmessage = WELCOME TO VADIV\n"), std::string::npos) << output;
}

// The effect lines of --events output: frame number and what happened.
struct SEffectLine {
    int frame;
    std::string what;
};

std::vector<SEffectLine> effectLines(const std::string& output)
{
    std::vector<SEffectLine> lines;
    for (size_t at = output.find("frame "); at != std::string::npos; at = output.find("\nframe ", at + 1)) {
        const size_t from = output[at] == '\n' ? at + 1 : at;
        const std::string one = output.substr(from, output.find('\n', from) - from);
        const size_t colon = one.find(": effect ");
        if (colon != std::string::npos)
            lines.push_back({std::atoi(one.c_str() + 6), one.substr(colon + 9)});
    }
    return lines;
}

TEST_F(ActorSim, TheDemoEmitterCyclesItsEffectTheSameWayOnEveryRun)
{
    const std::string disc = VADIV_DEMO_DISC;
    const std::string command = disc + "/world/props.lvl --disc " + disc + " --events --dt 0.125 --frames 120";
    std::string output, again;
    ASSERT_EQ(0, run(command, output)) << output;
    ASSERT_EQ(0, run(command, again)) << again;
    EXPECT_EQ(output, again);

    // Emitting 2 s (frames 1 to 15 of 1/8 s), its effect killed in the
    // frame the time runs out, paused 1 to 3 s, started again; and so on.
    const std::vector<SEffectLine> lines = effectLines(output);
    ASSERT_GE(lines.size(), 4u) << output;
    EXPECT_EQ(lines[0].frame, 1) << output;
    EXPECT_EQ(lines[0].what.rfind("'demo_sparkle' started: ", 0), 0u) << output;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const bool started = lines[i].what.find("started") != std::string::npos;
        const bool killed = lines[i + 1].what.find("killed") != std::string::npos;
        EXPECT_TRUE(started && killed) << output;
        EXPECT_EQ(lines[i + 1].frame - lines[i].frame, i == 0 ? 15 : 16) << output;
        if (i + 2 < lines.size()) {
            const int pause = lines[i + 2].frame - lines[i + 1].frame;
            EXPECT_GE(pause, 8) << output;
            EXPECT_LE(pause, 24) << output;
        }
    }
    // The animated model is processed; the sound emitter, with no sound
    // engine here, plays nothing and the level runs on.
    EXPECT_NE(line(output, "Swing_Animated CAnimatedModel ").find("flags=0x"), std::string::npos) << output;
    EXPECT_NE(line(output, "Menu_Sound_Emitter CSoundEmitter "), "") << output;
    EXPECT_NE(line(output, "Sparks_Emitter CEmitter "), "") << output;
}

// The events of one actor, one entry per frame that raised any ("key,key"),
// runs of equal frames folded into one entry with "*" appended.
std::vector<std::string> triggerFrames(const std::string& output, const std::string& actor)
{
    std::vector<std::pair<int, std::string>> frames;
    const std::string tag = ": " + actor + ".";
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, (end == std::string::npos ? output.size() : end) - at);
        at = end == std::string::npos ? output.size() : end + 1;
        const size_t t = line.find(tag);
        if (line.compare(0, 6, "frame ") != 0 || t == std::string::npos)
            continue;
        const int frame = std::atoi(line.c_str() + 6);
        const size_t keyStart = t + tag.size();
        const std::string key = line.substr(keyStart, line.find(':', keyStart) - keyStart);
        if (frames.empty() || frames.back().first != frame)
            frames.push_back({frame, key});
        else
            frames.back().second += "," + key;
    }
    std::vector<std::string> folded;
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool repeat = !folded.empty() && i > 0 && frames[i - 1].first + 1 == frames[i].first &&
                            (folded.back() == frames[i].second || folded.back() == frames[i].second + "*");
        if (repeat) {
            if (folded.back().back() != '*')
                folded.back() += "*";
        } else {
            folded.push_back(frames[i].second);
        }
    }
    return folded;
}

TEST_F(ActorSim, TheDemoDiscsTriggersRaiseTheirEventsAsAMoverCrossesThemBothWays)
{
    const std::string disc = VADIV_DEMO_DISC;
    std::string output;
    // The mover rides a ping-pong path from x 12 to -12 in 2 s and back.
    ASSERT_EQ(0, run(disc + "/world/triggers.lvl --disc " + disc + " --events --frames 130", output)) << output;
    const std::vector<std::string> once = {
        "actorEnterEvent,actorInsideEvent,risingEdgeEvent,onEvent",
        "actorInsideEvent,onEvent*",
        "actorLeaveEvent,fallingEdgeEvent",
    };
    std::vector<std::string> gate = once;
    gate.insert(gate.end(), once.begin(), once.end());
    EXPECT_EQ(gate, triggerFrames(output, "Gate")) << output;
    const std::vector<std::string> flow = {
        "actorEnterUpStreamEvent,actorEnterEvent,actorInsideEvent",
        "actorInsideEvent*",
        "actorLeaveUpStreamEvent,actorLeaveEvent",
        "actorEnterDownStreamEvent,actorEnterEvent,actorInsideEvent",
        "actorInsideEvent*",
        "actorLeaveDownStreamEvent,actorLeaveEvent",
    };
    EXPECT_EQ(flow, triggerFrames(output, "Flow")) << output;
    // Each event names the trigger and the mover; the on event no actor.
    EXPECT_NE(std::string::npos, output.find("Gate.actorEnterEvent: void Gate_onActorEnter(@CTrigger trigger, @CActor "
                                             "triggerActor) (Gate, Mover)\n"))
        << output;
    EXPECT_NE(std::string::npos,
              output.find("Gate.onEvent: void Gate_onActive(@CTrigger trigger, @CActor triggerActor) (Gate, 0)\n"));
    EXPECT_NE(std::string::npos, output.find("Gate.risingEdgeEvent: void Gate_onRisingEdge(@CTrigger trigger) (Gate)\n"));
}

} // namespace

namespace {

// Position and heading of an actor's state line (false when missing).
bool statePose(const std::string& stateLine, float* x, float* y, float* z, float* heading)
{
    const size_t at = stateLine.find(" pos=");
    return at != std::string::npos &&
           std::sscanf(stateLine.c_str() + at, " pos=%f,%f,%f orient=%f", x, y, z, heading) == 4;
}

TEST_F(ActorSim, TheDemoDiscsMoversRideTurnAndCarry)
{
    const std::string disc = VADIV_DEMO_DISC;
    std::string output;
    // 130 frames of 1/30 s: the looping lift laps its 2 s track twice, the
    // level script spins the fan up and hangs the crate on the belt, which
    // is turned a quarter turn and carries along its own z at 2 ft/s.
    ASSERT_EQ(0, run(disc + "/world/movers.lvl --disc " + disc + " --events --frames 130 --dump Belt", output))
        << output;
    std::vector<int> arrivals;
    for (size_t at = output.find("frame "); at != std::string::npos; at = output.find("\nframe ", at + 1)) {
        const size_t from = output[at] == '\n' ? at + 1 : at;
        if (output.compare(output.find(':', from), 24, ": Lift.arriveAtEndEvent:") == 0)
            arrivals.push_back(std::atoi(output.c_str() + from + 6));
    }
    EXPECT_EQ(arrivals, (std::vector<int>{62, 122})) << output;

    float x = 0, y = 0, z = 0, heading = 0;
    ASSERT_TRUE(statePose(line(output, "Crate "), &x, &y, &z, &heading)) << output;
    EXPECT_NEAR(x, -6.0f + 2.0f * 130.0f / 30.0f, 1e-3f);
    EXPECT_NEAR(z, 0.0f, 1e-3f);
    EXPECT_NE(line(output, "Crate ").find(" attached-to=Belt"), std::string::npos) << output;
    ASSERT_TRUE(statePose(line(output, "Fan "), &x, &y, &z, &heading)) << output;
    EXPECT_EQ(CVector(x, y, z), CVector(0, 4, -6));
    EXPECT_GT(std::fabs(heading), 0.1f) << output;
    // Drawn, collided with and processed; the belt neither drawn nor moved.
    EXPECT_NE(line(output, "Lift ").find(" flags=0x1d enabled"), std::string::npos) << output;
    EXPECT_EQ(line(output, "Belt ").rfind("Belt CConbelt pos=-6,0,0 ", 0), 0u) << output;
    EXPECT_NE(output.find("\nsize = 2, 1, 12\n"), std::string::npos) << output;
}

} // namespace
