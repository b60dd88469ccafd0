// The level set's lighting data: light records, the room and ambient
// queries, fog and the moon (probe cubes: light_fog_test.cpp).
#include <gtest/gtest.h>

#include "engine/file/qmstream_memory.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/byte_view.h"
#include "tests/support/portal_light_builder.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks the lighting code against hand-built data and known results. Light records are built as
// bytes, read back through a memory stream into a CPortalLight, and then damaged to see that
// loading stops with the right message. The room, ambient, moon and fog tests work on the global
// portal set, which their fixture fills with two rooms and puts back afterwards. Both fixtures
// touch static state, the texture list and the portal set, so what SetUp changes has to be undone
// in TearDown or it would reach the next test.
TEST(LightingProbe, DynamicProbeIsGivenOnlyWhileValid)
{
    CDynamicLightProbe probe;
    EXPECT_EQ(probe.getProbe(), nullptr);
    probe.valid = 1;
    EXPECT_EQ(probe.getProbe(), &probe);
}

class PortalLightTest : public testing::Test {
protected:
    void SetUp() override { CBasicLightInfo::resetTextureList(); }
    void TearDown() override { CBasicLightInfo::resetTextureList(); }

    static void load(CPortalLight& light, SBytesIn bytes)
    {
        // The stream is given the caller's bytes by pointer, so they must live until loadBinary
        // returns; a record passed as a temporary does, since it lasts to the end of the calling
        // statement.
        CInStreamMemory stream(bytes.data, (int)bytes.size);
        light.loadBinary(stream);
    }
};

TEST_F(PortalLightTest, BuilderWritesTheFieldsInFileOrder)
{
    SPortalLightBuild build;
    build.name = "ab";
    build.lightType = 0x11223344;
    build.colour = 0x00A0B0C0;
    build.nearClip = 2.0f;
    build.values = {7};
    build.ownTexture = "own";
    const HostBytes record = buildPortalLightRecord(build);
    // 128 bytes of fixed fields, 4 for the single value and three texture names of 256 bytes each:
    // 900 in all.
    ASSERT_EQ(record.size(), 128u + 4 + 3 * 256);
    EXPECT_EQ(record[0], 'a');
    EXPECT_EQ(record[2], 0);
    // Both fields are little-endian: the light type fills bytes 60 to 63, and the colour
    // 0x00A0B0C0 follows as C0 B0 A0 00.
    const uint8_t at60[] = {0x44, 0x33, 0x22, 0x11, 0xC0, 0xB0, 0xA0, 0x00};
    EXPECT_EQ(0, std::memcmp(&record[60], at60, sizeof at60));
    const uint8_t at104[] = {0, 0, 0, 0x40};  // near clip 2.0
    EXPECT_EQ(0, std::memcmp(&record[104], at104, sizeof at104));
    EXPECT_EQ(record[124], 1);  // one value
    EXPECT_EQ(record[128], 7);
    // The names start after the one value, at 128 + 4 = 132; the light's own texture is the third,
    // so two names of 256 bytes come before it.
    EXPECT_EQ(record[132 + 512], 'o');
}

TEST_F(PortalLightTest, RecordFillsTheLightAndDerivesItsShape)
{
    SPortalLightBuild build;
    build.name = "spot";
    build.position[1] = 10;
    build.angles[1] = 0.5f;
    build.lightType = 0;
    build.colour = 0x00804020;
    build.innerFalloff = 2;
    build.lightActorFlag = 0;
    build.castActorShadows = 1;
    build.skipSwitch2 = 0;
    build.size[0] = build.size[1] = 16;
    build.size[2] = 32;
    build.intensity = 0.75f;
    build.values = {5, -6};
    build.falloffTexture = "lights\\f.tga";
    build.goboTexture = "lights\\g.tga";
    build.ownTexture = "mine.tga";
    CPortalLight light;
    // Cleared first so that the 1 expected after loading can only come from the load.
    light.enabled = 0;
    load(light, buildPortalLightRecord(build));
    EXPECT_STREQ(light.name, "spot");
    EXPECT_EQ(light.position, CVector(0, 10, 0));
    EXPECT_EQ(light.angles.heading, 0.5f);
    EXPECT_EQ(light.lightType, 0);
    EXPECT_EQ(light.colour, 0x00804020u);
    EXPECT_EQ(light.innerFalloff, 2.0f);
    EXPECT_EQ(light.lightActorFlag, 0);
    EXPECT_EQ(light.castActorShadows, 1);
    EXPECT_EQ(light.skipSwitch1, 1);
    EXPECT_EQ(light.skipSwitch2, 0);
    EXPECT_EQ(light.intensity, 0.75f);
    EXPECT_EQ(light.valueCount, 2);
    EXPECT_EQ(light.values[1], -6);
    EXPECT_EQ(light.enabled, 1);
    // precomputeStuff ran: a 16 x 16 x 32 spot has focal length 72.
    EXPECT_FLOAT_EQ(light.focalLength, 72.0f);
    ASSERT_NE(light.falloffTexture, nullptr);
    EXPECT_STREQ(light.falloffTexture->name, "lights\\f.tga");
    ASSERT_NE(light.goboTexture, nullptr);
    EXPECT_STREQ(light.goboTexture->name, "lights\\g.tga");
    ASSERT_NE(light.ownedTexture, nullptr);
    EXPECT_STREQ(light.ownedTexture->name, "mine.tga");

    // Read again with empty names: no textures, and no copy kept.
    load(light, buildPortalLightRecord(SPortalLightBuild()));
    EXPECT_EQ(light.falloffTexture, nullptr);
    EXPECT_EQ(light.goboTexture, nullptr);
    EXPECT_EQ(light.ownedTexture, nullptr);
    // The same light held two values before, so this also shows that a second load replaces the
    // old count.
    EXPECT_EQ(light.valueCount, 0);
}

