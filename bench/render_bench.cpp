// Quads through CMini3D::quadList into the graphics stream, against copying
// the same vertices to an array in the same run; render packets: skinning a
// 4,096-vertex packet and drawing 256 static packets, each against a plain
// loop over the same data in the same run.
//
// Each iteration hands one batch of screen-space quads (fixed seed) to
// quadList: statistics, polygon flags, the back end's state set-up and
// every vertex written into the FIFO and decoded into the stream. The
// stream is emptied every few hundred batches, as a frame's consumer
// would. The baseline copies the batch's vertices field by field into an
// array, the least any path to the graphics processor does.
//
// Skinning: the engine reads the packet's big-endian skinning stream and
// writes big-endian records, as GX wants them; the baseline blends the same
// vertices from host floats into host floats. Drawing: the engine's packet
// list (state set-up once for equal layouts, array binding, display-list
// call, every corner decoded into the graphics stream by the stand-in);
// the baseline walks the same display lists' indices and copies each
// corner's vertex record, the least any submission does.
#include <benchmark/benchmark.h>

#include <cstring>

#include <random>
#include <vector>

#include "bench/bench_pair.h"
#include "bench/quad_copy.h"
#include "engine/core/byteorder.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/deterministic.h"
#include "engine/render/mesh.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_internal.h"
#include "sdk/gx/control.h"
#include "tests/support/rendpkt_builder.h"

namespace {

std::vector<SD3DTLVertex> makeQuads(int quads)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(0.0f, 640.0f);
    std::vector<SD3DTLVertex> v(4 * quads);
    for (int q = 0; q < quads; ++q) {
        const float x = coord(rng), y = coord(rng) * 0.75f;
        const float xs[4] = {x, x + 8, x + 8, x}, ys[4] = {y, y, y + 8, y + 8};
        for (int i = 0; i < 4; ++i)
            v[4 * q + i] = SD3DTLVertex{xs[i], ys[i], 2.0f, 0.5f, (unsigned)rng(), 0, i & 1 ? 1.0f : 0.0f,
                                        i & 2 ? 1.0f : 0.0f};
    }
    return v;
}

void startRenderer()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    setDeterministicMode(true);
    setupScreen();
    CMini3D::init();
    FastString error;
    CMini3D::setAcceleration(error);
    CMini3D::acquireThreadOwnership();
}

void BM_QuadListIntoStream(benchmark::State& state)
{
    startRenderer();
    const int quads = (int)state.range(0);
    const std::vector<SD3DTLVertex> v = makeQuads(quads);
    GXControlClearLog();
    int batches = 0;
    for (auto _ : state) {
        CMini3D::quadList(kSD3DTLVertexDesc, v.data(), (int)v.size());
        if (++batches * v.size() >= GX_CONTROL_MAX_VERTICES / 2) {
            GXControlClearLog();
            batches = 0;
        }
    }
    if (GXControlGetErrorCount())
        state.SkipWithError(GXControlGetFirstError());
    state.SetItemsProcessed(state.iterations() * quads);
    GXControlClearLog();
}
BENCHMARK(BM_QuadListIntoStream)->Arg(64)->Arg(1024);

void BM_CopyVerticesToArray(benchmark::State& state)
{
    const int quads = (int)state.range(0);
    const std::vector<SD3DTLVertex> v = makeQuads(quads);
    std::vector<float> out(v.size() * 6);
    for (auto _ : state)
        copyQuadVertices(v, out);
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_CopyVerticesToArray)->Arg(64)->Arg(1024);

SPacketBuild randomPacket(int vertices, int triangles, bool skinned, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f), unit(0.0f, 1.0f);
    SPacketBuild b;
    b.skinned = skinned;
    if (skinned)
        b.positionFrac = 8;
    for (int i = 0; i < vertices; ++i) {
        SPacketBuildVertex v;
        for (float& p : v.pos)
            p = coord(rng);
        v.uv[0] = unit(rng);
        v.uv[1] = unit(rng);
        v.influences = 1 + (int)(rng() % 4);
        float sum = 0;
        for (int k = 0; k < v.influences; ++k) {
            v.bones[k] = (uint8_t)(rng() % CMini3D::kMaxBones);
            v.weights[k] = 0.1f + unit(rng);
            sum += v.weights[k];
        }
        for (int k = 0; k < v.influences; ++k)
            v.weights[k] /= sum;
        b.vertices.push_back(v);
    }
    for (int t = 0; t < 3 * triangles; ++t)
        b.indices.push_back((uint16_t)(rng() % vertices));
    return b;
}

