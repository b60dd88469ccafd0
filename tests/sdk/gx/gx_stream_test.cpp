// The command stream: decoded draws (direct, indexed, display lists),
// captured regions, subscribers, saving and replaying, and the break point.
#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_internal.h"
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Big-endian GX memory, built field by field.
struct BEBuffer {
    std::vector<u8> bytes;
    // Keeps only the low eight bits of v, so the wider writers can pass shifted values without
    // masking them. Returning the buffer lets the fields of a vertex be chained in memory order.
    BEBuffer& u8v(u32 v)
    {
        bytes.push_back((u8)v);
        return *this;
    }
    // The high byte goes first. The wider writers build on this one: u32v(0x11223344) calls u16v
    // with 0x1122 and then with the whole value, whose upper bits fall away in u8v, giving 11 22
    // 33 44.
    BEBuffer& u16v(u32 v) { return u8v(v >> 8).u8v(v); }
    BEBuffer& u32v(u32 v) { return u16v(v >> 16).u16v(v); }
    // Copies the float's bit pattern into an integer and writes that from the top byte down, so
    // the result does not depend on the host's byte order: 1.0f becomes 3F 80 00 00.
    BEBuffer& f32v(float f)
    {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        return u32v(bits);
    }
    // A copy of exactly the bytes, so a read past them is caught.
    std::unique_ptr<u8[]> exact() const
    {
        std::unique_ptr<u8[]> out(new u8[bytes.size()]);
        std::memcpy(out.get(), bytes.data(), bytes.size());
        return out;
    }
};

class GXStream : public testing::Test {
protected:
    void SetUp() override { GXControlReset(); }
    void TearDown() override
    {
        // The latency goes back to zero here and not only in the test that raises it, so a test
        // that leaves early on a failed assertion cannot slow the break points of the next one.
        GXControlSetGPLatency(0);
        GXControlReset();
    }

    // Format 0: position xyz float, colour RGBA8, one s/t float pair.
    static void floatFormat()
    {
        // These calls only say how each attribute is encoded; the vertex descriptor decides which
        // ones a vertex holds. A position takes 12 bytes, a colour 4 and a texture coordinate 8,
        // the sizes behind the byte counts in the display list tests.
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    }
    // Draws (0, 0, z), (1, 2, z), (2, 4, z) with colours 0x10203000 to 0x10203002, 16 bytes a
    // vertex. Callers pass a different z to tell draws apart. It clears the descriptor first, so
    // attributes left on by a test do not join in, but it leaves loaded textures alone, so the
    // draw carries whatever maps the caller loaded.
    static void directTriangle(float z)
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        floatFormat();
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition3f32((float)i, (float)(2 * i), z);
            GXColor1u32(0x10203000u + i);
        }
        GXEnd();
    }
    // Returns copies, so the vertices can still be compared after the log that held them is
    // cleared or replaced by a load. A draw that does not exist gives an empty vector.
    static std::vector<GXControlVertex> verticesOf(u32 draw)
    {
        const GXControlDraw* d = GXControlGetDraw(draw);
        return d ? std::vector<GXControlVertex>(d->vertices, d->vertices + d->storedVertices)
                 : std::vector<GXControlVertex>();
    }
    // Compares the vertices bit for bit, after the sizes so that memcmp stays inside both vectors.
    // Two missing draws are both empty and compare equal, which is why the draw count is asserted
    // before the comparisons.
    static bool sameVertices(const std::vector<GXControlVertex>& a, const std::vector<GXControlVertex>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(GXControlVertex)) == 0;
    }
    static std::string tempPath(const char* name)
    {
        return std::string(testing::TempDir()) + name;
    }
};

