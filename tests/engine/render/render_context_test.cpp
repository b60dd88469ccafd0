// Render options and the render context: lighting modes and their derived
// switches, blend modes, shadow methods, the basic lighting state, and the
// meshes and skinned packets each pass draws, in which batches, with the
// render state put back, checked through the GX stream.
#include "tests/engine/render/render_context_fixture.h"

#include "engine/entity/actorbase.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/xform.h"
#include "engine/render/light_info.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_context.h"
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"
#include "tests/support/rendpkt_builder.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

// Builds the packet for a depth on first use and keeps it in a static map, so later calls with the
// same depth, in whichever test, get the same pointer. Nothing here frees these packets: a test
// that deleted one, or its data, would leave a dangling pointer in the map for the next caller.
CRenderPacket* skinnedAt(float z)
{
    static std::map<float, CRenderPacket*> packets;
    // A reference into the map, so assigning p below also fills the map entry. A new key starts as
    // null, which is what marks the packet as not yet built.
    CRenderPacket*& p = packets[z];
    if (!p) {
        const SPacketBuild b = squareAtDepth(z, true);
        const HostBytes data = buildGCPacketData(b);
        // The header is given the size of the data, so the data has to be built first. Both then
        // go into one block, because loadHeader and loadData read one after the other from the
        // same stream.
        HostBytes block = buildRenderPacketHeader(b, (int32_t)data.size());
        block.insert(block.end(), data.begin(), data.end());
        CInStreamMemory stream(block.data(), (int)block.size());
        p = new CRenderPacket;
        p->loadHeader(stream);
        p->loadData(stream);
    }
    return p;
}

// Makes a material on the heap that the calling test must delete. In these tests (0, 0) serves as
// opaque, (1, 0) as alpha-tested, and both (0, 2) and (8, 0) as transparent.
CMaterial* material(int blendMode, int blendFunction)
{
    CMaterial* m = new CMaterial;
    m->cachedFlag = 1;
    m->blendMode = blendMode;
    m->blendFunction = blendFunction;
    return m;
}

// Draws per back-end call: every call of the packet list starts with a
// state set-up, which loads the position matrix before its first draw.
struct SBatchRecorder {
    // One entry per batch, holding its number of draws. The stream load, draw, draw, load, load,
    // draw gives {2, 1}: a set-up with no draw after it adds no entry.
    std::vector<int> sizes;
    // True while the last entry of sizes still takes draws. A matrix load clears it, and the next
    // draw then starts a new entry.
    bool open = false;

    // Static, because the subscription takes a plain function; the recorder itself comes back
    // through the user pointer.
    static void record(const GXStreamRecord* r, void* user)
    {
        SBatchRecorder& self = *static_cast<SBatchRecorder*>(user);
        if (r->kind == GX_RECORD_CALL && std::strcmp(r->call->name, "GXLoadPosMtxImm") == 0)
            self.open = false;
        if (r->kind == GX_RECORD_DRAW) {
            if (!self.open)
                self.sizes.push_back(0);
            self.open = true;
            ++self.sizes.back();
        }
    }
};

class RenderContextTest : public RenderContextFixture {
protected:
    // The base set-up comes first because it brings up the back end and the valid states that the
    // context is then used with. The log is cleared last, so a test starts counting from an empty
    // stream.
    void SetUp() override
    {
        RenderContextFixture::SetUp();
        CMini3D::boneCacheID = 0;
        // With -1 no video is playing, so the lit passes keep each material's own texture on stage
        // 0. The video test sets an index here, and TearDown takes it away again even when that
        // test stops early.
        video_render_target = -1;
        context.reset();
        GXControlClearLog();
    }
    void TearDown() override
    {
        video_render_target = -1;
        CMini3D::boneCacheID = 0;
        RenderContextFixture::TearDown();
    }

