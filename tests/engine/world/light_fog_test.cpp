// The set's lights and their script class, the ambient and fog ramps, the
// volumetric fog and the lighting probes' textures, cube samples, selection
// and nearest-probe search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/byteorder.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/math/random.h"
#include "engine/platform/ptrword.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/native_call.h"

namespace lightfogtest {

// ---- Lights ----

TEST(PortalLightValues, IntensityAndColourAreHeldInRange)
{
    CPortalLight light;
    const struct {
        float given, stored;
    } intensities[] = {{10, 4}, {-7, -4}, {2.5f, 2.5f}, {4, 4}};
    for (const auto& c : intensities) {
        light.setIntensity(c.given);
        EXPECT_EQ(c.stored, light.intensity) << c.given;
    }
    const struct {
        float r, g, b;
        uint32_t packed;
    } colours[] = {
        {2, -1, 0.5f, 0xFF007Fu},
        {1, 1, 1, 0xFFFFFFu},
        {0.1f, 0.2f, 0.3f, 0x19334Cu},  // 25.5, 51, 76.5 truncated
        {NAN, 0, 0, 0},
    };
    for (const auto& c : colours) {
        light.setColor(c.r, c.g, c.b);
        EXPECT_EQ(c.packed, light.colour) << c.r << " " << c.g << " " << c.b;
    }
    light.colour = 0xFF007F;
    const CVector back = light.getColor();
    EXPECT_EQ(1.0f, back.x);
    EXPECT_EQ(0.0f, back.y);
    EXPECT_FLOAT_EQ(127.0f / 255.0f, back.z);
}

void callLightMethod(const char* declaration, uint32_t* frame)
{
    callNativeExport("CPortalLight", declaration, frame);
}

float frameFloat(const uint32_t* frame, int slot)
{
    float v;
    std::memcpy(&v, frame + slot, 4);
    return v;
}

void putFloat(uint32_t* frame, int slot, float v) { std::memcpy(frame + slot, &v, 4); }

TEST(PortalLightScript, EachMethodReachesTheLightAndRefusesANullObject)
{
    VeskoVirtualMachine::init();
    CPortalLight::initClass();
    std::unique_ptr<CPortalLight> light(new CPortalLight);
    const uint32_t object = ptrToWord(light.get());

    uint32_t frame[5] = {object, 0};
    callLightMethod("void enable(bool flag)", frame);
    EXPECT_EQ(0, light->enabled);
    frame[0] = 7;
    frame[1] = object;
    callLightMethod("bool isEnabled()", frame);
    EXPECT_EQ(0u, frame[0]);

    uint32_t colour[4] = {object};
    putFloat(colour, 1, 2);
    putFloat(colour, 2, -1);
    putFloat(colour, 3, 0.5f);
    callLightMethod("void setColor(float r, float g, float b)", colour);
    EXPECT_EQ(0xFF007Fu, light->colour);
    uint32_t vectorResult[4] = {0, 0, 0, object};
    callLightMethod("vector getColor()", vectorResult);
    EXPECT_EQ(1.0f, frameFloat(vectorResult, 0));
    EXPECT_FLOAT_EQ(127.0f / 255.0f, frameFloat(vectorResult, 2));

    uint32_t intensity[2] = {object};
    putFloat(intensity, 1, 10);
    callLightMethod("void setIntensity(float intensity)", intensity);
    EXPECT_EQ(4.0f, light->intensity);
    uint32_t scalarResult[2] = {0, object};
    callLightMethod("float getIntensity()", scalarResult);
    EXPECT_EQ(4.0f, frameFloat(scalarResult, 0));

    // Null objects: the object's slot follows the result's.
    const struct {
        const char* declaration;
        const char* message;
    } nulls[] = {
        {"void enable(bool flag)", "CPortalLight::enable - called on NULL object"},
        {"bool isEnabled()", "CPortalLight::isEnabled - called on NULL object"},
        {"void setColor(float r, float g, float b)", "CPortalLight::setColor - called on NULL object"},
        {"vector getColor()", "CPortalLight::getColor - called on NULL object"},
        {"void setIntensity(float intensity)", "CPortalLight::setIntensity - called on NULL object"},
        {"float getIntensity()", "CPortalLight::getIntensity - called on NULL object"},
    };
    for (const auto& c : nulls) {
        uint32_t empty[5] = {};
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callLightMethod(c.declaration, empty);
        EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode) << c.declaration;
        EXPECT_STREQ(c.message, (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
    EXPECT_EQ(4.0f, light->intensity);
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::kill();
}

// ---- Ambient and fog ramps ----

class SetStateTest : public testing::Test {
protected:
    void SetUp() override { saved = *gPortalSet; }
    void TearDown() override
    {
        gPortalSet->killVolFog();
        *gPortalSet = saved;
    }
    static CPortalSet& set() { return *gPortalSet; }

    CPortalSet saved;
};

TEST_F(SetStateTest, AmbientTakesItsNonNegativeComponentsAtOnceOrOverARamp)
{
    set().setAmbientLight(0.3f, 0.3f, 0.3f, 0);
    set().setAmbientLight(-1, 0.5f, 0.5f, 0);
    EXPECT_EQ(0.3f, set().ambient[0]);
    EXPECT_EQ(0.5f, set().ambient[1]);
    EXPECT_EQ(0.0f, set().ambientRampTime);

    // A ramp of 1 s in frames of 0.25 s: the target is reached in the frame
    // in which the remaining time falls to the frame time.
    set().setAmbientLight(0, 0, 0, 0);
    set().setAmbientLight(1, 1, 1, 1);
    EXPECT_EQ(0.0f, set().ambient[0]);
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float value : expected) {
        set().processRamps(0.25f);
        EXPECT_NEAR(value, set().ambient[2], 1e-6f);
    }
    EXPECT_EQ(1.0f, set().ambient[2]);
    EXPECT_EQ(0.0f, set().ambientRampTime);

    // A target beyond 1 is held to 1 once the frame step runs.
    set().setAmbientLight(3, 0.2f, 0.2f, 0);
    set().processRamps(0.1f);
    EXPECT_EQ(1.0f, set().ambient[0]);

    set().setMoonAmbient(2, -1, 0.5f);
    EXPECT_EQ(2.0f, set().moonAmbient[0]);
    EXPECT_EQ(-1.0f, set().moonAmbient[1]);
}

TEST_F(SetStateTest, FogKeepsWhatIsNegativeHoldsItsMaximumAndRampsInWholeColourSteps)
{
    set().setFog(10, 20, 30, 100, 500, 0.5f, 0);
    set().setFog(-1, 40, -5, -1, 600, 3, 0);
    int r, g, b;
    float begin, end, maximum;
    set().getFog(&r, &g, &b, &begin, &end, &maximum);
    EXPECT_EQ(10, r);
    EXPECT_EQ(40, g);
    EXPECT_EQ(30, b);
    EXPECT_EQ(100.0f, begin);
    EXPECT_EQ(600.0f, end);
    EXPECT_EQ(1.0f, maximum);

    set().setFog(0, 0, 0, 0, 100, 0, 0);
    set().setFog(255, 100, 0, 100, 200, 1, 1);
    set().processRamps(0.3f);
    set().getFog(&r, &g, &b, &begin, &end, &maximum);
    EXPECT_EQ(76, r);  // 0.3 x 255 = 76.5, truncated
    EXPECT_EQ(30, g);
    EXPECT_FLOAT_EQ(30.0f, begin);
    EXPECT_FLOAT_EQ(130.0f, end);
    EXPECT_FLOAT_EQ(0.3f, maximum);
    set().processRamps(0.7f);
    set().getFog(&r, &g, &b, &begin, &end, &maximum);
    EXPECT_EQ(255, r);
    EXPECT_EQ(200.0f, end);

    // Begin beyond end raises the end in the same frame; colours are held
    // to a byte.
    set().setFog(300, 0, 0, 500, 100, 1, 0);
    set().processRamps(0.1f);
    set().getFog(&r, &g, &b, &begin, &end, &maximum);
    EXPECT_EQ(255, r);
    EXPECT_EQ(500.0f, begin);
    EXPECT_EQ(500.0f, end);
}

TEST_F(SetStateTest, TheScriptsSetFogRampsTheSetsFog)
{
    VeskoVirtualMachine::init();
    PortalGlobals::initClass();
    set().setFog(0, 0, 0, 0, 100, 1, 0);
    uint32_t frame[7] = {200, 0, 0};
    putFloat(frame, 3, 10);
    putFloat(frame, 4, 300);
    putFloat(frame, 5, 3);
    putFloat(frame, 6, 2);
    callNativeExport(nullptr,
                     "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, "
                     "float rampTime)",
                     frame);
    EXPECT_EQ(200, set().fogTargetColor[0]);
    EXPECT_EQ(1.0f, set().fogTargetMax);
    EXPECT_EQ(0, set().fogColor[0]);
    set().process(1);
    EXPECT_EQ(100, set().fogColor[0]);
    EXPECT_FLOAT_EQ(200.0f, set().fogEnd);
    VeskoVirtualMachine::kill();
}

// ---- The moon ----

TEST_F(SetStateTest, TheMoonsLightFacesItsDirectionAndTakesTheFixedValues)
{
    set().bounds = CBoundingBox3D(CVector(-100, 0, -100), CVector(100, 50, 100));
    set().noSun = 0;
    set().setMoonDir(CVector(1, -1, 2));
    set().setMoonColor(30, 40, 0);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    set().getMoon(*list, true);
    const CBasicLightInfo& moon = list->sunLight;
    const float p = moon.angles.pitch, h = moon.angles.heading, b = moon.angles.bank;
    const float rows[3][3] = {
        {std::cos(h) * std::cos(b) + std::sin(b) * std::sin(h) * std::sin(p),
         -std::cos(h) * std::sin(b) + std::cos(b) * std::sin(h) * std::sin(p), std::sin(h) * std::cos(p)},
        {std::sin(b) * std::cos(p), std::cos(b) * std::cos(p), -std::sin(p)},
        {-std::sin(h) * std::cos(b) + std::sin(b) * std::cos(h) * std::sin(p),
         std::sin(b) * std::sin(h) + std::cos(b) * std::cos(h) * std::sin(p), std::cos(h) * std::cos(p)},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rows[r][c], moon.orientation.m[r][c], 1e-5f) << r << "," << c;
    // The light's forward axis is the moon's direction.
    const CVector d = set().moonDir;
    EXPECT_NEAR(d.x, rows[0][2], 1e-5f);
    EXPECT_NEAR(d.y, rows[1][2], 1e-5f);
    EXPECT_NEAR(d.z, rows[2][2], 1e-5f);
    EXPECT_FLOAT_EQ(50.0f / 255.0f, moon.intensity);
    EXPECT_EQ(0x0099CC00u, moon.colour);
    // Far up the direction, held in the set's bounds.
    EXPECT_EQ(CVector(-100, 50, -100), moon.position);
    EXPECT_EQ(18.0f, moon.focalLength);
    EXPECT_EQ(32767.0f, moon.fallOff);
    EXPECT_EQ(1.0f, moon.nearClip);
    EXPECT_EQ(1.0f, moon.aspect);
    EXPECT_EQ(CVector(32767, 32767, 32767), moon.size);
    EXPECT_EQ(0, moon.castSetShadows);
}

// ---- Volumetric fog ----

TEST_F(SetStateTest, VolumetricFogScattersAtMost4000ParticlesInTheBoundsAndWrapsTheirDrift)
{
    set().bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(100, 10, 50));
    set().volFogEnabled = 1;
    set().volFogParticleCount = 5000;
    gRandomNumber = 12345;
    set().initVolFog();
    EXPECT_EQ(4000, set().volFogParticleCount);
    ASSERT_EQ(4000, set().fogPosCount);
    // The first particle draws x, then y, then z.
    gRandomNumber = 12345;
    const float x = randomUnit(), y = randomUnit(), z = randomUnit();
    EXPECT_EQ(CVector(100 * x, 10 * y, 50 * z), set().fogPos[0]);
    for (int i = 0; i < set().fogPosCount; ++i) {
        const CVector& p = set().fogPos[i];
        ASSERT_TRUE(p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 10 && p.z >= 0 && p.z <= 50) << i;
    }

    set().fogPos[0] = CVector(99, 9, 1);
    set().volFogDrift = CVector(5, -3, -4);
    set().processVolFog(1);
    EXPECT_EQ(CVector(4, 6, 47), set().fogPos[0]);

    set().volFogEnabled = 0;
    set().initVolFog();
    EXPECT_EQ(nullptr, set().fogPos);
}

class VolumetricFogDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        saved = *gPortalSet;
        CPortalSet& set = *gPortalSet;
        set.bounds = CBoundingBox3D(CVector(-1000, -1000, -1000), CVector(1000, 1000, 1000));
        set.volFogEnabled = 1;
        set.fogEnabled = 1;
        set.volFogParticleSize = 2;
        set.volFogAlpha = 200;
        set.volFogParticleCount = 1;
        set.initVolFog();
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setFog(0, 0, 0, 0, 100, 1);
    }
    void TearDown() override
    {
        gPortalSet->killVolFog();
        *gPortalSet = saved;
        RenderTest::TearDown();
    }
    // Places the particles and draws them in a scene.
    void draw(const std::vector<CVector>& particles)
    {
        CPortalSet& set = *gPortalSet;
        set.killVolFog();
        set.volFogParticleCount = (int)particles.size();
        set.initVolFog();
        for (size_t i = 0; i < particles.size(); ++i)
            set.fogPos[i] = particles[i];
        CMini3D::beginScene();
        GXControlClearLog();
        set.renderFog();
        CMini3D::endScene();
    }

    CPortalSet saved;
};

