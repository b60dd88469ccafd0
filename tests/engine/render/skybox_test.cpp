// The sky box: its block (against hand-written bytes, each kind's records,
// refusals and truncation), its layer slots, the layers' motion, the star
// field, the sky angles, the lightning flash, the clear and the script
// methods.
#include "engine/render/skybox.h"

#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/math_consts.h"
#include "engine/math/random.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/sky_builder.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace skyboxtest {

// Loads a block into the global sky box.
bool loadSky(const HostBytes& bytes, std::string* error = nullptr)
{
    // The stream gets exactly the block's length, so a shortened block runs out of data inside the
    // loader.
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    FastString message;
    CStrList log;
    const bool ok = gSkyBox->LoadBinary(in, message, log);
    if (error)
        *error = (const char*)message;
    return ok;
}

SSkyBuild oneLayer(const SSkyBuildLayer& layer)
{
    SSkyBuild sky;
    sky.layers.push_back(layer);
    return sky;
}

class SkyBoxTest : public RenderTest
{
protected:
    // gSkyBox is global and outlives each test, so it is emptied here, and the flash brightness is
    // zeroed on its own. The log is cleared last so that nothing drawn during set-up is counted.
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        gSkyBox->reset();
        gSkyBox->lightningIntensity = 0;
        CMini3D::beginScene();
        GXControlClearLog();
    }
    void TearDown() override
    {
        // The sky is released while the scene is still open and before the texture cache is reset.
        gSkyBox->freeMemory();
        CMini3D::endScene();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
    // Vertices the stream drew since the log was cleared (indexed lists
    // arrive expanded, three per triangle).
    static u32 vertexCount()
    {
        u32 n = 0;
        for (const GXControlDraw* d : draws())
            n += d->vertexCount;
        return n;
    }
};

// The coloured-vertex lists handed to the back end: vertices and triangles
// per call, recorded while an SListRecorder lives.
std::vector<std::pair<int, int>> gLists;
// The real back-end function while a recorder is alive. recordList calls it without a check, so
// recordList must only be installed by SListRecorder.
int (*gPassOn)(const SD3DLVertex*, int, const unsigned short*, int, int) = nullptr;

// Notes the sizes and then passes the list on, so the draw still reaches the log that draws() and
// vertexCount() read.
int recordList(const SD3DLVertex* v, int count, const unsigned short* indices, int tris, int flags)
{
    gLists.push_back({count, tris});
    return gPassOn(v, count, indices, tris, flags);
}

// Swaps the global hook for its own lifetime. Keep only one alive at a time: a nested one would
// save recordList as the function to pass on to, and recordList would then call itself without
// end.
struct SListRecorder {
    SListRecorder()
    {
        gLists.clear();
        gPassOn = pAPIDLLpolyListD3DL;
        pAPIDLLpolyListD3DL = recordList;
    }
    // gLists keeps its contents, so tests read it after the recorder has gone out of scope.
    ~SListRecorder() { pAPIDLLpolyListD3DL = gPassOn; }
};

// ---- The block ----

