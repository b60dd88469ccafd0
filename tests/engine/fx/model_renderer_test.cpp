// The model particle renderers: the model each particle keeps, what is
// skipped, the passes drawn, the colour put back, the box, the skinned
// instances' side table and the records.
#include "engine/anim/deformable_model_instance.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/model_renderer.h"
#include "engine/fx/quintara_effect.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "sdk/gx/control.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/support/qnb_builder.h"
#include "tests/support/smb_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace modelrenderertest {

using namespace particlefixture;

// The smallest model that still draws: one plain material and one triangle part that uses it. Both
// rock and pebble are built from it, so the two cost the same number of draws.
SSmbBuild rockModel()
{
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    b.meshParts.push_back(smbTrianglePart("rock", 0));
    return b;
}

// Gives each test a started rig whose single module lists rock, pebble and a name that has no
// model behind it. Tests write a particle's model index by hand and count the draws that follow.
class ModelRendererTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        // The order matters: the base fixture and the effect system come up first, then the models
        // are registered and the disc mounted, and after that the module looks up names that must
        // already be there.
        RenderModelTest::SetUp();
        gQuintara->init();
        // A fixed seed makes the random choice of models the same on each run.
        gRandomNumber = 12345;
        addModel("rock", rockModel());
        addModel("pebble", rockModel());
        mountDisc();
        models = new CModelRendererModule;
        // The position in this list is the index a particle stores: 0 is rock, 1 is pebble, and 2
        // is an entry that stays in the list although it has no model.
        for (const char* name : {"rock", "pebble", "missing_model"})
            models->addModel(name);
        rig.reset(new CParticleRig({models}));
        ASSERT_TRUE(rig->start());
        CMini3D::setViewPosition(CVector(0, 0, -10));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the rig and its instance go while the
        // effect system is still up.
        rig.reset();
        gQuintara->kill();
        RenderModelTest::TearDown();
    }
    // Returns a reference into the particle's own data, so a test can both read the choice made at
    // birth and overwrite it.
    int& modelIndex(int i) { return rig->at<int>(i, ePA_modelInstanceIndex); }
    // Draws the renderer in a pass; the number of back-end draws.
    int draw(int renderMode)
    {
        // The log adds up over calls, so it is cleared here to make the count cover this one
        // render.
        GXControlClearLog();
        SDisplayListCallbackInfo info{};
        info.context.reset();
        info.context.renderMode = renderMode;
        // Pairs the current models pointer with the fixture's rig. Tests that point models at a
        // module in another rig call render themselves with that rig's instance.
        models->render(&info, &rig->instance);
        return int(GXControlGetDrawCount());
    }

    CModelRendererModule* models = nullptr;
    std::unique_ptr<CParticleRig> rig;
};

TEST_F(ModelRendererTest, EachParticleKeepsTheModelItWasGivenAtBirth)
{
    // Makes sure that the list really mixes loaded and unloaded entries, since the checks below
    // count on index 2 being a possible choice.
    ASSERT_TRUE(models->getModel(0)->hasModel());
    ASSERT_FALSE(models->getModel(2)->hasModel());
    std::vector<int> given;
    std::set<int> seen;
    for (int i = 0; i < 30; ++i) {
        rig->add();
        given.push_back(modelIndex(i));
        seen.insert(modelIndex(i));
    }
    // Thirty births must reach all three entries. The missing model is among them, so the choice
    // is made over the whole list and an entry without a model is dealt with later, at drawing.
    EXPECT_EQ((std::set<int>{0, 1, 2}), seen);
    // Ageing the particles would show up a choice that is made again on each step instead of once
    // at birth.
    for (int s = 0; s < 5; ++s)
        rig->step(0.1f);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(given[size_t(i)], modelIndex(i)) << i;
}

TEST_F(ModelRendererTest, AParticleOutsideTheListOrWithoutAModelIsSkipped)
{
    // Measures what a single rock costs before the other particles exist, so the test does not
    // depend on how many draws a model takes.
    const int one = [&] {
        rig->add();
        modelIndex(0) = 0;
        return draw(17);
    }();
    // Without this, a renderer that draws nothing would pass, because twice zero is still zero.
    ASSERT_GT(one, 0);
    for (int index : {5, -1, 2, 1}) {
        rig->add();
        modelIndex(rig->count() - 1) = index;
    }
    // Index 5 and -1 are outside, 2 names no model: two drawn.
    EXPECT_EQ(2 * one, draw(17));
}

TEST_F(ModelRendererTest, PassesDrawn)
{
    rig->add();
    modelIndex(0) = 0;
    // One row per pass: the module's allPasses setting, the render mode asked for, and whether
    // anything should be drawn.
    struct Case {
        int allPasses, renderMode;
        bool drawn;
    };
    // (Modes 0 and 3 clip to the view, which a test without a scene lacks.)
    for (const Case& c : {Case{0, 0, false}, Case{0, 18, false}, Case{0, 17, true}, Case{1, 18, true}, Case{1, 8, false}}) {
        // The same particle serves every row. Mode 18 draws nothing with allPasses 0 and draws
        // with 1, while mode 8 stays empty even with 1.
        models->allPasses = c.allPasses;
        EXPECT_EQ(c.drawn, draw(c.renderMode) > 0) << c.allPasses << " " << c.renderMode;
    }
    // The last row left allPasses at 1, which gives 0x2. Clearing it adds the bit 0x40 and gives
    // 0x42.
    EXPECT_EQ(0x2, models->getDisplayListFlags());
    models->allPasses = 0;
    EXPECT_EQ(0x42, models->getDisplayListFlags());
}