TEST_F(GXStream, IndexedAttributesAreReadFromTheirArrays)
{
    // Positions as signed 16-bit with 4 fraction bits, colours RGB565.
    BEBuffer positions;
    // With 4 fraction bits the stored value is divided by 16, so entry i decodes to (i, -2i, 0.5).
    // Entry 3 holds 48, -96 and 8, which gives the 3, -6 and 0.5 expected below.
    for (int i = 0; i < 4; ++i)
        positions.u16v((u16)(s16)(i * 16)).u16v((u16)(s16)(-i * 32)).u16v(0x0008);
    BEBuffer colours;
    // Full red, full green and full blue. The draw uses entries 1 and 2, so a decoder that ignored
    // the index would return red and fail.
    colours.u16v(0xF800).u16v(0x07E0).u16v(0x001F);
    auto pos = positions.exact();
    auto col = colours.exact();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    // The last argument is the stride: three 16-bit components make 6 bytes, and one RGB565 colour
    // makes 2. The byte size before it is the bound that indices are checked against.
    GXSetArray(GX_VA_POS, pos.get(), (u32)positions.bytes.size(), 6);
    GXSetArray(GX_VA_CLR0, col.get(), (u32)colours.bytes.size(), 2);
    GXBegin(GX_LINES, GX_VTXFMT1, 2);
    // Each vertex sends its indices in attribute order, position before colour, and each write
    // must have the width its descriptor names: 8 bits for GX_INDEX8, 16 for GX_INDEX16. A wrong
    // width would shift everything after it in the stream.
    GXPosition1x8(3);
    GXColor1x16(1);
    GXPosition1x8(1);
    GXColor1x16(2);
    GXEnd();

    ASSERT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    EXPECT_EQ((u32)GX_LINES, d->primitive);
    EXPECT_EQ(1u, d->format);
    // One bit per attribute that is present, set alike for 8-bit and 16-bit indices.
    EXPECT_EQ((1u << GX_VA_POS) | (1u << GX_VA_CLR0), d->vtxDesc);
    EXPECT_FLOAT_EQ(3.0f, d->vertices[0].pos[0]);
    EXPECT_FLOAT_EQ(-6.0f, d->vertices[0].pos[1]);
    EXPECT_FLOAT_EQ(0.5f, d->vertices[0].pos[2]);
    // RGB565 has no alpha, so the decoded colour is opaque: 0x07E0 widens to 0x00FF00FF with red
    // in the top byte.
    EXPECT_EQ(0x00FF00FFu, d->vertices[0].color);
    EXPECT_EQ(0x0000FFFFu, d->vertices[1].color);
    // Both arrays were captured once, as named regions of their bytes.
    ASSERT_EQ(2u, GXControlGetRegionCount());
    const GXControlRegion* r = GXControlGetRegion(0);
    EXPECT_EQ((u32)GX_REGION_ARRAY, r->kind);
    EXPECT_EQ(positions.bytes.size(), r->stored);
    EXPECT_EQ(0, std::memcmp(r->bytes, positions.bytes.data(), r->stored));
    EXPECT_STREQ("array 1", r->name);
}

TEST_F(GXStream, AnIndexPastItsArrayIsACountedErrorWithNoReadOutsideIt)
{
    // Three positions of 12 bytes make 36. Index 2 covers bytes 24 to 35, the last whole entry,
    // and index 3 would start at byte 36, just past the end.
    BEBuffer positions;
    for (int i = 0; i < 3; ++i)
        positions.f32v(1).f32v(2).f32v(3);
    auto pos = positions.exact();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    floatFormat();
    GXSetArray(GX_VA_POS, pos.get(), (u32)positions.bytes.size(), 12);
    // The last good index, the first bad one and one far outside. Both bad ones are counted, but
    // the text kept is that of the first, index 3.
    const u16 indices[] = {2, 3, 60000};
    GXBegin(GX_POINTS, GX_VTXFMT0, 3);
    for (u16 i : indices)
        GXPosition1x16(i);
    GXEnd();
    EXPECT_EQ(2u, GXControlGetErrorCount());
    EXPECT_STREQ("index 3 past the array of attribute 9", GXControlGetFirstError());
    // The draw stands, the bad vertices read zero.
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    EXPECT_EQ(3.0f, d->vertices[0].pos[2]);
    EXPECT_EQ(0.0f, d->vertices[1].pos[2]);
    EXPECT_EQ(0.0f, d->vertices[2].pos[2]);

    // No array at all is the same error.
    GXControlReset();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    floatFormat();
    GXBegin(GX_POINTS, GX_VTXFMT0, 1);
    GXPosition1x8(0);
    GXEnd();
    EXPECT_EQ(1u, GXControlGetErrorCount());
}

