// A level script's sound, through the game as the program brings it up
// (CGame::init, nothing installed by the test): the start-up loads the
// disc's "Init.bnk" by name, the level's "void setupLevel()" calls
// "startSfx", and the game's own frames mix the sound.
#include "engine/actors/snd_environment.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/platform/deterministic.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sdk/dvd/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/material_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vesko_builder.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace {

const char* const kArchives[] = {"WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"};
const char* const kStartSfx = "int startSfx(string name, @CActorBase actor = NULL, int controllerSpeakers = 0)";
// Cells of a thread's frame record, and where the call's frame starts.
const int kLocals = 8;
const int kCallFrame = 16;

// A script program whose functions are given by name; "void setupLevel()"
// (when asked for) calls startSfx("Boom") and keeps nothing of the result.
std::string program(const std::string& name, bool withSetup)
{
    VeskoAssembler code;
    VeskoProgramText text;
    const int init = code.emit(eOp_RET);
    text.addExport('C', uint32_t(init), "void __" + name + "_init()");
    if (withSetup) {
        text.addString("Boom");
        const int setup = code.here();
        const int mov = code.emit(eOp_MOV, vStack(kLocals + kCallFrame + 4), vAbs(0));
        code.emit(eOp_MOV, vStack(kLocals + kCallFrame + 8), vZero());
        code.emit(eOp_MOV, vStack(kLocals + kCallFrame + 12), vZero());
        const int call = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kLocals + kCallFrame));
        code.emit(eOp_RET);
        text.addExport('C', uint32_t(setup), "void setupLevel()");
        char key[kVeskoErrorBufferSize];
        EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, kStartSfx, key, sizeof key));
        text.addFixupSymbol('D', "__" + name + "_data");
        text.addPatch(code.operandOffset(mov, 1));
        text.addFixupSymbol('N', key);
        text.addPatch(code.operandOffset(call, 0));
    }
    text.dataSize = 16;
    text.setCode(code);
    return text.build();
}

class LevelScriptSound : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.init("sfxdisc"));
        const std::string disc = mScratch.path();
        for (const char* name : kArchives) {
            CPodBuilder pod;
            pod.addEntry(std::string("in\\") + name + ".txt", "archived");
            ASSERT_TRUE(writeHostFile(disc + "/" + name, pod.build()));
        }
        for (const char* folder : {"/sound", "/sound/GeneratedSoundBanks", "/sound/GeneratedSoundBanks/Wii", "/world"})
            ::mkdir((disc + folder).c_str(), 0755);
        ASSERT_TRUE(writeHostFile(disc + "/sound/GeneratedSoundBanks/Wii/Init.bnk", toneEventBank(bankNameID("Init"), {"Boom"}, 3200)));
        ASSERT_TRUE(writeHostFile(disc + "/world/Sfx.lvl", CLevelBuilder().version(19).build()));
        ASSERT_TRUE(writeHostFile(disc + "/world/global.vesko", program("global", false)));
        ASSERT_TRUE(writeHostFile(disc + "/world/Sfx.vesko", program("Sfx", true)));
        // Level set-up loads the stock materials from the disc.
        HostString error;
        ASSERT_TRUE(writeStockMaterialFiles(disc.c_str(), error)) << error.c_str();
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
        // The audio frames follow the game's fake clock, as in the program.
        setDeterministicMode(true);
    }
    void TearDown() override
    {
        AXControlOutputNone();
        mScratch.kill();
    }
    ScratchFolder mScratch;
};

TEST_F(LevelScriptSound, ALevelScriptsStartSfxIsHeardInTheGamesMix)
{
    ASSERT_TRUE(gGame.init());
    EXPECT_GE(gSound->findBank("Init.bnk"), 0);
    FastString error;
    ASSERT_TRUE(gGame.loadLevel("Sfx.lvl", error)) << static_cast<const char*>(error);
    CStrList errors, warnings;
    ASSERT_TRUE(gGame.getReady(errors, warnings, false)) << (errors.count ? errors[0] : "");
    AXControlOutputBuffer();
    const uint32_t posted = SND::SoundEngine::g_PlayingID;
    gGame.setFrameLimit(20);
    gGame.run();
    EXPECT_EQ(gGame.getFramesRun(), 20);
    EXPECT_EQ(SND::SoundEngine::g_PlayingID - posted, 1u);  // the script's one post
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, 4000);
    EXPECT_GE(levels.onset, 0);
    // The program's class registry makes sound environment zones.
    CEntity* entity = gActorClassRegistry->createByClassName("CSndEnvironment", error);
    ASSERT_NE(entity, nullptr) << static_cast<const char*>(error);
    EXPECT_EQ(entity->getClassType(), &CSndEnvironment::registryEntry);
    delete entity;
    gGame.unloadLevel();
    gGame.kill();
}

}  // namespace