TEST_F(VolumetricFogDrawTest, ParticlesInsideTheFogRangeAheadDrawInBatchesOfAHundredAndPutTheStatesBack)
{
    // The camera looks along +z with a fog range of 100: 250 particles half
    // way, and some that are left out.
    std::vector<CVector> particles(250, CVector(0, 0, 50));
    particles.push_back(CVector(0, 0, -50));   // behind
    particles.push_back(CVector(0, 0, 150));   // beyond the range
    particles.push_back(CVector(0, 0, 0.5f));  // nearer than 1 ahead
    particles.push_back(CVector(80, 0, 80));   // inside the box test, beyond the range
    draw(particles);
    const std::vector<const GXControlDraw*> d = draws();
    ASSERT_EQ(3u, d.size());
    EXPECT_EQ(600u, d[0]->vertexCount);
    EXPECT_EQ(600u, d[1]->vertexCount);
    EXPECT_EQ(300u, d[2]->vertexCount);
    // Half way is the fullest: the particles' own alpha.
    ASSERT_GT(d[0]->storedVertices, 0u);
    EXPECT_EQ(200u, d[0]->vertices[0].color & 0xFFu);
    EXPECT_EQ(1, CMini3D::fogFlag);
    EXPECT_EQ(0, CMini3D::blendFlag);
    EXPECT_EQ(0xc0, CMini3D::polyFlag);
}

