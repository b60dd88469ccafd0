// The quad particle renderer: its record, flags and box, the flip chances,
// the sort orders, the level of detail's alpha, the near fade, the corner
// layouts, the lighting bases and the renderer states each draw puts back.
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/render/render_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/particle_render.h"
#include "engine/fx/quad_renderer.h"
#include "engine/math/box3d.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "tests/support/qnb_builder.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace quadrenderertest {

using particlefixture::CParticleRig;
using particlefixture::CProbeModule;

// Runs each test against the logged draws of the renderer. A test builds an effect with makeRig(),
// adds particles with addAt(), calls render() and reads the result through quads(). The log keeps
// growing between renders, so a test that renders repeatedly clears it or counts the sum.
class QuadRendererTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setValidStates();
        gQuintara->init();
        // A fixed seed makes the random flip choices the same on every run.
        gRandomNumber = 12345;
        // The camera 10 units behind the origin, looking along +z.
        CMatrix m;
        m.identity();
        CMini3D::setViewPosition(CVector(0, 0, -10));
        CMini3D::setViewOrientation(m);
        CMini3D::setOrigin(CVector(0, 0, 0));
        // Drops whatever the set-up itself logged, so quads() starts from nothing.
        GXControlClearLog();
    }
    void TearDown() override
    {
        // The rig's effect goes first, while the effect system and the texture cache it was built
        // on are still up.
        rig.reset();
        gQuintara->kill();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }

    // A rig of a quad renderer drawing the white texture and a probe that
    // asks for the attributes a test needs; `setup` configures the quad
    // before the effect is cached.
    CQuadRendererModule* makeRig(std::initializer_list<EParticleAttrib> wanted,
                                 const std::function<void(CQuadRendererModule&)>& setup = nullptr)
    {
        auto* quad = new CQuadRendererModule;
        // Set before `setup` runs, so a test can replace it. Without a texture the renderer draws
        // nothing and the tests would find no quads.
        CMini3D::getWhiteTexture(&quad->texture);
        if (setup)
            setup(*quad);
        // The new rig is built and only then is the previous one destroyed, so a quad pointer from
        // an earlier makeRig() must not be used after this line. Tests never delete the returned
        // module themselves.
        rig.reset(new CParticleRig({quad, new CProbeModule(wanted)}));
        EXPECT_TRUE(rig->start());
        return quad;
    }
    // Adds a particle at p of size (sx, sy).
    int addAt(const CVector& p, float sx = 1, float sy = 1)
    {
        EXPECT_NE(nullptr, rig->add());
        // The new particle is taken to be the last one, which holds as long as no particle dies
        // between two calls.
        const int i = rig->count() - 1;
        rig->position(i) = p;
        // The sizes are half extents: a quad of size (1, 1) at the origin reaches from -1 to 1 on
        // both axes.
        rig->at<CVector>(i, ePA_initialSize) = CVector(sx, sy, 1);
        return i;
    }
    void render(CQuadRendererModule* quad, int mode = 3)
    {
        SDisplayListCallbackInfo info{};
        info.context.renderMode = mode;
        quad->render(&info, &rig->instance);
    }
    // Every quad drawn, as its four sent vertices.
    std::vector<const GXControlVertex*> quads()
    {
        // The pointers lead into the logged draws, so they are to be read before the log is
        // cleared.
        std::vector<const GXControlVertex*> out;
        // Four vertices make one quad. Testing v + 3 rather than subtracting from the unsigned
        // count keeps an empty draw from wrapping round.
        for (const GXControlDraw* d : draws())
            for (u32 v = 0; v + 3 < d->vertexCount; v += 4)
                out.push_back(&d->vertices[v]);
        return out;
    }

    // Holds the effect, its instance and the particles of the current case; replaced by each
    // makeRig().
    std::unique_ptr<CParticleRig> rig;
};

