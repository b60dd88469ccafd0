// Shared by the automation and memory report tests: a fresh developer file
// folder per test (a temporary host folder, removed afterwards), a game
// base whose loop state, level name and cinematics the test sets, and
// helpers to write and read the developer files.
#pragma once

#include <gtest/gtest.h>

#include "engine/game/gamebase.h"
#include "tests/support/scratch_folder.h"

#include <string>
#include <vector>

class CAutorunGame : public CGameBase {
public:
    void setLoop(bool running, float seconds)
    {
        loopRunning = running ? 1 : 0;
        frameTime = seconds;
    }
    void setLevelName(const char* name);
    void setCinemats(int count, CCinemat* const* list);
    int lastResult() const { return autorunLastResult; }
    float parameter() const { return autorunParameter; }
    int recovering() const { return autorunRecovering; }
};

class DevFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a developer file with these lines (each ended by a line feed).
    void writeLines(const char* name, const std::vector<std::string>& lines);
    void writeText(const char* name, const std::string& text);
    // A developer file's text with carriage returns dropped; "" when absent.
    std::string readText(const char* name) const;
    bool exists(const char* name) const;
    // The log's entries that contain `part`.
    int logCount(const std::string& part) const;

    ScratchFolder scratch;
    std::string folder;
    CAutorunGame* game = nullptr;
};
