// Shared set-up of the level preparation, level script and unloading
// tests: the level-loading fixture plus a recording stand-in for every
// system above the framework that preparation and unloading call, a
// recording actor class and a builder of small level script programs.
//
//   CPrepTestActor ("CPrepTestActor"): its set-up records the actor's name;
//   a "note" of "nosetup" fails it with "no model", "warn" adds the
//   warnings "w1" and "w2". Its destructor records "delete <name>".
//
// CPrepGame: the game base with the restart flag settable and its empty
// hooks (AI reset, missions, assets, presetupLevel) recorded.
//
// Script programs call two natives: "void record(int value)" appends the
// value to gScriptRecord, "void testIdle()" ends the thread's time slice.
#pragma once

#include "tests/engine/game/level_fixture.h"

#include "engine/core/strlist.h"

#include <string>
#include <utility>
#include <vector>

namespace level_test {

class CPrepTestActor : public CLevelTestActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CPrepTestActor; }
    ~CPrepTestActor() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
};

class CPrepGame : public CGameBase {
public:
    void setRestarting(bool on) { restarting = on ? 1 : 0; }
    void resetAI() override { gPrepTraceHook("resetAI"); }
    void unloadAllMissions() override { gPrepTraceHook("unloadAllMissions"); }
    void releaseAssets() override { gPrepTraceHook("releaseAssets"); }
    void presetupLevel() override { gPrepTraceHook("presetupLevel"); }
    static void gPrepTraceHook(const char* what);
};

// Steps of a script function.
enum : int {
    kStepIdle = -1,    // ends the time slice
    kStepDivZero = -2, // divides by zero: the thread fails
    kStepIdleForever = -3,  // idles, then jumps back to the function's start
};

// One function of a test program: its export key and its steps (a value
// >= 0 records that value).
using SScriptFunction = std::pair<std::string, std::vector<int>>;

// The ".vesko" text of a program `name` with the functions and its
// initialisation function.
std::string buildLevelProgram(const std::string& name, const std::vector<SScriptFunction>& functions);

// Every call the stand-in systems and recording hooks received, in order.
extern std::vector<std::string> gPrepTrace;
extern std::vector<int> gScriptRecord;

class LevelPrepTest : public LevelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes world/<name>.vesko.
    void addProgram(const std::string& name, const std::vector<SScriptFunction>& functions);
    // Writes world/<level>.lvl with the actors (name, note) and a set file
    // name, mounts and loads it.
    bool loadLevelWith(const std::string& level, const std::vector<std::pair<std::string, std::string>>& actors,
                       const std::string& setName = "theset");
    // Writes, loads and readies stage.lvl: actors Lamp and Door (both
    // CPrepTestActor), Lamp the hero and the group "Lights", and the
    // cinematic "intro".
    void loadStageLevel();
    // Exports record and testIdle again (a machine restart drops them).
    void exportRecordingNatives();
    // getReady with fresh lists; the lists stay readable afterwards.
    bool ready(bool restart = false);
    // The trace entries that start with `prefix`, in order.
    std::vector<std::string> traced(const std::string& prefix) const;
    std::vector<std::string> items(const CStrList& list) const;
    CPrepGame* prep() { return static_cast<CPrepGame*>(game.get()); }

    CStrList errors;
    CStrList warnings;
};

}  // namespace level_test
