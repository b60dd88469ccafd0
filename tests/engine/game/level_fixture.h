// Shared set-up of the level loading tests: a scratch disc with a "world"
// folder, a game base, two registered actor classes and, when a test asks
// for it, a recording stand-in for the cinematic system.
//
//   CLevelTestActor ("CLevelTestActor", file version 1, newest 3): reads
//   "note" into a member and records the file version in force.
//   CLevelTestProp  ("CLevelTestProp"), derived from it.
#pragma once

#include "engine/entity/actorbase.h"
#include "engine/game/gamebase.h"
#include "engine/game/level_systems.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace level_test {

class CLevelTestActor : public CActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* create() { return new CLevelTestActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;

    std::string note;
    int versionWhenRead = 0;
};

class CLevelTestProp : public CLevelTestActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CLevelTestProp; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// A cinematic of the stand-in system.
struct STestCinemat {
    char name[64];
    std::string text;  // "tag=value;" for each property read
    bool failRead = false;
};

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the disc folder (slash-separated relative name).
    void addFile(const std::string& name, const std::string& bytes);
    // Lists the folder as the disc; call after adding files.
    void mount();
    // Writes world/<name>, mounts and loads it.
    bool loadText(const std::string& name, const std::string& text);
    // Loads text from memory, without the disc.
    bool loadFromMemory(const std::string& text);

    // Installs the recording cinematic system.
    void installCinematSystem();

    // The level's actors in list order, by name.
    std::vector<std::string> actorNames() const;
    CActorBase* actor(const char* name) { return asActorBase(game->findActorByName(name)); }

    ScratchFolder scratch;
    std::string root;
    std::unique_ptr<CGameBase> game;
    DynamicString error;
};

// Cinematics the stand-in system has made and not destroyed.
extern std::vector<STestCinemat*> gLiveCinemats;

}  // namespace level_test