TEST_F(GXStream, ADisplayListDrawsWhatTheSameDirectCallsDraw)
{
    directTriangle(7.0f);
    std::vector<GXControlVertex> direct = verticesOf(0);

    // Drops the direct draw so that the draws and regions counted below come from the list alone.
    // The vertices in `direct` are a copy and survive this.
    GXControlClearLog();
    alignas(32) static u8 list[128];
    // Until the matching end, the primitive goes into the buffer instead of being drawn. The 64
    // bytes checked below have room only for the primitive, not for the descriptor and format
    // calls, so a list must be called with the same vertex layout in force as when it was built.
    GXBeginDisplayList(list, sizeof list);
    directTriangle(7.0f);
    const u32 size = GXEndDisplayList();
    EXPECT_EQ(64u, size);  // 3 + 3 x 16 bytes, padded to 32
    EXPECT_EQ(0u, GXControlGetDrawCount());  // building draws nothing
    GXCallDisplayList(list, size);
    GXCallDisplayList(list, size);

    ASSERT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    ASSERT_EQ(2u, GXControlGetDrawCount());
    EXPECT_EQ((u32)GX_DRAW_DISPLAY_LIST, GXControlGetDraw(0)->source);
    EXPECT_TRUE(sameVertices(direct, verticesOf(0)));
    EXPECT_TRUE(sameVertices(direct, verticesOf(1)));
    // The list was captured once for both calls.
    ASSERT_EQ(1u, GXControlGetRegionCount());
    EXPECT_EQ((u32)GX_REGION_LIST, GXControlGetRegion(0)->kind);
    EXPECT_EQ(size, GXControlGetRegion(0)->size);
}

// One malformed list: a label for the failure trace, the raw command bytes and the exact text of
// the error it must raise.
struct SBadList {
    const char* name;
    std::vector<u8> bytes;
    const char* error;
};