    // Draws with the context in a mode, recording the batches.
    std::vector<int> renderBatches(int mode, CMesh** meshes, CMaterial** materials, int count,
                                   const CXForm* transforms)
    {
        // The recorder lives on this stack frame and the stream holds its address. It must be
        // unsubscribed with the same function and pointer before the return, or later draws would
        // write through a dead pointer.
        SBatchRecorder recorder;
        GXControlSubscribe(SBatchRecorder::record, &recorder);
        context.renderMode = mode;
        context.renderMesh(meshes, materials, count, transforms);
        GXControlUnsubscribe(SBatchRecorder::record, &recorder);
        return recorder.sizes;
    }

    SRenderContext context;
};

// ---- Options ----

TEST(RenderOptionsTest, DefaultsAreTheNormalLightingMode)
{
    SRenderOptions o;
    // Filled with a pattern that matches none of the expected values, so a field that setDefaults
    // fails to write cannot pass by luck.
    std::memset(&o, 0xA5, sizeof o);
    o.setDefaults();
    EXPECT_EQ(0, o.lightingMode);
    EXPECT_EQ(2, o.shadowMode);
    EXPECT_EQ(1, o.perRoomLights);
    EXPECT_EQ(1, o.portalCulling);
    EXPECT_EQ(1, o.postProcessing);
    EXPECT_EQ(0, o.spareSwitch);
    EXPECT_EQ(0, o.halfOpacity);
    EXPECT_EQ(0, o.collisionGeometry);
    EXPECT_EQ(1, o.viewValue1);
    EXPECT_EQ(0.5f, o.viewValue2);
    EXPECT_EQ(128, o.viewValue3);
    for (uint8_t s : o.viewSwitches)
        EXPECT_EQ(0, s);
}