TEST_F(QuadRendererTest, CornersSpanTheSizeAlongTheBasisWithTheirTextureCoordinates)
{
    CQuadRendererModule* quad = makeRig({ePA_color});
    // With half extents 0.5 and 2 the x edges are 1 - 0.5 = 0.5 and 1 + 0.5 = 1.5, and the y edges
    // 2 - 2 = 0 and 2 + 2 = 4.
    addAt(CVector(1, 2, 3), 0.5f, 2);
    // The particle's colour has alpha in its top byte and the sent one in its lowest: 80 40 20 10
    // becomes 40 20 10 80. Later tests therefore read the alpha with & 0xFF.
    rig->at<uint32_t>(0, ePA_color) = 0x80402010u;
    render(quad);
    const auto q = quads();
    ASSERT_EQ(1u, q.size());
    // Sent order: position - R + U, - R - U, + R - U, + R + U.
    const float want[4][4] = {{0.5f, 4, 0, 0}, {0.5f, 0, 0, 1}, {1.5f, 0, 1, 1}, {1.5f, 4, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(want[i][0], q[0][i].pos[0]) << i;
        EXPECT_FLOAT_EQ(want[i][1], q[0][i].pos[1]) << i;
        EXPECT_FLOAT_EQ(3.0f, q[0][i].pos[2]) << i;
        EXPECT_EQ(want[i][2], q[0][i].tex[0][0]) << i;
        EXPECT_EQ(want[i][3], q[0][i].tex[0][1]) << i;
        EXPECT_EQ(0x40201080u, q[0][i].color) << "RGBA of the particle's colour";
    }
}

TEST_F(QuadRendererTest, FacePosZMirrorsThePositionsButNotTheTextureCorners)
{
    // The first corner normally lies at x = -1 with u = 0. Facing +z puts it at x = 1 while u
    // stays 0, so the picture reads the right way round from the other side.
    CQuadRendererModule* quad = makeRig({}, [](CQuadRendererModule& m) { m.facePosZ = true; });
    addAt(CVector(0, 0, 0));
    render(quad);
    const auto q = quads();
    ASSERT_EQ(1u, q.size());
    const float x[4] = {1, 1, -1, -1}, u[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(x[i], q[0][i].pos[0]) << i;
        EXPECT_EQ(u[i], q[0][i].tex[0][0]) << i;
    }
}

TEST_F(QuadRendererTest, ABatchIsDrawnAt1023QuadsAndThe1024thStartsTheNext)
{
    CQuadRendererModule* quad = makeRig({});
    // Lays the particles out as a grid of 32 by 32. The first draw takes 1023 of them, 1023 * 4 =
    // 4092 vertices, and the one left over makes a draw of 4.
    for (int i = 0; i < 1024; ++i)
        addAt(CVector(float(i % 32), float(i / 32), 0), 0.1f, 0.1f);
    render(quad);
    const auto d = draws();
    ASSERT_EQ(2u, d.size());
    EXPECT_EQ(4092u, d[0]->vertexCount);
    EXPECT_EQ(4u, d[1]->vertexCount);
}

TEST_F(QuadRendererTest, FlipChanceOneHundredMirrorsEveryQuadWithoutPerParticleWork)
{
    CQuadRendererModule* quad = makeRig({}, [](CQuadRendererModule& m) {
        m.flipUChance = 100;
        m.flipVChance = 100;
    });
    // A chance of 100 needs no choice per particle: no processing of new particles is asked for,
    // and the swap applies to the whole draw.
    EXPECT_EQ(0u, quad->processFlags);
    EXPECT_EQ(0x35u, quad->attribRequest);
    // Taken after the rig has started, so only the births of the 20 particles are measured.
    const uint32_t seed = gRandomNumber;
    for (int i = 0; i < 20; ++i)
        addAt(CVector(float(i), 0, 0));
    EXPECT_EQ(seed, gRandomNumber) << "no draw for a chance of 100";
    render(quad);
    const auto q = quads();
    ASSERT_EQ(20u, q.size());
    // Corner 0 normally has texture coordinates (0, 0) and corner 2 (1, 1); with both flips they
    // trade places.
    for (const GXControlVertex* v : q) {
        EXPECT_EQ(1.0f, v[0].tex[0][0]);  // u0 and u1 swapped
        EXPECT_EQ(1.0f, v[0].tex[0][1]);  // v0 and v1 swapped
        EXPECT_EQ(0.0f, v[2].tex[0][0]);
        EXPECT_EQ(0.0f, v[2].tex[0][1]);
    }
}

TEST_F(QuadRendererTest, FlipChanceFiftyMirrorsAboutHalfAndEachParticleKeepsItsChoice)
{
    CQuadRendererModule* quad = makeRig({}, [](CQuadRendererModule& m) { m.flipUChance = 50; });
    EXPECT_EQ(uint32_t(eParticleProcess_New), quad->processFlags);
    // A chance between the ends asks for the processing of new particles and for 0x4000 more than
    // the 0x35 requested at a chance of 100.
    EXPECT_EQ(0x4035u, quad->attribRequest);
    const int n = 200;
    for (int i = 0; i < n; ++i)
        addAt(CVector(float(i), 0, 0));
    // The choices are read before anything is drawn. Drawing twice and comparing with them shows
    // that they are made at birth and not again in each frame.
    std::vector<int> bits(n);
    int flipped = 0;
    for (int i = 0; i < n; ++i) {
        bits[size_t(i)] = rig->at<int>(i, ePA_flags) & kParticleFlag_FlipU;
        flipped += bits[size_t(i)] ? 1 : 0;
        EXPECT_EQ(0, rig->at<int>(i, ePA_flags) & kParticleFlag_FlipV);
    }
    // Half of 200 is 100, with a standard deviation of about 7, so the limits lie some four
    // deviations to either side. With the fixed seed the count does not vary between runs.
    EXPECT_GT(flipped, 70);
    EXPECT_LT(flipped, 130);
    for (int frame = 0; frame < 2; ++frame) {
        GXControlClearLog();
        render(quad);
        const auto q = quads();
        ASSERT_EQ(size_t(n), q.size());
        // Compares quad i with particle i, which relies on the default sort mode drawing in birth
        // order.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(bits[size_t(i)] ? 1.0f : 0.0f, q[size_t(i)][0].tex[0][0]) << i;
    }
}

// The x of each drawn quad's centre, in drawing order.
std::vector<float> drawnOrder(const std::vector<const GXControlVertex*>& q)
{
    std::vector<float> out;
    // Corners 0 and 2 are diagonal, so their mean is the centre: for a particle at x = 3 with half
    // extent 0.25, (2.75 + 3.25) / 2 = 3. These values are exact in a float, which lets the caller
    // compare with ==.
    for (const GXControlVertex* v : q)
        out.push_back((v[0].pos[0] + v[2].pos[0]) * 0.5f);
    return out;
}

TEST_F(QuadRendererTest, SortModesOrderByViewDepthAndAdditiveBlendsNeverSort)
{
    const struct {
        int sortMode, destBlend, renderMode;
        std::vector<float> order;  // particle x (= its index) in drawing order
    } cases[] = {
        {0, 0, 3, {0, 1, 2, 3}},  // no sorting: birth order
        {1, 0, 3, {1, 3, 2, 0}},  // deepest first
        {2, 0, 3, {0, 2, 3, 1}},  // nearest first
        {1, 5, 3, {0, 1, 2, 3}},  // additive: never sorted
        {1, 1, 3, {0, 1, 2, 3}},
        {1, 0, 18, {1, 3, 2, 0}},
    };
    // The camera stands at z = -10, so the view depths are 5, 30, 14 and 19. Deepest first gives
    // particles 1, 3, 2, 0 and nearest first the reverse.
    const float depths[4] = {-5, 20, 4, 9};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sortMode " << c.sortMode << " destBlend " << c.destBlend);
        CQuadRendererModule* quad = makeRig({}, [&](CQuadRendererModule& m) {
            m.sortMode = c.sortMode;
            m.destBlend = c.destBlend;
        });
        for (int i = 0; i < 4; ++i)
            addAt(CVector(float(i), 0, depths[i]), 0.25f, 0.25f);
        // Each case must start with an empty log, or the order would include the quads of the
        // cases before it.
        GXControlClearLog();
        render(quad, c.renderMode);
        EXPECT_EQ(c.order, drawnOrder(quads()));
    }
}

