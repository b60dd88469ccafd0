// Tweakables over a run: the game's own variables stay registered while one
// level script after another registers its variables and takes them away
// again, and the tweak file read at start-up keeps its effect.
#include "engine/core/vartable.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tweak_flow {

int gCallbacks = 0;
void countCallback(CGlobalVariable*) { ++gCallbacks; }

class TweakFlow : public FileTestDisc {
protected:
    void TearDown() override
    {
        gGVars->kill();
        gTweakFileInUse = false;
        FileTestDisc::TearDown();
    }
};

}  // namespace tweak_flow

using namespace tweak_flow;

// 300 levels, each script registering in its own category and in a shared
// one, then removing its variables at unload: neither table fills up, and
// the game's variables keep their tweaked values and records.
TEST_F(TweakFlow, LevelScriptsComeAndGoWithoutFillingTheTables)
{
    addFile("data/tweak.txt", "[Dancer]\nSpeed = 1.75\n[Script]\nShared = 9\n");
    mountDisc();
    float speed = 1.0f;
    bool debug = false;
    ASSERT_NE(nullptr, gGVars->insertPersistentFloat("Dancer", "Speed", &speed, 0.0f, 4.0f, 0.25f,
                                                     eUnitDimension_None));
    ASSERT_NE(nullptr, gGVars->insertBool("Dancer", "Debug", &debug));
    gGVars->loadIni();
    ASSERT_FLOAT_EQ(1.75f, speed);
    const CGlobalVariable* speedRecord = gGVars->findMember("dancer", "speed");

    for (int level = 0; level < 300; ++level) {
        const std::string own = "Level" + std::to_string(level);
        std::vector<int> values(8, level);
        for (int i = 0; i < 8; ++i) {
            const std::string name = "v" + std::to_string(i);
            ASSERT_NE(nullptr, gGVars->insertInt(own.c_str(), name.c_str(), &values[size_t(i)], 0, 1000, 1))
                << level;
        }
        int shared = level;
        CGlobalVariable* record = gGVars->insert("Script", "Shared", &shared, eGlobalVarType_Int, 0.0f, 100.0f,
                                                 1.0f, false, eUnitDimension_None, countCallback);
        ASSERT_NE(nullptr, record) << level;
        // A developer menu tweak reaches this level's storage.
        gGVars->set("SCRIPT", "shared", 42.0f, false);
        EXPECT_EQ(42, shared);
        gGVars->set(own.c_str(), "v3", 7.9f, false);
        EXPECT_EQ(7, values[3]);

        // Unload: the script's variables go, the game's stay.
        for (int i = 0; i < 8; ++i)
            gGVars->remove(own.c_str(), ("v" + std::to_string(i)).c_str());
        gGVars->remove("Script", "Shared");
        EXPECT_EQ(nullptr, gGVars->findMember(own.c_str(), "v0"));
        EXPECT_EQ(nullptr, gGVars->findMember("Script", "Shared"));
    }
    EXPECT_EQ(300, gCallbacks);
    EXPECT_EQ(speedRecord, gGVars->findMember("Dancer", "Speed"));
    EXPECT_FLOAT_EQ(1.75f, speedRecord->defaultValue);
    EXPECT_STREQ("Dancer", speedRecord->category);
    EXPECT_NE(nullptr, gGVars->findMember("Dancer", "Debug"));

    // A tweak now reaches only the variables still registered.
    gGVars->set("Dancer", "Speed", 2.0f, false);
    EXPECT_FLOAT_EQ(2.0f, speed);
    EXPECT_FLOAT_EQ(1.75f, speedRecord->defaultValue);
}

// Between runs the non-persistent variables go (removeAll(false)); a second
// start-up registers again, rereads the tweak file and gets the same state.
TEST_F(TweakFlow, SecondStartUpAfterKeepingPersistentOnes)
{
    addFile("data/tweak.txt", "[Game]\nLives = 5\nHard = 1\n");
    mountDisc();
    int lives = 3;
    bool hard = false;
    float loose = 0.5f;
    for (int run = 0; run < 3; ++run) {
        gGVars->insertPersistentInt("Game", "Lives", &lives, 0, 9, 1);
        gGVars->insertPersistentBool("Game", "Hard", &hard);
        gGVars->insertFloat("Loose", "Value", &loose, 0.0f, 1.0f, 0.1f, eUnitDimension_None);
        gGVars->loadIni();
        EXPECT_TRUE(gTweakFileInUse);
        EXPECT_EQ(5, lives) << run;
        EXPECT_TRUE(hard) << run;
        const CGlobalVariable* record = gGVars->findMember("Game", "Lives");
        ASSERT_NE(nullptr, record);
        EXPECT_FLOAT_EQ(5.0f, record->defaultValue);
        EXPECT_FLOAT_EQ(9.0f, record->maximum);
        lives = 3;
        hard = false;
        gGVars->removeAll(false);
        EXPECT_EQ(nullptr, gGVars->findMember("Loose", "Value"));
        EXPECT_NE(nullptr, gGVars->findMember("Game", "Lives"));
    }
}
