// The strip renderer: its ends and texture layout, the quads of its spline
// steps, degenerate points, the renderer state it puts back, its box,
// flags and record.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/strip_renderer.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/render/material_fixture.h"
#include "tests/support/qnb_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace striptest {

using namespace particlefixture;

// What reached the back end's quadList: the lit vertices and the batches.
std::vector<SD3DLVertex> gStripVertices;
std::vector<SVertexBasis> gStripBumpVertices;
// Counts calls to quadList, not quads, so a strip sent in one go adds 1 however many segments it
// has.
int gStripBatches;

// Stands in for the back end's quadList. The descriptor pointer tells which vertex type the
// untyped data holds; any other layout adds to the batch count but is not stored.
int recordStripQuads(const CVertexDesc* desc, const void* vertices, int count, int)
{
    ++gStripBatches;
    if (desc == kSD3DLVertexDesc) {
        const auto* v = static_cast<const SD3DLVertex*>(vertices);
        gStripVertices.insert(gStripVertices.end(), v, v + count);
    } else if (desc == kSVertexBasisDesc) {
        const auto* v = static_cast<const SVertexBasis*>(vertices);
        gStripBumpVertices.insert(gStripBumpVertices.end(), v, v + count);
    }
    return 0;
}

// A quad as the builder sent it: vertex k of quad q is builder corner 3 - k.
struct SStripQuad {
    CVector corner[4];
    float v[4];
};

// Regroups the recorded lit vertices in fours. The q + 3 bound leaves out an incomplete last
// group, so no read runs past the end.
std::vector<SStripQuad> stripQuads()
{
    std::vector<SStripQuad> out;
    for (size_t q = 0; q + 3 < gStripVertices.size(); q += 4) {
        SStripQuad s;
        for (int k = 0; k < 4; ++k) {
            const SD3DLVertex& v = gStripVertices[q + k];
            // Undoes the reversed sending order: vertex 0 goes back to corner 3, vertex 3 to
            // corner 0. Corners 0 and 1 are then the edge nearer the tail, 2 and 3 the edge nearer
            // the head.
            s.corner[3 - k] = CVector(v.x, v.y, v.z);
            s.v[3 - k] = v.v;
        }
        out.push_back(s);
    }
    return out;
}

// Builds a particle system with a strip module, places particles by hand and captures what the
// strip sends to the back end. The usual order is particles(), then draw(), then stripQuads();
// recorded vertices pile up over several draws unless a test clears them.
class StripRendererTest : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        gQuintara->init();
        // A fixed seed keeps the runs repeatable.
        gRandomNumber = 12345;
        mountDisc();
        strip = new CStripRendererModule;
        // The probe asks for the attributes that particles() writes, so that they exist in each
        // particle's data.
        probe = new CProbeModule({ePA_age, ePA_lifetime, ePA_initialSize});
        rig.reset(new CParticleRig({strip, probe}));
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(cache(strip->texture, "white")) << lastError;
        savedQuadList = pAPIDLLquadList;
        savedMode = APImode;
        pAPIDLLquadList = recordStripQuads;
        // A nonzero mode is kept and 0 becomes 1, so the mode is nonzero while the tests draw.
        APImode = APImode ? APImode : 1;
        gStripVertices.clear();
        gStripBumpVertices.clear();
        gStripBatches = 0;
        // The camera sits off the y = 0 plane in which the drawn strips lie, so they are not seen
        // edge on.
        CMini3D::setViewPosition(CVector(0, 10, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    }
    void TearDown() override
    {
        pAPIDLLquadList = savedQuadList;
        APImode = savedMode;
        // The rig goes while the effect manager is still up, as it was started after
        // gQuintara->init().
        rig.reset();
        gQuintara->kill();
        RenderMaterialTest::TearDown();
    }
    // Particles at the points, oldest first, half width 0.5, lifetime 10
    // and ages n, n - 1, ... 1 (the tail at the oldest, the head at the
    // newest).
    void particles(std::initializer_list<CVector> points)
    {
        // Counts down as particles are added: three points get ages 3, 2 and 1. A second call
        // appends to the particles already there and starts its own count, so ages are in order
        // only within one call.
        int age = int(points.size());
        for (const CVector& p : points) {
            rig->add();
            const int i = rig->count() - 1;
            rig->position(i) = p;
            rig->at<CVector>(i, ePA_initialSize) = CVector(0.5f, 0.5f, 0.5f);
            rig->at<float>(i, ePA_lifetime) = 10;
            rig->age(i) = float(age--);
        }
    }
    // Calls the module's render directly with a display list context that is zero but for the
    // render mode; 0 is the mode in which these tests expect a drawing.
    void draw(int renderMode = 0)
    {
        SDisplayListCallbackInfo info{};
        info.context.renderMode = renderMode;
        strip->render(&info, &rig->instance);
    }
    CStripRendererModule::SRenderData renderData()
    {
        CStripRendererModule::SRenderData d;
        EXPECT_TRUE(collectParticleRenderData(strip, &rig->instance, d));
        return d;
    }

    CStripRendererModule* strip = nullptr;
    CProbeModule* probe = nullptr;
    std::unique_ptr<CParticleRig> rig;
    decltype(pAPIDLLquadList) savedQuadList = nullptr;
    int savedMode = 0;
};