TEST_F(ModelRendererTest, TheConstantColourAndTheViewStackArePutBack)
{
    auto* colour = new CProbeModule({ePA_color});
    // The assignment inside the list points models at a new module. The fixture's own rig keeps
    // the earlier one and takes no part in this test.
    CParticleRig coloured({models = new CModelRendererModule, colour});
    models->addModel("rock");
    // Here the model is named after the rig has been built, whereas SetUp names its models first,
    // so the effect is cached between naming the model and starting.
    coloured.effect.cache();
    ASSERT_TRUE(coloured.start());
    coloured.add();
    coloured.at<unsigned int>(0, ePA_color) = 0x80FF0000u;
    // Differs from the particle's colour in every byte, so a particle colour left behind cannot
    // pass for the restored one.
    CMini3D::setARGB(0xFF123456u);
    const int depth = CMini3D::iptr;
    SDisplayListCallbackInfo info{};
    info.context.renderMode = 17;
    GXControlClearLog();
    models->render(&info, &coloured.instance);
    // Proves that the pass did draw; otherwise the two checks below would hold for a render that
    // touched nothing.
    EXPECT_GT(GXControlGetDrawCount(), 0u);
    EXPECT_EQ(0xFF123456u, CMini3D::constantColorARGB);
    EXPECT_EQ(depth, CMini3D::iptr);
}

// A quad's size (z 0) on a model particle draws nothing instead of
// stopping the program on a basis that cannot be inverted.
TEST_F(ModelRendererTest, AFlatSizeDrawsNothing)
{
    auto* size = new CProbeModule({ePA_initialSize});
    CParticleRig sized({models = new CModelRendererModule, size});
    models->addModel("rock");
    sized.effect.cache();
    ASSERT_TRUE(sized.start());
    sized.add();
    sized.at<int>(0, ePA_modelInstanceIndex) = 0;
    SDisplayListCallbackInfo info{};
    info.context.renderMode = 17;
    // The last size is the control: (2, 2, 2) has depth and must draw, which shows that the first
    // two are empty because of their zero z and not because of the set-up.
    for (const CVector& s : {CVector(0.5f, 0.5f, 0), CVector(0, 0, 0), CVector(2, 2, 2)}) {
        sized.at<CVector>(0, ePA_initialSize) = s;
        GXControlClearLog();
        models->render(&info, &sized.instance);
        EXPECT_EQ(s.z != 0, GXControlGetDrawCount() > 0u) << s.x << " " << s.z;
    }
}

TEST_F(ModelRendererTest, TheBoxIsTheUnionOfThePlacedModelBoxes)
{
    CBoundingBox3D box;
    models->calculateBoundingBox(box, &rig->instance);
    // An empty box is inside out, with min above max, so that the first box joined to it replaces
    // both ends.
    EXPECT_GT(box.min.x, box.max.x) << "empty without particles";
    rig->add();
    modelIndex(0) = 0;
    rig->position(0) = CVector(10, 0, 0);
    rig->add();
    // Index 7 lies outside the list of three. If this particle counted, its place at x -50 would
    // drag the box's minimum far to the left.
    modelIndex(1) = 7;  // skipped
    rig->position(1) = CVector(-50, 0, 0);
    models->calculateBoundingBox(box, &rig->instance);
    // The particle has no size or rotation set, so its box is the model's own box moved by 10
    // along x.
    const CBoundingBox3D& rock = models->getModel(0)->getBoundingBox();
    EXPECT_TRUE(near3(rock.min + CVector(10, 0, 0), box.min));
    EXPECT_TRUE(near3(rock.max + CVector(10, 0, 0), box.max));
}

// ---- Skinned models ----------------------------------------------------------

TEST_F(ModelRendererTest, SkinnedInstancesLiveFromBirthToDeath)
{
    auto* skinned = new CDeformableModelRendererModule;
    skinned->templateInstance->setModelName("no_such_model");
    CParticleRig sk({skinned});
    ASSERT_TRUE(sk.start());
    // The side table is shared by all renderers, so the test compares with the count at the start
    // instead of assuming zero.
    const int before = getParticleDeformableInstanceCount();
    for (int i = 0; i < 3; ++i)
        sk.add();
    EXPECT_EQ(before + 3, getParticleDeformableInstanceCount());
    EXPECT_NE(nullptr, skinned->particleInstance(sk.particle(0)));
    // A model that does not load draws nothing and steps nothing.
    sk.step(0.1f);
    SDisplayListCallbackInfo info{};
    GXControlClearLog();
    skinned->render(&info, &sk.instance);
    EXPECT_EQ(0u, GXControlGetDrawCount());
    sk.system->removeAllParticles(&sk.instance);
    EXPECT_EQ(before, getParticleDeformableInstanceCount());
}

