// Effects and their instances: the effect file's faults, the render order,
// the per-frame step of an instance (start delay, pre-run, duration,
// release, frames), and duplicated modules.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/fx/quintara_sound_shake.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "tests/engine/fx/qnb_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace effecttest {

// Loads into an effect that is thrown away, for the cases where loading itself is expected to stop
// the program.
void loadEffect(const HostBytes& bytes)
{
    CEffect effect;
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    effect.loadBinary(stream);
}

// The words after the header: variables, frames, modules and records.
std::vector<int32_t> body(std::vector<int32_t> variables, std::vector<int32_t> frames, std::vector<int32_t> modules,
                          std::vector<int32_t> effectRecord = {-3, -1, -1, 1, 1, 0})
{
    // The order here is the order in the file. Each of the three lists starts with its count, so
    // {0} is an empty list. The default effect record reads: frame -3, shape -1, linked module -1,
    // enabled, render order 1, no children.
    std::vector<int32_t> out = variables;
    out.insert(out.end(), frames.begin(), frames.end());
    out.insert(out.end(), modules.begin(), modules.end());
    out.insert(out.end(), effectRecord.begin(), effectRecord.end());
    return out;
}

// The builder's file head and module base record against bytes written out
// by hand from the layout.
TEST(EffectFile, BuilderWritesTheHeadAndBaseRecordAsLaidOut)
{
    CQnbBuilder b;
    b.fileHeader(35, 1.0f, 0, 0.5f, 0).moduleBase(-3, -1, 2, true, 7, {0, 1});
    // Every value takes a four-byte little-endian word: -3 is FD FF FF FF, 0.5 is 0x3F000000, and
    // the enabled flag fills a whole word too.
    const uint8_t expected[] = {
        0x23, 0, 0, 0,                                                          // version 35
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             // empty dependency list
        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0,                // 1.0, 0, 0.5, 0
        0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 0, 0,  // frame, shape, linked, enabled
        7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,                         // order, two children
    };
    EXPECT_EQ(HostBytes(expected, expected + sizeof expected), b.data());
}

TEST(EffectFile, FaultsStopWithAReportNamingThem)
{
    // A count of 97 followed by 97 type words, one more than the limit of 96.
    std::vector<int32_t> tooManyModules = {97};
    tooManyModules.insert(tooManyModules.end(), 97, 1);
    // An effect record whose last word, the child count, is 33, followed by that many indices; the
    // limit is 32.
    std::vector<int32_t> tooManyChildren = {-3, -1, -1, 1, 1, 33};
    tooManyChildren.insert(tooManyChildren.end(), 33, 0);
    // Each case starts from an empty effect and spoils one thing, so the expected report can be
    // tied to it. The messages are regular expressions, which is why their parentheses are
    // escaped. With no modules in the list even child index 0 is out of range, and with one
    // variable so is index 1.
    struct Case {
        const char* what;
        uint32_t version;
        std::vector<int32_t> words;
        const char* message;
    } cases[] = {
        {"version 34", 34, body({0}, {0}, {0}), "Invalid effect version 34.  Current version is 35."},
        {"abstract vector variable", 35, body({1, 12}, {0}, {0}), "QUINTARA - Out of memory"},
        {"variable type 35", 35, body({1, 35}, {0}, {0}), "QUINTARA - Out of memory"},
        {"module type 34", 35, body({0}, {0}, {1, 34}), "QUINTARA: Unknown module type 34"},
        {"module type 0", 35, body({0}, {0}, {1, 0}), "QUINTARA: Unknown module type 0"},
        {"97 modules", 35, body({0}, {0}, tooManyModules), "QUINTARA: Effect with 97 modules \\(at most 96\\)"},
        {"33 children", 35, body({0}, {0}, {0}, tooManyChildren), "QUINTARA: Module with 33 children \\(at most 32\\)"},
        {"child outside the list", 35, body({0}, {0}, {0}, {-3, -1, -1, 1, 1, 1, 0}),
         "QUINTARA: Child module index 0 is outside the effect's 0 modules"},
        {"linked module outside the list", 35, body({0}, {0}, {0}, {-3, -1, 4, 1, 1, 0}),
         "QUINTARA: Linked module index 4 is outside the effect's 0 modules"},
        {"shape type 8", 35, body({0}, {0}, {0}, {-3, 8, -1, 1, 1, 0}), "Unknown Quintara shape type"},
        {"shape type 0", 35, body({0}, {0}, {0}, {-3, 0, -1, 1, 1, 0}), "Unknown Quintara shape type"},
        // A child frame whose offset names variable -1.
        {"variable reference -1", 35, body({0}, {1, 4, -2, -2, -1, -8}, {0}),
         "Variable with -1 index not found in effect"},
        {"variable reference past the list", 35, body({1, 2, 0}, {1, 4, -2, -2, 1, -8}, {0}),
         "Variable with 1 index not found in effect"},
    };
    for (const Case& c : cases) {
        SQnbHeader h;
        h.version = c.version;
        h.body = c.words;
        // The load runs in a child process, so a fatal report ends that process and the loop goes
        // on to the next case.
        EXPECT_DEATH(loadEffect(qnbBytes(h)), c.message) << c.what;
    }
}