TEST_F(QuadRendererTest, LevelOfDetailAlphaLiesBetweenTwoRowsAndIsCapped)
{
    // The first index is the factor scaled to 0..255 and the second the alpha. A factor of 0.5
    // gives 127.5, half way between rows 127 and 128; the last 0.5 rounds to the nearest integer.
    const int a0 = CQuintara::lodAlpha[127][200], a1 = CQuintara::lodAlpha[128][200];
    const int halfway = int(float(a0) + 0.5f * float(a1 - a0) + 0.5f);
    EXPECT_EQ(halfway, getLodAlpha(0.5f, 200));
    // Where the rows differ the value lies between them: a quarter of the
    // way from row 63 to row 64 at column 20.
    const int b0 = CQuintara::lodAlpha[63][20], b1 = CQuintara::lodAlpha[64][20];
    // If the two rows agreed here, a lookup without interpolation would pass as well.
    ASSERT_NE(b0, b1);
    const float k = (63.0f + 0.25f) / 255.0f;
    EXPECT_EQ(int(float(b0) + (255.0f * k - 63.0f) * float(b1 - b0) + 0.5f), getLodAlpha(k, 20));
    // The ends of the range give rows 255 and 0 exactly; at a factor of 1 there is no row 256 to
    // blend with.
    EXPECT_EQ(int(CQuintara::lodAlpha[255][77]), getLodAlpha(1.0f, 77));
    EXPECT_EQ(int(CQuintara::lodAlpha[0][77]), getLodAlpha(0.0f, 77));
    // The cap limits the looked-up alpha, and a negative cap gives 0. At a factor of 1 neither the
    // table nor the cap applies, so a cap of 10 still leaves 200.
    const struct {
        float k;
        int cap;
        int alpha;
    } cases[] = {
        {0.5f, 255, halfway},
        {0.5f, 100, halfway < 100 ? halfway : 100},
        {0.5f, -3, 0},
        {1.0f, 10, 200},  // a factor of 1 leaves the alpha alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " cap " << c.cap);
        CQuadRendererModule* quad = makeRig({ePA_color, ePA_lodK}, [&](CQuadRendererModule& m) { m.maxLodAlpha = c.cap; });
        addAt(CVector(0, 0, 0));
        // The alpha byte C8 is 200, the table column used for `halfway`.
        rig->at<uint32_t>(0, ePA_color) = 0xC8FFFFFFu;
        rig->at<float>(0, ePA_lodK) = c.k;
        GXControlClearLog();
        render(quad);
        const auto q = quads();
        ASSERT_EQ(1u, q.size());
        EXPECT_EQ(u32(c.alpha), q[0][0].color & 0xFF);
    }
}

