// Tests of the game brought up the way the program brings it up, on a copy
// of the built demo disc in a scratch folder to which the suite adds its
// own level files: CGame::init in deterministic mode, nothing installed by
// the test. A suite copies the disc (copyDisc), writes its files under
// `disc`, then starts the game (startGame); each test's level is unloaded
// after it. Tests are skipped when the demo disc is not built.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/strlist.h"
#include "engine/math/random.h"
#include "engine/platform/deterministic.h"
#include "game/vadiv/game.h"
#include "sdk/dvd/control.h"
#include "tests/support/scratch_folder.h"

class ScratchDiscStartup : public testing::Test {
protected:
    // False when the demo disc (checked by one of its files) is missing or
    // the copy failed.
    static bool copyDisc(const char* scratchName, const char* requiredFile)
    {
        struct stat st;
        const std::string source = VADIV_DEMO_DISC;
        if (stat((source + "/" + requiredFile).c_str(), &st) != 0 || !scratch.init(scratchName))
            return false;
        std::error_code failed;
        std::filesystem::copy(source, scratch.path(), std::filesystem::copy_options::recursive, failed);
        if (failed)
            return false;
        disc = scratch.path();
        return true;
    }
    static void startGame()
    {
        if (disc.empty() || !DVDControlSetRoot(disc.c_str()))
            return;
        setDeterministicMode(true);
        // The shared random generator as a fresh process has it, so that a
        // suite draws the same whether it runs alone or after others.
        gRandomNumber = 0;
        started = gGame.init();
    }
    static void TearDownTestSuite()
    {
        if (started)
            gGame.kill();
        started = false;
        scratch.kill();
        disc.clear();
    }
    void SetUp() override
    {
        if (disc.empty())
            GTEST_SKIP() << "the demo disc is not built";
        ASSERT_TRUE(started) << "the game did not start";
    }
    void TearDown() override { gGame.unloadLevel(); }

    // Loads the level and gets it ready.
    bool prepare(const char* level)
    {
        if (!gGame.loadLevel(level, error))
            return false;
        return gGame.getReady(errors, warnings, false);
    }

    static inline ScratchFolder scratch;
    static inline std::string disc;
    static inline bool started = false;
    FastString error;
    CStrList errors, warnings;
};