void loadMesh(CMesh& mesh, const SPacketBuild& b)
{
    const HostBytes block = buildMeshBlock(b);
    CInStreamMemory stream(block.data(), (int)block.size());
    mesh.loadHeader(stream);
    mesh.loadData(stream);
}

void setPose()
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> d(-0.2f, 0.2f);
    for (auto& bone : CMini3D::theBoneList)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                bone[r][c] = (r == c ? 1.0f : 0.0f) + d(rng);
}

struct SPlainSkinVertex {
    float pos[3], nrm[3];
    int count;
    int bones[4];
    float weights[4];
};

void BM_SkinPacket4096(benchmark::State& state)
{
    startRenderer();
    setPose();
    const int n = 4096;
    const SPacketBuild b = randomPacket(n, 64, true, 7);
    CMesh mesh;
    loadMesh(mesh, b);
    if (!mesh.isDrawable()) {
        state.SkipWithError("packet did not load");
        return;
    }
    std::vector<uint8_t> out(24 * n);
    std::vector<SPlainSkinVertex> plain(n);
    for (int i = 0; i < n; ++i) {
        const SPacketBuildVertex& v = b.vertices[i];
        SPlainSkinVertex& p = plain[i];
        std::memcpy(p.pos, v.pos, sizeof p.pos);
        std::memcpy(p.nrm, v.nrm, sizeof p.nrm);
        p.count = v.influences;
        for (int k = 0; k < 4; ++k) {
            p.bones[k] = v.bones[k];
            p.weights[k] = v.weights[k];
        }
    }
    std::vector<float> plainOut(6 * n);
    SPairClock clock;
    for (auto _ : state)
        clock.round(
            state,
            [&] {
                skinGCPacket(*mesh.header(), n, out.data());
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            },
            [&] {
                float* o = plainOut.data();
                for (const SPlainSkinVertex& v : plain) {
                    float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0};
                    for (int k = 0; k < v.count; ++k) {
                        const float(*m)[4] = CMini3D::theBoneList[v.bones[k]];
                        const float w = v.weights[k];
                        for (int r = 0; r < 3; ++r) {
                            pos[r] += w * (m[r][0] * v.pos[0] + m[r][1] * v.pos[1] + m[r][2] * v.pos[2] + m[r][3]);
                            nrm[r] += w * (m[r][0] * v.nrm[0] + m[r][1] * v.nrm[1] + m[r][2] * v.nrm[2]);
                        }
                    }
                    std::memcpy(o, pos, sizeof pos);
                    std::memcpy(o + 3, nrm, sizeof nrm);
                    o += 6;
                }
                benchmark::DoNotOptimize(plainOut.data());
                benchmark::ClobberMemory();
            });
    clock.report(state, double(state.iterations()) * n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SkinPacket4096)->UseManualTime();

void BM_Draw256StaticPackets(benchmark::State& state)
{
    startRenderer();
    CMini3D::setValidStates();
    const int count = 256;
    std::vector<CMesh> meshes(count);
    std::vector<CRenderPacket*> list(count);
    for (int i = 0; i < count; ++i) {
        loadMesh(meshes[i], randomPacket(24, 12, false, 100 + i));
        list[i] = &meshes[i];
    }
    std::vector<uint8_t> out(count * 36 * 32);
    SPairClock clock;
    int corners = 0;
    GXControlClearLog();
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                CRenderPacket::renderPacketList(list.data(), count);
            },
            [&] {
                uint8_t* o = out.data();
                for (CRenderPacket* p : list) {
                    const SGCPacketHeader& h = *p->header();
                    const uint8_t* corner = h.displayList() + 4;
                    const int n = h.displayListVertexCount(), per = h.indicesPerCorner(), stride = h.vertexStride();
                    for (int c = 0; c < n; ++c, corner += 2 * per) {
                        std::memcpy(o, h.vertexArray() + (size_t)readBE16(corner) * stride, (size_t)stride);
                        o += stride;
                    }
                }
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            });
        corners += count * 36;
        if (corners >= (int)GX_CONTROL_MAX_VERTICES / 2) {
            GXControlClearLog();
            corners = 0;
        }
    }
    if (GXControlGetErrorCount())
        state.SkipWithError(GXControlGetFirstError());
    clock.report(state, double(state.iterations()) * count);
    state.SetItemsProcessed(state.iterations() * count);
    GXControlClearLog();
}
BENCHMARK(BM_Draw256StaticPackets)->UseManualTime();

}  // namespace