void putWord(HostBytes& out, uint32_t v)
{
    // Lowest byte first: 0x3F000000 is written as 00 00 00 3F.
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

TEST(SkyBlock, TheBuilderWritesTheBytesOfTheLayout)
{
    SSkyBuildLayer stars = skyLayerDefaults(eSkyBuild_Stars);
    stars.texture = "a";
    stars.opacity = 0.5f;
    stars.fogAmount = 0.25f;
    stars.starCount = 3;
    SSkyBuild sky = oneLayer(stars);
    sky.moonDirection[1] = -1;
    sky.moonColor[0] = 1;
    sky.moonColor[1] = 2;
    sky.moonColor[2] = 3;
    sky.groups[2] = 7;

    HostBytes expected;
    putWord(expected, 1);            // layer count
    putWord(expected, 4);            // star field
    expected.push_back('a');
    // Names sit in fixed fields of 256 bytes. The 'a' and 255 zeros fill the texture field, and
    // the next 256 zeros are the empty material name.
    expected.resize(expected.size() + 255 + 256, 0);  // texture, material
    putWord(expected, 0x3F000000u);  // opacity 0.5
    putWord(expected, 0x3E800000u);  // fog 0.25
    putWord(expected, 3);            // stars
    putWord(expected, 0);
    putWord(expected, 0xBF800000u);  // moon (0, -1, 0)
    putWord(expected, 0);
    putWord(expected, 1);
    putWord(expected, 2);
    putWord(expected, 3);
    for (int g = 0; g < 50; ++g)
        putWord(expected, g == 2 ? 7 : 0);
    // 4 for the count, 4 for the type, 524 for the star record, 24 for the moon's six words and
    // 200 for the 50 groups. Groups are written for every slot, however few layers there are.
    ASSERT_EQ(756u, expected.size());
    EXPECT_TRUE(buildSkyBlock(sky) == expected);
}

TEST(SkyBlock, EachKindTakesItsRecordSize)
{
    const struct {
        int32_t type;
        // Two names, opacity and fog take 520 bytes in every kind. A star field adds its count,
        // giving 524. A cloud adds 24 for spin, 28 for translation, 4 for fade and 8 for size,
        // giving 584. The check below adds 4 for the type word ahead of the record.
        size_t bytes;
    } cases[] = {{1, 684}, {2, 580}, {3, 584}, {4, 524}, {5, 700}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes + 4, buildSkyLayer(skyLayerDefaults(c.type)).size()) << c.type;
}

TEST_F(SkyBoxTest, EveryKindLoadsItsRecordsIntoItsComponents)
{
    // Each layer changes a few fields from the builder's defaults, using distinct values so that a
    // field read from the wrong offset shows up.
    SSkyBuild sky;
    SSkyBuildLayer dome = skyLayerDefaults(eSkyBuild_Dome);
    dome.texture = "dome.tga";
    dome.opacity = 0.75f;
    dome.position[1] = -5;
    dome.model = "other.smf";
    // The spin array holds the three starting angles and then the three rates, in the order pitch,
    // heading, bank. Index 4 is therefore the heading rate.
    dome.spin[4] = 0.5f;
    SSkyBuildLayer sun = skyLayerDefaults(eSkyBuild_Billboard);
    sun.material = "sunmat.mtb";
    sun.rotation[6] = 250;
    sun.size[0] = 3;
    SSkyBuildLayer cloud = skyLayerDefaults(eSkyBuild_Cloud);
    cloud.fogAmount = 0.5f;
    // Translation holds the start position in 0 to 2, the velocity in 3 to 5 and the range in 6.
    cloud.translation[3] = 7;
    cloud.translation[6] = 900;
    cloud.fadeDistance = 800;
    SSkyBuildLayer stars = skyLayerDefaults(eSkyBuild_Stars);
    stars.starCount = 17;
    SSkyBuildLayer model = skyLayerDefaults(eSkyBuild_Model);
    model.model = "bird.smf";
    model.spin[0] = 0.25f;
    model.translation[2] = 40;
    sky.layers = {dome, sun, cloud, stars, model};
    sky.moonDirection[0] = 0.5f;
    sky.moonColor[2] = 99;
    sky.groups[4] = 2;
    sky.groups[49] = 3;
    std::string error;
    ASSERT_TRUE(loadSky(buildSkyBlock(sky), &error)) << error;

    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(nullptr, gSkyBox->layers[i]) << i;
        // The kinds were listed in the order of their type numbers, 1 to 5, so slot i holds type i
        // + 1.
        EXPECT_EQ(i + 1, gSkyBox->layers[i]->type);
        EXPECT_EQ(1, gSkyBox->layers[i]->enabled);
        EXPECT_EQ(1, gSkyBox->layers[i]->visible);
    }
    EXPECT_EQ(nullptr, gSkyBox->layers[5]);
    SkyBoxLayerInfo& d = *gSkyBox->layers[0];
    EXPECT_STREQ("dome.tga", d.GetCommon()->texture.name);
    EXPECT_FLOAT_EQ(0.75f, d.GetCommon()->opacity);
    EXPECT_FLOAT_EQ(-5, d.GetPosition()->y);
    EXPECT_STREQ("other.smf", d.GetModel()->model.getModelName());
    EXPECT_FLOAT_EQ(0.5f, d.GetSpin()->spinRate.heading);
    // An accessor returns null when the layer's kind lacks that component, so code that handles
    // mixed kinds has to test the result before using it.
    EXPECT_EQ(nullptr, d.GetStars());
    SkyBoxLayerInfo& b = *gSkyBox->layers[1];
    EXPECT_STREQ("sunmat.mtb", b.GetCommon()->materialName);
    EXPECT_FLOAT_EQ(250, b.GetWorldRotation()->distance);
    EXPECT_FLOAT_EQ(3, b.GetSize()->width);
    EXPECT_EQ(nullptr, b.GetPosition());
    SkyBoxLayerInfo& c = *gSkyBox->layers[2];
    EXPECT_FLOAT_EQ(0.5f, c.GetCommon()->fogAmount);
    EXPECT_FLOAT_EQ(7, c.GetTranslation()->velocity.x);
    EXPECT_FLOAT_EQ(900, c.GetTranslation()->range);
    // A cloud has no separate position: GetPosition returns the address of the translation's
    // current position, so moving the layer also moves what this returns.
    EXPECT_EQ(&c.GetTranslation()->currentPosition, c.GetPosition());
    EXPECT_FLOAT_EQ(800, c.GetFade()->fadeDistance);
    EXPECT_FLOAT_EQ(100, c.GetSize()->height);
    EXPECT_EQ(17, gSkyBox->layers[3]->GetStars()->starCount);
    EXPECT_STREQ("white.tga", gSkyBox->layers[3]->GetCommon()->texture.name);
    SkyBoxLayerInfo& m = *gSkyBox->layers[4];
    EXPECT_STREQ("bird.smf", m.GetModel()->model.getModelName());
    EXPECT_FLOAT_EQ(0.25f, m.GetSpin()->initialOrientation.pitch);
    EXPECT_FLOAT_EQ(40, m.GetTranslation()->startPosition.z);
    EXPECT_EQ(nullptr, m.GetFade());

    EXPECT_FLOAT_EQ(0.5f, gSkyBox->moonDirection.x);
    EXPECT_EQ(99, gSkyBox->moonColor[2]);
    EXPECT_EQ(2, gSkyBox->layerGroup[4]);
    EXPECT_EQ(3, gSkyBox->layerGroup[49]);
    EXPECT_FALSE(gSkyBox->isEmpty());
}