TEST_F(GXStream, BadDisplayListsAreCountedErrors)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    floatFormat();
    // Zero bytes between commands are passed over, so the first two cases fail at bytes 1 and 2.
    // 0x90 starts a triangles primitive in format 0 and needs a 16-bit vertex count, absent in the
    // second case. The third promises 3 vertices, 36 bytes of float positions, but holds only 12.
    const SBadList cases[] = {
        {"unknown command", {0x00, 0x61, 0x00, 0x01}, "display list: unknown command 0x61 at byte 1"},
        {"truncated head", {0x00, 0x00, 0x90}, "display list: truncated primitive at byte 2"},
        {"truncated vertices", {0x90, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "display list: truncated primitive of 3 vertices"},
    };
    for (const SBadList& c : cases) {
        SCOPED_TRACE(c.name);
        GXControlClearLog();
        // The reset also forgets the vertex descriptor and formats, so both are set again for each
        // case; without them the decoder could not know how long a vertex is.
        GXControlReset();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        floatFormat();
        // The heap copy has exactly the list's length, so a memory checker would notice a decoder
        // that read beyond the cut.
        std::unique_ptr<u8[]> exact(new u8[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        GXCallDisplayList(exact.get(), (u32)c.bytes.size());
        EXPECT_EQ(1u, GXControlGetErrorCount());
        EXPECT_STREQ(c.error, GXControlGetFirstError());
        EXPECT_EQ(0u, GXControlGetDrawCount());
    }
    // A list longer than its buffer is refused when it ends.
    GXControlReset();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    floatFormat();
    // Two position-only vertices need 3 + 2 x 12 = 27 bytes. The end call reports the overflow and
    // returns size 0, so there is no list to call.
    u8 small[16];
    GXBeginDisplayList(small, sizeof small);
    GXBegin(GX_POINTS, GX_VTXFMT0, 2);
    GXPosition3f32(0, 0, 0);
    GXPosition3f32(1, 1, 1);
    GXEnd();
    EXPECT_EQ(0u, GXEndDisplayList());
    EXPECT_STREQ("GXEndDisplayList: the list outgrew its 16 bytes", GXControlGetFirstError());
}

TEST_F(GXStream, TexturesAreCapturedOnceAndACopiedTextureIsKnownAsItsCopy)
{
    // 8 x 4 texels at one byte each make 32 bytes, exactly one I8 tile and the size the region
    // must report.
    alignas(32) static u8 texels[32];
    for (int i = 0; i < 32; ++i)
        texels[i] = (u8)i;
    GXTexObj tex;
    GXInitTexObj(&tex, texels, 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&tex, GX_TEXMAP0);
    // Both draws use the one load above, so they must share its region instead of each making a
    // capture.
    directTriangle(1);
    directTriangle(2);
    ASSERT_EQ(2u, GXControlGetDrawCount());
    ASSERT_EQ(1u, GXControlGetRegionCount());
    const GXControlRegion* r = GXControlGetRegion(0);
    EXPECT_EQ((u32)GX_REGION_TEXTURE, r->kind);
    EXPECT_EQ(32u, r->size);
    EXPECT_EQ(r->id, GXControlGetDraw(0)->textureRegion);
    EXPECT_EQ(r->id, GXControlGetDraw(1)->textureRegion);

    // The program changes the texels and loads the texture again: a new
    // capture.
    texels[0] = 99;
    GXLoadTexObj(&tex, GX_TEXMAP0);
    directTriangle(3);
    EXPECT_EQ(2u, GXControlGetRegionCount());

    // A copy writes a texture; a draw that reads it names the copy.
    alignas(32) static u8 target[16 * 16 * 4];
    GXSetTexCopySrc(0, 0, 16, 16);
    GXSetTexCopyDst(16, 16, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(target, GX_FALSE);
    GXTexObj copied;
    GXInitTexObj(&copied, target, 16, 16, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&copied, GX_TEXMAP0);
    directTriangle(4);
    // This is the fourth draw, hence index 3. Its region is looked up by id, because a draw stores
    // the id and not a position in the region list.
    const GXControlRegion* copy = GXControlFindRegion(GXControlGetDraw(3)->textureRegion);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ((u32)GX_REGION_COPY, copy->kind);
    EXPECT_STREQ("copy 0", copy->name);
    // A copy's region stands for what was written to that memory and keeps no bytes, so code that
    // reads regions must allow for a null pointer here.
    EXPECT_EQ(nullptr, copy->bytes);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

// Texels the program puts back as they were are the capture they were then;
// a read of copied memory names the newest copy that holds it, also after
// later copies covered earlier ones in part or whole.
TEST_F(GXStream, CapturesAreReusedByContentAndReadsNameTheNewestCopyHoldingThem)
{
    alignas(32) static u8 texels[32];
    GXTexObj tex;
    GXInitTexObj(&tex, texels, 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    u32 ids[3];
    for (int round = 0; round < 3; ++round) {
        // The texels go 3, 7, 3. The third round must find the first capture again although
        // another was made between them, so two regions remain for three loads.
        std::memset(texels, round == 1 ? 7 : 3, sizeof texels);
        GXLoadTexObj(&tex, GX_TEXMAP0);
        directTriangle(1);
        ids[round] = GXControlGetDraw(GXControlGetDrawCount() - 1)->textureRegion;
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_EQ(2u, GXControlGetRegionCount());

    alignas(32) static u8 target[16 * 16 * 4];
    // Returns the id of the last region in the list, which relies on each copy adding one of its
    // own, even to an address copied to before.
    auto copyTo = [](u8* at, u16 side) {
        GXSetTexCopySrc(0, 0, side, side);
        GXSetTexCopyDst(side, side, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(at, GX_FALSE);
        return GXControlGetRegion(GXControlGetRegionCount() - 1)->id;
    };
    auto readAt = [](u8* at) {
        GXTexObj t;
        GXInitTexObj(&t, at, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&t, GX_TEXMAP0);
        directTriangle(2);
        return GXControlGetDraw(GXControlGetDrawCount() - 1)->textureRegion;
    };
    // The first copy fills 16 x 16 x 4 = 1024 bytes. The second writes 8 x 8 x 4 = 256, bytes 512
    // to 767, so a read at 512 lies in both copies and must name the later one, while a read at 0
    // still names the first.
    const u32 whole = copyTo(target, 16);
    const u32 tail = copyTo(target + 512, 8);  // the second half's start
    EXPECT_EQ(whole, readAt(target));
    EXPECT_EQ(tail, readAt(target + 512));
    const u32 again = copyTo(target, 16);  // covers both
    EXPECT_EQ(again, readAt(target));
    EXPECT_EQ(again, readAt(target + 512));
    EXPECT_EQ(again, readAt(target + 1020));
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

// Once the kept bytes reach their limit, captures keep no bytes and so can
// never be reused; a capture then looks only at what could match instead of
// at every region: a long run (the same display lists captured every frame)
// stays as quick as its start instead of slowing frame by frame.
TEST_F(GXStream, CapturesPastTheKeptBytesLimitStayQuick)
{
    // Starts from an empty log, so that the filler alone uses up the limit and the region count at
    // the end is exact.
    GXControlClearLog();
    // From the host's memory: the game heaps behind new are smaller.
    std::unique_ptr<u8, void (*)(void*)> filler(static_cast<u8*>(std::calloc(GX_CONTROL_MAX_REGION_BYTES, 1)), std::free);
    ASSERT_TRUE(filler);
    ASSERT_NE(0u, gx::captureRegion(GX_REGION_TEXTURE, filler.get(), GX_CONTROL_MAX_REGION_BYTES));
    alignas(32) static u8 list[64];
    std::memset(list, 5, sizeof list);
    const int kCaptures = 150000;
    const auto start = std::chrono::steady_clock::now();
    u32 last = 0;
    bool allNew = true;
    for (int i = 0; i < kCaptures; ++i) {
        const u32 id = gx::captureRegion(GX_REGION_LIST, list, sizeof list);
        // Each id must be greater than the one before. As `last` starts at 0, a capture that
        // failed with id 0 also clears the flag. One flag checked after the loop keeps 150000 test
        // assertions out of the measured time.
        allNew = allNew && id > last;
        last = id;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each is a region of its own (no bytes to compare with), as before.
    EXPECT_TRUE(allNew);
    // The filler is the extra one.
    EXPECT_EQ((u32)kCaptures + 1, GXControlGetRegionCount());
    // Looking at every region would take some 1e10 comparisons here.
    EXPECT_LT(seconds, 5.0);
    GXControlClearLog();
}

// Adds the kind of each record to the vector passed as `user`. That vector is a local of the test,
// so the test has to unsubscribe with the same function and pointer before it goes out of scope.
void collect(const GXStreamRecord* record, void* user)
{
    auto* kinds = static_cast<std::vector<u32>*>(user);
    kinds->push_back(record->kind);
}

TEST_F(GXStream, SubscribersSeeEveryRecordAsItIsMade)
{
    std::vector<u32> kinds;
    ASSERT_TRUE(GXControlSubscribe(collect, &kinds));
    directTriangle(1);
    // Unsubscribing comes before the flush, so the flush must leave no trace in the list. The
    // vertex writes make no records of their own either, and the draw follows the End that
    // completes it.
    GXControlUnsubscribe(collect, &kinds);
    GXFlush();
    // ClearVtxDesc, two SetVtxDesc, three SetVtxAttrFmt, Begin, End, then the
    // draw.
    std::vector<u32> expected(8, GX_RECORD_CALL);
    expected.push_back(GX_RECORD_DRAW);
    EXPECT_EQ(expected, kinds);
}

// A full log drops what it cannot keep, but a live subscriber (the
// rasteriser) still sees every call, with its arguments.
TEST_F(GXStream, SubscribersSeeCallsTheFullLogDrops)
{
    struct SCount {
        u32 calls = 0;
        u32 lastMode = 0;
    } count;
    // The lambda captures nothing, so that it converts to the plain function pointer a
    // subscription takes; the counter travels through `user`. The call pointer is read only for
    // call records.
    auto onRecord = [](const GXStreamRecord* r, void* user) {
        SCount* c = static_cast<SCount*>(user);
        if (r->kind == GX_RECORD_CALL) {
            ++c->calls;
            c->lastMode = (u32)r->call->args[0];
        }
    };
    ASSERT_TRUE(GXControlSubscribe(onRecord, &count));
    for (u32 i = 0; i < GX_CONTROL_MAX_CALLS + 10; ++i)
        GXSetCullMode(i + 1 == GX_CONTROL_MAX_CALLS + 10 ? GX_CULL_FRONT : GX_CULL_NONE);
    GXControlUnsubscribe(onRecord, &count);
    EXPECT_EQ(GX_CONTROL_MAX_CALLS + 10, count.calls);
    EXPECT_EQ((u32)GX_CULL_FRONT, count.lastMode);
    EXPECT_EQ(10u, GXControlGetDroppedCalls());
    EXPECT_EQ((u32)GX_CONTROL_MAX_CALLS, GXControlGetCallCount());
}

// Every loaded map travels with the draw: its texture region, its TLUT's
// region and set-up, its sampling; and a saved stream keeps them, with a
// loaded light's contents on its load call.
TEST_F(GXStream, ADrawNamesEveryMapAndItsTlutAndTheFileKeepsThem)
{
    alignas(32) static u8 texels[32] = {1, 2, 3};
    alignas(32) static u8 indices[32] = {0x01, 0x23};
    alignas(32) static u8 lut[32] = {0x7F, 0xFF, 0x80, 0x00};
    GXTexObj plain, indexed;
    GXInitTexObj(&plain, texels, 8, 8, GX_TF_I4, GX_REPEAT, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&plain, GX_TEXMAP0);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, lut, GX_TL_RGB5A3, 16);
    // The palette is loaded under name 5, and the indexed texture below refers to it by that
    // number. This is how the draw can tie map 3 to its TLUT region.
    GXLoadTlut(&tlut, 5);
    GXInitTexObjCI(&indexed, indices, 8, 8, GX_TF_C4, GX_MIRROR, GX_REPEAT, GX_FALSE, 5);
    GXInitTexObjLOD(&indexed, GX_NEAR, GX_LINEAR, 0.5f, 3.0f, -1.0f, GX_TRUE, GX_FALSE, 1);
    // Slot 3 leaves slots 1 and 2 empty, so the test also sees that a map keeps its own index and
    // that an unloaded one reads address 0.
    GXLoadTexObj(&indexed, (GXTexMapID)3);
    GXLightObj light;
    GXInitLightColor(&light, GXColor{10, 20, 30, 40});
    GXInitLightPos(&light, 1, 2, 3);
    GXInitLightDir(&light, 0, 0, -1);
    GXInitLightAttn(&light, 1, 0, 0.5f, 1, 0, 0.25f);
    GXLoadLightObjImm(&light, 4);
    directTriangle(1);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    // Copies, since loading the stream replaces the log these draws belong to.
    const GXControlTexMap live0 = GXControlGetDraw(0)->maps[0];
    const GXControlTexMap live3 = GXControlGetDraw(0)->maps[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(indices), live3.address);
    const GXControlRegion* region = GXControlFindRegion(live3.region);
    ASSERT_NE(nullptr, region);
    EXPECT_EQ((u32)GX_REGION_TEXTURE, region->kind);
    const GXControlRegion* lutRegion = GXControlFindRegion(live3.tlutRegion);
    ASSERT_NE(nullptr, lutRegion);
    EXPECT_EQ((u32)GX_REGION_TLUT, lutRegion->kind);
    EXPECT_EQ(0, std::memcmp(lut, lutRegion->bytes, 4));
    EXPECT_EQ(16u, live3.tlutEntries);
    EXPECT_EQ((u32)GX_TL_RGB5A3, live3.tlutFormat);
    EXPECT_EQ((u32)GX_MIRROR, live3.wrapS);
    EXPECT_EQ(GX_NEAR, live3.minFilter);
    EXPECT_FLOAT_EQ(-1.0f, live3.lodBias);
    EXPECT_EQ(1, live3.biasClamp);
    EXPECT_EQ(0u, GXControlGetDraw(0)->maps[1].address);
    EXPECT_EQ(0u, live0.tlutRegion);
    const u32 lightCall = GXControlGetCallCount() - 1;
    std::string path = testing::TempDir() + "gx_maps.gxs";
    ASSERT_TRUE(GXControlSaveStream(path.c_str()));
    // There is no reset before this load, and the draw count must still be 1 afterwards: a load
    // replaces the log instead of adding to it.
    ASSERT_TRUE(GXControlLoadStream(path.c_str()));
    std::remove(path.c_str());
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlTexMap loaded3 = GXControlGetDraw(0)->maps[3];
    // Comparing the whole structures includes the region ids and addresses, so the file must keep
    // both unchanged instead of numbering the regions anew.
    EXPECT_EQ(0, std::memcmp(&live3, &loaded3, sizeof live3));
    EXPECT_EQ(0, std::memcmp(&live0, &GXControlGetDraw(0)->maps[0], sizeof live0));
    char text[256];
    for (u32 i = 0; i <= lightCall; ++i)
        if (std::strcmp(GXControlGetCall(i)->name, "GXLoadLightObjImm") == 0) {
            GXControlFormatCall(GXControlGetCall(i), text, sizeof text);
            // The colour is printed as one number with red on top: 10, 20, 30, 40 is 0x0A141E28,
            // or 169090600. After it come the position, the direction and the two sets of three
            // attenuation factors.
            EXPECT_STREQ("GXLoadLightObjImm(1, 4, 169090600, 1, 2, 3, 0, 0, -1, 1, 0, 0.5, 1, 0, 0.25)", text);
        }
}

TEST_F(GXStream, ASavedStreamReplaysToTheSameCallsDrawsAndVertices)
{
    alignas(32) static u8 texels[32] = {1, 2, 3};
    GXTexObj tex;
    GXInitTexObj(&tex, texels, 8, 8, GX_TF_I4, GX_REPEAT, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&tex, GX_TEXMAP0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    directTriangle(5);
    alignas(32) static u8 list[128];
    GXBeginDisplayList(list, sizeof list);
    directTriangle(6);
    // The end call is an argument, so it runs first: the list is closed and its size known before
    // it is called.
    GXCallDisplayList(list, GXEndDisplayList());
    GXCopyDisp(list, GX_TRUE);
    ASSERT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();

    // The calls are kept as formatted text, which lets one string comparison cover both name and
    // arguments after the log itself is gone.
    std::vector<std::string> calls;
    char text[512];
    for (u32 i = 0; i < GXControlGetCallCount(); ++i) {
        GXControlFormatCall(GXControlGetCall(i), text, sizeof text);
        calls.push_back(text);
    }
    std::vector<GXControlDraw> draws;
    std::vector<std::vector<GXControlVertex>> vertices;
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
        draws.push_back(*GXControlGetDraw(i));
        vertices.push_back(verticesOf(i));
    }
    const u32 regions = GXControlGetRegionCount();
    const std::string path = tempPath("replay.gxs");
    ASSERT_TRUE(GXControlSaveStream(path.c_str()));

    GXControlReset();
    std::vector<u32> kinds;
    GXControlSubscribe(collect, &kinds);
    ASSERT_TRUE(GXControlLoadStream(path.c_str()));
    GXControlUnsubscribe(collect, &kinds);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
    // Loading passes every record to subscribers as well, and each region counts as a record
    // beside the calls and the draws.
    EXPECT_EQ(calls.size() + draws.size() + regions, kinds.size());
    ASSERT_EQ(calls.size(), GXControlGetCallCount());
    for (u32 i = 0; i < calls.size(); ++i) {
        GXControlFormatCall(GXControlGetCall(i), text, sizeof text);
        EXPECT_EQ(calls[i], text);
    }
    ASSERT_EQ(draws.size(), GXControlGetDrawCount());
    for (u32 i = 0; i < draws.size(); ++i) {
        const GXControlDraw* d = GXControlGetDraw(i);
        EXPECT_EQ(draws[i].sequence, d->sequence);
        EXPECT_EQ(draws[i].primitive, d->primitive);
        EXPECT_EQ(draws[i].source, d->source);
        EXPECT_EQ(draws[i].blendMode, d->blendMode);
        EXPECT_EQ(draws[i].textureRegion, d->textureRegion);
        EXPECT_EQ(draws[i].texture.wrapS, d->texture.wrapS);
        EXPECT_TRUE(sameVertices(vertices[i], verticesOf(i))) << i;
    }
    ASSERT_EQ(regions, GXControlGetRegionCount());
    // Found by the id the draw had before saving, which works only because ids survive the round
    // trip.
    const GXControlRegion* texture = GXControlFindRegion(draws[0].textureRegion);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(0, std::memcmp(texels, texture->bytes, 32));
    std::remove(path.c_str());
}

// The names of earlier loads do not fill the name table for later ones.
TEST_F(GXStream, ManyLoadsOfDistinctNamesAllLoad)
{
    for (int round = 0; round < 1200; ++round) {
        char name[16];
        const int n = std::snprintf(name, sizeof name, "GXCall%d", round);
        // A hand-made stream with a single call. Byte 4 is the version. After the 20 header bytes
        // come the record kind, a length byte, the name without a terminator and the argument
        // count. The longest name, GXCall1199, has 10 characters and fits both the buffer and the
        // length byte.
        std::vector<u8> bytes = {'G', 'X', 'S', 'T', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes.push_back(GX_RECORD_CALL);
        bytes.push_back((u8)n);
        bytes.insert(bytes.end(), name, name + n);
        bytes.push_back(0);  // no arguments
        ASSERT_TRUE(GXControlLoadStreamFromMemory(bytes.data(), (u32)bytes.size())) << round;
        ASSERT_EQ(1u, GXControlGetCallCount());
        EXPECT_STREQ(name, GXControlGetCall(0)->name);
    }
}

TEST_F(GXStream, ATruncatedOrForeignStreamIsRefused)
{
    directTriangle(1);
    const std::string path = tempPath("cut.gxs");
    ASSERT_TRUE(GXControlSaveStream(path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::vector<u8> bytes(4096);
    // Shrinks the buffer to what was read. The whole file has to fit in the 4096 bytes, as the
    // last check loads this buffer and expects success.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_GT(bytes.size(), 40u);
    // Every cut is refused, never read past.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        std::unique_ptr<u8[]> exact(new u8[cut + 1]);
        std::memcpy(exact.get(), bytes.data(), cut);
        // Clears the errors of the previous cut, so that the count below belongs to this one.
        GXControlReset();
        EXPECT_FALSE(GXControlLoadStreamFromMemory(exact.get(), (u32)cut)) << cut;
        EXPECT_GE(GXControlGetErrorCount(), 1u);
    }
    // Scrambled bytes load or are refused, never read past.
    u32 seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::vector<u8> scrambled = bytes;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            scrambled[(seed >> 8) % scrambled.size()] = (u8)(seed >> 24);
        }
        std::unique_ptr<u8[]> exact(new u8[scrambled.size()]);
        std::memcpy(exact.get(), scrambled.data(), scrambled.size());
        GXControlReset();
        // The result is ignored on purpose: a changed byte may land in a coordinate, which still
        // loads, or in a length, which does not.
        GXControlLoadStreamFromMemory(exact.get(), (u32)scrambled.size());
    }
    std::vector<u8> foreign = bytes;
    foreign[4] = 9;  // version
    GXControlReset();
    EXPECT_FALSE(GXControlLoadStreamFromMemory(foreign.data(), (u32)foreign.size()));
    EXPECT_STREQ("GXControlLoadStream: unknown version", GXControlGetFirstError());
    GXControlReset();
    // The untouched bytes load after all the refusals, which shows that the changes caused them
    // and that a failed load does not spoil a later one.
    EXPECT_TRUE(GXControlLoadStreamFromMemory(bytes.data(), (u32)bytes.size()));
    EXPECT_EQ(1u, GXControlGetDrawCount());
}

// A global because the break point callback takes no arguments.
int gBreakPts = 0;

// Switching the break point off from inside the callback makes GXControlGetBreakPt return
// 0xFFFFFFFF, the value the test waits for, and keeps each enable to one count.
void countBreakPt()
{
    ++gBreakPts;
    GXDisableBreakPt();
}

TEST_F(GXStream, TheBreakPointFiresAtOnceOrAfterTheLatency)
{
    alignas(32) static u8 fifo[64 * 1024];
    GXFifoObj* cpu = GXInit(fifo, sizeof fifo);
    ASSERT_EQ(cpu, GXGetCPUFifo());
    GXSetBreakPtCallback(countBreakPt);
    gBreakPts = 0;
    GXFlush();
    void* read = nullptr;
    void* write = nullptr;
    GXGetFifoPtrs(cpu, &read, &write);
    EXPECT_GE(write, (void*)fifo);
    EXPECT_LT(write, (void*)(fifo + sizeof fifo));
    // With no latency the GP has already reached the write pointer, so the callback runs inside
    // this call and the count is 1 on the very next line.
    GXEnableBreakPt(write);
    EXPECT_EQ(1, gBreakPts);
    EXPECT_EQ(0xFFFFFFFFu, GXControlGetBreakPt());

    // With a latency the break point waits for the time base to move on.
    GXControlSetGPLatency(OSMillisecondsToTicks(5));
    GXGetFifoPtrs(cpu, &read, &write);
    GXEnableBreakPt(write);
    EXPECT_EQ(1, gBreakPts);
    EXPECT_NE(0xFFFFFFFFu, GXControlGetBreakPt());
    // The latency is 5 ms and each sleep 200 microseconds, so about 25 rounds pass before the
    // callback disables the break point and ends the loop.
    while (GXControlGetBreakPt() != 0xFFFFFFFFu)
        OSSleepTicks(OSMicrosecondsToTicks(200));  // the main thread moves the fake clock
    EXPECT_EQ(2, gBreakPts);
    GXControlSetGPLatency(0);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(GXStream, OverscanTrimsTheStockModes)
{
    GXRenderModeObj mode;
    // The vertical trim is taken off at both top and bottom: 480 - 2 x 16 = 448 lines, and the
    // picture starts 16 lines lower. With no horizontal trim the width stays 640.
    GXAdjustForOverscan(&GXNtsc480IntDf, &mode, 0, 16);
    EXPECT_EQ(640, mode.fbWidth);
    EXPECT_EQ(448, mode.efbHeight);
    EXPECT_EQ(448, mode.xfbHeight);
    EXPECT_EQ(GXNtsc480IntDf.viYOrigin + 16, mode.viYOrigin);
    GXAdjustForOverscan(&GXPal528IntDf, &mode, 0, 0);
    EXPECT_EQ(528, mode.efbHeight);
    // 400 from each side would take 800 pixels, more than the mode is wide, so the call is counted
    // as an error.
    GXAdjustForOverscan(&GXPal528IntDf, &mode, 400, 0);
    EXPECT_EQ(1u, GXControlGetErrorCount());
}

}  // namespace