TEST_F(VolumetricFogDrawTest, OpacityRisesAndFallsWithTheDistanceAndNothingDrawsWithoutBothFogs)
{
    draw({CVector(0, 0, 25)});
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ(100u, draws()[0]->vertices[0].color & 0xFFu);  // 2 x 0.25 x 200
    draw({CVector(0, 0, 90)});
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ(40u, draws()[0]->vertices[0].color & 0xFFu);  // 2 x 0.1 x 200

    // Turned a quarter to the right the view looks along +x.
    CMini3D::setViewOrientation(CEulerAngles(0, 1.5707963f, 0));
    draw({CVector(50, 0, 0), CVector(0, 0, 50)});
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ(6u, draws()[0]->vertexCount);
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));

    gPortalSet->fogEnabled = 0;
    draw({CVector(0, 0, 50)});
    EXPECT_EQ(0u, draws().size());
    gPortalSet->fogEnabled = 1;
    CMini3D::setFog(0, 0, 0, 0, 0, 1);
    draw({CVector(0, 0, 50)});
    EXPECT_EQ(0u, draws().size());
}

// ---- Lighting probes ----

// A cube whose texel (face, row, column) reads 0x00FF0000 | tag << 12 |
// face << 8 | row << 4 | column, four big-endian bytes each.
std::vector<unsigned char> labelledCube(uint32_t tag)
{
    std::vector<unsigned char> bytes(4 * CLightingProbe::kCubeTexels);
    for (int face = 0; face < 6; ++face)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                writeBE32(&bytes[4 * (face * 16 + row * 4 + column)],
                          0x00FF0000u | tag << 12 | face << 8 | row << 4 | column);
    return bytes;
}

