// Glyphs drawn through a bitmap font, against writing the same quads to an
// array in the same run.
//
// Each iteration draws a 240-character line (fixed seed, letters and
// spaces) through CBitFont::drawText and flushes the batch: character
// decoding, binary-search lookups, quad building with kerning, and the
// quad list into the graphics stream. The baseline copies the quads the
// font built, vertex by vertex, into an array, the least any path to the
// graphics processor does. The stream is emptied every few hundred lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_pair.h"
#include "bench/quad_copy.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/deterministic.h"
#include "engine/render/bitfont.h"
#include "sdk/gx/control.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/font_builder.h"

namespace {

void BM_GlyphsThroughFont(benchmark::State& state)
{
    setDeterministicMode(true);
    if (!bringUpTextureTable()) {
        state.SkipWithError("no back end");
        return;
    }
    CMini3D::acquireThreadOwnership();
    CFontBuilder b;
    b.header.spaceWidth = 6;
    for (int c = 'A'; c <= 'z'; ++c)
        b.add(uint32_t(c) << 24, (c - 'A') % 16 * 16, (c - 'A') / 16 * 16, 5 + c % 9, 14);
    const HostString text = b.buildFnt();
    CInStreamMemory in(text.data(), int(text.size()));
    CBitFont font;
    FastString error;
    CStrList warnings;
    if (!font.loadFnt(in, "bench.fnt", error, warnings)) {
        state.SkipWithError((const char*)error);
        return;
    }
    font.cacheUngracefully();
    std::mt19937 rng(99);
    std::string line;
    int glyphs = 0;
    for (int i = 0; i < 240; ++i) {
        const bool space = rng() % 6 == 0;
        line += space ? ' ' : char('A' + rng() % 58);
        glyphs += !space && font.getCharInfo(&line.back());
    }
    font.drawText(line.c_str(), 8, 8, 0xFFFFFFFFu, 0);
    const std::vector<SD3DTLVertex> quads(font.vertices, font.vertices + font.vertexCount);
    font.vertexCount = 0;
    std::vector<float> out(quads.size() * 6);
    GXControlClearLog();
    SPairClock clock;
    int lines = 0;
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                font.drawText(line.c_str(), 8, 8, 0xFFFFFFFFu, 0);
                font.flush();
            },
            [&] { copyQuadVertices(quads, out); });
        if (++lines * quads.size() >= GX_CONTROL_MAX_VERTICES / 2) {
            GXControlClearLog();
            lines = 0;
        }
    }
    if (GXControlGetErrorCount())
        state.SkipWithError(GXControlGetFirstError());
    GXControlClearLog();
    state.counters["glyphs_per_line"] = glyphs;
    state.SetItemsProcessed(state.iterations() * glyphs);
    clock.report(state, double(state.iterations()) * glyphs);
}
BENCHMARK(BM_GlyphsThroughFont)->UseManualTime();

}  // namespace