TEST(EffectFile, ReadsTheHeaderVariablesAndFrames)
{
    // The four header values all differ, so two fields read in the wrong order would show.
    SQnbHeader h;
    h.duration = 2;
    h.sortBias = -1;
    h.startDelay = 0.5f;
    h.prerunTime = 0.25f;
    // A float constant of 3 and a float code input; an effect frame and a
    // child frame whose offset is the built-in zero vector (-4).
    h.body = body({2, 2, 8, 0x40400000, 0, 0, 0, 0}, {2, 3, 4, 0, -2, -4, -5}, {0}, {0, -1, -1, 1, 1, 0});
    CEffect effect;
    HostBytes bytes = qnbBytes(h);
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    effect.loadBinary(stream);
    EXPECT_EQ(2.0f, effect.duration);
    EXPECT_EQ(-1.0f, effect.sortBias);
    EXPECT_EQ(0.5f, effect.startDelay);
    EXPECT_EQ(0.25f, effect.prerunTime);
    ASSERT_EQ(2, effect.variables.n());
    // In the body the variable types, 2 and 8, come together before the records, so the constant's
    // value is the word after them: 0x40400000, which is 3.0.
    EXPECT_EQ(3.0f, static_cast<CFloatConstant*>(effect.variables[0])->value);
    EXPECT_EQ(2, effect.frames.getFrameCount());
    // The effect record's first word is 0 here, which names the first frame of the list, and
    // loading turns that index into a pointer.
    EXPECT_EQ(effect.frames.getFrame(0), effect.frame);
    const CQntChildFrame* child = static_cast<const CQntChildFrame*>(effect.frames.getFrame(1));
    // Negative references such as -4 name built-in constants. The pointer must be the shared
    // object itself and not an equal copy, so addresses are compared.
    EXPECT_EQ(&kQuintaraConstantZeroVector, static_cast<const void*>(child->offset));
    // Loading leaves the count at -1, meaning not counted yet. cache() then finds the one code
    // input among the two variables.
    EXPECT_EQ(-1, effect.codeInputCount);
    effect.cache();
    EXPECT_EQ(1, effect.codeInputCount);
    EXPECT_TRUE(effect.isCached);
}

