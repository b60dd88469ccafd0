// Render packets and meshes: the builder against hand-written bytes,
// loading, the checks of packet data, drawing through the GX stream, and
// skinning with the skeletal render cache.
#include "tests/engine/render/render_fixture.h"

#include "engine/entity/actorbase.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mesh.h"
#include "engine/render/morph.h"
#include "engine/render/wiirend_internal.h"
#include "tests/support/rendpkt_builder.h"

#include <cstring>

namespace {

// Sets position and first texture coordinates only; the normal, colour, weights and bones keep the
// defaults of SPacketBuildVertex until a test changes them.
SPacketBuildVertex vertex(float x, float y, float z, float u, float v)
{
    SPacketBuildVertex out;
    out.pos[0] = x;
    out.pos[1] = y;
    out.pos[2] = z;
    out.uv[0] = u;
    out.uv[1] = v;
    return out;
}

// A unit square of two triangles at depth z.
SPacketBuild square(float z)
{
    SPacketBuild b;
    b.vertices = {vertex(0, 0, z, 0, 0), vertex(1, 0, z, 1, 0), vertex(1, 1, z, 1, 1), vertex(0, 1, z, 0, 1)};
    b.indices = {0, 1, 2, 0, 2, 3};
    return b;
}

// Takes ints so that byte tables need no casts; each value is cut to its low eight bits.
HostBytes bytes(std::initializer_list<int> list)
{
    HostBytes out;
    for (int v : list)
        out.push_back((uint8_t)v);
    return out;
}

// The size is tested first, so data that is too short gives false instead of letting memcmp read
// past its end.
bool startsWith(const HostBytes& data, size_t at, const HostBytes& expected)
{
    return data.size() >= at + expected.size() && std::memcmp(data.data() + at, expected.data(), expected.size()) == 0;
}

TEST(RenderPacketBuilderTest, WritesTheLayoutByHand)
{
    SPacketBuild b;
    b.vertices = {vertex(1, 2, 3, 0.5f, 0.25f), vertex(0, 0, 0, 0, 0), vertex(0, 1, 0, 0, 0)};
    b.indices = {0, 1, 2};
    const HostBytes data = buildGCPacketData(b);
    // 32 header bytes, a 32-byte list, three 23-byte vertices.
    ASSERT_EQ(32u + 32u + 69u, data.size());
    // The packet data is big-endian: list size 0x20, flags 0x19, array size 0x45 = 3 * 23. Then
    // come the stride 23, the position and texture fraction bytes (255 for floats), and the GX
    // format 7 at byte 16. Byte 17 is the data version and byte 21 the indices per corner, here 3.
    EXPECT_TRUE(startsWith(data, 0, bytes({0, 0, 0, 0x20, 0, 0, 0, 0x19, 0, 0, 0, 0x45, 23, 0xFF, 0xFF, 2, 7, 7, 0,
                                           0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // 0x97 is the GX triangles command 0x90 with vertex format 7, followed by the corner count 3.
    // Three corners of three 16-bit indices end at byte 22, and zeros, which GX reads as no-ops,
    // fill the list up to 32 because display lists come in whole 32-byte units.
    EXPECT_TRUE(startsWith(data, 32, bytes({0x00, 0x97, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 2, 0, 2,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // One 23-byte record: the floats 1, 2 and 3, the default normal (0, 1, 0) as signed bytes
    // where 0x40 is 1.0 at six fraction bits, then the floats 0.5 and 0.25.
    EXPECT_TRUE(startsWith(data, 64, bytes({0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0x00, 0x40, 0x00, 0x3F,
                                            0, 0, 0, 0x3E, 0x80, 0, 0})));
    const HostBytes mesh = buildMeshBlock(b);
    // Unlike the packet data, the headers are little-endian. The mesh header is version 2, then
    // the lower bounds (0, 0, 0), then the upper bounds, whose x of 1.0 is the last value
    // compared.
    EXPECT_TRUE(startsWith(mesh, 0, bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F})));
    // The packet header follows the 28 mesh bytes: version 9, data size 133 = 32 + 32 + 69, vertex
    // type 6, three vertices and one face.
    EXPECT_TRUE(startsWith(mesh, 28, bytes({9, 0, 0, 0, 133, 0, 0, 0, 6, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0})));
    EXPECT_EQ(28u + 28u + 133u, mesh.size());
}

TEST(RenderPacketBuilderTest, ALightMapSetFollowsTheFirstAsFloats)
{
    SPacketBuild b;
    // This flag adds the light-map set: two floats lengthen the record from 23 to 31 bytes, and 3
    // * 31 = 93 is the 0x5D in the header.
    b.extraFlags = 0x400;
    SPacketBuildVertex v = vertex(1, 2, 3, 0.5f, 0.25f);
    v.lightMapUv[0] = 1.0f;
    v.lightMapUv[1] = 0.5f;
    b.vertices = {v, vertex(0, 0, 0, 0, 0), vertex(0, 1, 0, 0, 0)};
    b.indices = {0, 1, 2};
    const HostBytes data = buildGCPacketData(b);
    // Flags 0x419, 31-byte vertices, the light-map set's fraction byte 255
    // (floats) and four indices a corner.
    ASSERT_EQ(32u + 32u + 93u, data.size());
    EXPECT_TRUE(startsWith(data, 0, bytes({0, 0, 0, 0x20, 0, 0, 0x04, 0x19, 0, 0, 0, 0x5D, 31, 0xFF, 0xFF, 2, 7, 7,
                                           0xFF, 0, 0, 4, 0})));
    EXPECT_TRUE(startsWith(data, 32, bytes({0x00, 0x97, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 2,
                                            0, 2, 0, 2, 0, 2, 0, 0, 0, 0})));
    // Position, normal, the first set, then the light map's (1.0, 0.5).
    EXPECT_TRUE(startsWith(data, 64, bytes({0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0x00, 0x40, 0x00, 0x3F,
                                            0, 0, 0, 0x3E, 0x80, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0})));
    // A light-mapped box maps the whole light map over each face, as it
    // maps the texture.
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 0};
    const SPacketBuild box = buildBoxPacket(lo, hi, true);
    EXPECT_EQ(0x400u, box.extraFlags);
    for (const SPacketBuildVertex& corner : box.vertices) {
        EXPECT_EQ(corner.uv[0], corner.lightMapUv[0]);
        EXPECT_EQ(corner.uv[1], corner.lightMapUv[1]);
    }
    EXPECT_EQ(0u, buildBoxPacket(lo, hi).extraFlags);
}

TEST(RenderPacketBuilderTest, SkinnedPacketsCarryTheirStream)
{
    SPacketBuild b;
    b.skinned = true;
    b.positionFrac = 8;
    b.skinBlockEntries = 1;
    SPacketBuildVertex v = vertex(1, 0, 0, 0.5f, 0);
    // Bone 0 is left at its default and takes the first weight, so the stream must name bones 0
    // and 3.
    v.influences = 2;
    v.bones[1] = 3;
    v.weights[0] = 0.75f;
    v.weights[1] = 0.25f;
    b.vertices = {v, v, v};
    b.indices = {0, 1, 2};
    const HostBytes data = buildGCPacketData(b);
    // Format 6, stride 4 (texture only), 16-bit s16/10 coordinates.
    EXPECT_EQ(6, data[16]);
    EXPECT_EQ(4, data[12]);
    EXPECT_EQ(1, data[22]);
    EXPECT_TRUE(startsWith(data, 64, bytes({0x02, 0x00, 0x00, 0x00})));  // s 0.5 at 10 bits
    // After 3 * 4 array bytes and the 8-byte block: position 1.0 at 8 bits,
    // normal y at 15 bits, two weights and bones.
    EXPECT_TRUE(startsWith(data, 64 + 12 + 8,
                           bytes({0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0, 0, 2, 0x00, 0xC0, 0x00, 0x40, 0, 3})));
}

class RenderPacketTest : public RenderTest {
protected:
    // A pose key of 0 means no skeletal caching, so a test that wants it sets its own key. The
    // sink counts warnings through a static member because the lambda captures nothing. The GX log
    // is cleared last, so calls made by the set-up are not counted by the tests.
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::stats.reset();
        CMini3D::boneCacheID = 0;
        gRedTextSink = [](const char*, const char* text) { ++warnings; (void)text; };
        warnings = 0;
        GXControlClearLog();
    }
    void TearDown() override
    {
        // The sink goes first, so text printed during the rest of the teardown is no longer
        // counted here.
        gRedTextSink = nullptr;
        CMini3D::boneCacheID = 0;
        RenderTest::TearDown();
    }
    // Header and data lie one after the other in the block, so both calls share one stream and
    // must keep this order. Tests pass temporary blocks, so the mesh must not depend on the block
    // once this returns.
    static void load(CMesh& mesh, const HostBytes& block)
    {
        CInStreamMemory stream(block.data(), (int)block.size());
        mesh.loadHeader(stream);
        mesh.loadData(stream);
    }
    static int warnings;
};
int RenderPacketTest::warnings = 0;

TEST_F(RenderPacketTest, ABuiltPacketDrawsExactlyItsTriangles)
{
    // A fraction of 255 stores floats; another value is the number of fraction bits. The
    // coordinates are 0, 1 and 2, which these fixed-point forms hold exactly, so the float
    // comparisons below need no wider tolerance.
    struct {
        uint8_t positionFrac, texFrac;
        uint32_t flags;
    } cases[] = {{255, 255, 0}, {4, 10, 0}, {255, 255, 0x60000}, {6, 8, 0x20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.positionFrac);
        // Errors are compared with the count at the start of the case, so a failure belongs to the
        // case named in the trace.
        const u32 errors = GXControlGetErrorCount();
        SPacketBuild b = square(2);
        b.positionFrac = c.positionFrac;
        b.tex0Frac = c.texFrac;
        b.extraFlags = c.flags;
        b.vertices[2].rgba = 0x11223344u;
        CMesh mesh;
        load(mesh, buildMeshBlock(b));
        ASSERT_TRUE(mesh.isDrawable());
        EXPECT_EQ(CVector(1, 1, 2), mesh.boundsMax);
        GXControlClearLog();
        mesh.render();
        ASSERT_EQ(1u, GXControlGetDrawCount());
        const GXControlDraw* d = GXControlGetDraw(0);
        EXPECT_EQ((u32)GX_TRIANGLES, d->primitive);
        EXPECT_EQ((u32)GX_DRAW_DISPLAY_LIST, d->source);
        EXPECT_EQ(7u, d->format);
        ASSERT_EQ(6u, d->vertexCount);
        for (u32 i = 0; i < 6; ++i) {
            // The recorded draw lists corners, not shared vertices, so corner i is looked up
            // through the index list: the square's four vertices come out as six.
            const SPacketBuildVertex& v = b.vertices[b.indices[i]];
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(v.pos[k], d->vertices[i].pos[k]) << i;
            EXPECT_FLOAT_EQ(v.uv[0], d->vertices[i].tex[0][0]) << i;
            EXPECT_FLOAT_EQ(v.uv[1], d->vertices[i].tex[0][1]) << i;
            EXPECT_FLOAT_EQ(1.0f, d->vertices[i].nrm[1]) << i;
        }
        if (c.flags == 0x60000) {
            // Corner 4 is the second of the second triangle (0, 2, 3), so it shows vertex 2, the
            // one given its own colour.
            EXPECT_EQ(0x11223344u, d->vertices[3 + 1].color);
        }
        EXPECT_EQ(errors, GXControlGetErrorCount()) << GXControlGetFirstError();
    }
}

TEST_F(RenderPacketTest, EqualLayoutsShareOneStateSetUpAndCountTheirStatistics)
{
    // The first two differ only in depth and so share a layout; the third carries the extra flag
    // 0x20000, which makes its layout another one.
    CMesh a, b, c;
    load(a, buildMeshBlock(square(1)));
    load(b, buildMeshBlock(square(2)));
    SPacketBuild coloured = square(3);
    coloured.extraFlags = 0x20000;
    load(c, buildMeshBlock(coloured));
    CRenderPacket* same[] = {&a, &b};
    CRenderPacket::renderPacketList(same, 2);
    // Loading the texture matrix stands for the whole state set-up: one load means the second
    // packet reused the state of the first.
    EXPECT_EQ(1u, GXControlCountCalls("GXLoadTexMtxImm"));
    EXPECT_EQ(2u, GXControlGetDrawCount());
    // Two packets of two triangles each. Vertices are counted per corner, 2 * 6 = 12, not as the
    // eight stored ones.
    EXPECT_EQ(4u, CMini3D::stats.polygons);
    EXPECT_EQ(12u, CMini3D::stats.vertices);
    EXPECT_EQ(2u, CMini3D::stats.drawCalls);
    GXControlClearLog();
    CRenderPacket* mixed[] = {&a, &c};
    CRenderPacket::renderPacketList(mixed, 2);
    // A change of layout inside the list has to set the state again; otherwise the second packet
    // would be read with the wrong vertex description.
    EXPECT_EQ(2u, GXControlCountCalls("GXLoadTexMtxImm"));
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(RenderPacketTest, PacketsAboveTheLimitsAreSkipped)
{
    CMesh mesh;
    load(mesh, buildMeshBlock(square(1)));
    // Both limits include 27200, and going over either one is enough to skip the packet.
    struct {
        int vertices, faces;
        u32 draws;
    } cases[] = {{27200, 2, 1}, {27201, 2, 0}, {4, 27201, 0}, {4, 27200, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertices);
        // The counts are overwritten after loading while the real list stays at six corners. This
        // tests the check made when drawing without building packets that large.
        mesh.vertexCount = c.vertices;
        mesh.faceCount = c.faces;
        GXControlClearLog();
        mesh.render();
        EXPECT_EQ(c.draws, GXControlGetDrawCount());
    }
}

// Damage to one field of otherwise good packet data.
struct SDamage {
    const char* name;
    // Builds a skinned packet with eight position fraction bits, since skinned data with float
    // positions is itself one of the refused cases.
    bool skinned;
    // Works on the packet data before its header is put in front, so offsets count from the start
    // of the data: bytes 0 to 31 are its own header and the display list starts at 32.
    void (*apply)(HostBytes& data);
};

TEST_F(RenderPacketTest, BadPacketDataIsSkippedWithAWarning)
{
    // The offsets rely on the layout the builder tests fix. For example, 32 + 4 + 1 is the low
    // byte of the first corner's position index, and 9 is past the square's four vertices. In the
    // skinned cases the data ends with a vertex of one influence: a count byte, two weight bytes
    // and a bone byte, hence size - 4 for the count and size - 1 for the bone.
    const SDamage cases[] = {
        {"index past the vertices", false, [](HostBytes& d) { d[32 + 4 + 1] = 9; }},
        {"stride below the record", false, [](HostBytes& d) { d[12] = 10; }},
        {"list past the data", false, [](HostBytes& d) { d[2] = 0x10; }},
        {"list not whole 32 bytes", false, [](HostBytes& d) { d[3] = 0x21; }},
        {"a second command", false, [](HostBytes& d) { d[32 + 31] = 0x90; }},
        {"indices per corner", false, [](HostBytes& d) { d[21] = 4; }},
        {"format unlike the list", false, [](HostBytes& d) { d[16] = 5; }},
        {"bone past the palette", true, [](HostBytes& d) { d[d.size() - 1] = 55; }},
        {"no influences", true, [](HostBytes& d) { d[d.size() - 4] = 0; }},
        {"skinned floats", true, [](HostBytes& d) { d[13] = 255; }},
    };
    for (const SDamage& c : cases) {
        SCOPED_TRACE(c.name);
        SPacketBuild b = square(1);
        if (c.skinned) {
            b.skinned = true;
            b.positionFrac = 8;
        }
        HostBytes data = buildGCPacketData(b);
        c.apply(data);
        // The header is built from the size after the damage, so it agrees with the data and
        // loading fails on the damaged field alone.
        HostBytes block = buildRenderPacketHeader(b, (int32_t)data.size());
        block.insert(block.end(), data.begin(), data.end());
        CRenderPacket packet;
        CInStreamMemory stream(block.data(), (int)block.size());
        packet.loadHeader(stream);
        warnings = 0;
        packet.loadData(stream);
        // Bad data is not fatal: the packet stays loaded but undrawable, with one warning.
        EXPECT_FALSE(packet.isDrawable());
        EXPECT_EQ(1, warnings);
        GXControlClearLog();
        CRenderPacket* list[] = {&packet};
        CRenderPacket::renderPacketList(list, 1);
        EXPECT_EQ(0u, GXControlGetDrawCount());
        // Trying to draw it warns a second time and leaves the list without a draw.
        EXPECT_EQ(2, warnings);
    }
}

// Run inside EXPECT_DEATH, which executes it in a child process, so the aborted load leaves
// nothing behind in the test. The flag tells whether the block starts with the mesh header or
// directly with the packet header.
void loadFatal(const HostBytes& block, bool mesh)
{
    CInStreamMemory stream(block.data(), (int)block.size());
    if (mesh) {
        CMesh m;
        m.loadHeader(stream);
        m.loadData(stream);
    } else {
        CRenderPacket p;
        p.loadHeader(stream);
        p.loadData(stream);
    }
}

TEST_F(RenderPacketTest, LoadFailuresAreFatalWithTheirMessages)
{
    const HostBytes good = buildMeshBlock(square(1));
    HostBytes badMesh = good;
    badMesh[0] = 3;
    EXPECT_DEATH(loadFatal(badMesh, true), "CMesh::loadHeader - Bad version 3 must be 2");
    // Dropping the 28 mesh bytes leaves a block that starts with the packet header.
    HostBytes packet(good.begin() + 28, good.end());
    HostBytes badVersion = packet;
    badVersion[0] = 8;
    EXPECT_DEATH(loadFatal(badVersion, false), "CRenderPacket::loadBinary - Unknown version : 8");
    HostBytes badType = packet;
    // Byte 8 of the packet header is the vertex type, which is 6 in a good packet.
    badType[8] = 5;
    EXPECT_DEATH(loadFatal(badType, false), "Unsupported vertex type.  Please rebuild assets non-incrementally.");
    HostBytes noData = packet;
    // Bytes 4 to 7 are the data size; zero means the asset was stored without data.
    std::memset(&noData[4], 0, 4);
    EXPECT_DEATH(loadFatal(noData, false), "No data has been stored. Plonk!!");
    HostBytes oldData = packet;
    // The packet header is 28 bytes long, so this is byte 17 of the data, its version, which has
    // to be 7.
    oldData[28 + 17] = 6;
    EXPECT_DEATH(loadFatal(oldData, false), "Render packet version out of date.  Rebuild all sets/model");
    // The header still promises the full size: 32 header bytes, a list of 4 + 6 * 6 = 40 bytes
    // rounded up to 64, and 4 * 23 = 92 vertex bytes make 188.
    HostBytes shortData(packet.begin(), packet.end() - 1);
    EXPECT_DEATH(loadFatal(shortData, false), "CRenderPacket::loadData - unable to read 188 bytes");
}

TEST_F(RenderPacketTest, MorphTargetsLoadAndShrinkInPlace)
{
    SPacketBuild b = square(1);
    SMorphBuildTarget m;
    m.index = 5;
    m.channel = -2;
    // Each morph vertex takes 28 bytes. The bytes are numbered by position, so the last one, 4 *
    // 28 - 1 = 111, shows that the whole block was read.
    m.vertices.resize(4 * 28);
    for (size_t i = 0; i < m.vertices.size(); ++i)
        m.vertices[i] = (uint8_t)i;
    b.morphs = {m};
    CMesh mesh;
    load(mesh, buildMeshBlock(b));
    ASSERT_EQ(1, mesh.morphTargetCount);
    CMorphTarget& t = mesh.morphTargets[0];
    EXPECT_EQ(5, t.index);
    EXPECT_EQ(-2, t.vertexChannel);
    ASSERT_EQ(4, t.getVertexCount());
    EXPECT_EQ(111, t.vertices[111]);
    // A header with fewer vertices keeps the block.
    const HostBytes header = bytes({1, 0, 0, 0, 0, 0, 2, 0, 0, 0});
    CInStreamMemory stream(header.data(), (int)header.size());
    // Kept to show that the smaller count reuses the same memory; only the number of vertices
    // drops from 4 to 2.
    unsigned char* before = t.vertices;
    t.loadHeader(stream);
    EXPECT_EQ(before, t.vertices);
    EXPECT_EQ(2, t.getVertexCount());
    // The last four header bytes are the vertex count, here -1, which must stop loading before it
    // becomes an allocation size.
    const HostBytes negative = bytes({1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_DEATH(
        {
            CInStreamMemory s(negative.data(), (int)negative.size());
            t.loadHeader(s);
        },
        "CMorphTarget::setMorphCount - -1 is not valid");
}

TEST_F(RenderPacketTest, StreamedDataIsBorrowedNotFreed)
{
    const SPacketBuild b = square(1);
    const HostBytes data = buildGCPacketData(b);
    // The header is loaded by itself, and the data comes later in memory owned by the caller.
    const HostBytes header = buildRenderPacketHeader(b, (int32_t)data.size());
    CRenderPacket packet;
    CInStreamMemory stream(header.data(), (int)header.size());
    packet.loadHeader(stream);
    unsigned char* memory = CRenderPacket::allocPacketMemory((int)data.size());
    std::memcpy(memory, data.data(), data.size());
    // The packet uses this memory in place, so it has to stay valid until freeStreamingData() has
    // let go of it.
    packet.loadStreamingData(memory);
    EXPECT_TRUE(packet.isStreamingDataLoaded());
    EXPECT_TRUE(packet.isDrawable());
    CRenderPacket* list[] = {&packet};
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_EQ(1u, GXControlGetDrawCount());
    // Letting go of the data must come before freeMemory(), and neither call may release the
    // borrowed block. The read below checks that, after which the test frees it itself.
    packet.freeStreamingData();
    EXPECT_FALSE(packet.isStreamingDataLoaded());
    packet.freeMemory();
    // Still ours to read and free.
    EXPECT_EQ(data[17], memory[17]);
    CRenderPacket::freePacketMemory(memory);
}

// ---- Skinned packets ----

class SkinnedPacketTest : public RenderPacketTest {
protected:
    void SetUp() override
    {
        RenderPacketTest::SetUp();
        // Bone 0 moves by (10, 0, 0); bone 1 by (0, 20, 0).
        std::memset(CMini3D::theBoneList, 0, sizeof CMini3D::theBoneList);
        // The matrices have three rows of four, with the translation in column 3. Bones other than
        // these two stay zero and would collapse a vertex that used them.
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i)
                CMini3D::theBoneList[b][i][i] = 1;
        CMini3D::theBoneList[0][0][3] = 10;
        CMini3D::theBoneList[1][1][3] = 20;
    }
    // Vertices take x from 0, 1, 2 in turn with y at 1, half on bone 0 and half on bone 1. The one
    // triangle uses the first three, so the vertex count can grow without changing what is drawn.
    static SPacketBuild skinned(int vertices)
    {
        SPacketBuild b;
        b.skinned = true;
        b.positionFrac = 8;
        b.skinBlockEntries = 2;
        for (int i = 0; i < vertices; ++i) {
            SPacketBuildVertex v = vertex((float)(i % 3), 1, 0, 0, 0);
            v.influences = 2;
            v.bones[1] = 1;
            v.weights[0] = 0.5f;
            v.weights[1] = 0.5f;
            b.vertices.push_back(v);
        }
        b.indices = {0, 1, 2};
        return b;
    }
};

TEST_F(SkinnedPacketTest, SkinnedTwiceWithAPoseKeyIsSkinnedOnce)
{
    CMesh mesh;
    load(mesh, buildMeshBlock(skinned(3)));
    ASSERT_TRUE(mesh.isDrawable());
    // The cache counters run on across tests, so the checks compare against this copy.
    const SSkeletalCacheStats before = getSkeletalCacheStats();
    // A key other than 0 names the pose. The first render skins and stores the result, and the
    // second finds it under the same key.
    CMini3D::boneCacheID = 7;
    mesh.render();
    mesh.render();
    EXPECT_EQ(before.skinned + 1, getSkeletalCacheStats().skinned);
    EXPECT_EQ(before.reused + 1, getSkeletalCacheStats().reused);
    ASSERT_EQ(2u, GXControlGetDrawCount());
    for (u32 n = 0; n < 2; ++n) {
        const GXControlDraw* d = GXControlGetDraw(n);
        EXPECT_EQ((u32)GX_DRAW_DISPLAY_LIST, d->source);
        ASSERT_EQ(3u, d->vertexCount);
        // Half of each bone: x + 5, y + 10.
        EXPECT_FLOAT_EQ(6.0f, d->vertices[1].pos[0]);
        EXPECT_FLOAT_EQ(11.0f, d->vertices[1].pos[1]);
        // At 15 fraction bits 1.0 is stored as 0x7FFF, about 0.99997, so the normal needs a
        // tolerance.
        EXPECT_NEAR(1.0f, d->vertices[1].nrm[1], 1e-4f);
    }
    // Another pose is skinned again; a new frame too.
    CMini3D::boneCacheID = 8;
    mesh.render();
    EXPECT_EQ(before.skinned + 2, getSkeletalCacheStats().skinned);
    CMini3D::boneCacheID = 7;
    // toggle() starts a new frame, and the result stored for key 7 in the previous one must not be
    // used again.
    CMini3D::toggle();
    mesh.render();
    EXPECT_EQ(before.skinned + 3, getSkeletalCacheStats().skinned);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(SkinnedPacketTest, WithoutAPoseKeyVerticesGoDirect)
{
    CMesh mesh;
    load(mesh, buildMeshBlock(skinned(3)));
    const SSkeletalCacheStats before = getSkeletalCacheStats();
    // With the key still at 0 from the set-up nothing can be found again, so both renders skin.
    mesh.render();
    mesh.render();
    EXPECT_EQ(before.skinned + 2, getSkeletalCacheStats().skinned);
    ASSERT_EQ(2u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    // The skinned vertices go straight into the GX stream instead of through a display list, using
    // the skinned format 6.
    EXPECT_EQ((u32)GX_DRAW_DIRECT, d->source);
    EXPECT_EQ(6u, d->format);
    ASSERT_EQ(3u, d->vertexCount);
    // Vertex 2 starts at (2, 1, 0). Bone 0 gives x 12 and bone 1 gives 2, so half of each is 7; in
    // y, half of 1 and half of 21 is 11.
    EXPECT_FLOAT_EQ(7.0f, d->vertices[2].pos[0]);
    EXPECT_FLOAT_EQ(11.0f, d->vertices[2].pos[1]);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(SkinnedPacketTest, MoreThan4096SkinnedVerticesAreNotDrawn)
{
    // The limit includes 4096. A packet with one vertex more still loads and counts as drawable;
    // it is turned away when it is rendered.
    for (int count : {4096, 4097}) {
        SCOPED_TRACE(count);
        CMesh mesh;
        load(mesh, buildMeshBlock(skinned(count)));
        ASSERT_TRUE(mesh.isDrawable());
        GXControlClearLog();
        mesh.render();
        EXPECT_EQ(count <= 4096 ? 1u : 0u, GXControlGetDrawCount());
    }
}

}  // namespace