TEST_F(QuadRendererTest, NearFadeSkipsCloseParticlesAndFadesTheOnesBetween)
{
    // Below 2 units a particle is skipped, and from 2 to 6 its alpha rises. At distance 4 the
    // factor is (4 - 2) / (6 - 2) = 0.5, and 255 * 0.5 = 127.5 is cut to 127.
    CQuadRendererModule* quad = makeRig({ePA_color}, [](CQuadRendererModule& m) {
        m.nearCullDistance = 2;
        m.nearFadeDistance = 6;
    });
    // Camera at z = -10: distances 1, 4 and 20.
    const float z[3] = {-9, -6, 10};
    for (int i = 0; i < 3; ++i) {
        addAt(CVector(0, 0, z[i]), 0.1f, 0.1f);
        rig->at<uint32_t>(i, ePA_color) = 0xFFFFFFFFu;
    }
    render(quad);
    const auto q = quads();
    // The particle at distance 1 is gone, so q[0] belongs to the second particle and q[1] to the
    // third.
    ASSERT_EQ(2u, q.size());
    EXPECT_EQ(127u, q[0][0].color & 0xFF) << "half way through the fade";
    EXPECT_EQ(255u, q[1][0].color & 0xFF);
}

TEST_F(QuadRendererTest, NothingIsDrawnOutsideTheColourPassesOrWithoutATexture)
{
    CQuadRendererModule* quad = makeRig({});
    addAt(CVector(0, 0, 0));
    for (int mode : {4, 8, 9, 11, 17})
        render(quad, mode);
    EXPECT_EQ(0u, quads().size());
    // The log is not cleared between these modes, so one quad from each adds up to three.
    for (int mode : {0, 3, 18})
        render(quad, mode);
    EXPECT_EQ(3u, quads().size());
    GXControlClearLog();
    // An empty texture in place of the white one; the mode is one that has just drawn, so only the
    // texture can stop the quad.
    quad->texture = textureStruct();
    render(quad);
    EXPECT_EQ(0u, quads().size());
}

TEST_F(QuadRendererTest, EveryDrawPutsTheRendererStatesBack)
{
    for (int destBlend : {0, 1, 5}) {
        SCOPED_TRACE(destBlend);
        CQuadRendererModule* quad = makeRig({}, [&](CQuadRendererModule& m) {
            m.destBlend = destBlend;
            m.polyFlag80 = true;
            m.polyFlag40 = false;
        });
        addAt(CVector(0, 0, 0));
        // The values set here differ from what the quad asks for: blend 3 is none of the tested
        // ones, and the quad's poly flags are the opposite of 0x40. A state that the draw changed
        // and did not put back would show.
        CMini3D::setCullMode(0);
        CMini3D::polyFlag = 0x40;
        CMini3D::setDestBlend(3);
        CMini3D::fogFlag = 1;
        CMini3D::setMultiTextureBlend(12);
        GXControlClearLog();
        render(quad);
        // Proves that a quad was really drawn; a render that returned early would leave the states
        // alone too.
        EXPECT_EQ(1u, quads().size());
        EXPECT_EQ(0, CMini3D::cullMode);
        EXPECT_EQ(0x40, CMini3D::polyFlag);
        EXPECT_EQ(3, CMini3D::destBlendFlag);
        EXPECT_EQ(1, CMini3D::fogFlag);
        EXPECT_EQ(12, CMini3D::mtb);
    }
}