TEST(RenderOptionsTest, LightingModesStoreTheirDerivedSwitches)
{
    const struct {
        int asked, stored;
        uint8_t fixed, derived, skip, probe;
    } cases[] = {
        {0, 0, 0, 1, 1, 0}, {1, 1, 1, 0, 0, 0}, {2, 2, 1, 0, 0, 0}, {5, 5, 0, 0, 1, 1},
        // 4 becomes 3, and 3 is not kept: both store the normal mode.
        {3, 0, 0, 1, 1, 0}, {4, 0, 0, 1, 1, 0}, {9, 0, 0, 1, 1, 0}, {-1, 0, 0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        SRenderOptions o;
        o.setDefaults();
        // Both values differ from the defaults on purpose: setLightingMode has to put shadowMode
        // back to 2 and perRoomLights back to 1 itself, whatever mode is asked for.
        o.shadowMode = 3;
        o.perRoomLights = 0;
        o.setLightingMode(c.asked);
        EXPECT_EQ(c.stored, o.lightingMode);
        EXPECT_EQ(c.fixed, o.fixedLighting);
        EXPECT_EQ(c.derived, o.derivedLighting);
        EXPECT_EQ(c.skip, o.lightSkip);
        EXPECT_EQ(c.probe, o.probeAmbient);
        EXPECT_EQ(2, o.shadowMode);
        EXPECT_EQ(1, o.perRoomLights);
    }
}

TEST(RenderOptionsTest, BlendModesFollowFixedLightingAndTheShadowMode)
{
    const struct {
        int lightingMode, shadowMode;
        int expected[6];
    } cases[] = {
        {1, 2, {41, 41, 41, 41, 41, 41}},
        {2, 3, {41, 41, 41, 41, 41, 41}},
        {0, 2, {59, 59, 60, 60, 41, 41}},
        {5, 2, {59, 59, 60, 60, 41, 41}},
        // Other shadow modes leave the six unchanged.
        {0, 3, {7, 7, 7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        // The trace joins the two modes into one number: lighting mode 1 with shadow mode 2 reads
        // 12.
        SCOPED_TRACE(c.lightingMode * 10 + c.shadowMode);
        SRenderContext rc;
        rc.reset();
        // 7 is not among the values the context writes in these cases, so in the last row six
        // sevens prove that the entries were left alone.
        for (int& m : rc.multiTextureBlend)
            m = 7;
        // Cleared first, so that the 55 checked below must come from setRenderOptions. It is
        // expected in each row, even the one that leaves the six blend modes unchanged.
        rc.finalBlendMode = 0;
        SRenderOptions o;
        o.setDefaults();
        o.setLightingMode(c.lightingMode);
        // Has to follow setLightingMode, which sets shadowMode to 2. In the other order the rows
        // with shadow mode 3 would be tested with 2.
        o.shadowMode = c.shadowMode;
        rc.setRenderOptions(o);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(c.expected[i], rc.multiTextureBlend[i]) << i;
        EXPECT_EQ(55, rc.finalBlendMode);
        EXPECT_EQ(c.shadowMode, rc.options.shadowMode);
    }
    SRenderContext fresh;
    // The same guard as in the defaults test: without the pattern, fields that happen to be zero
    // could hide a member that reset does not write.
    std::memset(&fresh, 0x5A, sizeof fresh);
    fresh.reset();
    EXPECT_EQ(0, fresh.renderMode);
    EXPECT_EQ(nullptr, fresh.light);
    EXPECT_EQ(59, fresh.multiTextureBlend[0]);
    EXPECT_EQ(0, fresh.options.lightingMode);
}

// With shadow mode 2 a light that qualifies gets method 3, with shadow mode 3 it gets method 1. It
// must light sets or actors and cast from sets or actors, but the two need not match: the reversed
// parallel row lights sets, casts from actors and still gets 3. Lighting mode 3 gives 1 even
// though that row has the skip switch on.
TEST(RenderOptionsTest, ShadowMethodsByLightAndLightingMode)
{
    struct SCase {
        const char* name;
        int type, setFlag, actorFlag, castSet, castActor, skip;
        int lightingMode, shadowMode;
        int method;
    };
    const SCase cases[] = {
        {"spot, normal, projected", 0, 1, 0, 1, 0, 0, 0, 2, 3},
        {"omni lighting actors", 1, 0, 1, 0, 1, 0, 0, 2, 3},
        {"parallel, other shadow mode", 2, 1, 1, 1, 1, 0, 0, 3, 1},
        {"reversed parallel", 5, 1, 0, 0, 1, 0, 0, 2, 3},
        {"skip switch", 0, 1, 0, 1, 0, 1, 0, 2, 0},
        {"lights nothing", 0, 0, 0, 1, 1, 0, 0, 2, 0},
        {"casts nothing", 0, 1, 1, 0, 0, 0, 0, 2, 0},
        {"centred perspective", 3, 1, 1, 1, 1, 0, 0, 2, 0},
        {"plain omni", 7, 1, 1, 1, 1, 0, 0, 2, 0},
        {"lighting mode 3", 0, 1, 0, 1, 0, 1, 3, 2, 1},
        {"basic directional", 0, 1, 0, 1, 0, 0, 1, 2, 0},
        {"probe ambient", 0, 1, 0, 1, 0, 0, 5, 2, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBasicLightInfo light;
        light.setDefaults();
        light.lightType = c.type;
        light.lightSetFlag = c.setFlag;
        light.lightActorFlag = c.actorFlag;
        light.castSetShadows = c.castSet;
        light.castActorShadows = c.castActor;
        light.skipSwitch1 = c.skip;
        SRenderOptions o;
        o.setDefaults();
        // Stored directly and not through setLightingMode, which would turn the 3 of one row into
        // 0. The derived switches therefore keep their default values in all the rows, and the
        // result has to follow from lightingMode itself.
        o.lightingMode = c.lightingMode;
        o.shadowMode = c.shadowMode;
        EXPECT_EQ(c.method, o.getLightShadowMethod(&light));
    }
}

TEST_F(RenderContextTest, BasicLightingStateByLightingMode)
{
    // Light 3 is a leftover from earlier drawing. Normal lighting must keep it active, while the
    // basic directional mode must switch it off together with the others from 2 up.
    CMini3D::setLightVector(CVector(0, 0, 1), 3);
    CMini3D::setLightColor(0.9f, 0.9f, 0.9f, 3);
    // Lighting starts off, so the 1 expected next can only come from the call.
    CMini3D::setLightEnable(0);
    // Normal lighting only turns lighting on.
    context.applyBasicLightingState();
    EXPECT_EQ(1, CMini3D::useLighting);
    EXPECT_TRUE(CMini3D::isLightActive(3));

    context.options.setLightingMode(1);
    context.applyBasicLightingState();
    EXPECT_EQ(1, CMini3D::useLighting);
    const CVector l0 = CMini3D::iLightDir[0];
    // The direction (0.5, -1, 1) is stored normalised: its length is the square root of 0.25 + 1 +
    // 1, which is 1.5, so x becomes 0.333.
    EXPECT_FLOAT_EQ(0.5f / 1.5f, l0.x);
    EXPECT_FLOAT_EQ(-1.0f / 1.5f, l0.y);
    EXPECT_FLOAT_EQ(1.0f / 1.5f, l0.z);
    // The second light's squared components add up to 1.89, a length of about 1.375, so its y of
    // 0.8 is stored as about 0.582.
    const float len1 = std::sqrt(1.0f + 0.64f + 0.25f);
    EXPECT_FLOAT_EQ(0.8f / len1, CMini3D::iLightDir[1].y);
    for (int i = 2; i < 8; ++i) {
        EXPECT_FALSE(CMini3D::isLightActive(i)) << i;
        EXPECT_EQ(0.0f, CMini3D::lightRed[i]) << i;
    }
    EXPECT_FLOAT_EQ(0.48f, CMini3D::lightRed[0]);
    EXPECT_FLOAT_EQ(0.5f, CMini3D::lightBlue[0]);
    EXPECT_FLOAT_EQ(0.52f, CMini3D::lightGreen[1]);
    EXPECT_FLOAT_EQ(0.4f, CMini3D::ambientRed);
    // The ambient colour is checked in the back end as well, since a value kept only in CMini3D
    // would not reach the drawing.
    EXPECT_FLOAT_EQ(0.4f, getBackEndStates().ambient[2]);

    context.options.setLightingMode(2);
    context.applyBasicLightingState();
    // Mode 2 needs no lights, so lighting goes off both in CMini3D and in the back end.
    EXPECT_EQ(0, CMini3D::useLighting);
    EXPECT_FALSE(getBackEndStates().lighting);
}

// ---- Meshes ----

TEST_F(RenderContextTest, ThreeHundredMeshesOfOneMaterialDrawInCallsOf256And44)
{
    // One material for all 300 meshes and a mode without a clipping test when no transforms are
    // given, so only the size limit of a batch can split the list: 256 + 44 = 300.
    CMaterial* opaque = material(0, 0);
    std::vector<CMesh*> meshes(300, squareMeshAt(10));
    std::vector<CMaterial*> materials(300, opaque);
    CMini3D::stats.reset();
    EXPECT_EQ((std::vector<int>{256, 44}), renderBatches(16, meshes.data(), materials.data(), 300, nullptr));
    // The statistic counts meshes and not batches: 300, although the back end was called twice.
    EXPECT_EQ(300u, CMini3D::stats.drawCalls);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    delete opaque;
}

// Five meshes: opaque at 10, alpha-tested at 11, transparent at 12, opaque
// at 13 and opaque behind the camera at -5 (the clipping test rejects it).
struct SModeCase {
    // The value given to renderMode. A mode whose lists are all empty must draw nothing and still
    // return normally.
    int mode;
    // Depths in drawing order when no transforms are passed. Since each mesh has a depth of its
    // own, the list shows both which meshes were left out and that the order was kept.
    std::vector<float> drawn;
    // Draws per batch without transforms; the entries add up to the length of drawn.
    std::vector<int> batches;
    // With one transform per mesh (each mesh its own call).
    std::vector<float> drawnWithTransforms;
};

// Runs one list of five meshes through each mode, without and with transforms. In mode 4, for
// example, the materials change after 10, 11 and 12, while 13 and -5 share the opaque one, which
// gives batches {1, 1, 1, 2}. Mode 17 leaves out the transparent mesh, so 10, 11 and the pair 13,
// -5 give {1, 1, 2}; with transforms the clipping test also drops -5.
TEST_F(RenderContextTest, EachRenderModeDrawsItsMeshesInItsBatches)
{
    CMaterial* opaque = material(0, 0);
    CMaterial* tested = material(1, 0);
    CMaterial* transparent = material(0, 2);
    CMesh* meshes[] = {squareMeshAt(10), squareMeshAt(11), squareMeshAt(12), squareMeshAt(13), squareMeshAt(-5)};
    CMaterial* materials[] = {opaque, tested, transparent, opaque, opaque};
    // Identity transforms leave the depths as they were, so a difference between the two lists
    // comes from the way the pass treats transforms and not from moved vertices.
    CXForm transforms[5];
    for (CXForm& x : transforms)
        x.identity();
    const std::vector<float> all = {10, 11, 12, 13, -5}, visible = {10, 11, 12, 13}, solid = {10, 11, 13};
    const std::vector<SModeCase> cases = {
        // Each mesh's material, a new batch where it changes, clipped.
        {0, visible, {1, 1, 1, 1}, visible},
        {3, visible, {1, 1, 1, 1}, visible},
        // The same without the clipping test.
        {4, all, {1, 1, 1, 2}, all},
        {9, all, {1, 1, 1, 2}, all},
        {19, all, {1, 1, 1, 2}, all},
        // White diffuse, not transparent, clipped, one batch.
        {1, solid, {3}, solid},
        // No material, not transparent, a new batch where the kind changes.
        {8, solid, {1, 1, 1}, solid},
        {12, solid, {1, 1, 1}, solid},
        {11, visible, {4}, visible},
        {14, all, {5}, all},
        // Clipped only with transforms.
        {16, {10, 13, -5}, {3}, {10, 13}},
        {17, {10, 11, 13, -5}, {1, 1, 2}, solid},
        {18, {10, 11, 13, -5}, {1, 1, 2}, solid},
        {2, {}, {}, {}}, {5, {}, {}, {}}, {6, {}, {}, {}}, {7, {}, {}, {}}, {10, {}, {}, {}},
        {13, {}, {}, {}}, {15, {}, {}, {}}, {20, {}, {}, {}}, {-1, {}, {}, {}},
    };
    for (const SModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        GXControlClearLog();
        EXPECT_EQ(c.batches, renderBatches(c.mode, meshes, materials, 5, nullptr));
        EXPECT_EQ(c.drawn, drawDepths());
        EXPECT_EQ(0, CMini3D::getClipEnable());
        // drawDepths reads everything since the last clear; without this one the first pass's
        // depths would be counted again.
        GXControlClearLog();
        // The batch sizes are ignored here, because with transforms each mesh is a call of its
        // own.
        renderBatches(c.mode, meshes, materials, 5, transforms);
        EXPECT_EQ(c.drawnWithTransforms, drawDepths());
        EXPECT_EQ(0, CMini3D::iptr);
        EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    }
    delete opaque;
    delete tested;
    delete transparent;
}

// The clipping test decides when a batch opens, not for each mesh in it. The mesh at -5 would be
// rejected on its own, as the table above shows for mode 11, but here it joins a batch already
// marked for clipping and is drawn.
TEST_F(RenderContextTest, ABatchThatNeedsClippingIsDrawnClipped)
{
    CMaterial* opaque = material(0, 0);
    // Wholly inside, then one crossing the left edge, then one hidden: the
    // batch after the crossing mesh joins untested, so all three draw.
    CMesh* crossing = squareMeshAt(1.5f);
    CMesh* meshes[] = {squareMeshAt(10), crossing, squareMeshAt(-5)};
    // Only the bounds change, not the vertices: x now runs from -10 to 1 at depth 1.5, which
    // reaches past the left edge of the view. The mesh is shared through squareMeshAt, so the old
    // minimum of 0 is put back at the end.
    crossing->boundsMin.x = -10;
    CMaterial* materials[] = {opaque, opaque, opaque};
    std::vector<u32> clipModes;
    GXControlClearLog();
    EXPECT_EQ((std::vector<int>{3}), renderBatches(11, meshes, materials, 3, nullptr));
    for (u32 i = 0; i < GXControlGetCallCount(); ++i)
        if (std::strcmp(GXControlGetCall(i)->name, "GXSetClipMode") == 0)
            clipModes.push_back((u32)GXControlGetCall(i)->args[0]);
    // ... clip on for the draw, off after it.
    ASSERT_GE(clipModes.size(), 2u);
    // Only the last two calls are compared, so clip changes earlier in the log do not matter. In
    // GX, 0 enables clipping and 1 disables it.
    EXPECT_EQ(0u, clipModes[clipModes.size() - 2]);
    EXPECT_EQ(1u, clipModes.back());
    EXPECT_EQ(0, getBackEndStates().clipMask);
    crossing->boundsMin.x = 0;
    delete opaque;
}

// These five modes are the ones that draw with each mesh's own material. Each state is given a
// recognisable value before the pass and must hold it afterwards.
TEST_F(RenderContextTest, SavingPassesPutTheRenderStateBack)
{
    CMaterial* opaque = material(0, 0);
    CMesh* meshes[] = {squareMeshAt(10)};
    CMaterial* materials[] = {opaque};
    for (int mode : {0, 3, 4, 9, 19}) {
        SCOPED_TRACE(mode);
        // Mirrored drawing: the stored cull mode is the swapped one.
        g_bInvertCullMode = true;
        // With mirrored drawing on, asking for 0 stores 1. The restore has to go through the value
        // as asked: passing the stored 1 back through setCullMode would swap it a second time.
        CMini3D::setCullMode(0);
        CMini3D::setLightEnable(0);
        CMini3D::polyFlag = 0x40;
        CMini3D::setSrcBlend(2);
        CMini3D::setDestBlend(3);
        CMini3D::setAlphaCompareFunc(4);
        CMini3D::setFog(10, 20, 30, 5, 50, 0.75f);
        CMini3D::allowMaterialRenderStateChanges = false;
        renderBatches(mode, meshes, materials, 1, nullptr);
        // The save slot keeps the cull mode as asked, before the swap.
        EXPECT_EQ(0, CMini3D::saveCullMode);
        EXPECT_EQ(1, CMini3D::cullMode);
        EXPECT_EQ(1, getBackEndStates().cullMode);
        EXPECT_EQ(0, CMini3D::useLighting);
        EXPECT_EQ(0x40, CMini3D::polyFlag);
        EXPECT_EQ(2, CMini3D::srcBlend);
        EXPECT_EQ(3, CMini3D::destBlendFlag);
        EXPECT_EQ(4, CMini3D::alphaCmpFunc);
        // The fog colour 10, 20, 30 packs into one number as the bytes 0A, 14, 1E, red highest.
        EXPECT_EQ(0x0A141Eu, CMini3D::getFogColor());
        EXPECT_EQ(5.0f, CMini3D::fogMin);
        EXPECT_EQ(50.0f, CMini3D::fogMax);
        EXPECT_EQ(0.75f, CMini3D::fogMaxValue);
        EXPECT_FALSE(CMini3D::allowMaterialRenderStateChanges);
        g_bInvertCullMode = false;
    }
    // Passes that do not save leave the switch alone.
    CMini3D::allowMaterialRenderStateChanges = true;
    renderBatches(8, meshes, materials, 1, nullptr);
    EXPECT_TRUE(CMini3D::allowMaterialRenderStateChanges);
    delete opaque;
}

TEST_F(RenderContextTest, APlayingVideoShowsOnStageZeroOfTheLitPasses)
{
    // The table of special textures is global, so it is copied here and replaced by one with a
    // single 64 by 64 entry. The textures are freed before the copy goes back, while the table
    // still describes them.
    const SSpecialTextures saved = gSpecialTextures;
    gSpecialTextures.renderTextureCount = 0;
    ASSERT_EQ(0, addSpecialTexture(64, 64));
    ASSERT_EQ(1, APIDLLcreateSpecialTextures());
    CMaterial* opaque = material(0, 0);
    CMesh* meshes[] = {squareMeshAt(10)};
    CMaterial* materials[] = {opaque};
    // The index that addSpecialTexture returned above; a value of 0 or more is a playing video, -1
    // none.
    video_render_target = 0;
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        GXControlClearLog();
        // Empties stage 0 before each pass. Otherwise the video texture left by mode 3 would still
        // be there when mode 4 is checked for having none.
        CMini3D::disableTextureStage(0);
        renderBatches(mode, meshes, materials, 1, nullptr);
        ASSERT_EQ(1u, GXControlGetDrawCount());
        const GXTexObj& t = GXControlGetDraw(0)->texture;
        if (mode == 3) {
            EXPECT_EQ(&renderTextureList[0], desiredTexture[0]);
            // The draw itself must carry the video's texels, not just the wanted texture recorded
            // in CMini3D, and clamp in both directions.
            EXPECT_EQ(renderTextureList[0].data, t.image);
            EXPECT_EQ((u32)GX_CLAMP, t.wrapS);
            EXPECT_EQ((u32)GX_CLAMP, t.wrapT);
        } else {
            EXPECT_EQ(nullptr, desiredTexture[0]);
        }
    }
    APIDLLfreeSpecialTextures();
    gSpecialTextures = saved;
    delete opaque;
}

// ---- Skinned packets ----

TEST_F(RenderContextTest, BonePacketsDrawByRunsThroughTheSkeletalCache)
{
    // Makes each bone an identity matrix: ones on the diagonal, no translation. Skinned vertices
    // then keep the depth they were built with and can be recognised by it.
    for (int b = 0; b < CMini3D::kMaxBones; ++b) {
        std::memset(CMini3D::theBoneList[b], 0, sizeof CMini3D::theBoneList[b]);
        for (int i = 0; i < 3; ++i)
            CMini3D::theBoneList[b][i][i] = 1.0f;
    }
    CMaterial* opaque = material(0, 0);
    CMaterial* tested = material(1, 0);
    // Blend mode 8 makes this one transparent, unlike the mesh test, where blend function 2 does.
    // The modes that leave out transparent packets must drop depth 12 here too.
    CMaterial* transparent = material(8, 0);
    CRenderPacket* packets[] = {skinnedAt(10), skinnedAt(11), skinnedAt(12), skinnedAt(13)};
    CMaterial* materials[] = {opaque, opaque, transparent, tested};
    const std::vector<float> all = {10, 11, 12, 13}, solid = {10, 11, 13};
    const struct {
        int mode;
        std::vector<float> drawn;
    } cases[] = {
        {0, all}, {3, all}, {4, all}, {9, all}, {19, all}, {1, solid}, {8, solid}, {12, solid},
        {17, solid}, {18, solid}, {11, all}, {13, {}}, {14, {}}, {15, {}}, {16, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A pose of its own each time, so nothing is skinned yet.
        CMini3D::boneCacheID = 100 + c.mode;
        // The counters run on from case to case, so the checks below use differences from this
        // copy.
        const SSkeletalCacheStats before = getSkeletalCacheStats();
        GXControlClearLog();
        context.renderMode = c.mode;
        context.renderBoneMesh(packets, materials, 4);
        ASSERT_EQ(c.drawn.size(), GXControlGetDrawCount());
        for (size_t i = 0; i < c.drawn.size(); ++i) {
            const GXControlDraw* d = GXControlGetDraw((u32)i);
            // Cached vertices are drawn by the packet's own list.
            EXPECT_EQ((u32)GX_DRAW_DISPLAY_LIST, d->source);
            EXPECT_FLOAT_EQ(c.drawn[i], d->vertices[0].pos[2]) << i;
        }
        // Only packets that are drawn get skinned: mode 1 passes over the transparent one, so the
        // count rises by 3 and not by 4.
        EXPECT_EQ((int)c.drawn.size(), getSkeletalCacheStats().skinned - before.skinned);
        // The same pose again in the same frame is not skinned again.
        context.renderBoneMesh(packets, materials, 4);
        EXPECT_EQ((int)c.drawn.size(), getSkeletalCacheStats().skinned - before.skinned);
        // The second call finds the vertices under the same boneCacheID, so each packet it draws
        // counts as reused while the skinned count stays where it was.
        EXPECT_EQ((int)c.drawn.size(), getSkeletalCacheStats().reused - before.reused);
        EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    }
    // The packets outlive this test, so vertices skinned here must not stay behind for a later one
    // to find.
    emptySkeletalRenderCache();
    delete opaque;
    delete tested;
    delete transparent;
}

TEST_F(RenderContextTest, DerivedBonePacketsComeInThroughTheTemplate)
{
    // An array of pointers to a derived type does not convert to an array of CRenderPacket
    // pointers in C++, so this call has to go through the template. The extra member also makes
    // the type larger than its base.
    struct SOwnPacket : CRenderPacket {
        int materialIndex = 0;
    };
    CMaterial* opaque = material(0, 0);
    // More than one batch of them.
    std::vector<SOwnPacket*> packets(SRenderContext::kBatchSize + 3);
    std::vector<CMaterial*> materials(packets.size(), opaque);
    CRenderPacket* source = skinnedAt(10);
    for (SOwnPacket*& p : packets) {
        p = new SOwnPacket;
        p->vertexType = source->vertexType;
        p->vertexCount = source->vertexCount;
        p->faceCount = source->faceCount;
        // The packets borrow the data of the shared packet at depth 10 and do not own it.
        p->data = source->data;
        p->dataChecked = source->dataChecked;
    }
    context.renderMode = 11;
    context.renderBoneMesh(packets.data(), materials.data(), (int)packets.size());
    EXPECT_EQ(packets.size(), GXControlGetDrawCount());
    for (SOwnPacket* p : packets) {
        // Taken away before the delete, so that destroying a borrower cannot reach the data that
        // skinnedAt keeps for other tests.
        p->data = nullptr;
        delete p;
    }
    delete opaque;
}

// For meshes these modes draw nothing and return; for skinned packets they end the program with a
// message. Each death check runs its statement in a child process, so this process's context and
// draw log stay untouched.
TEST_F(RenderContextTest, UnhandledModesAndMorphTargetsAreFatal)
{
    CRenderPacket* packets[] = {skinnedAt(10)};
    CMaterial* materials[] = {nullptr};
    for (int mode : {2, 5, 6, 7, 10, 20, -1}) {
        SCOPED_TRACE(mode);
        context.renderMode = mode;
        EXPECT_DEATH(context.renderBoneMesh(packets, materials, 1),
                     "FIXME! unhandled render mode = " + std::to_string(mode));
    }
    context.renderMode = 3;
    // This is the address of the packet array and not a real SMorph. It only has to be non-null,
    // which is enough to reach the fatal message.
    const SMorph* morph = reinterpret_cast<const SMorph*>(packets);
    EXPECT_DEATH(context.renderBoneMeshMorph(packets[0], materials[0], morph),
                 "Morph targets not enabled.  Define ENABLE_DFM_MORPH_TARGETS");
    // Without a morph the one packet draws.
    context.renderBoneMeshMorph(packets[0], materials[0], nullptr);
    // Exactly one draw, with a null material: mode 3 accepts that, and the calls made in the death
    // checks left nothing in this log.
    EXPECT_EQ(1u, GXControlGetDrawCount());
}

}  // namespace