TEST(EffectFile, PreRunsLongerThanAMinuteAreCut)
{
    // The pre-run is worked off in steps of about 1/30 s, so the cap of 60 s means about 1800
    // steps, and an infinite value would never be used up. NaN becomes 0. The limit is on the
    // upper side alone: -1 is kept as it is.
    const struct {
        float prerun;
        float loaded;
    } cases[] = {
        {0.1f, 0.1f}, {60.0f, 60.0f}, {1e9f, 60.0f}, {INFINITY, 60.0f}, {NAN, 0.0f}, {-1.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SQnbHeader h;
        h.prerunTime = c.prerun;
        CEffect effect;
        HostBytes bytes = qnbBytes(h);
        CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        effect.loadBinary(stream);
        EXPECT_EQ(c.loaded, effect.prerunTime) << c.prerun;
    }
}

// A module of the tests' own: it draws when asked and records every step
// it is given.
class CRecordingModule : public CQuintaraModule {
public:
    // A module without the Renders flag stays out of the render groups whatever its order, which
    // lets a test mix drawing and silent modules.
    explicit CRecordingModule(bool draws = false, int order = 1)
    {
        if (draws)
            flags |= kQuintaraModuleFlag_Renders;
        renderOrder = order;
    }
    int getMemorySizeInBytes() const override { return sizeof *this; }
    // Keeps the dt of each call, so a test sees both how often the module was stepped and how the
    // time was divided.
    void process(float dt, CEffectInstance* instance) override
    {
        steps.push_back(dt);
        states.push_back(instance->state);
    }
    std::vector<float> steps;
    std::vector<int> states;
};

// An effect built in memory from recording modules, all top-level.
struct SBuiltEffect {
    // Does by hand the linking a loaded effect would have: each module gets its slot number as
    // index, and goes into both the flat module list and the effect's children. The index is taken
    // before the count grows, so the first module is 0.
    explicit SBuiltEffect(std::vector<CRecordingModule*> list)
    {
        for (CRecordingModule* m : list) {
            m->index = effect.moduleCount;
            m->effect = &effect;
            m->parent = &effect;
            effect.modules[effect.moduleCount++] = m;
            effect.children[effect.childCount++] = m;
        }
    }
    CEffect effect;
};

TEST(EffectRenderOrder, GroupsDrawingModulesByOrderKeepingFileOrder)
{
    // Groups come in ascending order. Order 2 holds module 1, and order 5 holds modules 0 and 3 in
    // file order. Module 2 has the lowest order but does not draw, so it makes no group. A count
    // of -1 ends the list.
    SBuiltEffect a({new CRecordingModule(true, 5), new CRecordingModule(true, 2), new CRecordingModule(false, 1),
                    new CRecordingModule(true, 5)});
    a.effect.calculateRenderOrder();
    ASSERT_EQ(1, a.effect.renderGroups[0].count);
    EXPECT_EQ(1, a.effect.renderGroups[0].moduleIndex[0]);
    ASSERT_EQ(2, a.effect.renderGroups[1].count);
    EXPECT_EQ(0, a.effect.renderGroups[1].moduleIndex[0]);
    EXPECT_EQ(3, a.effect.renderGroups[1].moduleIndex[1]);
    EXPECT_EQ(-1, a.effect.renderGroups[2].count);

    std::vector<CRecordingModule*> same;
    // One more than a group can hold: modules 0 to 15 fill the group, and the seventeenth gets no
    // place, not even in a second group.
    for (int i = 0; i < 17; ++i)
        same.push_back(new CRecordingModule(true, 3));
    SBuiltEffect b(same);
    b.effect.calculateRenderOrder();
    EXPECT_EQ(16, b.effect.renderGroups[0].count);
    EXPECT_EQ(15, b.effect.renderGroups[0].moduleIndex[15]);
    EXPECT_EQ(-1, b.effect.renderGroups[1].count);

    // With nothing to draw the end mark stands in the very first group.
    SBuiltEffect none({new CRecordingModule(false)});
    none.effect.calculateRenderOrder();
    EXPECT_EQ(-1, none.effect.renderGroups[0].count);
}

// An instance of a built effect, run step by step without the manager.
class InstanceSteps : public ::testing::Test {
protected:
    void SetUp() override { gQuintara->init(); }
    void TearDown() override
    {
        // Reset while the manager is still running, because the fixture's members are destroyed
        // after TearDown().
        instance.reset();
        gQuintara->kill();
    }
    // Duration and start delay are copied into the instance here, so a test must set them on the
    // effect, as well as any frames, before it calls this. An effect with a start delay begins
    // Queued, otherwise Active.
    void start()
    {
        instance.effect = &built.effect;
        instance.duration = built.effect.duration;
        instance.state = built.effect.startDelay > 0 ? eEffectInstance_Queued : eEffectInstance_Active;
        instance.startDelay = built.effect.startDelay;
        ASSERT_TRUE(built.effect.setupEffectInstance(&instance));
    }
    // Declared before the built effect because members are initialised in this order and the next
    // line uses the pointer.
    CRecordingModule* recorder = new CRecordingModule;
    SBuiltEffect built{{recorder}};
    CEffectInstance instance;
};

TEST_F(InstanceSteps, AStartDelayWaitsThenPreRunsAndTakesTheFullFrame)
{
    // Two steps of 0.2 reach 0.4, short of the delay; the third passes 0.5. That same call then
    // runs the pre-run of 0.1 as two fixed steps and a remainder, and after it the whole frame of
    // 0.2, without taking off the part spent waiting. That makes four module steps.
    built.effect.startDelay = 0.5f;
    built.effect.prerunTime = 0.1f;
    start();
    built.effect.process(0.2f, &instance);
    built.effect.process(0.2f, &instance);
    EXPECT_EQ(eEffectInstance_Queued, instance.state);
    EXPECT_TRUE(recorder->steps.empty());
    built.effect.process(0.2f, &instance);
    EXPECT_EQ(eEffectInstance_Active, instance.state);
    ASSERT_EQ(4u, recorder->steps.size());
    EXPECT_EQ(kQuintaraPrerunDT, recorder->steps[0]);
    EXPECT_EQ(kQuintaraPrerunDT, recorder->steps[1]);
    // The remainder is just under 1/30 s in single precision.
    EXPECT_NEAR(0.1f - 2 * kQuintaraPrerunDT, recorder->steps[2], 1e-6f);
    EXPECT_LT(recorder->steps[2], kQuintaraPrerunDT);
    EXPECT_EQ(0.2f, recorder->steps[3]);
    // The age is the pre-run plus the frame, 0.1 + 0.2. The time spent waiting does not count.
    EXPECT_NEAR(0.3f, instance.age, 1e-6f);
}

TEST_F(InstanceSteps, ADurationReleasesAtItsAgeAndTheNextStepEnds)
{
    // Three steps of 0.5 give an age of 1.5, still Active. The fourth reaches 2.0 exactly, as
    // halves add without rounding. The fifth ends the instance without stepping the module, and a
    // step on an Inactive instance does nothing.
    built.effect.duration = 2.0f;
    start();
    for (int i = 0; i < 3; ++i)
        built.effect.process(0.5f, &instance);
    EXPECT_EQ(eEffectInstance_Active, instance.state);
    built.effect.process(0.5f, &instance);
    EXPECT_EQ(eEffectInstance_Released, instance.state);
    EXPECT_EQ(4u, recorder->steps.size());  // still processed in that step
    built.effect.process(0.5f, &instance);
    EXPECT_EQ(eEffectInstance_Inactive, instance.state);
    EXPECT_EQ(4u, recorder->steps.size());
    built.effect.process(0.5f, &instance);
    EXPECT_EQ(4u, recorder->steps.size());
}

// Frame 0 is set from the placement by the step; every other frame reads
// the placement through its frame instance's owner, the instance.
TEST_F(InstanceSteps, TheEffectFramesFollowThePlacement)
{
    // The frames have to be in the effect before start(), since setting up the instance creates
    // one frame instance for each.
    built.effect.frames.frames.n(2);
    for (int i = 0; i < 2; ++i) {
        built.effect.frames.frames[i] = new CQntEffectFrame;
        built.effect.frames.frames[i]->index = i;
    }
    start();
    ASSERT_EQ(2, instance.frameInstances.count);
    // Moved after the setup, so the frame instances can show this position only if it is read
    // during the step.
    instance.position = CVector(1, 2, 3);
    built.effect.process(0.1f, &instance);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(&instance, instance.frameInstances.getFrameInstance(i)->owner) << i;
        EXPECT_EQ(CVector(1, 2, 3), instance.frameInstances.getFrameInstance(i)->localToParent.extractTrans()) << i;
        // The inverse of a pure translation by (1, 2, 3) moves by its negative; row 3 holds the
        // translation, so element [3][1] is -2.
        EXPECT_EQ(-2.0f, instance.frameInstances.getFrameInstance(i)->parentToLocal.m[3][1]) << i;
    }
}

