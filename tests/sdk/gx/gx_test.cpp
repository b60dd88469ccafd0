#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GXStandIn : public testing::Test {
protected:
    // Resetting on both sides gives a test the start-up state whatever ran before it, and leaves
    // no open primitive, log entry or error behind when a test stops early.
    void SetUp() override { GXControlReset(); }
    void TearDown() override { GXControlReset(); }

    // Renders the whole log as text, oldest call first, so a test can compare names, arguments and
    // order in one step. The buffer is reused for each call because push_back copies it into a
    // string; a call's text is cut to 511 characters.
    static std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        char text[512];
        for (u32 i = 0; i < GXControlGetCallCount(); ++i) {
            GXControlFormatCall(GXControlGetCall(i), text, sizeof text);
            out.push_back(text);
        }
        return out;
    }
    // Sets up vertices made of a direct position, colour and texture coordinate. Clearing first
    // drops any attribute enabled earlier, which a vertex would otherwise also have to supply. The
    // formats go to GX_VTXFMT0, so the GXBegin that follows must name that format.
    static void describePosColorTex()
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        floatFormat();
    }
    static void floatFormat()
    {
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    }
};

TEST_F(GXStandIn, CallsAreLoggedWithTheirArgumentsInOrder)
{
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXColor red = {0xFF, 0, 0, 0x80};
    // The log shows the colour as one number with red in the top byte: FF 00 00 80 is 0xFF000080,
    // or 4278190208. The depth 0x00FFFFFF prints as 16777215.
    GXSetCopyClear(red, 0x00FFFFFF);
    GXFlush();
    GXPixModeSync();
    std::vector<std::string> expected = {
        "GXSetViewport(0, 0, 640, 480, 0, 1)",
        "GXSetCopyClear(4278190208, 16777215)",
        "GXFlush()",
        "GXPixModeSync()",
    };
    EXPECT_EQ(expected, calls());
    EXPECT_EQ(1u, GXControlCountCalls("GXFlush"));
    EXPECT_EQ(0u, GXControlGetErrorCount());
}

TEST_F(GXStandIn, StateFollowsTheCalls)
{
    // The pointer is fetched once, before the calls, and read again after them, so it must be a
    // view of the live state and not a snapshot.
    const GXControlState* s = GXControlGetState();
    EXPECT_EQ(GX_TRUE, s->verticalFilter);
    EXPECT_EQ(1.0f, s->projection[2][2]);

    Mtx44 m = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    GXSetScissor(1, 2, 3, 4);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    // Uses format 3 rather than 0 so that the checks below show the attribute tables are kept per
    // format as well as per attribute.
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXCopyDisp(&m, GX_TRUE);

    EXPECT_EQ((u32)GX_ORTHOGRAPHIC, s->projectionType);
    // Row 1, column 2 of m is 7 and its transpose would be 10, so this catches swapped rows and
    // columns.
    EXPECT_EQ(7.0f, s->projection[1][2]);
    EXPECT_EQ(16.0f, s->projection[3][3]);
    EXPECT_EQ(4u, s->scissor[3]);
    EXPECT_EQ((u32)GX_BM_BLEND, s->blendMode);
    EXPECT_EQ((u32)GX_BL_INVSRCALPHA, s->blendDst);
    EXPECT_EQ(GX_FALSE, s->verticalFilter);
    EXPECT_EQ(GX_FALSE, s->zUpdate);
    EXPECT_EQ((u32)GX_TEX_ST, s->vtxAttrCount[GX_VTXFMT3][GX_VA_TEX0]);
    EXPECT_EQ((u32)GX_F32, s->vtxAttrType[GX_VTXFMT3][GX_VA_TEX0]);
    EXPECT_EQ(1u, s->copyCount);
    EXPECT_EQ((void*)&m, s->lastCopyDest);
    // The projection call carries all sixteen numbers.
    const GXControlCall* call = GXControlGetCall(0);
    // SetUp emptied the log, so call 0 is GXSetProjection. Its last argument is m[3][3], 16, which
    // means the matrix starts at args[0]. The count is asserted first because args[15] is read
    // next.
    ASSERT_EQ(16u, call->argCount);
    EXPECT_EQ(16.0, call->args[15]);

    // The vertical filter was switched off above, so finding it on again shows that a reset
    // restores the defaults as well as emptying the log.
    GXControlReset();
    EXPECT_EQ(0u, GXControlGetCallCount());
    EXPECT_EQ(GX_TRUE, GXControlGetState()->verticalFilter);
}