void nameTexture(SStreamingTexture& t, const char* name)
{
    t.texture.setName(name);
    t.format.type = eTextureType_WiiCubeMap8888;
    t.format.width = t.format.height = 4;
    t.format.mipCount = 0;
}

class ProbeTextureTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        nameTexture(probe.ambientTexture, "probe_cube.tga");
        nameTexture(probe.secondTexture, "probe_env.tga");
        CStrList errors, warnings;
        ASSERT_TRUE(probe.cache(errors, warnings));
    }
    void TearDown() override
    {
        for (int room = 0; room < CLightingProbe::kMaxRooms; ++room)
            probe.detachRoomTextures(room);
        CMini3D::removeTextureFromCache(&probe.ambientTexture.texture);
        CMini3D::removeTextureFromCache(&probe.secondTexture.texture);
        RenderTest::TearDown();
    }
    bool loaded()
    {
        return CMini3D::isTextureLoaded(&probe.ambientTexture.texture) &&
               CMini3D::isTextureLoaded(&probe.secondTexture.texture);
    }

    CLightingProbe probe;
};

TEST_F(ProbeTextureTest, SampleAmbientPicksFaceAndTexel)
{
    EXPECT_EQ(0u, probe.sampleAmbient(CVector(1, 0, 0)));  // not in memory
    std::vector<unsigned char> cube = labelledCube(0), second(64);
    probe.attachRoomTextures(0, cube.data(), second.data());
    struct {
        CVector direction;
        uint32_t texel;
    } cases[] = {
        {CVector(1, 0, 0), 0xFF0022},      // face 0, column 2, row 2
        {CVector(0, 0, 0), 0xFF0022},      // a zero direction picks face 0
        {CVector(-3, 0, 0), 0xFF0122},
        {CVector(0, 2, 0), 0xFF0222},
        {CVector(0, -1, 0), 0xFF0322},
        {CVector(0, 0, 1), 0xFF0422},
        {CVector(0, 0, -1), 0xFF0522},
        {CVector(1, 1, 0), 0xFF0032},      // x wins the tie; v 0.707 is row 3
        {CVector(1, 0, -1), 0xFF0023},     // u = -z = 0.707 is column 3
        {CVector(0, 1, 1), 0xFF0202},      // y wins over z; v = -z: row 0
        {CVector(0.9f, 1, 0.3f), 0xFF0213},
        {CVector(NAN, 0, 0), 0xFF0022},    // not a number: as a zero direction
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << ", " << c.direction.y << ", " << c.direction.z);
        EXPECT_EQ(c.texel, probe.sampleAmbient(c.direction));
    }
}