TEST_F(StripRendererTest, OneSubdivisionDrawsOneStraightQuadPerSegment)
{
    particles({CVector(0, 0, 0), CVector(0, 0, 1), CVector(0, 0, 3)});
    draw();
    const std::vector<SStripQuad> quads = stripQuads();
    // Three particles make two segments, and both go out in a single batch.
    ASSERT_EQ(2u, quads.size());
    EXPECT_EQ(1, gStripBatches);
    // Along the particles' x axis, half width 0.5.
    EXPECT_TRUE(near3(CVector(0.5f, 0, 0), quads[0].corner[0]));
    EXPECT_TRUE(near3(CVector(-0.5f, 0, 0), quads[0].corner[1]));
    EXPECT_TRUE(near3(CVector(-0.5f, 0, 1), quads[0].corner[2]));
    EXPECT_TRUE(near3(CVector(0.5f, 0, 1), quads[0].corner[3]));
    EXPECT_TRUE(near3(CVector(0.5f, 0, 3), quads[1].corner[3]));
    // The texture runs 0 at the tail, 0.5 at the middle particle, 1 at the
    // head.
    EXPECT_FLOAT_EQ(0.0f, quads[0].v[0]);
    EXPECT_FLOAT_EQ(0.5f, quads[0].v[3]);
    EXPECT_FLOAT_EQ(1.0f, quads[1].v[3]);
}

TEST_F(StripRendererTest, FourSubdivisionsFollowTheCatmullRomCurve)
{
    const CVector p[4] = {CVector(0, 0, 0), CVector(1, 0, 1), CVector(0, 0, 2), CVector(1, 0, 3)};
    particles({p[0], p[1], p[2], p[3]});
    strip->subdivisions = 4;
    draw();
    const std::vector<SStripQuad> quads = stripQuads();
    // Four points make three segments of four steps each.
    ASSERT_EQ(12u, quads.size());
    // Segment 1 to 2 (quads 4 to 7): step k ends on the spline at k / 4.
    for (int k = 1; k <= 4; ++k) {
        // The first segment takes quads 0 to 3, so step k of the second is quad 3 + k: k = 1 is
        // quad 4, k = 4 is quad 7.
        const SStripQuad& q = quads[size_t(3 + k)];
        // Corners 2 and 3 are the step's far edge; their midpoint lies on the curve itself, free
        // of the strip's width.
        const CVector centre = (q.corner[2] + q.corner[3]) * 0.5f;
        EXPECT_TRUE(near3(getSplinePoint(p[0], p[1], p[2], p[3], k / 4.0f), centre)) << k;
    }
    // Consecutive steps join.
    for (size_t i = 1; i < quads.size(); ++i)
        EXPECT_TRUE(near3(quads[i - 1].corner[3], quads[i].corner[0])) << i;
}

