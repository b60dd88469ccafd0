// The game's start-up as the program runs it (CGame::init on the demo disc,
// deterministic mode, nothing installed by the test), watched through the
// stand-ins: the Flash kit records its start, the graphics stream every
// draw. The console is set to Dutch before the start.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/newmsg.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/base_view.h"
#include "engine/render/material.h"
#include "engine/render/post_process.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/game.h"
#include "game/vadiv/startup_thread.h"
#include "engine/world/set_display_list.h"
#include "sdk/flash/control.h"
#include "sdk/gx/control.h"
#include "tests/game/demo_startup.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The demo disc's legal pictures by language, told apart by their texels:
// a texture whose bytes are the end of one of the files (after its header
// and palette) is that picture.
const char* const kLegalFiles[][2] = {{"legalscreen", "plain"},
                                      {"legalscreen_french", "french"},
                                      {"legalscreen_spanish", "spanish"},
                                      {"legalscreen_dutch", "dutch"}};

struct SStartEvent {
    std::string what;  // "kit" or the legal picture drawn
    // The kit's two block sizes; for a draw its frame and vertex count.
    unsigned sizes[2];
    // For a draw: the blend mode and factors it was drawn with, and the
    // blend settings sent since the draw before it.
    unsigned blend[3];
    int blendSets;
};

std::vector<SStartEvent> gStartEvents;
std::map<unsigned, std::string> gTexturePictures;  // texture region id -> legal picture
std::vector<std::pair<std::string, std::string>> gLegalBytes;  // picture, file bytes
int gBlendSetsSinceDraw = 0;

void onKitStart(const GFlashControlStart& start, void*)
{
    gStartEvents.push_back({"kit", {start.segmentSizes[0], start.segmentSizes[1]}, {0, 0, 0}, 0});
}

void onGraphics(const GXStreamRecord* record, void*)
{
    if (record->kind == GX_RECORD_REGION && record->region->kind == GX_REGION_TEXTURE && record->region->stored) {
        const auto& region = *record->region;
        for (const auto& legal : gLegalBytes)
            if (legal.second.size() >= region.stored &&
                !std::memcmp(legal.second.data() + legal.second.size() - region.stored, region.bytes, region.stored))
                gTexturePictures[region.id] = legal.first;
    }
    if (record->kind == GX_RECORD_CALL && std::string(record->call->name) == "GXSetBlendMode")
        ++gBlendSetsSinceDraw;
    if (record->kind != GX_RECORD_DRAW)
        return;
    const int blendSets = gBlendSetsSinceDraw;
    gBlendSetsSinceDraw = 0;
    const GXControlDraw& draw = *record->draw;
    // Only a draw whose first stage reads map 0 shows the picture there
    // (the clear's quad does not).
    const auto picture = gTexturePictures.find(draw.maps[0].region);
    const GXControlState& state = *GXControlGetState();
    if (picture == gTexturePictures.end() || state.numTevStages == 0 || state.tev[0].map != GX_TEXMAP0)
        return;
    gStartEvents.push_back({picture->second, {draw.frame, draw.vertexCount},
                            {draw.blendMode, draw.blendSrc, draw.blendDst}, blendSets});
}

class ShellStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        gStartEvents.clear();
        for (const auto& legal : kLegalFiles) {
            const std::string path = std::string(VADIV_DEMO_DISC) + "/art/ui/" + legal[0] + ".tex";
            std::ifstream file(path, std::ios::binary);
            gLegalBytes.push_back({legal[1], std::string(std::istreambuf_iterator<char>(file), {})});
        }
        GFlashControlSetStartListener(onKitStart, nullptr);
        GXControlSubscribe(onGraphics, nullptr);
        setCurrentLanguage(eLanguage_Dutch);
        startGame("art/ui/legalscreen_dutch.tex");
        setCurrentLanguage(eLanguage_English);
        GXControlUnsubscribe(onGraphics, nullptr);
        GFlashControlSetStartListener(nullptr, nullptr);
        passesAfterInit = getStartupThreadPasses();
        threadActiveAfterInit = loadThreadActive;
    }
    static void TearDownTestSuite()
    {
        const bool wasStarted = started;
        const int destroyed = GFlashControlGetDestroyCount();
        stopGame();
        // The game base's shut-down stops the kit.
        if (wasStarted) {
            EXPECT_EQ(destroyed + 1, GFlashControlGetDestroyCount());
        }
    }

    static inline int passesAfterInit = 0;
    static inline bool threadActiveAfterInit = false;
};