TEST_F(SkyBoxTest, BadBlocksAreRefusedWithAMessage)
{
    SSkyBuildLayer noModel = skyLayerDefaults(eSkyBuild_Model);
    noModel.model = "";
    SSkyBuildLayer manyStars = skyLayerDefaults(eSkyBuild_Stars);
    manyStars.starCount = 257;
    SSkyBuildLayer fullStars = skyLayerDefaults(eSkyBuild_Stars);
    // 256 is the largest star count accepted, and 257 above is the first one refused.
    fullStars.starCount = 256;
    SSkyBuild tooMany;
    // The count is overridden while no layers are added, so the expected message shows that the
    // number itself was refused before the loader ran out of data.
    tooMany.overrideCount = true;
    tooMany.count = 51;
    SSkyBuild huge;
    huge.overrideCount = true;
    // Read as a signed number this is -1, which a plain "greater than 50" test would let through.
    huge.count = 0xFFFFFFFFu;
    const struct {
        const char* name;
        SSkyBuild sky;
        bool ok;
        const char* message;
    } cases[] = {
        {"51 layers", tooMany, false, "at most 50"},
        {"2^32-1 layers", huge, false, "at most 50"},
        {"empty model name", oneLayer(noModel), false, "empty model name"},
        {"257 stars", oneLayer(manyStars), false, "257 stars"},
        {"256 stars", oneLayer(fullStars), true, ""},
        {"type 0", oneLayer(skyLayerDefaults(0)), false, "unknown type 0"},
        {"type 6", oneLayer(skyLayerDefaults(6)), false, "unknown type 6"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(c.ok, loadSky(buildSkyBlock(c.sky), &error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.name << ": " << error;
    }
}

TEST_F(SkyBoxTest, AnUnknownTypeLeavesItsSlotEmptyAndTheRestIsRead)
{
    SSkyBuild sky;
    sky.layers = {skyLayerDefaults(eSkyBuild_Stars), skyLayerDefaults(9), skyLayerDefaults(eSkyBuild_Cloud)};
    sky.moonColor[0] = 42;
    sky.groups[2] = 5;
    // A false result does not mean the sky was left untouched: the layers on both sides of the bad
    // one, the moon and the groups are all loaded.
    EXPECT_FALSE(loadSky(buildSkyBlock(sky)));
    EXPECT_EQ(eSkyBoxLayer_StarField, gSkyBox->layers[0]->type);
    EXPECT_EQ(nullptr, gSkyBox->layers[1]);
    // Finding the cloud in slot 2 shows that the reader was still at the right offset after the
    // unknown type.
    EXPECT_EQ(eSkyBoxLayer_Cloud, gSkyBox->layers[2]->type);
    EXPECT_EQ(42, gSkyBox->moonColor[0]);
    EXPECT_EQ(5, gSkyBox->layerGroup[2]);
}

TEST_F(SkyBoxTest, EveryTruncationOfABlockFailsCleanly)
{
    SSkyBuild sky;
    sky.layers = {skyLayerDefaults(eSkyBuild_Dome), skyLayerDefaults(eSkyBuild_Billboard),
                  skyLayerDefaults(eSkyBuild_Cloud), skyLayerDefaults(eSkyBuild_Stars),
                  skyLayerDefaults(eSkyBuild_Model)};
    const HostBytes whole = buildSkyBlock(sky);
    // The full block must load first, so that each failure below can only come from the missing
    // bytes.
    ASSERT_TRUE(loadSky(whole));
    // The full block is 4 + 5 * 4 + 3072 + 24 + 200 = 3320 bytes. Steps of 3 start at 0, cut at
    // every offset within a four-byte word and end at 3318, two bytes short of the whole.
    for (size_t size = 0; size < whole.size(); size += 3) {
        const HostBytes part(whole.begin(), whole.begin() + size);
        std::string error;
        EXPECT_FALSE(loadSky(part, &error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

TEST_F(SkyBoxTest, AnEmptyBlockIsAnEmptySky)
{
    // Fills a slot beforehand, so the empty result shows that loading removes old layers and not
    // just that none were added.
    gSkyBox->SetLayerType(3, eSkyBoxLayer_Cloud);
    ASSERT_TRUE(loadSky(buildSkyBlock(SSkyBuild())));
    EXPECT_TRUE(gSkyBox->isEmpty());
}

// ---- Slots ----

TEST_F(SkyBoxTest, SetLayerTypeFillsKeepsOrRefusesSlots)
{
    ASSERT_TRUE(gSkyBox->SetLayerType(7, eSkyBoxLayer_Cloud));
    SkyBoxLayerInfo* cloud = gSkyBox->layers[7];
    // A layer made by SetLayerType starts disabled and invisible, whereas a layer read from a
    // block has both set.
    EXPECT_EQ(0, cloud->enabled);
    EXPECT_EQ(0, cloud->visible);
    EXPECT_FLOAT_EQ(100, cloud->GetSize()->width);
    // The rows run in order on one sky. Slot 7 starts as a cloud, becomes a dome, and is emptied
    // by the bad type 0. An invalid type therefore returns false and also drops the layer that was
    // there.
    const struct {
        int index, type;
        bool result;
        int typeAfter;  // -1: slot empty
    } cases[] = {
        {7, eSkyBoxLayer_Cloud, true, eSkyBoxLayer_Cloud}, {-1, 1, false, -1},  {50, 1, false, -1},
        {7, eSkyBoxLayer_Dome, true, eSkyBoxLayer_Dome},   {7, 0, false, -1},   {7, 6, false, -1},
        {49, eSkyBoxLayer_Model, true, eSkyBoxLayer_Model},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, gSkyBox->SetLayerType(c.index, c.type)) << c.index << " " << c.type;
        // There is no slot to look at for an index out of range, so only the returned value is
        // checked.
        if (c.index < 0 || c.index >= CSkyBox::kMaxLayers)
            continue;
        const SkyBoxLayerInfo* layer = gSkyBox->layers[c.index];
        EXPECT_EQ(c.typeAfter, layer ? layer->type : -1) << c.index << " " << c.type;
    }
    // Keeping a slot of the same type keeps the very layer.
    gSkyBox->SetLayerType(7, eSkyBoxLayer_Cloud);
    // The pointer is taken again because the table above replaced and removed the earlier cloud.
    cloud = gSkyBox->layers[7];
    gSkyBox->SetLayerType(7, eSkyBoxLayer_Cloud);
    EXPECT_EQ(cloud, gSkyBox->layers[7]);
    EXPECT_FLOAT_EQ(-1, gSkyBox->layers[49]->GetTranslation()->startPosition.y);
}

// ---- Motion ----

TEST(SkyMotion, SpinningWrapsEachAngleIntoPlusMinusPi)
{
    SkyBoxLayerSpinning spin;
    spin.initialOrientation = CEulerAngles(3.0f, 0, -3.0f);
    spin.spinRate = CEulerAngles(1.0f, 0.5f, -1.0f);
    // Copies the initial orientation into the current one, so it has to run before Process adds
    // the rates.
    spin.ReInit();
    spin.Process(0.5f);
    // Pitch goes from 3.0 to 3.5, which is past pi, and comes out as 3.5 - 6.283 = -2.783. Bank
    // does the same in the negative direction.
    EXPECT_NEAR(3.5f - 2 * kPi, spin.currentOrientation.pitch, 1e-5f);
    EXPECT_NEAR(0.25f, spin.currentOrientation.heading, 1e-6f);
    EXPECT_NEAR(-3.5f + 2 * kPi, spin.currentOrientation.bank, 1e-5f);
}

TEST(SkyMotion, ACloudPastItsRangeComesBackOnTheSideItCameFrom)
{
    SkyBoxLayerTranslating t;
    t.startPosition = CVector(0, 50, 0);
    t.velocity = CVector(30, 10, 40);  // horizontal direction (0.6, 0.8)
    t.range = 100;
    t.ReInit();
    t.Process(1.0f);
    // After one second the cloud is at (30, 60, 40), a horizontal distance of 50, so it is still
    // within its range of 100.
    EXPECT_FLOAT_EQ(30, t.currentPosition.x);
    EXPECT_FLOAT_EQ(60, t.currentPosition.y);
    t.Process(1.1f);  // (63, 71, 84): 105 from the centre
    const CVector p = t.currentPosition;
    // On coming back the height returns to the start value of 50 and gives up the climb to 71.
    // Range is measured in the horizontal plane only.
    EXPECT_FLOAT_EQ(50, p.y);
    EXPECT_LT(p.x, 0);
    EXPECT_LT(p.z, 0);
    // The cloud is placed against its direction of travel, near (-60, 50, -80), so x / z equals
    // 0.6 / 0.8.
    EXPECT_NEAR(0.75f, p.x / p.z, 1e-5f);
    const float distance = std::sqrt(p.x * p.x + p.z * p.z);
    // It lands just inside the range, so the new position does not count as past it again.
    EXPECT_LT(distance, 100.0f);
    EXPECT_GT(distance, 99.9f);

    // Without horizontal velocity there is no side to come back on. Both a still layer and one
    // that only rises keep their x, however far out they are.
    SkyBoxLayerTranslating still;
    still.currentPosition = CVector(5000, 0, 0);
    still.Process(1.0f);
    EXPECT_FLOAT_EQ(5000, still.currentPosition.x);
    SkyBoxLayerTranslating rising;
    rising.velocity = CVector(0, 10, 0);
    rising.currentPosition = CVector(5000, 0, 0);
    rising.Process(1.0f);
    EXPECT_FLOAT_EQ(5000, rising.currentPosition.x);
}

TEST(SkyMotion, WorldRotationPointsAlongItsAngles)
{
    SkyBoxLayerWorldRotating r;
    r.initialAngles = CEulerAngles(0, kPi / 2, 1.0f);
    r.distance = 200;
    r.ReInit();
    // ReInit already works out the position from the initial angles: a heading of a quarter turn
    // points along +x, so the layer sits at (200, 0, 0).
    EXPECT_NEAR(200, r.currentPosition.x, 1e-3f);
    EXPECT_NEAR(0, r.currentPosition.z, 1e-3f);
    // The rates are set after ReInit, which is enough because only Process applies them.
    r.angleRate[0] = kPi / 2;  // a second later it points straight down
    r.angleRate[2] = 5;        // bank plays no part
    r.Process(1.0f);
    EXPECT_NEAR(-200, r.currentPosition.y, 1e-3f);
    EXPECT_NEAR(0, r.currentPosition.x, 1e-3f);
}

TEST(SkyMotion, FadingFallsToZeroAtItsDistance)
{
    SkyBoxLayerFading f;
    f.fadeDistance = 400;
    const float cases[][2] = {{0, 1}, {100, 0.75f}, {399, 0.0025f}, {400, 0}, {1000, 0}};
    for (const auto& c : cases) {
        // Process takes a distance here, not a time. Opacity is 1 - distance / 400, so 100 gives
        // 0.75, and beyond 400 it stays at 0 instead of going negative.
        f.Process(c[0]);
        EXPECT_NEAR(c[1], f.GetCurrentOpacity(), 1e-6f) << c[0];
    }
}

TEST_F(SkyBoxTest, TheSkyTurnsAtMostPointTwoRadiansASecondUnlessSlammed)
{
    // The arguments are pitch, bank and heading in that order, as the three checks below show.
    gSkyBox->setAngles(1.0f, -0.5f, 0.1f, false);
    EXPECT_FLOAT_EQ(1.0f, gSkyBox->targetAngles.pitch);
    EXPECT_FLOAT_EQ(0.1f, gSkyBox->targetAngles.heading);
    EXPECT_FLOAT_EQ(-0.5f, gSkyBox->targetAngles.bank);
    gSkyBox->process(1.0f);
    // In this first second the three angles cover the same share of their gaps: 1.0 gives 0.2, 0.1
    // gives 0.02 and -0.5 gives -0.1.
    EXPECT_FLOAT_EQ(0.2f, gSkyBox->currentAngles.pitch);     // limited
    EXPECT_FLOAT_EQ(0.02f, gSkyBox->currentAngles.heading);  // a fifth of the gap
    EXPECT_FLOAT_EQ(-0.1f, gSkyBox->currentAngles.bank);
    gSkyBox->process(0.5f);
    // Half a second adds 0.2 * 0.5 = 0.1, although the gap has shrunk to 0.8.
    EXPECT_FLOAT_EQ(0.3f, gSkyBox->currentAngles.pitch);
    gSkyBox->setAngles(-2.0f, 0, 0, true);
    // Slamming sets the current angles at once, with no process call in between.
    EXPECT_FLOAT_EQ(-2.0f, gSkyBox->currentAngles.pitch);
    EXPECT_FLOAT_EQ(0.0f, gSkyBox->currentAngles.bank);
}

TEST_F(SkyBoxTest, ReinitRestartsTheLayersAndShowsThem)
{
    SSkyBuildLayer cloud = skyLayerDefaults(eSkyBuild_Cloud);
    cloud.translation[3] = 10;
    cloud.spin[4] = 1;
    ASSERT_TRUE(loadSky(buildSkyBlock(oneLayer(cloud))));
    SkyBoxLayerInfo* layer = gSkyBox->layers[0];
    gSkyBox->process(2.0f);
    EXPECT_FLOAT_EQ(20, layer->GetTranslation()->currentPosition.x);
    // Two seconds at one radian a second stay below pi, so the heading is not wrapped.
    EXPECT_FLOAT_EQ(2, layer->GetSpin()->currentOrientation.heading);
    // Hidden on purpose, so the last check shows that reinit makes the layer visible again. Reinit
    // also keeps the layer object, and the pointer taken earlier stays usable.
    layer->visible = 0;
    FastString error;
    CStrList log;
    ASSERT_TRUE(gSkyBox->reinit(error, log));
    EXPECT_FLOAT_EQ(0, layer->GetTranslation()->currentPosition.x);
    EXPECT_FLOAT_EQ(0, layer->GetSpin()->currentOrientation.heading);
    EXPECT_EQ(1, layer->visible);
}

// ---- Drawing ----

TEST_F(SkyBoxTest, TwoHundredStarsSubmitEightHundredVerticesAndFourHundredTriangles)
{
    SSkyBuildLayer stars = skyLayerDefaults(eSkyBuild_Stars);
    stars.texture = "";
    SSkyBuild sky = oneLayer(stars);
    // A layer is drawn only for the group number stored at its slot, so slot 0 answers to
    // draw(41).
    sky.groups[0] = 41;
    ASSERT_TRUE(loadSky(buildSkyBlock(sky)));
    // The star field takes its random numbers from this global, and fixing it makes the field the
    // same on every run.
    gRandomNumber = 1234;
    GXControlClearLog();
    {
        const SListRecorder recorder;
        gSkyBox->draw(41);
    }
    ASSERT_EQ(1u, gLists.size());
    EXPECT_EQ(800, gLists[0].first);
    EXPECT_EQ(400, gLists[0].second);
    // 400 triangles at three vertices each. The total covers every draw in the log, so nothing
    // else was drawn, not even a clear.
    EXPECT_EQ(1200u, vertexCount());

    const SkyBoxLayerStars& field = *gSkyBox->layers[0]->GetStars();
    for (int i = 0; i < 200; ++i) {
        CVector centre(0, 0, 0);
        for (int c = 0; c < 4; ++c) {
            const SD3DLVertex& v = field.vertices[4 * i + c];
            centre = centre + CVector(v.x, v.y, v.z) * 0.25f;
            // Every corner, not just the star's centre, lies on a sphere of radius 1000.
            EXPECT_NEAR(1000.0f, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.01f);
            EXPECT_EQ(0xFFu, v.color >> 24);
            EXPECT_LT(v.color & 0xFFu, 255u);
            EXPECT_FLOAT_EQ(0.5f, v.u);
        }
        // The height of the averaged corners over the radius gives the elevation in degrees. Stars
        // stay between 9 and 72 degrees, with a hundredth allowed for rounding.
        const float elevation = std::asin(centre.y / 1000.0f) / kDegToRad;
        EXPECT_GE(elevation, 8.99f) << i;
        EXPECT_LE(elevation, 72.01f) << i;
        // Six indices per star point into its own four vertices: star 1 uses vertices 4 to 7, with
        // 4 first, 6 third and 7 last.
        const uint16_t* q = field.indices + 6 * i;
        EXPECT_EQ(4 * i, q[0]);
        EXPECT_EQ(4 * i + 2, q[2]);
        EXPECT_EQ(4 * i + 3, q[5]);
    }
}

TEST_F(SkyBoxTest, LightningRisesHoldsAndFallsOverItsTimes)
{
    // Seconds into setLightning(0.1, 0.2, 0.3) and the envelope there.
    const float cases[][2] = {{0.025f, 0.25f}, {0.05f, 0.5f}, {0.15f, 1}, {0.25f, 1},
                              {0.29f, 1},      {0.45f, 0.5f}, {0.54f, 0.2f}};
    for (const auto& c : cases) {
        // Starting again replaces the flash left over from the previous case. lightningTime is the
        // sum of the three times and counts down to 0.
        gSkyBox->setLightning(0.1f, 0.2f, 0.3f);
        EXPECT_FLOAT_EQ(0.6f, gSkyBox->lightningTime);
        gSkyBox->process(c[0]);
        // Set right before the draw, which takes the next random number. The line below repeats
        // that generator step to predict the factor, a value from 0 up to but not including 1.
        gRandomNumber = 777;
        const float r = float((777u * 1103515245u + 12345u) & 0x7FFFFFFFu) / 2147483648.0f;
        GXControlClearLog();
        gSkyBox->draw(0);
        EXPECT_NEAR(c[1] * r, gSkyBox->getLightningIntensity(), 1e-4f) << c[0];
        // Full-screen fills: one per whole unit of twice the brightness,
        // then one more.
        const int fills = 2 * gSkyBox->getLightningIntensity() > 1 ? 2 : 1;
        // The sky has no layers in this test, so all the draws logged are the flash's fills.
        EXPECT_EQ((size_t)fills, draws().size()) << c[0];
        EXPECT_EQ(0, CMini3D::destBlendFlag);
    }
    gSkyBox->process(0.1f);
    // The last case left 0.06 seconds, and a step of 0.1 stops at 0 instead of going below it.
    EXPECT_FLOAT_EQ(0, gSkyBox->lightningTime);
    GXControlClearLog();
    gSkyBox->draw(0);
    EXPECT_EQ(0, gSkyBox->getLightningIntensity());
    EXPECT_TRUE(draws().empty());
}

// The flash's brightness is read by the lights linked to it, also on
// frames where no sky is drawn (the camera indoors, a level without sky):
// once the flash has run out it reads 0 whether or not a frame drew it.
TEST_F(SkyBoxTest, TheFlashBrightnessFallsToZeroWhenTheFlashEndsUndrawn)
{
    gSkyBox->setLightning(0.2f, 0.4f, 0.2f);
    // The flash lasts 0.8 seconds in all, and 0.3 falls in the hold between 0.2 and 0.6.
    gSkyBox->process(0.3f);  // in the hold: k is the random factor alone
    gRandomNumber = 4321;
    gSkyBox->draw(0);
    const float drawn = gSkyBox->getLightningIntensity();
    ASSERT_GT(drawn, 0.0f);
    // Frames go on without the sky in view: the brightness stays that of
    // the frame drawn last while the flash runs ...
    gSkyBox->process(0.25f);
    // Time is now 0.55. While the flash runs, process alone leaves the brightness as the last draw
    // set it.
    EXPECT_EQ(drawn, gSkyBox->getLightningIntensity());
    // ... and is 0 from the frame the flash ends.
    gSkyBox->process(0.25f);
    EXPECT_FLOAT_EQ(0, gSkyBox->lightningTime);
    EXPECT_EQ(0.0f, gSkyBox->getLightningIntensity());

    // A level unloaded in the middle of a flash: the next level's first
    // frame, with no sky at all, has no flash either.
    gSkyBox->setLightning(0.1f, 1.0f, 0.1f);
    // 0.5 of 1.2 seconds have passed, so the flash is well inside its hold when the sky is freed.
    gSkyBox->process(0.5f);
    gSkyBox->draw(0);
    ASSERT_GT(gSkyBox->getLightningIntensity(), 0.0f);
    gSkyBox->freeMemory();
    ASSERT_TRUE(gSkyBox->isEmpty());
    gSkyBox->process(1.0f / 60);
    EXPECT_EQ(0.0f, gSkyBox->getLightningIntensity());
}

TEST_F(SkyBoxTest, AnOpaqueFirstLayerSparesTheClear)
{
    // Slot 0 a dome without a cached model: it draws nothing, so every draw
    // counted is the clear.
    const struct {
        float opacity;
        bool visible;
        // Only a first layer that is both opaque and visible replaces the clear. At half opacity,
        // or when hidden, the background would show through, so one clear is drawn.
        size_t draws;
    } cases[] = {{1.0f, true, 0}, {0.5f, true, 1}, {1.0f, false, 1}};
    for (const auto& c : cases) {
        SSkyBuildLayer dome = skyLayerDefaults(eSkyBuild_Dome);
        dome.opacity = c.opacity;
        ASSERT_TRUE(loadSky(buildSkyBlock(oneLayer(dome))));
        gSkyBox->draw(0);
        gSkyBox->showLayer(0, c.visible);
        // The log is cleared after the change of visibility, so only the draw that follows is
        // counted.
        GXControlClearLog();
        gSkyBox->draw(0);
        EXPECT_EQ(c.draws, draws().size()) << c.opacity << " " << c.visible;
    }
    // An empty sky draws nothing at all, not even the clear.
    gSkyBox->reset();
    GXControlClearLog();
    gSkyBox->draw(0);
    EXPECT_TRUE(draws().empty());
}

TEST_F(SkyBoxTest, BillboardsAndCloudsDrawAQuadOfTheirGroupAndPutStatesBack)
{
    SSkyBuildLayer sun = skyLayerDefaults(eSkyBuild_Billboard);
    sun.opacity = 0.5f;
    SSkyBuildLayer cloud = skyLayerDefaults(eSkyBuild_Cloud);
    cloud.fogAmount = 0.5f;
    SSkyBuild sky;
    // The third layer belongs to group 2 and must not appear when group 1 is drawn.
    sky.layers = {sun, cloud, skyLayerDefaults(eSkyBuild_Billboard)};
    sky.groups[0] = 1;
    sky.groups[1] = 1;
    sky.groups[2] = 2;
    ASSERT_TRUE(loadSky(buildSkyBlock(sky)));
    // Clip planes, colour, fog and blending are shared with whatever is drawn after the sky, so
    // each must come back as it was, even though these layers use opacity and fog.
    const float nearZ = CMini3D::nearClip, farZ = CMini3D::farClip;
    CMini3D::setARGB(0x12345678u);
    CMini3D::fogFlag = 0;
    GXControlClearLog();
    {
        const SListRecorder recorder;
        gSkyBox->draw(1);
    }
    // Slot 0 is see-through: the clear, then one quad per layer of group 1.
    EXPECT_EQ(3u, draws().size());
    // Each layer hands over four corners and two triangles. The clear is in the draw log but not
    // in this list, which is why three draws go with two entries.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{4, 2}, {4, 2}}), gLists);
    EXPECT_EQ(0x12345678u, CMini3D::constantColorARGB);
    EXPECT_EQ(0, CMini3D::fogFlag);
    EXPECT_EQ(0, CMini3D::destBlendFlag);
    EXPECT_FLOAT_EQ(nearZ, CMini3D::nearClip);
    EXPECT_FLOAT_EQ(farZ, CMini3D::farClip);
    EXPECT_EQ(0.0f, gSkyBox->getLightningIntensity());
}

// ---- Script ----

class SkyBoxScriptTest : public SkyBoxTest
{
protected:
    void SetUp() override
    {
        SkyBoxTest::SetUp();
        // The virtual machine must be up before the class registers its script functions with it.
        VeskoVirtualMachine::init();
        CSkyBox::initClass();
        // The exception code and message are static and stay set until cleared, so a failure in
        // one test would otherwise show in the next.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    }
    void TearDown() override
    {
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskoVirtualMachine::kill();
        SkyBoxTest::TearDown();
    }
    // Calls a script method as a script would. The frame holds one 32-bit word per value: the
    // object first, then the arguments in order. A failed assertion in here returns from this
    // helper only, and the calling test goes on.
    void call(const char* declaration, uint32_t* frame)
    {
        char key[512];
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CSkyBox", declaration, key, sizeof key));
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        // The export keeps the function's address as a 32-bit word, which is turned back into a
        // pointer before the call.
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    }
    static std::string message() { return (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage; }
};

TEST_F(SkyBoxScriptTest, ShowLayerChecksItsIndexAndItsObject)
{
    ASSERT_NE(nullptr, VeskoVirtualMachine::findExport("@CSkyBox gSkyBox"));
    // Only slot 3 is filled, so index 2 is within range but empty, and the method refuses it with
    // the same message as 50 and -1.
    gSkyBox->SetLayerType(3, eSkyBoxLayer_StarField);
    const char* const kShowLayer = "void showLayer(int layer, bool show)";
    const struct {
        bool object;
        int32_t layer;
        const char* message;
    } cases[] = {
        {true, 50, "CSkyBox::showLayer called with invalid layer index."},
        {true, -1, "CSkyBox::showLayer called with invalid layer index."},
        {true, 2, "CSkyBox::showLayer called with invalid layer index."},
        {false, 3, "CSkyBox::showLayer - called on NULL object"},
        {true, 3, ""},
    };
    for (const auto& c : cases) {
        // Cleared for every row, so the accepted call at the end cannot pick up the error of the
        // row before it.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        uint32_t frame[3] = {c.object ? ptrToWord(gSkyBox) : 0u, (uint32_t)c.layer, 1};
        call(kShowLayer, frame);
        EXPECT_EQ(c.message, message()) << c.layer;
        EXPECT_EQ(c.message[0] ? -10 : 0, VeskoVirtualMachine::nativeFunctionExceptionCode) << c.layer;
    }
    // SetLayerType left the layer invisible, so this 1 comes from the last row of the table.
    EXPECT_EQ(1, gSkyBox->layers[3]->visible);
    uint32_t hide[3] = {ptrToWord(gSkyBox), 3, 0};
    call(kShowLayer, hide);
    EXPECT_EQ(0, gSkyBox->layers[3]->visible);
}

TEST_F(SkyBoxScriptTest, SetLightningStartsAFlash)
{
    const char* const kSetLightning = "void setLightning(float attack, float sustain, float decay)";
    const float times[3] = {0.1f, 0.2f, 0.3f};
    uint32_t frame[4] = {ptrToWord(gSkyBox), 0, 0, 0};
    // Floats travel as their bit patterns. Assigning them to the words would convert 0.1 to 0.
    std::memcpy(frame + 1, times, sizeof times);
    call(kSetLightning, frame);
    EXPECT_FLOAT_EQ(0.6f, gSkyBox->lightningTime);
    EXPECT_FLOAT_EQ(0.3f, gSkyBox->lightningDecay);
    // A null object raises a script exception with its own message, in the same way as showLayer
    // does.
    frame[0] = 0;
    call(kSetLightning, frame);
    EXPECT_EQ("CSkyBox::setLightning - called on NULL object", message());
}

}  // namespace skyboxtest