TEST_F(ModelRendererTest, AFullSideTableLeavesNewParticlesWithoutAnInstance)
{
    auto* skinned = new CDeformableModelRendererModule;
    skinned->templateInstance->setModelName("no_such_model");
    CParticleRig sk({skinned});
    ASSERT_TRUE(sk.start());
    const int before = getParticleDeformableInstanceCount();
    // Adds two particles more than there are free places. With a limit of 100 and 4 places taken,
    // that would be 98 births for 96 places.
    for (int i = 0; i < kMaxParticleDeformableInstances - before + 2; ++i)
        sk.add();
    EXPECT_EQ(kMaxParticleDeformableInstances, getParticleDeformableInstanceCount());
    EXPECT_EQ(nullptr, skinned->particleInstance(sk.particle(sk.count() - 1)));
    // A particle that got no place stores -1, and the lookup answers null for it, so callers must
    // be ready for null.
    EXPECT_EQ(-1, sk.at<int>(sk.count() - 1, ePA_deformableModelInstance));
    sk.system->removeAllParticles(&sk.instance);
    EXPECT_EQ(before, getParticleDeformableInstanceCount());
}

TEST(ModelRendererRecords, ReadInTheirFileOrder)
{
    // Writes one input record: a 16-byte name, a flag word and four parameters of five integers
    // each. The second integer is i + 1, so params[3] must read back 4 as its source.
    const auto input = [](CQnbBuilder& b, const char* name, bool perComponent) {
        char raw[16] = {};
        // Copies at most 15 characters into a zeroed buffer, so the sixteenth byte always ends the
        // name.
        std::strncpy(raw, name, 15);
        b.bytes(HostBytes(raw, raw + 16)).u32(perComponent ? 1 : 0);
        for (int i = 0; i < 4; ++i)
            b.i32(0).i32(i + 1).i32(-8).i32(3).i32(0);
    };
    CQnbBuilder b;
    b.moduleBase(-3, -1, -1, true, 1, {}).i32(9).i32(2).str("rock").str("pebble");
    input(b, "glow_amount", true);
    input(b, "a_name_longer_than_16", false);
    // The record closes with the pivot reference and allPasses. The reference -8 reads back as the
    // shared zero vector.
    b.i32(-8).i32(1);
    CEffect e;
    auto* m = new CModelRendererModule;
    adopt(e, &e, m);
    CInStreamMemory in(b.data().data(), int(b.data().size()));
    m->loadBinary(in);
    EXPECT_EQ(9, m->reserved);
    ASSERT_EQ(2, m->getModelCount());
    EXPECT_STREQ("pebble", m->getModel(1)->getModelName());
    EXPECT_STREQ("glow_amount", m->inputA.name);
    EXPECT_TRUE(m->inputA.perComponent);
    EXPECT_EQ(4, m->inputA.params[3].source);
    EXPECT_EQ(3, m->inputA.params[0].attrib);
    EXPECT_STREQ("a_name_longer_t", m->inputB.name) << "15 characters kept";
    EXPECT_EQ(3, m->inputB.kind);
    EXPECT_EQ(-1, m->inputB.index);
    EXPECT_EQ(&kQuintaraConstantZeroVector, m->pivot);
    EXPECT_EQ(1, m->allPasses);
    // Ending exactly at the last byte proves that no field was skipped or read twice, which the
    // single value checks could miss.
    EXPECT_EQ(int(b.data().size()), in.tell());

    CQnbBuilder d;
    d.moduleBase(-3, -1, -1, true, 1, {}).i32(5).str("dancer").str("spin");
    input(d, "", false);
    input(d, "", false);
    d.i32(-8).i32(0);
    auto* s = new CDeformableModelRendererModule;
    adopt(e, &e, s);
    // Read before loading: the default animation name is the text NULL, not a null pointer.
    EXPECT_STREQ("NULL", s->animationName);
    CInStreamMemory din(d.data().data(), int(d.data().size()));
    s->loadBinary(din);
    EXPECT_EQ(5, s->destBlend);
    EXPECT_STREQ("dancer", s->templateInstance->getModelName());
    EXPECT_STREQ("spin", s->animationName);
    EXPECT_EQ(0x42, s->getDisplayListFlags());
    EXPECT_EQ(int(d.data().size()), din.tell());
}

TEST(ModelRendererRecords, AHugeModelCountEndsWithTheData)
{
    CQnbBuilder b;
    // The count claims 0x7FFFFFFF names but one follows. Reading has to stop when the data runs
    // out and keep the one name it found.
    b.moduleBase(-3, -1, -1, true, 1, {}).i32(0).i32(0x7FFFFFFF).str("rock");
    CEffect e;
    auto* m = new CModelRendererModule;
    adopt(e, &e, m);
    CInStreamMemory in(b.data().data(), int(b.data().size()));
    m->loadBinary(in);
    EXPECT_EQ(1, m->getModelCount());
}

}  // namespace modelrenderertest