TEST_F(ShellStartup, TheFlashKitStartsOnItsTwoBlocksBeforeTheLegalScreen)
{
    ASSERT_FALSE(gStartEvents.empty());
    EXPECT_EQ("kit", gStartEvents[0].what);
    EXPECT_EQ(0x900000u, gStartEvents[0].sizes[0]);
    EXPECT_EQ(0xA00000u, gStartEvents[0].sizes[1]);
    ASSERT_NE(nullptr, gScaleform);
    EXPECT_EQ(0x900000u + 0xA00000u, gScaleform->getTotalMemory());
    const GFlashControlStart& start = GFlashControlGetLastStart();
    EXPECT_EQ(16u, start.desc.MinAlign);
    EXPECT_EQ(1u, start.desc.HeapId);
}

// One picture for the console's language, drawn as one quad into each of
// the two frame buffers, alpha-blended as polygon blend 1 asks: the
// renderer turns blending on with source alpha over its inverse and sends
// it for the first picture (the second keeps it).
TEST_F(ShellStartup, ADutchConsoleShowsTheDutchLegalScreenInBothBuffers)
{
    std::vector<std::string> drawn;
    std::vector<unsigned> frames;
    std::vector<int> blendSets;
    for (const SStartEvent& e : gStartEvents)
        if (e.what != "kit" && e.sizes[1] == 4) {
            drawn.push_back(e.what);
            frames.push_back(e.sizes[0]);
            blendSets.push_back(e.blendSets);
            EXPECT_EQ((u32)GX_BM_BLEND, e.blend[0]);
            EXPECT_EQ((u32)GX_BL_SRCALPHA, e.blend[1]);
            EXPECT_EQ((u32)GX_BL_INVSRCALPHA, e.blend[2]);
        }
    ASSERT_EQ((std::vector<std::string>{"dutch", "dutch"}), drawn);
    EXPECT_EQ(frames[0] + 1, frames[1]);
    EXPECT_GE(blendSets[0], 1);
    EXPECT_NE(0u, gGame.getLegalScreenTime());
}