TEST_F(InstanceSteps, CodeInputsTheEffectLacksGiveTheirFallbacks)
{
    start();
    // None of these inputs belongs to the built effect, which has no variables, so no value can be
    // found for them. The fallbacks are zero for numbers, vectors and angles, but a colour with
    // all bits set.
    CFloatCodeInput f;
    CVectorCodeInput v;
    COrientCodeInput o;
    CColorCodeInput c;
    EXPECT_EQ(0.0f, instance.getCodeInputValue(&f));
    EXPECT_EQ(kZeroVector, instance.getCodeInputValue(&v));
    EXPECT_EQ(0.0f, instance.getCodeInputValue(&o).heading);
    EXPECT_EQ(0xFFFFFFFFu, instance.getCodeInputValue(&c));
}

// ---- Duplicates ---------------------------------------------------------------

TEST(EffectDuplicate, CopiesStringsAndHandlesAndSharesWhatTheSourcePointsTo)
{
    CEffect effect;
    CQuintaraModule* source = effect.createNewModule(kQuintaraModuleType_SoundEffect);
    // Checked first because the cast below relies on this being a sound effect module.
    ASSERT_NE(nullptr, source);
    CQuintaraSoundEffect& sound = *static_cast<CQuintaraSoundEffect*>(source);
    sound.name = "puff";
    sound.startSoundName = "Play_Puff";
    // A non-zero handle. The release sound is left unset, so the copy must show one handle set and
    // the other empty.
    sound.startSound = 5;
    sound.flags = 0x12;
    sound.enabled = false;
    sound.renderOrder = 7;
    sound.index = 4;
    // Lives on the stack, so neither the copy nor the source may free the frame it points to.
    CQntChildFrame frame;
    sound.frame = &frame;
    sound.shape = CQuintaraShape::createNewShape(eQuintaraShape_Sphere);
    CQuintaraModule* linked = effect.createNewModule(kQuintaraSphereShapeModuleType);
    // A linked module is referred to and not owned, unlike the child and the shape, which the
    // source frees.
    sound.linkedModule = linked;
    sound.parent = &effect;
    sound.children[0] = effect.createNewModule(eQuintaraModule_ParticleSystem);
    sound.childCount = 1;

    CQuintaraModule* copy = effect.createNewDuplicateModule(source);
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(source, copy);
    ASSERT_EQ(kQuintaraModuleType_SoundEffect, copy->getType());
    const CQuintaraSoundEffect& same = *static_cast<const CQuintaraSoundEffect*>(copy);
    // Strings are copied, into storage of the copy's own.
    EXPECT_STREQ("puff", (const char*)same.name);
    // The text must be at another address, or deleting the copy would take the source's string
    // with it.
    EXPECT_NE((const char*)sound.name, (const char*)same.name);
    EXPECT_STREQ("Play_Puff", (const char*)same.startSoundName);
    EXPECT_TRUE(bool(same.startSound));
    EXPECT_FALSE(bool(same.releaseSound));
    EXPECT_EQ(0x12u, same.flags);
    EXPECT_FALSE(same.enabled);
    EXPECT_EQ(7, same.renderOrder);
    EXPECT_EQ(4, same.index);
    // Pointers are shared.
    EXPECT_EQ(&frame, static_cast<void*>(same.frame));
    EXPECT_EQ(sound.shape, same.shape);
    EXPECT_EQ(linked, same.linkedModule);
    EXPECT_EQ(&effect, same.effect);
    EXPECT_EQ(&effect, same.parent);
    ASSERT_EQ(1, same.childCount);
    // The child is not duplicated: for now both modules list the same object.
    EXPECT_EQ(sound.children[0], same.children[0]);

    // The copy goes first and frees nothing of the source's: the source
    // still has its child and shape, and frees them itself.
    delete copy;
    // Asks the child and the shape for their types through the source, which works only if
    // deleting the copy left both alive.
    EXPECT_EQ(eQuintaraModule_ParticleSystem, sound.children[0]->getType());
    EXPECT_EQ(eQuintaraShape_Sphere, sound.shape->getType());
    delete source;
    // Deleting the source did not free the linked module, so the test does.
    delete linked;
}