TEST_F(QuadRendererTest, MaterialQuadsCarryTheFlatOrTwoSidedLightingBasis)
{
    CMaterial material;
    material.cachedFlag = 1;  // no textures to load
    for (bool twoSided : {false, true}) {
        SCOPED_TRACE(twoSided);
        CQuadRendererModule* quad = makeRig({}, [&](CQuadRendererModule& m) {
            m.useMaterial = true;
            m.twoSidedLighting = twoSided;
        });
        // Set once the rig has started, directly and not by name, so no material file is needed.
        quad->material = &material;
        addAt(CVector(0, 0, 0));
        GXControlClearLog();
        render(quad);
        // `material` is a local of this test, so the module must let go of it before the next
        // makeRig() or the tear-down destroys the module.
        quad->material = nullptr;  // the test's own material, not the cache's
        const auto q = quads();
        ASSERT_EQ(1u, q.size());
        // The camera at z = -10 looks at the quad's -z face: without two
        // sided lighting the normal is -z; with it the quad does not face
        // away from the camera, so the normal stays -z as well.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(0.0f, q[0][i].nrm[0]);
            EXPECT_FLOAT_EQ(-1.0f, q[0][i].nrm[2]);
        }
    }
    // Behind the quad the two-sided normal turns to +z.
    CMini3D::setViewPosition(CVector(0, 0, 10));
    // Only the view position has moved; the orientation still looks along +z, away from the quad.
    // The normal therefore follows the side on which the camera stands.
    CQuadRendererModule* quad = makeRig({}, [&](CQuadRendererModule& m) {
        m.useMaterial = true;
        m.twoSidedLighting = true;
    });
    quad->material = &material;
    addAt(CVector(0, 0, 0));
    GXControlClearLog();
    render(quad);
    quad->material = nullptr;
    const auto q = quads();
    ASSERT_EQ(1u, q.size());
    EXPECT_FLOAT_EQ(1.0f, q[0][0].nrm[2]);
}

TEST_F(QuadRendererTest, BlendedAnimationFramesDrawTwoPassesOnlyForTheAdditiveBlends)
{
    for (int destBlend : {0, 1, 5}) {
        SCOPED_TRACE(destBlend);
        // Built by hand because makeRig() has no place for a third module. Starting the rig links
        // the quad to the animation, which the assertion on animatedTexture confirms.
        auto* quad = new CQuadRendererModule;
        CMini3D::getWhiteTexture(&quad->texture);
        quad->destBlend = destBlend;
        auto* anim = new CAnimatedTextureModule;
        anim->frameCount = 4;
        anim->blendFrames = true;
        rig.reset(new CParticleRig({anim, quad, new CProbeModule({ePA_color})}));
        ASSERT_TRUE(rig->start());
        ASSERT_EQ(anim, quad->animatedTexture);
        addAt(CVector(0, 0, 0));
        rig->at<uint32_t>(0, ePA_color) = 0xC8FFFFFFu;  // alpha 200
        // Each of the 4 frames is 0.25 wide in u, so frame 3 covers 0.75 to 1. The fraction 0.25
        // is the weight of the next frame: 200 * 0.75 = 150 and 200 * 0.25 = 50, which together
        // make the 200 of a single pass.
        rig->at<float>(0, ePA_currentAnimationFrame) = 3.25f;
        GXControlClearLog();
        render(quad);
        const auto q = quads();
        if (destBlend == 0) {
            // One pass: frame 3 at full alpha.
            ASSERT_EQ(1u, q.size());
            EXPECT_FLOAT_EQ(0.75f, q[0][0].tex[0][0]);
            EXPECT_FLOAT_EQ(1.0f, q[0][2].tex[0][0]);
            EXPECT_EQ(200u, q[0][0].color & 0xFF);
            continue;
        }
        // Frame 3 at three quarters of the alpha, then frame 0 (after the
        // last frame) at a quarter.
        ASSERT_EQ(2u, q.size());
        EXPECT_FLOAT_EQ(0.75f, q[0][0].tex[0][0]);
        EXPECT_EQ(150u, q[0][0].color & 0xFF);
        EXPECT_FLOAT_EQ(0.0f, q[1][0].tex[0][0]);
        EXPECT_FLOAT_EQ(0.25f, q[1][2].tex[0][0]);
        EXPECT_EQ(50u, q[1][0].color & 0xFF);
    }
}