// The four points are the neighbours and ends of one segment: parameter 0 gives the second point
// and 1 the third, which is what lets neighbouring segments meet.
TEST(StripSpline, PassesThroughItsMiddlePointsAndMirrorsTheEnds)
{
    const CVector a(0, 0, 0), b(1, 2, 0), c(3, 2, 1), d(4, 0, 1);
    EXPECT_TRUE(near3(b, getSplinePoint(a, b, c, d, 0)));
    EXPECT_TRUE(near3(c, getSplinePoint(a, b, c, d, 1)));
    // Evenly spaced points on a line stay on it, evenly.
    EXPECT_TRUE(near3(CVector(1.5f, 0, 0),
                      getSplinePoint(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0), CVector(3, 0, 0), 0.5f)));
}

TEST_F(StripRendererTest, RepeatedPointsMakeNoDegenerateQuad)
{
    // The two middle particles coincide, so one of the three segments has no length and must be
    // skipped.
    particles({CVector(0, 0, 0), CVector(0, 0, 1), CVector(0, 0, 1), CVector(0, 0, 2)});
    for (int subdivisions : {1, 4}) {
        gStripVertices.clear();
        strip->subdivisions = subdivisions;
        draw();
        const std::vector<SStripQuad> quads = stripQuads();
        // Two segments remain: 2 quads with one subdivision, 8 with four.
        EXPECT_EQ(size_t(2 * subdivisions), quads.size());
        for (const SStripQuad& q : quads) {
            // The edge from corner 0 to corner 3 runs along the strip, so its length shows that
            // the step advances.
            EXPECT_GT((q.corner[3] - q.corner[0]).length(), 1e-4f);
            for (int c = 0; c < 4; ++c)
                EXPECT_TRUE(q.corner[c].x == q.corner[c].x) << "no NaN";
        }
    }
}