TEST(EffectDuplicate, EveryModuleThatCanBeCreatedCanBeDuplicatedAndNothingElse)
{
    CEffect effect;
    int duplicated = 0;
    // Runs past both ends of the type codes, so that values no module has are tried as well; those
    // and any gaps give null and are skipped.
    for (int type = -1; type <= eQuintaraModule_LastCode + 2; ++type) {
        CQuintaraModule* source = effect.createNewModule(type);
        if (!source)
            continue;
        CQuintaraModule* copy = effect.createNewDuplicateModule(source);
        ASSERT_NE(nullptr, copy) << type;
        EXPECT_EQ(type, copy->getType());
        // An equal size and type show that the copy was made as the same class as its source.
        EXPECT_EQ(source->getMemorySizeInBytes(), copy->getMemorySizeInBytes()) << type;
        // A shape module's own shape is shared; the one made with the copy
        // is gone.
        if (type >= kQuintaraSphereShapeModuleType && type <= kQuintaraConeShapeModuleType) {
            EXPECT_EQ(static_cast<CShapeModule*>(source)->shape, static_cast<CShapeModule*>(copy)->shape) << type;
        }
        // The copy goes before the source, which frees what the two of them share.
        delete copy;
        delete source;
        ++duplicated;
    }
    // Without this floor the test would pass even if no type could be created and the loop checked
    // nothing.
    EXPECT_GE(duplicated, 30);
    // Nothing to copy, and the effect itself is no module type that can be
    // created.
    EXPECT_EQ(nullptr, effect.createNewDuplicateModule(nullptr));
    // An effect can be passed as a module, but its type is not one that can be created, so the
    // result is null as it is for a null source.
    EXPECT_EQ(nullptr, effect.createNewDuplicateModule(&effect));
}

}  // namespace effecttest