// The vertices of the last quad list, whatever their layout.
std::vector<uint8_t> gSentVertices;
// Vertices in the last call; it stays 0 if the hook is never reached.
int gSentCount = 0;
// Takes the place of pAPIDLLquadList and keeps the bytes of the last call only. The vertices are
// copied because the pointer need not stay valid after the return, and as raw bytes because the
// layout is known only from the descriptor.
int keepQuadList(const CVertexDesc* desc, const void* vertices, int count, int)
{
    gSentVertices.assign(static_cast<const uint8_t*>(vertices),
                         static_cast<const uint8_t*>(vertices) + size_t(count) * size_t(desc->size));
    gSentCount = count;
    return 1;
}

TEST_F(QuadRendererTest, MaterialInputsGoIntoTheParticleVertexSets)
{
    CMaterial material;
    material.cachedFlag = 1;
    CQuadRendererModule* quad = makeRig({ePA_velocity, ePA_lodK}, [](CQuadRendererModule& m) {
        m.useMaterial = true;
        m.inputAPerComponent = true;  // A = (lod factor, velocity.x as a scalar: 0, 0)
        // With the per-component flag, entries 1, 2 and 3 supply x, y and z as scalars. Entries 2
        // and 3 are left at their defaults and yield 0. B has no such flag, so its entry 0
        // supplies the whole vector.
        m.inputA[1].source = 2;
        m.inputA[1].attrib = ePA_lodK;
        m.inputB[0].source = 2;  // B = the velocity
        m.inputB[0].attrib = ePA_velocity;
    });
    EXPECT_EQ(3, quad->getMaterialInputsUsed());
    quad->material = &material;
    addAt(CVector(0, 0, 0));
    rig->at<float>(0, ePA_lodK) = 1.0f;
    rig->at<CVector>(0, ePA_velocity) = CVector(4, 5, 6);
    // Nothing between the swap and the restore may leave the test early, so the assertions come
    // after it; otherwise later tests would draw into this hook.
    const auto saved = pAPIDLLquadList;
    pAPIDLLquadList = keepQuadList;
    render(quad);
    pAPIDLLquadList = saved;
    quad->material = nullptr;
    ASSERT_EQ(4, gSentCount);
    const CVertexDesc* d = kSParticleVertexDesc;
    for (int v = 0; v < 4; ++v) {
        const uint8_t* vertex = gSentVertices.data() + v * d->size;
        float set1[2], set2[2], lightMap[2];
        // The six floats of A and B are packed in pairs: set 1 holds A.x and A.y, set 2 A.z and
        // B.x, the light map set B.y and B.z. memcpy reads them from the byte buffer at any
        // alignment.
        std::memcpy(set1, vertex + d->cells[eVertexAttr_Tex1].offset, sizeof set1);
        std::memcpy(set2, vertex + d->cells[eVertexAttr_Tex2].offset, sizeof set2);
        std::memcpy(lightMap, vertex + d->cells[eVertexAttr_Lightmap].offset, sizeof lightMap);
        EXPECT_EQ(1.0f, set1[0]);  // A.x
        EXPECT_EQ(0.0f, set1[1]);  // A.y: parameter 2 names nothing
        EXPECT_EQ(0.0f, set2[0]);  // A.z
        EXPECT_EQ(4.0f, set2[1]);  // B.x
        EXPECT_EQ(5.0f, lightMap[0]);
        EXPECT_EQ(6.0f, lightMap[1]);
    }
}

TEST_F(QuadRendererTest, RoundNormalsTiltEachCornerOutwards)
{
    // No effect or rig is needed: the four normals depend on the angle alone.
    CQuadRendererModule quad;
    quad.roundNormalAngle = 0.5f;
    quad.calculateRoundNormals();
    for (int i = 0; i < 4; ++i) {
        const CVector n = quad.roundNormalBasis[i].normal;
        EXPECT_NEAR(1.0f, n.length(), 1e-4f) << i;
        // The angle is in radians and measured from -z: at 0.5 the z part is -cos(0.5), about
        // -0.878, and the sideways part has length sin(0.5), about 0.479.
        EXPECT_NEAR(-std::cos(0.5f), n.z, 1e-4f) << i;
    }
    // Corners 0 and 2 tilt opposite ways, as do 1 and 3.
    EXPECT_NEAR(-quad.roundNormalBasis[0].normal.x, quad.roundNormalBasis[2].normal.x, 1e-5f);
    EXPECT_NEAR(-quad.roundNormalBasis[1].normal.y, quad.roundNormalBasis[3].normal.y, 1e-5f);
}