using PortalLightDeathTest = PortalLightTest;

// The DeathTest ending in the suite name makes googletest run these tests ahead of the ordinary
// suites.
TEST_F(PortalLightDeathTest, BadRecordsStop)
{
    // The default build has no values, so this record is 128 + 768 = 896 bytes and the count at
    // 124 is zero. Writing 65 there changes the low byte; writing 0x80 at 127 sets the sign bit.
    // The 65 values would need 260 bytes, which the 768 bytes of names could supply, so the count
    // check has to stop the load, not the end of the data.
    const HostBytes good = buildPortalLightRecord(SPortalLightBuild());
    struct {
        const char* what;
        int offset;     // byte to overwrite (-1 none)
        uint8_t value;
        size_t keep;    // bytes kept
        const char* message;
    } cases[] = {
        {"cut in the name", -1, 0, 20, "CPortalLight::loadBinary - Unexpected end of data"},
        {"cut in the size", -1, 0, 112, "CPortalLight::loadBinary - Unexpected end of data"},
        {"cut in a texture name", -1, 0, good.size() - 1, "CPortalLight::loadBinary - Unexpected end of data"},
        {"65 values", 124, 65, good.size(), "CPortalLight::loadBinary - Bad value count 65"},
        {"negative count", 127, 0x80, good.size(), "CPortalLight::loadBinary - Bad value count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostBytes record = good;
        if (c.offset >= 0)
            record[(size_t)c.offset] = c.value;
        record.resize(c.keep);
        // The statement runs in a child process, so the stop does not end the test run. The
        // message is matched as a pattern anywhere in the error output, which is why the negative
        // case can leave out the number.
        EXPECT_DEATH(
            {
                CPortalLight light;
                load(light, record);
            },
            c.message);
    }
    // Names that fill their field leave no terminating zero.
    for (size_t at : {size_t(0), good.size() - 256}) {
        HostBytes record = good;
        // Offset 0 is the light's name, 32 bytes long; the other offset is the last texture name,
        // 256 bytes long. The record keeps its full length, so the missing zero is the one thing
        // wrong with it.
        std::memset(&record[at], 'x', at == 0 ? 32 : 256);
        EXPECT_DEATH(
            {
                CPortalLight light;
                load(light, record);
            },
            "CPortalLight::loadBinary - Name without end");
    }
}

// A set of two rooms side by side along x; the second is outdoor.
class PortalSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The whole set is copied before anything is changed, because the tests write to it
        // freely.
        saved = *gPortalSet;
        rooms[0].bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10));
        rooms[1].bounds = CBoundingBox3D(CVector(10, 0, 0), CVector(20, 10, 10));
        rooms[1].isOutdoor = 1;
        set().roomCount = 2;
        set().rooms = rooms;
        // The tree is built from the rooms, so their bounds have to be filled in before this call.
        loadRoomBsp(rooms, 2);
        set().bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(20, 10, 10));
        // All six numbers differ, so one channel is enough to tell which of the two colours a
        // query returned.
        const float ambient[3] = {0.1f, 0.2f, 0.3f}, moon[3] = {0.4f, 0.5f, 0.6f};
        std::memcpy(set().ambient, ambient, sizeof ambient);
        std::memcpy(set().moonAmbient, moon, sizeof moon);
    }
    void TearDown() override
    {
        // The rooms go with the fixture.
        CPortalSet::resetBsp();
        // Putting the copy back with a null pointer keeps the global set from pointing at this
        // fixture's array once it is destroyed.
        saved.rooms = nullptr;
        *gPortalSet = saved;
    }
    static CPortalSet& set() { return *gPortalSet; }

    CPortalSet saved;
    CRoom rooms[2];
};

