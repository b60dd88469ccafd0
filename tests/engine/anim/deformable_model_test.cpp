// Skinned models: the ".bfm" reader and its limits, the posed queries and
// drawing through the render context.
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/render_context.h"
#include "engine/render/wiirend_internal.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/bfm_builder.h"

#include <memory>
#include <string>

namespace {

// The header and the data come from one stream: loadData carries on from the position where
// loadHeader stopped, so the two calls must stay in this order. The stream reads the caller's
// bytes through a pointer, which is enough even for a temporary, as it lives until the call
// returns. Callers that keep the model free it with freeMemory.
void loadModel(CDeformableModel& model, const HostBytes& bytes, const char* name = "model.bfm")
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    model.loadHeader(stream, name);
    model.loadData(stream);
}

// The small model bound to the spine rig (not through the caches).
struct SBoundModel {
    // The model keeps the address of this rig, so the rig is declared first: members are destroyed
    // in reverse order, and the model goes before the skeleton it points to.
    CSkeleton rig;
    CDeformableModel model;
    CXForm bones[MAX_BONES];
    bool partOn[kMaxModelParts];

    explicit SBoundModel(const CBfmBuilder& b = smallBfm())
    {
        // The rig is loaded before it is bound, because binding checks the model's bone indices
        // against the skeleton's bone count. Afterwards the bones are identities and the parts are
        // on, so a test sets just what it wants to differ.
        loadSkeleton(rig, spineRig().build());
        loadModel(model, b.build());
        FastString error;
        model.setSkeletonPtr(&rig, error);
        for (CXForm& x : bones)
            x.identity();
        for (bool& on : partOn)
            on = true;
    }
    ~SBoundModel() { model.freeMemory(); }
};

