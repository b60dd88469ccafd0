// The demo song's stage light through the game as the program brings it up
// (CGame::init on the demo disc in deterministic mode, nothing installed by
// the test): the game registers the stage classes (floor and lights) with their script
// classes, the song level places its dance light, and while the music plays
// the light flashes on the first beat of every measure and is back at its
// normal intensity within the beat.
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/stage_floor.h"
#include "game/vadiv/stage_lights.h"
#include "tests/game/demo_startup.h"

#include <cstring>

namespace {

class StageLightStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("world/DemoSong.lvl"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(StageLightStartup, TheGameRegistersTheStageClassesWithTheirScriptClasses)
{
    const struct {
        const char* name;
        const CEntityClassType* type;
        const char* base;
    } classes[] = {
        {"CLiteBulbGame", &CLiteBulbGame::registryEntry, "CLiteBulb"},
        {"CLiteBulbFastGame", &CLiteBulbFastGame::registryEntry, "CLiteBulbFast"},
        {"CVadivLight", &CVadivLight::registryEntry, "CLiteBulb"},
    };
    for (const auto& c : classes) {
        EXPECT_EQ(c.type, gActorClassRegistry->findByClassName(c.name));
        ASSERT_NE(nullptr, c.type->parent);
        EXPECT_STREQ(c.base, c.type->parent->name);
    }
    // The engine bulbs carry the game's mark; the game's bulbs come after
    // them, the floor after the mirror.
    EXPECT_NE(0, CLiteBulb::registryEntry.flags & 2);
    EXPECT_NE(0, CLiteBulbFast::registryEntry.flags & 2);
    auto at = [](const char* name) {
        for (int i = 0; i < gActorClassRegistry->getCount(); ++i)
            if (std::strcmp(gActorClassRegistry->findByIndex(i)->name, name) == 0)
                return i;
        return -1;
    };
    EXPECT_GT(at("CLiteBulbGame"), at("CLiteBulbFast"));
    EXPECT_GT(at("CLiteBulbFastGame"), at("CLiteBulbGame"));
    EXPECT_GT(at("CVadivLight"), at("CLiteBulb"));
    EXPECT_GT(at("CFloor"), at("CMirror"));
    EXPECT_GE(at("CMirror"), 0);
    EXPECT_EQ(&CFloor::registryEntry, gActorClassRegistry->findByClassName("CFloor"));
    char floorKey[512];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CFloor", "void vShowHotStreak(eHotStreakType HS_Type)",
                                                            floorKey, sizeof floorKey));
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport(floorKey));
    for (const char* className : {"CLiteBulbGame", "CLiteBulbFastGame"}) {
        char key[512];
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(
            className, "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)", key, sizeof key));
        EXPECT_NE(nullptr, VeskoVirtualMachine::findExport(key)) << className;
    }
}

TEST_F(StageLightStartup, TheSongsLightFlashesOnEachMeasuresFirstBeat)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    CActor* actor = gGame.findActorByName("StageLight");
    ASSERT_NE(nullptr, actor);
    ASSERT_EQ(&CVadivLight::registryEntry, actor->getClassType());
    const CVadivLight& light = *static_cast<CVadivLight*>(actor);
    EXPECT_TRUE(light.bulb.partsValid);
    EXPECT_EQ(0u, light.actorFlags & kActorFlagCollidable);
    ASSERT_NE(nullptr, wg_poMetronome);

    // Frame by frame through the song's first measures.
    gGame.setFrameLimit(-1);
    gGame.restartFrameCount();
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    int flashes = 0;
    int measureAtFlash = -1;
    float sinceFlash = 0.0f;
    float longestFlash = 0.0f;
    for (int frame = 0; frame < 900 && !(flashes >= 4 && sinceFlash > 0.6f); ++frame) {
        if (!gGame.gameLoopProcess(&result))
            break;
        const float dt = gGame.getFrameTime();
        const CMetronome& clock = *wg_poMetronome;
        if (clock.m_bOnBeat && clock.m_nBeat == 0) {
            // The flash of this frame: 2.0 less one frame of a beat's fall.
            EXPECT_NEAR(2.0f - dt / clock.m_fBeatLength, light.bulb.onIntensity, 1e-4f) << frame;
            EXPECT_EQ(light.bulb.onIntensity, light.lightInfo.intensity);
            const uint32_t colour = light.bulb.onRGB;
            EXPECT_TRUE(colour == light.m_auColor[0] || colour == light.m_auColor[1] || colour == light.m_auColor[2])
                << std::hex << colour;
            EXPECT_NE(measureAtFlash, clock.m_nMeasure);
            measureAtFlash = clock.m_nMeasure;
            ++flashes;
            sinceFlash = 0.0f;
        } else if (flashes > 0) {
            sinceFlash += dt;
            if (light.bulb.onIntensity > 1.0f)
                longestFlash = sinceFlash;
        }
    }
    gGame.gameLoopEnd();
    EXPECT_GE(flashes, 4);
    // At 120 beats a minute a flash is over within half a second.
    EXPECT_GT(longestFlash, 0.0f);
    EXPECT_LE(longestFlash, 0.5f + 1e-3f);
    EXPECT_EQ(1.0f, light.bulb.onIntensity);
    gGame.unloadLevel();
}

}  // namespace