TEST_F(ProbeTextureTest, SampleAmbientOfACubeSmallerThanFourByFourReadsNothing)
{
    // A file may give the cube faces of 1 by 1 texels: its streamed copy
    // then holds 6 texels, and the 4 by 4 lookup would read past them.
    CMini3D::removeTextureFromCache(&probe.ambientTexture.texture);
    probe.ambientTexture.format.width = probe.ambientTexture.format.height = 1;
    CStrList errors, warnings;
    ASSERT_TRUE(probe.cache(errors, warnings));
    std::vector<unsigned char> small(4 * 6, 0x11), second(64);
    probe.attachRoomTextures(0, small.data(), second.data());
    EXPECT_EQ(0u, probe.sampleAmbient(CVector(0, 0, -1)));
    EXPECT_EQ(0u, probe.sampleAmbient(CVector(1, 0, 0)));
}

TEST_F(ProbeTextureTest, AProbeOfTwoResidentRoomsIsRegisteredOnceAndFreedWithTheLast)
{
    std::vector<unsigned char> cubeA = labelledCube(1), cubeB = labelledCube(2), second(64);
    probe.attachRoomTextures(1, cubeA.data(), second.data());
    // The second room's copy waits: registering it too would be refused.
    probe.attachRoomTextures(3, cubeB.data(), second.data());
    EXPECT_EQ(1, probe.registeredRoom);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(0xFF1022u, probe.sampleAmbient(CVector(1, 0, 0)));

    // The registering room goes: the other room's copy takes over.
    probe.detachRoomTextures(1);
    EXPECT_EQ(3, probe.registeredRoom);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(0xFF2022u, probe.sampleAmbient(CVector(1, 0, 0)));

    // A moved block offers its copy again at the new address.
    std::vector<unsigned char> moved = labelledCube(3);
    probe.detachRoomTextures(3);
    probe.attachRoomTextures(3, moved.data(), second.data());
    EXPECT_EQ(0xFF3022u, probe.sampleAmbient(CVector(1, 0, 0)));

    probe.detachRoomTextures(3);
    EXPECT_FALSE(loaded());
    EXPECT_EQ(-1, probe.registeredRoom);
    EXPECT_EQ(nullptr, probe.ambientData);
    EXPECT_EQ(0u, probe.sampleAmbient(CVector(1, 0, 0)));
    // Rooms outside the table change nothing.
    probe.attachRoomTextures(5, cubeA.data(), second.data());
    probe.detachRoomTextures(-1);
    EXPECT_FALSE(loaded());
}