TEST_F(ShellStartup, LegalPicturesFollowTheConsoleLanguage)
{
    const struct {
        ELanguage language;
        const char* picture;
    } cases[] = {
        {eLanguage_Dutch, "ui\\legalscreen_dutch.tga"},     {eLanguage_French, "ui\\legalscreen_french.tga"},
        {eLanguage_Spanish, "ui\\legalscreen_spanish.tga"}, {eLanguage_Italian, "ui\\legalscreen.tga"},
        {eLanguage_German, "ui\\legalscreen.tga"},          {eLanguage_English, "ui\\legalscreen.tga"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.picture, legalScreenPicture(c.language)) << c.language;
}

// In the deterministic mode the start-up thread polls in lock-step: the same
// passes at the same points every run, until run stops it.
TEST_F(ShellStartup, TheStartupThreadPollsInLockStepUntilRunStopsIt)
{
    EXPECT_TRUE(threadActiveAfterInit);
    EXPECT_EQ(6, passesAfterInit);
    // No frame allowed: run stops the thread, holds the legal screen, plays
    // the logos and ends in its first front-end pass.
    gGame.setFrameLimit(0);
    gGame.run();
    gGame.setFrameLimit(-1);
    EXPECT_FALSE(loadThreadActive);
    EXPECT_EQ(nullptr, gWiiLoadingThread.load());
    EXPECT_EQ(passesAfterInit + 1, getStartupThreadPasses());
}

TEST_F(ShellStartup, TheGamesTweakablesAreRegistered)
{
    for (const auto& name : {std::make_pair("Rendering", "Limit FPS"),
                             std::make_pair("Rendering", "Render in parallel with simulation"),
                             std::make_pair("Rendering", "Render diffuse maps"),
                             std::make_pair("Base AI", "Show OA path"),
                             std::make_pair("Profile", "Render performance meters")})
        EXPECT_NE(nullptr, gGVars->findMember(name.first, name.second)) << name.second;
    gGVars->set("Profile", "Render performance meters", 1.0f, false);
    EXPECT_TRUE(renderPerformanceMeterFlag);
    gGVars->set("Profile", "Render performance meters", 0.0f, false);
    EXPECT_FALSE(renderPerformanceMeterFlag);
    EXPECT_FALSE(gGame.getFrameLimiterEnable());
    gGVars->set("Rendering", "Limit FPS", 1.0f, false);
    EXPECT_TRUE(gGame.getFrameLimiterEnable());
    gGVars->set("Rendering", "Limit FPS", 0.0f, false);
}

// The renderer's developer switches, each under its name in "Rendering" and
// bound to the switch the renderer reads (their effects are the renderer's
// tests'): the three map switches integers 0 to 1, the rest bools.
TEST_F(ShellStartup, TheRenderersSwitchesAreRegisteredUnderTheirNames)
{
    const struct {
        const char* name;
        void* variable;
        int type;
    } switches[] = {
        {"Render diffuse maps", &gDiffuseMapFlag, eGlobalVarType_Int},
        {"Render spec maps", &gSpecMapFlag, eGlobalVarType_Int},
        {"Render bump maps", &gBumpMapFlag, eGlobalVarType_Int},
        {"Render set", &gRenderSet, eGlobalVarType_Bool},
        {"Render actors", &gRenderActors, eGlobalVarType_Bool},
        {"Render opaque set", &gRenderOpaqueSet, eGlobalVarType_Bool},
        {"Render late pass", &gRenderLatePass, eGlobalVarType_Bool},
        {"Render transparent set", &gRenderTransparentSet, eGlobalVarType_Bool},
        {"Render light mapped set", &gRenderLightMappedSetGeometry, eGlobalVarType_Bool},
        {"Render vertex lit set", &gRenderVertexLitSetGeometry, eGlobalVarType_Bool},
        {"Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry, eGlobalVarType_Bool},
        {"Render set shadows", &gRenderSetShadows, eGlobalVarType_Bool},
        {"Render actor shadows", &gRenderActorShadows, eGlobalVarType_Bool},
        {"Debug shadow maps", &gDebugShadowMapsEnable, eGlobalVarType_Bool},
        {"Render post process fx", &gRenderPostProcessFX, eGlobalVarType_Bool},
        {"Render motion blur", &gUseMotionBlur, eGlobalVarType_Bool},
        {"Render collision geometry", &gRenderCollisionGeometry, eGlobalVarType_Bool},
    };
    auto read = [](const void* variable, int type) {
        return type == eGlobalVarType_Int ? *static_cast<const int32_t*>(variable) != 0
                                          : *static_cast<const bool*>(variable);
    };
    for (const auto& s : switches) {
        CGlobalVariable* tweak = gGVars->findMember("Rendering", s.name);
        ASSERT_NE(nullptr, tweak) << s.name;
        EXPECT_EQ(s.variable, tweak->pointer) << s.name;
        EXPECT_EQ(s.type, tweak->type) << s.name;
        if (s.type == eGlobalVarType_Int) {
            EXPECT_EQ(0.0f, tweak->minimum) << s.name;
            EXPECT_EQ(1.0f, tweak->maximum) << s.name;
            EXPECT_EQ(1.0f, tweak->defaultValue) << s.name;
        }
        const bool initial = read(s.variable, s.type);
        gGVars->set("Rendering", s.name, initial ? 0.0f : 1.0f, false);
        EXPECT_EQ(!initial, read(s.variable, s.type)) << s.name;
        gGVars->set("Rendering", s.name, initial ? 1.0f : 0.0f, false);
        EXPECT_EQ(initial, read(s.variable, s.type)) << s.name;
    }
    EXPECT_EQ(nullptr, gGVars->findMember("Rendering", "Render specular maps"));
}

// The characters' script face and developer variables come up with the
// game: the sync globals, the inventory enumeration, the walk record, the
// class's methods and its variables.
TEST_F(ShellStartup, TheCharactersScriptFaceIsRegistered)
{
    char key[512];
    const struct {
        const char* className;
        const char* declaration;
    } natives[] = {
        {nullptr, "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)"},
        {nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)"},
        {"SScriptWalkInfo", "void constructor()"},
        {"CCharacter", "bool debounce(ELogicalControl button)"},
        {"CCharacter", "@CCharacter getSyncSlavePtr()"},
    };
    for (const auto& n : natives) {
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(n.className, n.declaration, key, sizeof key));
        EXPECT_NE(nullptr, VeskoVirtualMachine::findExport(key)) << key;
    }
    const VeskoExport* size = VeskoVirtualMachine::findExport("sizeof(SScriptWalkInfo)");
    ASSERT_NE(nullptr, size);
    EXPECT_EQ(48, size->value);
    const VeskoExport* items = VeskoVirtualMachine::findExport("EInventoryItem kMaxInventoryItems");
    ASSERT_NE(nullptr, items);
    EXPECT_EQ(1, items->value);
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("@CActor gLocalHero"));
    for (const auto& name : {std::make_pair("Character", "Display AI Node Stage"),
                             std::make_pair("Character", "Allow Physics Collision Damage"),
                             std::make_pair("Character", "Show Animations Info"),
                             std::make_pair("Character", "Show Animation Channels Info"),
                             std::make_pair("Base AI", "Show OA path")})
        EXPECT_NE(nullptr, gGVars->findMember(name.first, name.second)) << name.second;
    CGlobalVariable* scalar = gGVars->findMember("GB AI", "Damage dealt scalar");
    ASSERT_NE(nullptr, scalar);
    EXPECT_FLOAT_EQ(0.5f, scalar->getValue());
}