TEST_F(GXStandIn, APrimitiveBecomesADrawWithItsVerticesTextureAndBlend)
{
    static const u8 image[32] = {};
    GXTexObj tex;
    GXInitTexObj(&tex, image, 8, 8, GX_TF_I4, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&tex, GX_TEXMAP0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    describePosColorTex();
    // A copy before the draw moves the frame number on, which is why the draw below is expected in
    // frame 1. The texture object only serves as a destination that is not null.
    GXCopyDisp(&tex, GX_TRUE);
    // Two vertices do not make a quad, yet no error is expected: the count is compared with the
    // number announced, not with what the primitive needs.
    GXBegin(GX_QUADS, GX_VTXFMT0, 2);
    GXPosition3f32(1, 2, 3);
    GXColor1u32(0x11223344u);
    GXTexCoord2f32(0.25f, 0.5f);
    GXPosition3f32(4, 5, 0);
    // Four separate bytes must pack the same way as the single word of the first vertex: 1, 2, 3,
    // 4 becomes 0x01020304.
    GXColor4u8(1, 2, 3, 4);
    GXTexCoord2f32(1, 1);
    GXEnd();

    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    EXPECT_EQ((u32)GX_QUADS, d->primitive);
    EXPECT_EQ(2u, d->vertexCount);
    EXPECT_EQ(1u, d->frame);
    EXPECT_EQ(image, d->texture.image);
    EXPECT_EQ((u32)GX_BM_BLEND, d->blendMode);
    EXPECT_EQ(3.0f, d->vertices[0].pos[2]);
    EXPECT_EQ(0x11223344u, d->vertices[0].color);
    EXPECT_EQ(0.5f, d->vertices[0].tex[0][1]);
    EXPECT_EQ(5.0f, d->vertices[1].pos[1]);
    EXPECT_EQ(0.0f, d->vertices[1].pos[2]);
    EXPECT_EQ(0x01020304u, d->vertices[1].color);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    EXPECT_EQ(GX_FALSE, GXControlGetState()->inPrimitive);
}

// One wrong use of the interface and the exact text of the first error it must give. The run
// member is a plain function pointer, so the lambdas in the table cannot capture anything.
struct MisuseCase {
    const char* name;
    void (*run)();
    const char* firstError;
};

const MisuseCase kMisuse[] = {
    {"begin inside begin",
     [] {
         // Without this descriptor the first GXBegin would already report the missing position,
         // and that text would be kept instead of the nested one.
         GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
         GXBegin(GX_QUADS, GX_VTXFMT0, 0);
         GXBegin(GX_QUADS, GX_VTXFMT0, 0);
     },
     "GXBegin inside GXBegin/GXEnd"},
    {"vertex count differs",
     [] {
         GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
         GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
         GXPosition3f32(0, 0, 0);
         GXEnd();
     },
     "GXEnd: 1 vertices given, GXBegin announced 3"},
    {"vertex outside a primitive", [] { GXPosition3f32(0, 0, 0); }, "GXPosition outside GXBegin/GXEnd"},
    {"missing colour",
     [] {
         GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
         GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
         GXBegin(GX_POINTS, GX_VTXFMT0, 1);
         GXPosition3f32(0, 0, 0);
         GXEnd();
     },
     "vertex 0 without its colour"},
    {"end without begin", [] { GXEnd(); }, "GXEnd without GXBegin"},
    {"uninitialised texture",
     [] {
         // Zeroed memory that never went through GXInitTexObj.
         GXTexObj tex = {};
         GXLoadTexObj(&tex, GX_TEXMAP0);
     },
     "GXLoadTexObj of an uninitialised texture object"},
    {"bad texture map",
     [] {
         static const u8 image[32] = {};
         GXTexObj tex;
         // The object is properly initialised here, leaving the map as the only thing to complain
         // about.
         GXInitTexObj(&tex, image, 8, 8, GX_TF_I4, GX_CLAMP, GX_CLAMP, GX_FALSE);
         GXLoadTexObj(&tex, GX_TEXMAP_NULL);
     },
     "GXLoadTexObj: bad texture map 255"},
    {"copy to null", [] { GXCopyDisp(nullptr, GX_TRUE); }, "GXCopyDisp to a null frame buffer"},
    {"begin without positions", [] { GXBegin(GX_QUADS, GX_VTXFMT0, 4); },
     "GXBegin without a position descriptor"},
    {"a write unlike the format",
     [] {
         GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
         GXBegin(GX_POINTS, GX_VTXFMT0, 1);
         GXPosition2f32(0, 0);
         GXEnd();
     },
     "GXPosition2f32 unlike the VCD and VAT of format 0"},
    {"a direct write for an indexed attribute",
     [] {
         GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
         GXBegin(GX_POINTS, GX_VTXFMT0, 1);
         GXPosition3f32(0, 0, 0);
         GXEnd();
     },
     "GXPosition3f32 unlike the VCD and VAT of format 0"},
    {"a colour where a position belongs",
     [] {
         GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
         GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
         GXBegin(GX_POINTS, GX_VTXFMT0, 1);
         GXColor1u32(0);
         GXEnd();
     },
     "vertex 0 without its position"},
    {"a bad primitive",
     [] {
         GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
         GXBegin((GXPrimitive)0x13, GX_VTXFMT0, 1);
     },
     "GXBegin: bad primitive 0x13"},
};

TEST_F(GXStandIn, MisuseIsCountedNotFatal)
{
    for (const MisuseCase& c : kMisuse) {
        SCOPED_TRACE(c.name);
        // The first error is the one kept, and some rows leave a primitive open, so without this
        // reset a row would be judged by its predecessor's error.
        GXControlReset();
        c.run();
        // One mistake may lead to further errors, so only the first text is fixed and the count
        // has a lower bound.
        EXPECT_GE(GXControlGetErrorCount(), 1u);
        EXPECT_STREQ(c.firstError, GXControlGetFirstError());
    }
}

TEST_F(GXStandIn, LogsAreBoundedAndCountWhatTheyDrop)
{
    // Goes ten past the limit: the log stops at its maximum and counts ten dropped, while the
    // flush count and the sequence number still include every call.
    for (u32 i = 0; i < GX_CONTROL_MAX_CALLS + 10; ++i)
        GXFlush();
    EXPECT_EQ((u32)GX_CONTROL_MAX_CALLS, GXControlGetCallCount());
    EXPECT_EQ(10u, GXControlGetDroppedCalls());
    EXPECT_EQ(GX_CONTROL_MAX_CALLS + 10u, GXControlGetState()->flushCount);
    EXPECT_EQ(GX_CONTROL_MAX_CALLS + 10u, GXControlGetSequence());

    GXControlClearLog();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    // Draws have a limit of their own, so each point is a complete primitive and the last three
    // are counted as dropped.
    for (u32 i = 0; i < GX_CONTROL_MAX_DRAWS + 3; ++i) {
        GXBegin(GX_POINTS, GX_VTXFMT0, 1);
        GXPosition3f32(0, 0, 0);
        GXEnd();
    }
    EXPECT_EQ((u32)GX_CONTROL_MAX_DRAWS, GXControlGetDrawCount());
    EXPECT_EQ(3u, GXControlGetDroppedDraws());
}

TEST_F(GXStandIn, ALongPrimitiveKeepsEveryVertex)
{
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    const int n = 5000;
    GXBegin(GX_POINTS, GX_VTXFMT0, n);
    for (int i = 0; i < n; ++i)
        GXPosition3f32((float)i, 0, 0);
    GXEnd();
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    EXPECT_EQ((u32)n, d->vertexCount);
    // Asserted rather than expected, because the next check indexes the last vertex and would read
    // past the stored ones if fewer were kept.
    ASSERT_EQ((u32)n, d->storedVertices);
    EXPECT_EQ(4999.0f, d->vertices[n - 1].pos[0]);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(GXStandIn, FormatCallFitsItsBuffer)
{
    GXSetViewport(0, 0, 640, 480, 0, 1);
    char small[10];
    int n = GXControlFormatCall(GXControlGetCall(0), small, sizeof small);
    // Ten bytes hold nine characters and the terminator. The result is the length written, not the
    // length the full text would need as snprintf returns.
    EXPECT_EQ(9, n);
    EXPECT_STREQ("GXSetView", small);
    EXPECT_EQ(0, GXControlFormatCall(nullptr, small, sizeof small));
    // Only one call was logged, so index 1 is past the end and gives null.
    EXPECT_EQ(nullptr, GXControlGetCall(1));
}

}  // namespace