// The ends move between particles so that births and deaths don't make the strip jump. At the
// tail, the oldest has 10 - 9.8 = 0.2 s left of the 0.8 s between it and the second, so the start
// has slid 1 - 0.2 / 0.8 = 0.75 of the way. At the head, a newest particle aged 0.25 s, with 1 s
// between the last two births, puts the end at 2.25, or at 3.25 when extended.
TEST_F(StripRendererTest, TheEndsSlideWithTheParticlesAges)
{
    struct Case {
        const char* name;
        // Lifetimes 10; the third particle is one second older than the
        // newest.
        float oldestAge, secondAge, newestAge;
        bool extend;
        CVector start, end;
        // The texture coordinate of particle 0 and its increase per particle, chosen so that the
        // visible strip runs from 0 to 1. In the sliding case, particle 0 has -0.75 / 2.25 = -1/3,
        // the start at z = 0.75 has 0, and the head has -1/3 + 3 / 2.25 = 1.
        float startOffset, step;
    };
    // Particles at z = 0, 1, 2, 3.
    const Case cases[] = {
        {"oldest outlives the interval: starts there", 6, 5, 1, false, CVector(0, 0, 0), CVector(0, 0, 3), 0,
         1 / 3.0f},
        {"oldest near death: the tail slides", 9.8f, 9, 1, false, CVector(0, 0, 0.75f), CVector(0, 0, 3),
         -0.75f / 2.25f, 1 / 2.25f},
        {"oldest at its end: starts at the next", 10, 9, 1, false, CVector(0, 0, 1), CVector(0, 0, 3), -0.5f, 0.5f},
        {"newest just born: the head grows", 6, 5, 0.25f, false, CVector(0, 0, 0), CVector(0, 0, 2.25f), 0,
         1 / 2.25f},
        {"extended head runs past the newest", 6, 5, 0.25f, true, CVector(0, 0, 0), CVector(0, 0, 3.25f), 0,
         1 / 3.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new rig, and strip is pointed at its new module in the same expression,
        // so renderData() below works on this rig and not on the one just replaced.
        rig.reset(new CParticleRig({strip = new CStripRendererModule, new CProbeModule({ePA_age, ePA_lifetime})}));
        ASSERT_TRUE(rig->start());
        // The third age is always the newest plus one second, which fixes the birth interval at
        // the head to 1 s.
        const float fixedAges[4] = {c.oldestAge, c.secondAge, c.newestAge + 1.0f, c.newestAge};
        for (int i = 0; i < 4; ++i) {
            rig->add();
            rig->position(i) = CVector(0, 0, float(i));
            rig->at<float>(i, ePA_lifetime) = 10;
            rig->age(i) = fixedAges[i];
        }
        strip->extendToNewest = c.extend;
        CStripRendererModule::SRenderData d = renderData();
        CVector start, end;
        float startOffset = 0, step = 0;
        getStripEndPositions(&d, &start, &end, &startOffset, &step);
        EXPECT_TRUE(near3(c.start, start));
        EXPECT_TRUE(near3(c.end, end));
        EXPECT_NEAR(c.startOffset, startOffset, 1e-5f);
        EXPECT_NEAR(c.step, step, 1e-5f);
    }
}

// The strip keeps its system's particles in birth order: the dead leave in
// one pass, each through the post-death hooks, the rest keep their order.
TEST_F(StripRendererTest, DyingParticlesLeaveTheRestInBirthOrder)
{
    auto* lifetime = new CLifetimeModule;
    auto* probe = new CProbeModule({ePA_position, ePA_age, ePA_lifetime}, eParticleProcess_PostDeath);
    rig.reset(new CParticleRig({strip = new CStripRendererModule, lifetime, probe}));
    ASSERT_TRUE(rig->start());
    // The strip links neighbours by index, so its system must not fill a dead particle's place
    // with the last one.
    ASSERT_TRUE(rig->system->keepParticleOrder);
    const bool dies[6] = {true, false, true, true, false, false};
    for (int i = 0; i < 6; ++i) {
        rig->add();
        rig->position(i) = CVector(float(i), 0, 0);
        // All particles are 1 s old, so those with a lifetime of 0.5 die in the next step and
        // those with 10 stay.
        rig->at<float>(i, ePA_lifetime) = dies[i] ? 0.5f : 10.0f;
        rig->age(i) = 1.0f;
    }
    rig->step(0.01f);
    ASSERT_EQ(3, rig->count());
    EXPECT_EQ(1.0f, rig->position(0).x);
    EXPECT_EQ(4.0f, rig->position(1).x);
    EXPECT_EQ(5.0f, rig->position(2).x);
    // The deaths are reported in birth order too, with two neighbours, 2 and 3, dying in the same
    // pass.
    EXPECT_EQ((std::vector<float>{0, 2, 3}), probe->deaths);
}

// A ribbon fed by a live emitter over many frames: births and deaths move
// both ends every frame, yet each drawing runs from the scroll offset to
// one texture repeat further, along coordinates that only grow, one piece
// joined to the next, and the ribbon stays on the particles' path.
TEST_F(StripRendererTest, ARibbonFedByAnEmitterStaysWholeFromFrameToFrame)
{
    auto* emitter = new CEmitterModule;
    emitter->velocityFromNormal = false;
    emitter->shape = new CQuintaraPoint;
    SConstants k;
    emitter->rate = k.f(5);
    auto* velocity = new CInitialVelocityModule;
    velocity->initialVelocity = k.v(0, 0, 1);
    auto* lifetime = new CLifetimeModule;
    lifetime->particleLifetime = k.f(1.0f);
    rig.reset(new CParticleRig({emitter, velocity, lifetime, strip = new CStripRendererModule}));
    ASSERT_TRUE(rig->start());
    // The strip is a new module, so the texture loaded in SetUp belonged to the previous one.
    ASSERT_TRUE(cache(strip->texture, "white")) << lastError;
    strip->textureRepeat = 2.0f;
    // 40 steps of 0.07 s are 2.8 s, nearly three particle lifetimes, so the ribbon goes through
    // its first growth and then through many births and deaths.
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        rig->step(0.07f);
        gStripVertices.clear();
        draw();
        const std::vector<SStripQuad> q = stripQuads();
        // Fewer than two particles have no segment between them, so nothing may be drawn.
        if (rig->count() < 2) {
            EXPECT_TRUE(q.empty());
            continue;
        }
        ASSERT_FALSE(q.empty());
        EXPECT_NEAR(0.0f, q.front().v[0], 1e-4f);
        // With a repeat of 2 the coordinate ends at 2, however much of the first and last segments
        // is visible.
        EXPECT_NEAR(2.0f, q.back().v[3], 1e-4f);
        for (size_t i = 0; i < q.size(); ++i) {
            // Strictly less: an end sliding onto a particle must not leave a quad without texture
            // length.
            EXPECT_LT(q[i].v[0], q[i].v[3]) << i;
            for (int c = 0; c < 4; ++c) {
                ASSERT_TRUE(std::isfinite(q[i].corner[c].z)) << i;
                // The path runs along +z from the emitter, no further than
                // the oldest particle has flown.
                EXPECT_GE(q[i].corner[c].z, -1e-4f) << i;
                // A speed of 1 for a lifetime of 1 s gives at most 1 unit of travel.
                EXPECT_LE(q[i].corner[c].z, 1.0f + 1e-4f) << i;
            }
            if (i > 0) {
                EXPECT_NEAR(q[i - 1].v[3], q[i].v[0], 1e-4f) << i;
                EXPECT_TRUE(near3(q[i - 1].corner[3], q[i].corner[0])) << i;
            }
        }
    }
}