TEST_F(QuadRendererTest, DisplayListFlagsAndNodeBitsFollowTheSettings)
{
    CQuadRendererModule quad;
    EXPECT_EQ(0x42, quad.getDisplayListFlags());
    // A non-zero allPasses takes 0x40 away and leaves the low bits alone. Those are 0x1 for a
    // loaded opaque material and 0x2 for a blended one or none.
    quad.allPasses = 1;
    EXPECT_EQ(0x2, quad.getDisplayListFlags());
    quad.useMaterial = true;
    EXPECT_EQ(0x2, quad.getDisplayListFlags()) << "no material loaded";
    CMaterial opaque, blended;
    opaque.blendMode = 0;
    blended.blendFunction = 2;
    quad.material = &opaque;
    EXPECT_EQ(0x1, quad.getDisplayListFlags());
    quad.allPasses = 0;
    EXPECT_EQ(0x41, quad.getDisplayListFlags());
    quad.material = &blended;
    EXPECT_EQ(0x42, quad.getDisplayListFlags());
    // The two materials are declared after the quad and so are destroyed before it; the quad must
    // not still point at one then.
    quad.material = nullptr;

    // The two settings act on their own bits. omitNodeBit28 is inverted: 0x10000000 is present
    // unless it is set, and with both bits on the result is 0x90000000.
    const struct {
        bool bit31, omit28;
        uint32_t bits;
    } cases[] = {{false, true, 0}, {true, true, 0x80000000u}, {false, false, 0x10000000u}, {true, false, 0x90000000u}};
    for (const auto& c : cases) {
        quad.addNodeBit31 = c.bit31;
        quad.omitNodeBit28 = c.omit28;
        EXPECT_EQ(c.bits, quad.getNodeFlagBits());
    }
    EXPECT_EQ(0x30u, quad.flags & 0x30u);
    EXPECT_EQ(16, quad.getType());
    EXPECT_EQ(840, quad.getMemorySizeInBytes());
}

TEST_F(QuadRendererTest, TheBoxHoldsEveryQuadAndFaultyBoxesBecomeTheZeroBox)
{
    CQuadRendererModule* quad = makeRig({});
    CBoundingBox3D box;
    quad->calculateBoundingBox(box, &rig->instance);
    EXPECT_GT(box.min.x, box.max.x) << "empty without particles";
    addAt(CVector(1, 2, 3), 1, 2);
    addAt(CVector(-4, 0, 0), 0.5f, 0.5f);
    // Each particle reaches the sum of its two sizes along every axis. The first reaches 1 + 2 = 3
    // from (1, 2, 3), up to (4, 5, 6); the second 0.5 + 0.5 = 1 from (-4, 0, 0), down to (-5, -1,
    // -1). The lowest y of -1 comes from both.
    quad->calculateBoundingBox(box, &rig->instance);
    EXPECT_TRUE(particlefixture::near3(CVector(-5, -1, -1), box.min));
    EXPECT_TRUE(particlefixture::near3(CVector(4, 5, 6), box.max));
    // One particle this far out is enough to turn the whole box into the zero box, although the
    // other is still in place.
    rig->position(1) = CVector(2e6f, 0, 0);
    quad->calculateBoundingBox(box, &rig->instance);
    EXPECT_TRUE(particlefixture::near3(CVector(0, 0, 0), box.min));
    EXPECT_TRUE(particlefixture::near3(CVector(0, 0, 0), box.max));
}

// The quad record after a module base record, every field away from its
// default.
HostBytes quadRecord()
{
    // The record has no field names, so the words must come in exactly the order in which
    // loadBinary() reads them; one too many or too few shifts everything after it.
    CQnbBuilder b;
    b.moduleBase(-3, -1, -1, true, 2, {});
    b.i32(1).i32(1).i32(5).i32(2);           // axis, style, destBlend, sortMode
    b.u32(1).u32(0);                         // polyFlag80, polyFlag40
    b.str("spark.tga");                      // texture
    b.u32(1).str("fx_default").u32(1).f32(0.25f);  // useMaterial, material, roundNormals, angle
    b.u32(1);                                // inputAPerComponent
    // Five words for each input: the second is the source, the third the variable (-8 for none),
    // the fourth the attribute and the fifth useEffectAge. The attribute 8 + i tells the four
    // entries apart.
    for (int i = 0; i < 4; ++i)
        b.i32(0).i32(2).i32(-8).i32(8 + i).i32(0);
    b.u32(0);                                // inputBPerComponent
    b.i32(0).i32(1).i32(-4).i32(-1).i32(1);  // B: the constant zero vector
    for (int i = 0; i < 3; ++i)
        b.i32(0).i32(1).i32(-8).i32(-1).i32(0);
    b.f32(25).f32(75).i32(-4).i32(1);        // flips, pivot (zero vector), allPasses
    b.u32(1).u32(0);                         // addNodeBit31, omitNodeBit28
    b.f32(3).f32(1).i32(180).u32(1).u32(1);  // near fade, near cull, maxLodAlpha, twoSided, facePosZ
    return b.data();
}