// The game's heading, detail or summary, then the engine's report.
TEST_F(ShellStartup, TheMemoryReportHasTheGamesHeading)
{
    const char* const stars = "****************************************************\n";
    for (bool detail : {true, false}) {
        COutStreamMemory out;
        gGame.getMemoryUsageReport(out, detail);
        const std::string report(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
        const std::string heading = std::string(stars) + "\n" +
                                    (detail ? " Memory usage detail\n" : " Memory usage summary\n") + "\n" + stars;
        EXPECT_EQ(0u, report.find(heading)) << report.substr(0, 200);
        EXPECT_GT(report.size(), heading.size() + 20) << "the engine's report follows";
    }
}

// The engine's classes first, the game's own last.
TEST_F(ShellStartup, ClassesRegisterInTheGamesOrder)
{
    std::vector<std::string> order;
    for (int i = 0; i < gActorClassRegistry->getCount(); ++i)
        order.push_back(gActorClassRegistry->findByIndex(i)->name);
    auto at = [&order](const char* name) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == name)
                return int(i);
        return -1;
    };
    const char* const expected[] = {"CEntity",    "CNetworkStateMachine",     "CActorBase",
                                    "CActor",     "CWindActor",               "CLiteBulb",
                                    "CRTTGizmo",  "CDemoNetworkStateMachine", "CVideoToTexture",
                                    "CVideoToTextureGizmo", "CMetronome"};
    int last = -1;
    for (const char* name : expected) {
        const int index = at(name);
        EXPECT_GT(index, last) << name;
        last = index;
    }
}

// The game marks the engine's two light bulb classes and the dancing
// furniture with class flag 2; no other class carries it (the game's own
// bulbs on the engine's do not inherit it).
TEST_F(ShellStartup, TheGameMarksTheBulbClassesOnly)
{
    std::vector<std::string> marked;
    for (int i = 0; i < gActorClassRegistry->getCount(); ++i) {
        const CEntityClassType* type = gActorClassRegistry->findByIndex(i);
        if (type->flags & 2)
            marked.push_back(type->name);
    }
    EXPECT_EQ((std::vector<std::string>{"CLiteBulb", "CLiteBulbFast", "CDancingFurniture"}), marked);
}

// Rendering as a job beside simulation would need a job queue that runs
// something; here every frame renders on the main thread all the same.
TEST_F(ShellStartup, RenderingInParallelStillRendersEveryFrameOnTheMainThread)
{
    CGlobalVariable* tweak = gGVars->findMember("Rendering", "Render in parallel with simulation");
    ASSERT_NE(nullptr, tweak);
    gGVars->set("Rendering", "Render in parallel with simulation", 1.0f, false);
    ASSERT_TRUE(renderAndSimulateInParallel);
    // Subscribers see every call, a full log or not.
    int shown = 0;
    auto countShown = [](const GXStreamRecord* record, void* count) {
        if (record->kind == GX_RECORD_CALL && std::string(record->call->name) == "GXCopyDisp")
            ++*static_cast<int*>(count);
    };
    ASSERT_TRUE(GXControlSubscribe(countShown, &shown));
    gGame.setFrameLimit(4);
    gGame.restartFrameCount();
    gGame.playLoop();
    GXControlUnsubscribe(countShown, &shown);
    gGame.setFrameLimit(-1);
    gGVars->set("Rendering", "Render in parallel with simulation", 0.0f, false);
    EXPECT_EQ(4, gGame.getFramesRun());
    EXPECT_EQ(4, shown);
}

}  // namespace