// The state is first set to chosen values, with a strip blend of 5 against the renderer's 0, so
// that a setting left behind by the draw would show.
TEST_F(StripRendererTest, EachDrawPutsTheRendererStateBack)
{
    particles({CVector(0, 0, 0), CVector(0, 0, 1), CVector(0, 0, 2)});
    strip->destBlend = 5;
    CMini3D::setCullMode(1);
    CMini3D::polyFlag = 0x88;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 1;
    CMini3D::setMultiTextureBlend(12);
    draw(3);
    // Guards the checks below, which would also pass if the strip had returned without drawing.
    EXPECT_FALSE(gStripVertices.empty());
    EXPECT_EQ(1, CMini3D::cullMode);
    EXPECT_EQ(0x88, CMini3D::polyFlag);
    EXPECT_EQ(0, CMini3D::destBlendFlag);
    EXPECT_EQ(1, CMini3D::fogFlag);
    EXPECT_EQ(12, CMini3D::mtb);
}

TEST_F(StripRendererTest, WhatIsNotDrawn)
{
    particles({CVector(0, 0, 0)});
    draw();
    EXPECT_TRUE(gStripVertices.empty()) << "one particle";
    // Adds a second particle, so the strip could now be drawn and only the render mode prevents
    // it.
    particles({CVector(0, 0, 1)});
    draw(8);
    EXPECT_TRUE(gStripVertices.empty()) << "a shadow pass";
    strip->useMaterial = true;  // no material loaded
    draw();
    EXPECT_TRUE(gStripVertices.empty() && gStripBumpVertices.empty()) << "no material";
    // With a material wanted but not loaded, the flags are 2 and lack the 0x40 of the default
    // 0x42.
    EXPECT_EQ(2, strip->getDisplayListFlags());
}