TEST_F(ProbeTextureTest, UnloadingTheSetLeavesNoProbeTextureRegistered)
{
    const CPortalSet saved = *gPortalSet;
    gPortalSet->probes = new CLightingProbe[1];
    gPortalSet->probeCount = 1;
    CLightingProbe& setProbe = gPortalSet->probes[0];
    setProbe.ambientTexture = probe.ambientTexture;
    setProbe.secondTexture = probe.secondTexture;
    std::vector<unsigned char> cube = labelledCube(0), second(64);
    setProbe.attachRoomTextures(0, cube.data(), second.data());
    setProbe.attachRoomTextures(2, cube.data(), second.data());
    ASSERT_TRUE(loaded());
    gPortalSet->unload();
    EXPECT_FALSE(loaded());
    *gPortalSet = saved;
}

TEST_F(ProbeTextureTest, BothTexturesOfOneNameAreRegisteredOnce)
{
    CLightingProbe shared;
    nameTexture(shared.ambientTexture, "shared_probe.tga");
    nameTexture(shared.secondTexture, "SHARED_probe.tga");
    CStrList errors, warnings;
    ASSERT_TRUE(shared.cache(errors, warnings));
    std::vector<unsigned char> cube = labelledCube(4);
    shared.attachRoomTextures(0, cube.data(), cube.data());
    EXPECT_TRUE(CMini3D::isTextureLoaded(&shared.secondTexture.texture));
    shared.detachRoomTextures(0);
    EXPECT_FALSE(CMini3D::isTextureLoaded(&shared.ambientTexture.texture));
    CMini3D::removeTextureFromCache(&shared.ambientTexture.texture);
}

TEST_F(ProbeTextureTest, SelectBindsTheLoadedProbeOrTheBlackCubeAndTheDefaultEnvironment)
{
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTexture(&CLightingProbe::defaultEnvMap, error, warnings));
    ASSERT_TRUE(CMini3D::cacheTexture(&blackCubeTexture, error, warnings));
    CLightingProbe::select(&probe);
    EXPECT_EQ(blackCubeTexture.slot, currentSlot[CLightingProbe::kAmbientStage]);
    EXPECT_EQ(CLightingProbe::defaultEnvMap.slot, currentSlot[CLightingProbe::kEnvironmentStage]);

    std::vector<unsigned char> cube = labelledCube(0), second(64);
    probe.attachRoomTextures(0, cube.data(), second.data());
    CLightingProbe::select(&probe);
    EXPECT_EQ(probe.ambientTexture.texture.slot, currentSlot[CLightingProbe::kAmbientStage]);
    EXPECT_EQ(probe.secondTexture.texture.slot, currentSlot[CLightingProbe::kEnvironmentStage]);

    CLightingProbe::select(nullptr);
    EXPECT_EQ(blackCubeTexture.slot, currentSlot[CLightingProbe::kAmbientStage]);
    EXPECT_EQ(CLightingProbe::defaultEnvMap.slot, currentSlot[CLightingProbe::kEnvironmentStage]);
    CMini3D::removeTextureFromCache(&CLightingProbe::defaultEnvMap);
    CMini3D::removeTextureFromCache(&blackCubeTexture);
    blackCubeTexture.slot = 0;
}