TEST_F(PortalSetTest, RoomsByPointAndByBox)
{
    EXPECT_EQ(set().findRoomForPoint(CVector(5, 5, 5)), 0);
    EXPECT_EQ(set().findRoomForPoint(CVector(15, 5, 5)), 1);
    EXPECT_EQ(set().findRoomForPoint(CVector(10, 5, 5)), 0);  // shared wall: the first room
    EXPECT_EQ(set().findRoomForPoint(CVector(25, 5, 5)), -1);
    int found[2] = {-1, -1};
    // The box runs from x 8 to 12 and so crosses the wall at x 10 into both rooms.
    EXPECT_EQ(set().findRoomsForBoundingBox(CBoundingBox3D(CVector(8, 1, 1), CVector(12, 2, 2)), found, 2), 2);
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[1], 1);
    // The last argument caps the result: with space for one room, the same box gives 1, not the 2
    // it touches.
    EXPECT_EQ(set().findRoomsForBoundingBox(CBoundingBox3D(CVector(8, 1, 1), CVector(12, 2, 2)), found, 1), 1);
    EXPECT_EQ(set().findRoomsForBoundingBox(CBoundingBox3D(CVector(30, 1, 1), CVector(32, 2, 2)), found, 2), 0);
}

TEST_F(PortalSetTest, AmbientOfIndoorOutdoorAndNoRoom)
{
    float r, g, b;
    set().getAmbientForRoom(0, &r, &g, &b);
    EXPECT_EQ(r, 0.1f);
    EXPECT_EQ(b, 0.3f);
    set().getAmbientForRoom(1, &r, &g, &b);
    EXPECT_EQ(g, 0.5f);
    // Neither index is a room, -1 being what a failed point lookup returns and 2 being one past
    // the end. Both get the set's indoor ambient, not the moon's.
    for (int room : {-1, 2}) {
        set().getAmbientForRoom(room, &r, &g, &b);
        EXPECT_EQ(g, 0.2f);
    }
}

TEST_F(PortalSetTest, MoonFillsTheSunLight)
{
    CDisplayList list;
    set().setMoonDir(CVector(0, -2, 0));
    // The direction is stored at unit length, so (0, -2, 0) becomes (0, -1, 0).
    EXPECT_NEAR(set().moonDir.y, -1.0f, 1e-6f);
    set().setMoonColor(3, 4, 0);
    set().moonLightsActors = 1;
    set().getMoon(list, true);
    const CBasicLightInfo& moon = list.sunLight;
    EXPECT_STREQ(moon.name, "moon");
    EXPECT_EQ(moon.lightType, 2);
    EXPECT_EQ(moon.lightActorFlag, 1);
    EXPECT_EQ(moon.castActorShadows, 1);
    EXPECT_EQ(moon.lightSetFlag, 0);
    // The colour is split into a length and a direction: (3, 4, 0) has length 5, which gives the
    // intensity, and (0.6, 0.8, 0) scaled by 255 gives 153 and 204, or 0x99 and 0xCC.
    EXPECT_FLOAT_EQ(moon.intensity, 5.0f / 255.0f);
    EXPECT_EQ(moon.colour, 0x0099CC00u);  // (0.6, 0.8, 0) x 255
    // Centre (10, 5, 5) moved 32767 against the direction, held in the set.
    EXPECT_EQ(moon.position, CVector(10, 10, 5));
    // The light faces the moon's direction.
    EXPECT_NEAR(moon.orientation.m[1][2], -1.0f, 1e-5f);
    // The two areas are static members that getMoon rewrites: 20000 and 2000 here, 2500 and 1000
    // after the second call, which passes false.
    EXPECT_EQ(CPortalSet::moonShadowMapArea, 20000.0f);
    EXPECT_EQ(CPortalSet::moonDetailShadowMapArea, 2000.0f);

    set().setMoonColor(0, 0, 0);
    set().setMoonDir(CVector(0, 0, 0));
    set().getMoon(list, false);
    // A black colour and a zero direction have no length to divide by. The results must be exact
    // zeros; a NaN would fail these comparisons.
    EXPECT_EQ(list.sunLight.intensity, 0.0f);
    EXPECT_EQ(list.sunLight.colour, 0u);
    EXPECT_EQ(set().moonDir, CVector(0, 0, 0));
    EXPECT_EQ(CPortalSet::moonShadowMapArea, 2500.0f);
    EXPECT_EQ(CPortalSet::moonDetailShadowMapArea, 1000.0f);
}

TEST_F(PortalSetTest, FogIsAppliedOnlyWhileEnabled)
{
    set().fogColor[0] = 9;
    set().fogBegin = 100;
    set().fogEnd = 200;
    set().fogMax = 0.5f;
    int r, g, b;
    float start, end, maximum;
    set().getFog(&r, &g, &b, &start, &end, &maximum);
    // getFog hands back the stored settings before this test has switched the fog on.
    EXPECT_EQ(r, 9);
    EXPECT_EQ(end, 200.0f);
    set().fogEnabled = 1;
    set().applyFog();
    EXPECT_EQ(CMini3D::fogFlag, 1);
    set().fogEnabled = 0;
    set().applyFog();
    // The flag is static and was 1 a moment ago, so applyFog must clear it actively and not just
    // skip its work. This also leaves it at 0 for later tests, as TearDown restores the portal set
    // but not CMini3D.
    EXPECT_EQ(CMini3D::fogFlag, 0);
}

}  // namespace