TEST_F(StripRendererTest, TheBoxHoldsEveryParticleWithItsWidth)
{
    CBoundingBox3D box;
    strip->calculateBoundingBox(box, &rig->instance);
    // An inverted box, with min above max, marks it as empty.
    EXPECT_GT(box.min.x, box.max.x) << "empty without particles";
    particles({CVector(0, 0, 0), CVector(2, 0, 0)});
    strip->calculateBoundingBox(box, &rig->instance);
    // The half width of 0.5 is added on every axis, not just across the strip: x runs from 0 - 0.5
    // to 2 + 0.5, and y and z from -0.5 to 0.5.
    EXPECT_TRUE(near3(CVector(-0.5f, -0.5f, -0.5f), box.min));
    EXPECT_TRUE(near3(CVector(2.5f, 0.5f, 0.5f), box.max));
    // Flung far out: the zero box.
    rig->position(1) = CVector(2e6f, 0, 0);
    strip->calculateBoundingBox(box, &rig->instance);
    EXPECT_TRUE(near3(CVector(0, 0, 0), box.min));
    EXPECT_TRUE(near3(CVector(0, 0, 0), box.max));
}

TEST_F(StripRendererTest, FlagsAndNodeBits)
{
    EXPECT_EQ(0x42, strip->getDisplayListFlags());
    strip->allPasses = 1;
    // Setting allPasses takes away the 0x40 bit: 0x42 becomes 0x2.
    EXPECT_EQ(0x2, strip->getDisplayListFlags());
    EXPECT_EQ(0u, strip->getNodeFlagBits());
    strip->addNodeBit31 = true;
    EXPECT_EQ(0x80000000u, strip->getNodeFlagBits());
    EXPECT_EQ(17, strip->getType());
    EXPECT_EQ(500, strip->getMemorySizeInBytes());
}

// The record after the module base, field by field; subdivisions outside
// 1..64 are brought in.
TEST(StripRecord, ReadsItsFieldsInOrder)
{
    struct Case {
        int32_t subdivisions;
        int want;
    };
    // The first value is in range and kept; 0 and -3 rise to 1, and 100000 falls to the maximum.
    // At least 1 is needed, as each segment is cut into that many steps.
    for (const Case& c : {Case{4, 4}, Case{0, 1}, Case{-3, 1}, Case{100000, kStripMaxSubdivisions}}) {
        CQnbBuilder b;
        b.moduleBase(-3, -1, -1, true, 1, {})
            .i32(2)
            .i32(5)
            .str("trail")
            .u32(1)
            .str("fx_glow")
            .f32(3.0f)
            .i32(-3)
            .i32(-8)
            .i32(1)
            .u32(1)
            .u32(1)
            .i32(c.subdivisions);
        CEffect e;
        auto* s = new CStripRendererModule;
        particlefixture::adopt(e, &e, s);
        CInStreamMemory in(b.data().data(), int(b.data().size()));
        s->loadBinary(in);
        EXPECT_EQ(2, s->stripSideMode);
        EXPECT_EQ(5, s->destBlend);
        EXPECT_STREQ("trail", s->texture.name);
        EXPECT_TRUE(s->useMaterial);
        EXPECT_STREQ("fx_glow", s->materialName);
        EXPECT_EQ(3.0f, s->textureRepeat);
        // The effect has no variables of its own here; the negative references in the record
        // select built-in constants, so the pointers themselves can be compared.
        EXPECT_EQ(kQuintaraConstantVar[1], s->textureScroll);
        EXPECT_EQ(&kQuintaraConstantZeroFloat, s->widthScale);
        EXPECT_EQ(1, s->allPasses);
        EXPECT_TRUE(s->extendToNewest);
        EXPECT_TRUE(s->addNodeBit31);
        EXPECT_EQ(c.want, s->subdivisions);
        // The whole record is consumed, with nothing left over for a following module to misread.
        EXPECT_EQ(int(b.data().size()), in.tell());
    }
}

}  // namespace striptest
