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
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_registry.h"
#include "sound/sound_engine.h"
#include "tests/support/font_builder.h"
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/material_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"
#include "tests/support/vesko_builder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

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

// The largest sample magnitude of a WAV file, or -1 when it cannot be read.
int wavPeak(const std::string& path)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    std::vector<short> samples(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_read_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    int peak = 0;
    for (sf_count_t i = 0; i < got; ++i)
        peak = std::max(peak, std::abs(int(samples[size_t(i)])));
    return peak;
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
        // A sound environment zone: an elliptic cylinder 10 across and 4
        // high at the origin, its first setting "Hall" at 0.5.
        CLevelBuilder level;
        level.version(19).actor("Hall_Zone", "CSndEnvironment",
                                {{"pos", "0, 0, 0"},
                                 {"shape", "1"},
                                 {"size", "10, 4, 10"},
                                 {"setting1Name", "Hall"},
                                 {"setting1Value", "0.5"}});
        ASSERT_TRUE(writeHostFile(disc + "/world/Sfx.lvl", level.build()));
        ASSERT_TRUE(writeHostFile(disc + "/world/global.vesko", program("global", false)));
        ASSERT_TRUE(writeHostFile(disc + "/world/Sfx.vesko", program("Sfx", true)));
        // Level set-up loads the stock materials from the disc.
        HostString error;
        ASSERT_TRUE(writeStockMaterialFiles(disc.c_str(), error)) << error.c_str();
        // Start-up loads the game's fonts.
        ASSERT_TRUE(writeGameFontFiles(disc.c_str(), error)) << error.c_str();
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
    gGame.restartFrameCount();
    gGame.playLoop();
    EXPECT_EQ(gGame.getFramesRun(), 20);
    EXPECT_EQ(SND::SoundEngine::g_PlayingID - posted, 1u);  // the script's one post
    AXControlLevels levels;
    AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
    EXPECT_GE(levels.peak, 4000);
    EXPECT_GE(levels.onset, 0);
    // The level's sound environment zone, placed with its properties, is
    // in the sound layer from the level's set-up to its unloading: a sound
    // started inside it takes its setting, one outside the cylinder (a
    // corner of its box) does not.
    CActor* zoneActor = gGame.findActorByName("Hall_Zone");
    ASSERT_NE(zoneActor, nullptr);
    ASSERT_EQ(zoneActor->getClassType(), &CSndEnvironment::registryEntry);
    const CSndEnvironment* zone = static_cast<const CSndEnvironment*>(asActorBase(zoneActor));
    EXPECT_EQ(zone->shape, CSndEnvironment::eShape_EllipticCylinder);
    CSoundEngine::SoundEnvironmentValue v[4];
    zone->vGetEnvironmentSettings(v[0], v[1], v[2], v[3]);
    EXPECT_STREQ(v[0].name, "Hall");
    EXPECT_EQ(v[0].ratio, 0.5f);
    EXPECT_STREQ(v[1].name, "");
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Listener"));
    HSound boom;
    ASSERT_TRUE(boom.find("Boom"));
    auto firstEnvironmentAt = [&](const CVector& at) {
        boom.start(at, &key);
        SND::SoundEngine::RenderAudio();
        AXControlTick(1);
        CSndRegisteredObj* obj =
            SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(gSoundBase->getGameObjectIDForNonActor(&key));
        const uint32_t id = obj ? obj->environments[0].environmentID : ~0u;
        if (obj)
            obj->Release();
        return id;
    };
    EXPECT_EQ(firstEnvironmentAt(CVector(1, 1, 1)), bankNameID("Hall"));
    EXPECT_EQ(firstEnvironmentAt(CVector(4.9f, 1, 4.9f)), 0u);
    EXPECT_EQ(firstEnvironmentAt(CVector(-1, 2, -2)), bankNameID("Hall"));
    gGame.unloadLevel();
    EXPECT_EQ(firstEnvironmentAt(CVector(1, 1, 1)), 0u);
    gSoundBase->unregisterNonActorGameObject(&key);
    gGame.kill();
}

}  // namespace

namespace {

// The program itself (apps/vadiv), started as a user would: with an
// automation file in its working folder that queues the level, the level
// script's sound is in the WAV it writes; without one no level plays and
// the WAV stays silent.
TEST_F(LevelScriptSound, TheProgramPlaysTheAutomationFilesLevelIntoItsWav)
{
    const std::string disc = mScratch.path();
    const std::string work = disc + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    const std::string program = toolPath("vadiv");
    auto run = [&](const std::string& wav, std::string& output) {
        return runCommand("cd '" + work + "' && timeout 120 '" + program + "' --disc '" + disc +
                              "' --deterministic --frames 60 --wav '" + wav + "'",
                          output);
    };
    std::string output;
    ASSERT_EQ(run(work + "/silent.wav", output), 0) << output;
    EXPECT_EQ(wavPeak(work + "/silent.wav"), 0);

    ASSERT_TRUE(writeHostFile(work + "/autorun.txt", std::string("loadLevel(levelname=Sfx.lvl)\n")));
    ASSERT_EQ(run(work + "/level.wav", output), 0) << output;
    EXPECT_GE(wavPeak(work + "/level.wav"), 4000) << output;
    std::string log;
    ASSERT_TRUE(readHostFile(work + "/autorun.log", log));
    EXPECT_NE(log.find("Loading level->Sfx.lvl"), std::string::npos) << log;
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
}

// What the automation file's level commands do to a run of the program:
// the frames the level played (its sound in the WAV or not) and the log.
TEST_F(LevelScriptSound, AutomationCommandsDecideWhatTheProgramPlays)
{
    const std::string disc = mScratch.path();
    const std::string work = disc + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    struct Case {
        const char* commands;
        bool heard;
        const char* logged;
    };
    const Case cases[] = {
        // A level that cannot load is logged and the run goes on without it.
        {"loadLevel(levelname=Missing.lvl)\n", false, "**ERROR** Failed to load level Missing.lvl"},
        // Exiting before the level ends the program at once.
        {"exitGame()\nloadLevel(levelname=Sfx.lvl)\n", false, "exitGame"},
        // The level's frames run until the frame limit, the later exit included.
        {"loadLevel(levelname=Sfx.lvl)\nwait(time=100)\nexitGame()\n", true, "Loading level->Sfx.lvl"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        ::unlink((work + "/autorun.log").c_str());
        ::unlink((work + "/auto_recovery.log").c_str());
        ASSERT_TRUE(writeHostFile(work + "/autorun.txt", std::string(c.commands)));
        const std::string wav = work + "/case" + std::to_string(index++) + ".wav";
        std::string output;
        EXPECT_EQ(runCommand("cd '" + work + "' && timeout 120 '" + toolPath("vadiv") + "' --disc '" + disc +
                                 "' --deterministic --frames 60 --wav '" + wav + "'",
                             output),
                  0)
            << output;
        const int peak = wavPeak(wav);
        if (c.heard)
            EXPECT_GE(peak, 4000);
        else
            EXPECT_EQ(peak, 0);
        std::string log;
        ASSERT_TRUE(readHostFile(work + "/autorun.log", log));
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

}  // namespace
