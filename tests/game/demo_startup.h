// Tests of the game brought up the way the program brings it up: CGame::init
// on the built demo disc, in deterministic mode, with nothing installed by
// the test. A suite starts the game once (startGame in SetUpTestSuite, with
// a file the suite needs from the disc) and stops it after its last test;
// its tests are skipped when the disc is not built or the game did not
// start.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/game/heroes.h"
#include "engine/math/random.h"
#include "engine/platform/deterministic.h"
#include "game/vadiv/game.h"
#include "sdk/dvd/control.h"
#include "tests/support/tool_runner.h"

class DemoDiscStartup : public testing::Test {
protected:
    // requiredFile is relative to the disc's root ("sets/demo.sky").
    static void startGame(const char* requiredFile)
    {
        const std::string vadiv = toolPath("vadiv");
        const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
        disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
        struct stat st;
        if (stat((disc + "/" + requiredFile).c_str(), &st) != 0 || !DVDControlSetRoot(disc.c_str()))
            return;
        setDeterministicMode(true);
        // The shared random generator as a fresh process has it, so that a
        // suite draws the same whether it runs alone or after others.
        gRandomNumber = 0;
        started = gGame.init();
    }
    static void stopGame()
    {
        if (started)
            gGame.kill();
        started = false;
    }
    // Loads the demo level and prepares it: its set loads and its scene
    // starts before the level script, which the demo disc does not carry
    // yet, so that is the only error.
    static void loadAndPrepareDemoLevel()
    {
        FastString error;
        ASSERT_TRUE(gGame.loadLevel("demo.lvl", error)) << (const char*)error;
        CStrList errors, warnings;
        gGame.getReady(errors, warnings, false);
        for (int i = 0; i < errors.count; ++i)
            EXPECT_EQ(0, std::strncmp(errors[i], "Can't load level script.", 24)) << errors[i];
    }
    // Loads the demo song's level and prepares it, as the level loop does
    // once the menus queue song 0.
    static void loadAndPrepareSongLevel()
    {
        FastString error;
        ASSERT_TRUE(gGame.loadLevel("DemoSong.lvl", error)) << (const char*)error;
        CStrList errors, warnings;
        ASSERT_TRUE(gGame.getReady(errors, warnings, false)) << (errors.count ? errors[0] : "");
    }
    void SetUp() override
    {
        if (disc.empty() || !started)
            GTEST_SKIP() << "the demo disc is not built or the game did not start";
    }

    static inline std::string disc;
    static inline bool started = false;
};

// The level loop starts only over a level with a hero: a plain actor, not in
// the actor list, stands in for the demo level's while it lives.
struct SStandInHero {
    SStandInHero()
    {
        gHeroList[0] = actor;
        gHeroCount = 1;
    }
    ~SStandInHero()
    {
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        deleteActor(actor);
    }
    CActor* actor = new CActor;
};
