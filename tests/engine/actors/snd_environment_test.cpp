// Sound environment zones: which points they hold, the settings they give,
// and their place in the sound layer from set-up to destruction, with the
// layer brought up through the game's own sound services.
#include "engine/actors/snd_environment.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/euler_angles.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_registry.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CSndEnvironment* placedZone(int shape, const CVector& position, float heading)
{
    CSndEnvironment* zone = new CSndEnvironment;
    zone->shape = shape;
    zone->size = CVector(10.0f, 4.0f, 6.0f);
    zone->warpToEulerAngles(position, CEulerAngles(0.0f, heading, 0.0f));
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(zone->setup(error, warnings)) << static_cast<const char*>(error);
    return zone;
}

class SndEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
    }
    void TearDown() override
    {
        gSoundBase->kill();
        uninstallGameSoundServices();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
};

TEST_F(SndEnvironmentTest, BoxesAndCylindersHoldThePointsInsideTheirOwnFrame)
{
    CSndEnvironment* box = placedZone(CSndEnvironment::eShape_Box, CVector(100, 0, 0), 0.0f);
    CSndEnvironment* cylinder = placedZone(CSndEnvironment::eShape_EllipticCylinder, CVector(100, 0, 0), 0.0f);
    // Turned a quarter: its x (10 wide) lies along the world's z.
    CSndEnvironment* turned = placedZone(CSndEnvironment::eShape_Box, CVector(100, 0, 0), float(M_PI / 2));
    const struct {
        CVector point;
        int box, cylinder, turned;
    } cases[] = {
        {CVector(100, 2, 0), 0, 0, 0},
        {CVector(105, 0, 3), 0, 1, 1},       // a corner: inside the box only
        {CVector(95, 0, -3), 0, -1, -1},
        {CVector(106, 2, 0), 1, 1, 1},       // past the box's x
        {CVector(94, 2, 0), -1, -1, -1},
        {CVector(100, -0.005f, 0), 0, 0, 0}, // within the height's slack
        {CVector(100, 4.005f, 0), 0, 0, 0},  // just above the top, within the slack
        {CVector(100, 4.02f, 0), 1, 1, 1},   // above it
        {CVector(100, 1, 4.5f), 1, 1, 0},    // beyond the depth, within the turned width
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box->codePoint(c.point), c.box) << c.point.x << "," << c.point.y << "," << c.point.z;
        EXPECT_EQ(cylinder->codePoint(c.point), c.cylinder) << c.point.x << "," << c.point.y << "," << c.point.z;
        EXPECT_EQ(turned->codePoint(c.point) == 0, c.turned == 0) << c.point.x << "," << c.point.z;
    }
    delete box;
    delete cylinder;
    delete turned;
}

TEST_F(SndEnvironmentTest, AZoneGivesThePositionalSoundsInsideItsSettingsUntilItIsDestroyed)
{
    HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x77, {"Step"}, 96));
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    ASSERT_TRUE(gSound->loadBank("Steps", stream));

    CSndEnvironment* zone = placedZone(CSndEnvironment::eShape_Box, CVector(0, 0, 0), 0.0f);
    zone->setSetting(0, "Hall", 0.75f);
    zone->setSetting(2, "Cave", 0.5f);  // the empty second setting is skipped
    CSoundEngine::SoundEnvironmentValue v[4];
    zone->vGetEnvironmentSettings(v[0], v[1], v[2], v[3]);
    EXPECT_STREQ(v[1].name, "");
    EXPECT_EQ(v[3].ratio, 1.0f);
    int key = 0;
    ASSERT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Walker"));
    const uint32_t id = gSoundBase->getGameObjectIDForNonActor(&key);
    HSound step;
    ASSERT_TRUE(step.find("Step"));
    auto environments = [&](uint32_t* ids) {
        SND::SoundEngine::RenderAudio();
        AXControlTick(1);
        CSndRegisteredObj* obj = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(id);
        ASSERT_NE(obj, nullptr);
        for (int i = 0; i < 3; ++i)
            ids[i] = obj->environments[i].environmentID;
        obj->Release();
    };
    uint32_t ids[3];
    EXPECT_TRUE(step.start(CVector(1, 1, 1), &key).isActive());
    environments(ids);
    EXPECT_EQ(ids[0], bankNameID("Hall"));
    EXPECT_EQ(ids[1], bankNameID("Cave"));
    delete zone;
    step.start(CVector(1, 1, 1), &key);
    environments(ids);
    EXPECT_EQ(ids[0], 0u);
    gSoundBase->unregisterNonActorGameObject(&key);
}

TEST_F(SndEnvironmentTest, TheLayerKeepsTenZones)
{
    CSndEnvironment* zones[11];
    for (CSndEnvironment*& z : zones)
        z = placedZone(CSndEnvironment::eShape_Box, CVector(0, 0, 0), 0.0f);
    // The eleventh was not kept; freeing a slot makes room for it.
    EXPECT_FALSE(gSound->registerEnvironmentObject(zones[10]));
    delete zones[0];
    EXPECT_TRUE(gSound->registerEnvironmentObject(zones[10]));
    for (int i = 1; i < 11; ++i)
        delete zones[i];
}

// The saved state: the base's 164 bytes, then the enabled byte, which
// decides the loaded zone's state; a record without it is refused.
TEST_F(SndEnvironmentTest, SavedStateEndsWithTheEnabledByte)
{
    CSndEnvironment* zone = placedZone(CSndEnvironment::eShape_Box, CVector(3, 0, 0), 0.0f);
    ASSERT_EQ(zone->getSaveStateSize(), 165);
    unsigned char record[200] = {};
    COutStreamMemory out(record, int(sizeof record));
    zone->saveState(out);
    ASSERT_EQ(out.tell(), 165);
    EXPECT_EQ(record[164], 1);

    FastString error;
    record[164] = 0;
    CInStreamMemory disabled(record, 165);
    ASSERT_TRUE(zone->loadState(disabled, error)) << static_cast<const char*>(error);
    EXPECT_FALSE(zone->isEnabled());
    record[164] = 1;
    CInStreamMemory enabled(record, 165);
    ASSERT_TRUE(zone->loadState(enabled, error)) << static_cast<const char*>(error);
    EXPECT_TRUE(zone->isEnabled());

    CInStreamMemory cut(record, 164);
    EXPECT_FALSE(zone->loadState(cut, error));
    EXPECT_STREQ(static_cast<const char*>(error), "CSndEnvironment::loadState - error reading bIsEnabled");
    delete zone;
}

}  // namespace