TEST(BfmBuilder, WritesTheLayoutByteForByte)
{
    CBfmBuilder b;
    b.skeleton = "s";
    b.bones.resize(1);
    b.bones[0].origin[0] = 2;
    b.partFlags[0] = 3;
    const HostBytes bytes = b.build();
    // Versions, an empty dependency list (20 bytes), seven counts, thirty
    // part flags, the skeleton name, one origin, box, value and child.
    std::vector<uint8_t> expected = {23, 0, 0, 0, 0x1A, 0, 6, 0, 9, 0, 0, 0, 6, 0, 0, 0};
    expected.insert(expected.end(), 20, 0);
    // Three counts are spelled out and the array's remaining 16 bytes are zero by aggregate
    // initialization. The third count is the single bone.
    const uint8_t counts[7 * 4] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    expected.insert(expected.end(), counts, counts + sizeof counts);
    // Flag 0 is the 3 set above; the other 29 keep the builder's default of 1. The table has its
    // full thirty entries although this model has no parts.
    expected.insert(expected.end(), {3, 0, 0, 0});
    for (int i = 1; i < 30; ++i)
        expected.insert(expected.end(), {1, 0, 0, 0});
    // The name fills a fixed field of 128 bytes: one letter and 127 zeros.
    expected.push_back('s');
    expected.insert(expected.end(), 127, 0);
    // 2.0f is 0x40000000, so its bytes end in 0x40; y and z follow as zeros.
    expected.insert(expected.end(), {0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0});
    // An untouched bone box is inverted, with its minimum at 1e37 and its maximum at -1e37, so it
    // holds no point and the first point merged into it would replace both corners.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {0xC2, 0xBD, 0xF0, 0x7C});  // 1e37
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {0xC2, 0xBD, 0xF0, 0xFC});  // -1e37
    // The bone's value is 0 and its orienting child is -1, which means none.
    expected.insert(expected.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    // The parts add up to 16 + 20 + 28 + 120 + 128 + 12 + 24 + 8 = 356 bytes, and the next
    // multiple of 32 is 384.
    expected.resize(384, 0);  // padded to a multiple of 32
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(DeformableModel, ReadsEveryTableOfTheFile)
{
    CBfmBuilder b = smallBfm();
    b.morphNames.push_back("smile");
    b.partFlags[1] = 0;
    const HostBytes bytes = b.build();
    CDeformableModel model;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    model.loadHeader(stream, "dancer.bfm");
    // The header starts at offset 0 here, so the stream position and the header size agree. With
    // bytes in front of the header they differ, as the padding test below shows.
    EXPECT_EQ(stream.tell(), model.getHeaderSize());
    EXPECT_EQ(0, model.getHeaderSize() % 32);
    model.loadData(stream);
    // The data must end exactly at the end of the file; a reader that skips or misses a table
    // shows up here even if the fields checked below look right.
    EXPECT_EQ(int(bytes.size()), stream.tell());
    EXPECT_STREQ("dancer.bfm", model.getName());
    EXPECT_STREQ("rig.skb", model.getSkeletonName());
    ASSERT_EQ(2, model.getPartCount());
    EXPECT_STREQ("head", model.part(1).name);
    EXPECT_EQ(3, model.part(1).bone);
    EXPECT_FLOAT_EQ(0.5f, model.part(1).box.max.z);
    EXPECT_EQ(0, model.getPartFlags(1));
    // Name look-ups ignore case, and the error buffer may be null when the caller does not want
    // the message.
    EXPECT_EQ(0, model.findPartByName("BODY", nullptr));
    EXPECT_EQ(1, model.findPartByName("Head", nullptr));
    char error[128];
    // A miss returns -1 and writes a message naming both the part and the model, so the caller's
    // buffer must have room for the two names.
    EXPECT_EQ(-1, model.findPartByName("tail", error));
    EXPECT_STREQ("Can't find part tail in model dancer.bfm", error);
    EXPECT_EQ(0, model.findTagByName("HAND"));
    EXPECT_EQ(2, model.getTag(0).bone);
    ASSERT_EQ(1, model.getPaletteCount());
    EXPECT_EQ(3, model.getPalette(0).count);
    EXPECT_EQ(2, model.getPalette(0).indices[2]);
    EXPECT_FLOAT_EQ(1.0f, model.getBoneOrigin(1).y);
    EXPECT_EQ(2, model.getOrientingChild(1));
    EXPECT_EQ(-1, model.getOrientingChild(2));
    EXPECT_STREQ("smile", model.getMorphName(0));
    ASSERT_EQ(1, model.getLevel().packetCount);
    EXPECT_TRUE(model.getLevel().packets[0].isDrawable());
    EXPECT_EQ(0, model.getLevel().packets[0].paletteIndex);
    model.freeMemory();
}

TEST(DeformableModel, HeaderPaddingCountsFromItsFirstWord)
{
    // A header ending 5 bytes past a 32-byte boundary skips 27: find a
    // stream offset and show-part count that end it there.
    for (size_t prefix = 0; prefix < 4; ++prefix) {
        // The count is split over two lists because a packet takes at most 12 of either kind. For
        // example 7 gives 7 show parts and no hide parts, while 15 gives 12 show parts and 3 hide
        // parts.
        for (int shows = 1; shows <= 24; ++shows) {
            CBfmBuilder b = smallBfm();
            b.levels[0].packets[0].showParts.assign(size_t(shows < 12 ? shows : 12), 0);
            b.levels[0].packets[0].hideParts.assign(size_t(shows < 12 ? 0 : shows - 12), 1);
            size_t end = 0;
            // The end is measured from the header's first word and leaves out the prefix, which is
            // why the stream position expected below adds the prefix and the header size does not.
            const HostBytes bytes = b.build(prefix, &end);
            if (end % 32 != 5)
                continue;
            CInStreamMemory stream(bytes.data(), int(bytes.size()));
            uint8_t skipped[4];
            // Moves the stream past the prefix so the header begins at an offset that need not be
            // a multiple of 32. Padding counted from the start of the stream would then come out
            // wrong.
            stream.read(skipped, int(prefix));
            CDeformableModel model;
            model.loadHeader(stream, "m");
            EXPECT_EQ(int(end + 27), model.getHeaderSize());
            EXPECT_EQ(int(prefix + end + 27), stream.tell());
            model.freeMemory();
            // One matching layout is enough. Falling out of both loops means the case was not
            // exercised, and that counts as a failure rather than a silent pass.
            return;
        }
    }
    FAIL() << "no layout ends 5 bytes past a boundary";
}

TEST(DeformableModelDeathTest, WrongVersionsNameTheFirstMismatch)
{
    // The index selects one of the builder's four version words; the other three stay right, so
    // the message must come from the changed one. 0x60019 is 393241 in decimal, one below the
    // current version.
    const struct {
        int index;
        int value;
        const char* message;
    } cases[] = {
        {0, 22, "Error loading 'm'.  Incorrect .bfm version 22 - current version is 23"},
        {1, 0x60019, "Incorrect .mtb version 393241 - current version is 393242"},
        {2, 8, "Incorrect render packet version 8 - current version is 9"},
        {3, 5, "Incorrect bone packet version 5 - current version is 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        CBfmBuilder b = smallBfm();
        b.versions[c.index] = c.value;
        const HostBytes bytes = b.build();
        CDeformableModel model;
        // The statement runs in a child process that dies, so the model in this process stays
        // unloaded and needs no freeMemory. The message is matched as a regular expression
        // anywhere in the child's error output.
        EXPECT_DEATH(loadModel(model, bytes, "m"), c.message);
    }
    // A packet of another version inside a right header.
    CBfmBuilder b = smallBfm();
    // The packet carries a version of its own besides the one in the header, and it is checked
    // separately.
    b.levels[0].packets[0].version = 7;
    CDeformableModel model;
    EXPECT_DEATH(loadModel(model, b.build(), "m"), "Incorrect bone packet version 7 - current version is 6");
}

TEST(DeformableModelDeathTest, CountsAndIndicesOutsideTheTablesAreFatal)
{
    // Each row makes one change to a good model, so the expected message can have no other cause.
    // The changes are lambdas without captures, which convert to plain function pointers. Messages
    // are regular expressions, hence the escaped parentheses. Most values sit just past a limit:
    // 13 entries where 12 fit, or index 1 in a table of one. A tag's bone may be -1 for unbound,
    // so -2 is the first bad value below.
    const struct {
        const char* what;
        void (*change)(CBfmBuilder&);
        const char* message;
    } cases[] = {
        {"two levels", [](CBfmBuilder& b) { b.levels.push_back(b.levels[0]); },
         "Too many LODs in CDeformableModel::allocMemory.  Max is 1, requested 2."},
        {"31 parts", [](CBfmBuilder& b) { b.parts.resize(31); },
         "Too many parts in CDeformableModel::allocMemory.  Max is 30, requested 31."},
        {"a level without materials", [](CBfmBuilder& b) { b.materials.clear(); },
         "CDeformableModel::allocMemory - must have one texture"},
        {"56 bones", [](CBfmBuilder& b) { b.bones.resize(56); }, "has 56 bones \\(limit 55\\)"},
        {"129 palette entries", [](CBfmBuilder& b) { b.palettes[0].assign(129, 0); },
         "palette 0 has 129 bones \\(limit 128\\)"},
        {"13 show parts", [](CBfmBuilder& b) { b.levels[0].packets[0].showParts.assign(13, 0); },
         "packet 0 has 13 show parts \\(limit 12\\)"},
        {"13 hide parts", [](CBfmBuilder& b) { b.levels[0].packets[0].hideParts.assign(13, 1); },
         "packet 0 has 13 hide parts \\(limit 12\\)"},
        {"a show part past the parts", [](CBfmBuilder& b) { b.levels[0].packets[0].showParts = {2}; },
         "packet 0 names part 2 of 2"},
        {"a part bone past the bones", [](CBfmBuilder& b) { b.parts[1].bone = 7; }, "part 1 uses bone 7 of 7"},
        {"a tag bone past the bones", [](CBfmBuilder& b) { b.tags[0].bone = 7; }, "tag 0 uses bone 7 of 7"},
        {"a tag bone below unbound", [](CBfmBuilder& b) { b.tags[0].bone = -2; }, "tag 0 uses bone -2 of 7"},
        {"a palette bone past the bones", [](CBfmBuilder& b) { b.palettes[0][1] = 9; },
         "palette 0 uses bone 9 of 7"},
        {"a material past the palette", [](CBfmBuilder& b) { b.levels[0].packets[0].material = 1; },
         "packet 0 uses material 1 of 1"},
        {"a palette past the palettes", [](CBfmBuilder& b) { b.levels[0].packets[0].palette = 1; },
         "packet 0 uses palette 1 of 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBfmBuilder b = smallBfm();
        c.change(b);
        const HostBytes bytes = b.build();
        CDeformableModel model;
        EXPECT_DEATH(loadModel(model, bytes, "m"), c.message);
    }
}

TEST(DeformableModelDeathTest, BonesPastTheSkeletonAreFatalWhenBound)
{
    // Seven bones in the file, but a rig of four.
    CSkbBuilder small;
    small.addBone("root", -1);
    small.addBone("hips", 0);
    small.addBone("spine", 1);
    small.addBone("head", 2);
    CSkeleton rig;
    loadSkeleton(rig, small.build());
    CBfmBuilder b = smallBfm();
    // Bone 5 is valid among the file's seven, so loading succeeds; the rig has bones 0 to 3, so
    // the second check, made at binding, must catch it.
    b.parts[1].bone = 5;
    CDeformableModel model;
    loadModel(model, b.build());
    FastString error;
    EXPECT_DEATH(model.setSkeletonPtr(&rig, error), "part 1 uses bone 5 of 4");
    // The fatal call happened in the child process, but the load ran in this one, so its memory is
    // released here.
    model.freeMemory();
}

TEST(DeformableModelDeathTest, ATruncatedFileFailsWithNothingReadPastIt)
{
    const HostBytes whole = smallBfm().build();
    // A second build is made just to learn where the header ends before its padding; the last cuts
    // are placed relative to that point.
    size_t headerEnd = 0;
    smallBfm().build(0, &headerEnd);
    // Cuts in the counts, the skeleton name, the materials, the palettes,
    // the packet header, the padding and the packet data.
    for (size_t cut : {size_t(40), size_t(200), size_t(700), headerEnd - 60, headerEnd - 2, headerEnd + 3,
                       whole.size() - 1}) {
        SCOPED_TRACE(cut);
        // A copy of exactly the bytes kept: a read past them is caught.
        HostBytes part(whole.begin(), whole.begin() + long(cut));
        CDeformableModel model;
        // Which message appears depends on what the cut hits, so several are accepted. What
        // matters is that each cut ends in a reported error instead of a half-loaded model.
        EXPECT_DEATH(loadModel(model, part, "m"), "ends early|unable to read|material 0 is corrupt");
    }
}

TEST(DeformableModel, AllPartsOffGiveTheUnitBox)
{
    SBoundModel m;
    // With no part counted there is nothing to merge. The result is a box from -1 to 1 rather than
    // an inverted one, so callers get usable bounds.
    for (bool& on : m.partOn)
        on = false;
    CBoundingBox3D box;
    m.model.calcBoundingBox(&box, m.bones, m.partOn);
    EXPECT_EQ(CVector(-1, -1, -1), box.min);
    EXPECT_EQ(CVector(1, 1, 1), box.max);
}

TEST(DeformableModel, BoundsFollowTheBonesOfCountedParts)
{
    SBoundModel m;
    m.bones[1].setupTranslate(CVector(0, 2, 0));
    m.bones[3].setupTranslate(CVector(5, 0, 0));
    CBoundingBox3D box;
    m.model.calcBoundingBox(&box, m.bones, m.partOn);
    // The body follows bone 1 and reaches y 3; the head follows bone 3 and spans 0.5 either way
    // around (5, 0, 0). So the lowest y, -0.5, and the highest x, 5.5, come from the head, and the
    // other four sides from the body.
    EXPECT_EQ(CVector(-1, -0.5f, -1), box.min);
    EXPECT_EQ(CVector(5.5f, 3, 1), box.max);
    // A part whose flag bit 0 is clear does not count even when on.
    CBfmBuilder b = smallBfm();
    // The value 2 sets bit 1 and clears bit 0, so the head drops out though its switch is on, and
    // the maximum shrinks to the body's own (1, 3, 1).
    b.partFlags[1] = 2;
    SBoundModel flagged(b);
    flagged.bones[1].setupTranslate(CVector(0, 2, 0));
    flagged.bones[3].setupTranslate(CVector(5, 0, 0));
    flagged.model.calcBoundingBox(&box, flagged.bones, flagged.partOn);
    EXPECT_EQ(CVector(1, 3, 1), box.max);
}

TEST(DeformableModel, RayTestsFindTheNearestPartBox)
{
    SBoundModel m;
    m.bones[3].setupTranslate(CVector(0, 0, 5));
    // A marker value: a ray that misses must leave the static result as it was. Callers therefore
    // have to test the returned fraction before they read the part or the normal.
    CDeformableModel::intersectedPart = 42;
    const CVector start(0, 0, -10), missDelta(0, 20, 0);
    // Hits are returned as a fraction of the delta, from 0 to 1, so 1.01 lies beyond the ray's end
    // and means a miss.
    EXPECT_FLOAT_EQ(1.01f, m.model.approxRayTrace(&start, &missDelta, m.bones, m.partOn));
    EXPECT_EQ(42, CDeformableModel::intersectedPart);
    // Along z the body box (z -1..1) comes before the head (4.5..5.5).
    const CVector delta(0, 0, 20);
    // The ray starts at z -10 and is 20 long. The body's near face at z -1 is 9 away, giving 9/20,
    // and the normal points back towards the start.
    EXPECT_FLOAT_EQ(9.0f / 20, m.model.approxRayTrace(&start, &delta, m.bones, m.partOn));
    EXPECT_EQ(0, CDeformableModel::intersectedPart);
    EXPECT_EQ(CVector(0, 0, -1), CDeformableModel::intersectionNormal);
    m.partOn[0] = false;
    // With the body switched off the ray reaches the head's near face at z 4.5, which is 14.5 from
    // the start.
    EXPECT_FLOAT_EQ(14.5f / 20, m.model.approxRayTrace(&start, &delta, m.bones, m.partOn));
    EXPECT_EQ(1, CDeformableModel::intersectedPart);
}

TEST(DeformableModel, DistanceIsToTheNearestClampedPoint)
{
    SBoundModel m;
    m.bones[3].setupTranslate(CVector(0, 0, 5));
    CVector nearest;
    // The point is clamped into the part's box: (3, 0, 0) becomes (1, 0, 0), 2 away.
    EXPECT_FLOAT_EQ(2.0f, m.model.approxFindDistanceToPoint(CVector(3, 0, 0), m.bones, m.partOn, &nearest));
    EXPECT_EQ(0, CDeformableModel::intersectedPart);
    EXPECT_EQ(CVector(1, 0, 0), nearest);
    // The head's box ends at z 5.5, so z 7 is 1.5 away, against 6 for the body. The nearest point
    // is optional and may be null.
    EXPECT_FLOAT_EQ(1.5f, m.model.approxFindDistanceToPoint(CVector(0, 0, 7), m.bones, m.partOn, nullptr));
    EXPECT_EQ(1, CDeformableModel::intersectedPart);
}

TEST(DeformableModel, BodyOriginsAddTheParentsAndTheModelHoldsOneSkeletonReference)
{
    CBfmBuilder b = smallBfm();
    b.bones[0].origin[0] = 1;
    b.bones[2].origin[2] = 3;
    SBoundModel m(b);
    // A bone's origin is stored relative to its parent, so the body origin is the sum up the
    // chain: (1, 0, 0) for the root, (0, 1, 0) for the hips and (0, 0, 3) for the spine.
    EXPECT_EQ(CVector(1, 1, 3), m.model.getBoneBodyOrigin(2));
    EXPECT_EQ(CVector(1, 1, 0), m.model.getBoneBodyOrigin(1));
    EXPECT_EQ(&m.rig, m.model.getSkeletonPtr());
    CDeformableModel unbound;
    EXPECT_DEATH(unbound.getSkeletonPtr(), "Tried to do something with the skeleton, but skeleton ptr not set!");
}

// ---- Drawing ----

class DeformableModelRender : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::setViewPosition(CVector(0, 0, -10));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        context.reset();
        context.renderMode = eRenderMode_WireFrame;
        options.setDefaults();
        // Cleared last, so the draw counts the tests read start at zero whatever the set-up above
        // has issued.
        GXControlClearLog();
    }
    SRenderContext context;
    SDeformableModelRenderOptions options;
};

TEST_F(DeformableModelRender, PosedBonesGiveTheSkinnedTrianglesInTheStream)
{
    SBoundModel m;
    // The triangle's vertices follow bone 1: taken from its rest position
    // (body origin y 1) to its posed one (y 2).
    m.bones[1].setupTranslate(CVector(0, 2, 0));
    // A stale pose key. Immediate drawing must put it back to 0, or vertices skinned for another
    // pose could be taken for this one's.
    CMini3D::boneCacheID = 7;
    m.model.render(m.bones, m.partOn, nullptr, context, options);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    ASSERT_GE(d->storedVertices, 3u);
    // The pose lifts bone 1 by one unit from its rest position, so a rest triangle of (0, 0), (1,
    // 0), (0, 1) arrives with 1 added to each y.
    const float expected[3][2] = {{0, 1}, {1, 1}, {0, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(expected[i][0], d->vertices[i].pos[0]) << i;
        EXPECT_FLOAT_EQ(expected[i][1], d->vertices[i].pos[1]) << i;
    }
    EXPECT_EQ(0, CMini3D::boneCacheID);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(DeformableModelRender, PartsAndOptionsChooseThePackets)
{
    CBfmBuilder b = smallBfm();
    // Three packets differ in their part lists alone: the first shows with the body, the second
    // also has the head as a hide part, and the third has no show part and so adds no draw in any
    // case below.
    SBfmBuildPacket hidden = b.levels[0].packets[0];
    hidden.hideParts = {1};
    SBfmBuildPacket none = b.levels[0].packets[0];
    none.showParts.clear();
    b.levels[0].packets.push_back(hidden);
    b.levels[0].packets.push_back(none);
    SBoundModel m(b);
    const struct {
        bool body, head, opaque;
        int mode;
        unsigned draws;
    } cases[] = {
        {true, false, true, 11, 2},  // the hidden packet shows while its hide part is off
        {true, true, true, 11, 1},   // a hide part that is on wins
        {false, true, true, 11, 0},  // no show part on
        {true, false, false, 11, 0}, // opaque packets off
        {true, false, true, 13, 0},  // a kind that draws no skinned models
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body << c.head << c.opaque << c.mode);
        m.partOn[0] = c.body;
        m.partOn[1] = c.head;
        options.drawOpaque = c.opaque;
        context.renderMode = c.mode;
        // The log accumulates, so it is cleared for each case; the options and the mode are set
        // afresh too, which keeps the cases independent of their order.
        GXControlClearLog();
        m.model.render(m.bones, m.partOn, nullptr, context, options);
        EXPECT_EQ(c.draws, GXControlGetDrawCount());
    }
}

TEST_F(DeformableModelRender, ABatchOverNinetyPacketsIsDrawnInParts)
{
    CBfmBuilder b = smallBfm();
    // 95 packets make a full batch of 90 and a rest of 5. The count below would show a rest that
    // was dropped or a batch drawn twice.
    b.levels[0].packets.resize(95, b.levels[0].packets[0]);
    SBoundModel m(b);
    m.model.render(m.bones, m.partOn, nullptr, context, options);
    EXPECT_EQ(95u, GXControlGetDrawCount());
}

TEST_F(DeformableModelRender, AMissingMaterialIsFatal)
{
    SBoundModel m;
    // The override replaces the model's own materials, so packet material 0 finds a null entry.
    // The options keep just a pointer to this local array.
    CMaterial* none[] = {nullptr};
    options.materialOverride = none;
    EXPECT_DEATH(m.model.render(m.bones, m.partOn, nullptr, context, options), "Bogus material palette");
}

// ---- Drawing through the display list ----

void drawDeformableRecord(SDisplayListCallbackInfo* info)
{
    // The node's user data is the record that submit passed when it added the node, so this
    // callback may be used only with nodes that carry such a record.
    static_cast<const SDeformableModelDisplayListData*>(info->node->userData)->render(info);
}

// Records built the way an instance submits them, drawn by the view.
class DeformableModelNode : public DeformableModelRender {
protected:
    void SetUp() override
    {
        DeformableModelRender::SetUp();
        // The skinning cache outlives a single test, so it is emptied both here and in TearDown;
        // otherwise entries from one test could be reused by the next and change its counts.
        emptySkeletalRenderCache();
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        view.renderOptions.portalCulling = 0;
        view.createDisplayList(*list);
    }
    void TearDown() override
    {
        // Taken down in reverse: the list with its records goes first, then the cache, and the
        // base fixture last.
        list.reset();
        emptySkeletalRenderCache();
        DeformableModelRender::TearDown();
    }

    // A node drawing `packets` (indices into the model's level) of the
    // posed model.
    CDisplayListNode* submit(const SBoundModel& m, std::initializer_list<int> packets)
    {
        const int bones = m.rig.getBoneCount();
        // The record's arrays are sized here for the rig's bones and the given number of packets,
        // so the loops below must not write more than that. It is allocated from the list and is
        // not freed by the caller.
        SDeformableModelDisplayListData* data =
            SDeformableModelDisplayListData::allocate(*list, bones, int(packets.size()));
        EXPECT_NE(nullptr, data);
        EXPECT_EQ(nullptr, data->morph);
        data->model = const_cast<CDeformableModel*>(&m.model);
        for (int i = 0; i < bones; ++i)
            data->bones[i] = data->lastBones[i] = m.bones[i];
        int n = 0;
        for (int p : packets) {
            data->packets[n] = &m.model.getLevel().packets[p];
            data->materials[n] = m.model.getMaterial(data->packets[n]->materialIndex);
            ++n;
        }
        const CBoundingBox3D box(CVector(-1, -1, 9), CVector(1, 1, 11));
        return list->addNodeNoTrivialReject(box, drawDeformableRecord, kNodeOpaque, nullptr, 0, data);
    }

    // x of the first vertex of each draw.
    static std::vector<float> drawnX()
    {
        std::vector<float> out;
        for (const GXControlDraw* d : draws())
            out.push_back(d->storedVertices ? d->vertices[0].pos[0] : NAN);
        return out;
    }

    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};

TEST_F(DeformableModelNode, RunsOfOnePaletteDrawWithTheirOwnBoneMatrices)
{
    // Palette 1 puts bone 2 where palette 0 has bone 1: its packets follow
    // bone 2, moved 5 along x, the others bone 1, left at rest.
    CBfmBuilder b = smallBfm();
    b.palettes.push_back({0, 2, 1});
    SBfmBuildPacket second = b.levels[0].packets[0];
    second.palette = 1;
    b.levels[0].packets.push_back(second);
    SBoundModel m(b);
    m.bones[1].setupTranslate(CVector(0, 1, 0));
    m.bones[2].setupTranslate(CVector(5, 1, 0));
    // The packets form three runs: palette 0, palette 1 twice, then palette 0 again. The last draw
    // must return to x 0, which proves that the matrices are loaded again when the palette changes
    // back.
    submit(m, {0, 1, 1, 0});
    view.renderDisplayList(*list);
    EXPECT_EQ((std::vector<float>{0, 5, 5, 0}), drawnX());
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(DeformableModelNode, EachNodeKeysTheSkinningOfItsOwnPose)
{
    SBoundModel m;
    // One node drawing the packet twice skins it once; a second node with
    // the same packet has a pose of its own and skins it again.
    CDisplayListNode* first = submit(m, {0, 0});
    CDisplayListNode* second = submit(m, {0});
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The statistics are running totals, so the test compares differences. Expected are three
    // draws from two skinnings and one reuse, the reuse being the first node's second packet.
    const SSkeletalCacheStats before = getSkeletalCacheStats();
    view.renderDisplayList(*list);
    EXPECT_EQ(3u, GXControlGetDrawCount());
    EXPECT_EQ(2, getSkeletalCacheStats().skinned - before.skinned);
    EXPECT_EQ(1, getSkeletalCacheStats().reused - before.reused);
    EXPECT_NE(0, CMini3D::boneCacheID);
    // Immediate drawing has no pose key: nothing is reused.
    const SSkeletalCacheStats again = getSkeletalCacheStats();
    m.model.render(m.bones, m.partOn, nullptr, context, options);
    m.model.render(m.bones, m.partOn, nullptr, context, options);
    EXPECT_EQ(0, CMini3D::boneCacheID);
    EXPECT_EQ(2, getSkeletalCacheStats().skinned - again.skinned);
}

TEST_F(DeformableModelNode, PassesThatDrawNoSkinnedModelsDrawNothingAndTheLastPalettePassDraws)
{
    SBoundModel m;
    submit(m, {0});
    // The callback is called directly with a hand-made info instead of through the view, so the
    // test can choose the mode of the pass. Node 0 is the one just submitted.
    SDisplayListCallbackInfo info = {};
    info.list = list.get();
    info.node = &list->nodes[0];
    info.context.reset();
    for (int mode : {13, 18}) {
        SCOPED_TRACE(mode);
        GXControlClearLog();
        info.context.renderMode = mode;
        drawDeformableRecord(&info);
        EXPECT_EQ(mode == 18 ? 1u : 0u, GXControlGetDrawCount());
    }
}

// ---- Level choice and poses ----

TEST(DeformableModel, ASingleLevelIsAlwaysChosen)
{
    SBoundModel m;
    // A leftover level from earlier use: with a single level the choice is 0 and the state is
    // reset to -1. It is set to 5 again before the second call so that the other overload's write
    // is seen as well.
    int state = 5;
    EXPECT_EQ(0, m.model.determineLod(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)), state));
    EXPECT_EQ(-1, state);
    state = 5;
    // The cast picks the actor overload. A null actor is accepted here, as a single level needs no
    // distance to choose by.
    EXPECT_EQ(0, m.model.determineLod(static_cast<CActor*>(nullptr), state));
    EXPECT_EQ(-1, state);
}

TEST(DeformableModel, PoseFramesAreRelativeToTheRestPosition)
{
    // Scratch memory is global to the test program, so it is set up only if nothing has done so
    // before.
    if (!gScratchMemory)
        initScratchMemory();
    initAnimationSystemClasses();
    initSkeletalSystem();
    // The hips move from x 0 to 40 over 41 frames; the model puts them at
    // rest at y 1 and the head at z 3.
    CAniBuilder ani;
    ani.frameCount = 41;
    // Keys at frames 0 and 40 carry x 0 and 40, so the hips' x equals the frame number in between.
    // No other bone has a track.
    ani.tracks.push_back({"hips", {0, {key(0, 0, 0, 0), key(40, 40, 0, 0)}}});
    const HostBytes aniBytes = builtAnimation(ani);
    CInStreamMemory aniStream(aniBytes.data(), int(aniBytes.size()));
    // Puts the animation into the file cache under the name that the raw node below refers to,
    // before the skeleton using it is loaded.
    CSkeletalAnimationFileCache::packageHandler__ani(0, "dfmwalk.ani", aniStream);
    CSkbBuilder rigFile = spineRig();
    SSkbBuildTree walk;
    walk.self.name = "walk";
    SSkbBuildNode rawNode;
    rawNode.className = "CSkeletalAnimationRaw";
    rawNode.name = rawNode.filename = "dfmwalk.ani";
    SSkbBuildNode out;
    out.className = "CSkeletalAnimationOutput";
    out.name = "out";
    // The output node takes node 0, the raw animation, as its input; as node 1 it is also the
    // tree's output.
    out.inputs = {0};
    walk.nodes = {rawNode, out};
    walk.outputNode = 1;
    rigFile.outputs.push_back(walk);
    CBfmBuilder b = smallBfm();
    b.bones[3].origin[2] = 3;

    CSkeleton rig;
    loadSkeleton(rig, rigFile.build());
    CDeformableModel model;
    loadModel(model, b.build());
    FastString error;
    model.setSkeletonPtr(&rig, error);
    const int animation = rig.findAnimationByName("walk", nullptr);
    ASSERT_GE(animation, 0);

    SPoseBone pose[MAX_BONES];
    // A marker that no expected translation equals, so a bone the call leaves alone can be told
    // from one it writes.
    for (SPoseBone& bone : pose)
        bone.translation = CVector(-9, -9, -9);
    // Every bone when the request names none.
    SGetPoseInfo all = {animation, 10, false, nullptr, pose, -1, nullptr};
    model.getPoseFrame(all);
    // At frame 10 the track gives x 10 and the model's rest position adds y 1. The head has no
    // track and gets its rest position alone.
    EXPECT_EQ(CVector(10, 1, 0), pose[1].translation);
    EXPECT_EQ(CVector(0, 0, 3), pose[3].translation);
    // Only the request's bones otherwise: the head's subtree here.
    CBoneSet head;
    head.reset(&rig, 3, 1.0f);
    for (SPoseBone& bone : pose)
        bone.translation = CVector(-9, -9, -9);
    SGetPoseInfo some = {animation, 10, false, &head, pose, -1, nullptr};
    model.getPoseFrame(some);
    EXPECT_EQ(CVector(0, 0, 3), pose[3].translation);
    // The hips lie outside the head's subtree, so their marker must survive.
    EXPECT_EQ(CVector(-9, -9, -9), pose[1].translation);

    // The model points at the rig, so it is freed first.
    model.freeMemory();
    rig.freeMemory();
    // The cache is static and would carry the animation into later tests. Clearing the reference
    // counts by hand lets removeUnused drop the entries, including those whose users have not
    // released them.
    for (int i = 0; i < CSkeletalAnimationFileCache::count; ++i)
        CSkeletalAnimationFileCache::entries[i]->refCount = 0;
    CSkeletalAnimationFileCache::removeUnused(true);
}

}  // namespace