// Three rooms in a row along x (0-10, 10-20, 20-30) and four probes: at
// x = 2 and 8 in the first room, at 25 in the third, and one without its
// textures at 11.
class ProbeSearchTest : public SetStateTest {
protected:
    void SetUp() override
    {
        SetStateTest::SetUp();
        for (int r = 0; r < 3; ++r)
            rooms[r].bounds = CBoundingBox3D(CVector(10.0f * r, 0, 0), CVector(10.0f * r + 10, 10, 10));
        const float xs[4] = {2, 8, 25, 11};
        for (int p = 0; p < 4; ++p) {
            probes[p].position = CVector(xs[p], 5, 5);
            if (p < 3) {
                probes[p].ambientTexture.texture.setName("cube.tga");
                probes[p].secondTexture.texture.setName("env.tga");
            }
        }
        set().rooms = rooms;
        set().roomCount = 3;
        set().probes = probes;
        set().probeCount = 4;
        loadRoomBsp(rooms, 3);
    }
    void TearDown() override
    {
        CPortalSet::resetBsp();
        set().rooms = nullptr;
        set().probes = nullptr;
        SetStateTest::TearDown();
    }
    void listProbes(int room, std::initializer_list<int> indices, bool withTable)
    {
        CRoom& r = rooms[room];
        r.probeCount = 0;
        for (int index : indices)
            r.probes[r.probeCount++] = index;
        delete[] r.probePositions;
        r.probePositions = nullptr;
        if (!withTable)
            return;
        r.probePositions = new SLightingProbePosAndIndex[r.probeCount];
        for (int k = 0; k < r.probeCount; ++k) {
            const CLightingProbe& p = probes[r.probes[k]];
            r.probePositions[k].position = p.hasTextures() ? p.position : CVector(99999.9f, 99999.9f, 99999.9f);
            r.probePositions[k].probeIndex = r.probes[k];
        }
    }

    CRoom rooms[3];
    CLightingProbe probes[4];
};

TEST_F(ProbeSearchTest, TheNearestOfTheRoomThenItsNeighboursThenTheResidentRooms)
{
    listProbes(0, {1, 0}, true);
    EXPECT_EQ(&probes[0], set().findLightingProbeForPoint(CVector(1, 5, 5), -1));
    EXPECT_EQ(&probes[1], set().findLightingProbeForPoint(CVector(6, 5, 5), 0));
    // Equally near: the first listed wins.
    EXPECT_EQ(&probes[1], set().findLightingProbeForPoint(CVector(5, 5, 5), 0));

    // The middle room has none: its neighbours are searched together.
    rooms[1].adjacentRoomCount = 2;
    rooms[1].adjacentRooms[0] = 2;
    rooms[1].adjacentRooms[1] = 0;
    listProbes(2, {2}, true);
    EXPECT_EQ(&probes[1], set().findLightingProbeForPoint(CVector(12, 5, 5), -1));
    EXPECT_EQ(&probes[2], set().findLightingProbeForPoint(CVector(19, 5, 5), 1));

    // Without neighbours, the rooms whose geometry is in memory.
    rooms[1].adjacentRoomCount = 0;
    rooms[0].streamSize = 100;
    rooms[0].loaded = 0;
    EXPECT_EQ(&probes[2], set().findLightingProbeForPoint(CVector(12, 5, 5), 1));
    rooms[0].loaded = 1;
    EXPECT_EQ(&probes[1], set().findLightingProbeForPoint(CVector(12, 5, 5), 1));

    EXPECT_EQ(nullptr, set().findLightingProbeForPoint(CVector(50, 5, 5), -1));
    EXPECT_EQ(nullptr, set().findLightingProbeForPoint(CVector(5, 5, 5), 3));
}

TEST_F(ProbeSearchTest, ProbesWithoutBothTexturesNeverAnswer)
{
    // In the table they stand far away; without a table they are passed by.
    listProbes(1, {3}, true);
    EXPECT_EQ(&probes[3], set().findLightingProbeForPoint(CVector(11, 5, 5), 1));  // the only one, however far
    listProbes(1, {3, 2}, false);
    EXPECT_EQ(&probes[2], set().findLightingProbeForPoint(CVector(11, 5, 5), 1));
    listProbes(1, {3}, false);
    rooms[0].streamSize = rooms[2].streamSize = 1;
    EXPECT_EQ(nullptr, set().findLightingProbeForPoint(CVector(11, 5, 5), 1));
}

}  // namespace lightfogtest
