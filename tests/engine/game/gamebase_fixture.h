// Shared set-up of the game base tests: a trace of the steps the game base
// runs, recorded through the systems table and the virtual operations, and
// a clean systems table and package handler registry for every test.
#pragma once

#include "engine/file/package.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_systems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Steps recorded so far, in order.
extern std::vector<std::string> gGameBaseTrace;

// Fills every lifecycle entry of gGameBaseSystems with a recorder that
// appends the entry's name, followed by " " and stateNote() when one is set.
void installRecordingSystems();
// A short description of engine state appended to each recorded step.
extern std::string (*gGameBaseTraceState)();

// A game object whose overridable steps record themselves.
class CTraceGame : public CGameBase {
public:
    void unloadEverything() override { gGameBaseTrace.push_back("unloadEverything"); }
    void resetAI() override { gGameBaseTrace.push_back("resetAI"); }
    void registerPackageLoadHandlers() override
    {
        gGameBaseTrace.push_back("registerPackageLoadHandlers");
        CGameBase::registerPackageLoadHandlers();
    }
    void checkDebugPrintPerformanceStatistics() override
    {
        gGameBaseTrace.push_back("checkDebugPrintPerformanceStatistics");
        CGameBase::checkDebugPrintPerformanceStatistics();
    }
    int* subtitleModeAddress() { return &subtitleMode; }
};

class GameBaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