TEST_F(QuadRendererTest, TheRecordFillsEveryField)
{
    CEffect effect;
    CQuadRendererModule quad;
    // Set before the load, since the record holds variable references, which are resolved while it
    // is read.
    quad.effect = &effect;
    const HostBytes bytes = quadRecord();
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    quad.loadBinary(in);
    EXPECT_EQ(2, quad.renderOrder);
    EXPECT_EQ(1, quad.billboardAxis);
    EXPECT_EQ(1, quad.billboardStyle);
    EXPECT_EQ(5, quad.destBlend);
    EXPECT_EQ(2, quad.sortMode);
    EXPECT_TRUE(quad.polyFlag80);
    EXPECT_FALSE(quad.polyFlag40);
    EXPECT_STREQ("spark.tga", quad.texture.name);
    EXPECT_TRUE(quad.useMaterial);
    EXPECT_STREQ("fx_default", (const char*)quad.materialName);
    EXPECT_TRUE(quad.roundNormals);
    EXPECT_EQ(0.25f, quad.roundNormalAngle);
    EXPECT_TRUE(quad.inputAPerComponent);
    EXPECT_EQ(2, quad.inputA[3].source);
    // Entry 3 was written with the attribute 8 + 3 = 11; a reader out of step by one entry would
    // give another number.
    EXPECT_EQ(11, quad.inputA[3].attrib);
    EXPECT_EQ(&kQuintaraConstantZeroVector, static_cast<CQuintaraVariable*>(quad.inputB[0].variable));
    EXPECT_EQ(1, quad.inputB[0].useEffectAge);
    EXPECT_EQ(3, quad.getMaterialInputsUsed());
    EXPECT_EQ(25.0f, quad.flipUChance);
    EXPECT_EQ(75.0f, quad.flipVChance);
    EXPECT_EQ(&kQuintaraConstantZeroVector, quad.pivot);
    EXPECT_EQ(1, quad.allPasses);
    EXPECT_TRUE(quad.addNodeBit31);
    EXPECT_FALSE(quad.omitNodeBit28);
    EXPECT_EQ(3.0f, quad.nearFadeDistance);
    EXPECT_EQ(1.0f, quad.nearCullDistance);
    EXPECT_EQ(180, quad.maxLodAlpha);
    EXPECT_TRUE(quad.twoSidedLighting);
    EXPECT_TRUE(quad.facePosZ);
    // Catches a field left unread at the end, which the value checks above would not notice.
    EXPECT_EQ(bytes.size(), size_t(in.tell())) << "the whole record is read";
}

TEST_F(QuadRendererTest, ARecordThatEndsEarlyKeepsTheDefaultsOfWhatIsMissing)
{
    const HostBytes whole = quadRecord();
    // Cut inside the texture name, after the flips and one byte short of
    // the end.
    for (size_t cut : {size_t(52), size_t(270), whole.size() - 1}) {
        SCOPED_TRACE(cut);
        CEffect effect;
        CQuadRendererModule quad;
        quad.effect = &effect;
        // Copies only the first `cut` bytes, so the stream really ends there.
        HostBytes bytes(whole.begin(), whole.begin() + long(cut));
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        quad.loadBinary(in);
        // facePosZ is the last word. Even with three of its four bytes present it is not taken,
        // and the default stays.
        EXPECT_FALSE(quad.facePosZ);
        // maxLodAlpha is the third word from the end.
        EXPECT_EQ(cut >= whole.size() - 8 ? 180 : 255, quad.maxLodAlpha);
    }
}

TEST_F(QuadRendererTest, TheEffectsFactoryMakesQuadRenderers)
{
    CEffect effect;
    CQuintaraModule* module = effect.createNewModule(16);
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(16, module->getType());
    EXPECT_EQ(&effect, module->effect);
    // The test deletes the module itself: the effect has set itself as the owner in module->effect
    // but does not delete what createNewModule() returns.
    delete module;
}

}  // namespace quadrenderertest
