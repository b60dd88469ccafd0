// Set-up and rasterisation: clipping against the frustum and a guard band,
// the viewport, culling, and a fill with fixed rules: vertex positions snap
// to 1/16 pixel, a pixel is covered when its centre is inside all three
// edges (integer edge functions), and a centre exactly on an edge belongs to
// one of the two triangles sharing it. Attributes are interpolated
// perspective-correctly, depth linearly in screen space.
#include "sdk/gx/rast/rast_plan.h"

#include <cmath>
#include <cstring>

namespace {

const f32 kGuardBand = 8.0f;  // clip x and y at 8 w: screen coordinates stay small
const f32 kMinW = 1.0e-5f;
const s64 kSubPixel = 16;
const u32 kMaxPolygon = 12;

struct SScreenVertex {
    s64 x, y;      // 1/16 pixel
    f32 depth;     // 0 .. 1
    f32 invW;
    f32 color[2][4];   // divided by w
    f32 tex[GX_MAX_TEXCOORD][3];
};

void lerpVertex(const SRastVertex& a, const SRastVertex& b, f32 t, SRastVertex& out)
{
    const f32* pa = &a.clip[0];
    const f32* pb = &b.clip[0];
    f32* po = &out.clip[0];
    const u32 count = sizeof(SRastVertex) / sizeof(f32);
    for (u32 i = 0; i < count; ++i)
        po[i] = pa[i] + (pb[i] - pa[i]) * t;
}

// Signed distance of a vertex to clip plane p (inside when >= 0).
f32 planeDistance(const SRastVertex& v, u32 p)
{
    const f32* c = v.clip;
    switch (p) {
    case 0: return c[3] - kMinW;
    case 1: return kGuardBand * c[3] - c[0];
    case 2: return kGuardBand * c[3] + c[0];
    case 3: return kGuardBand * c[3] - c[1];
    case 4: return kGuardBand * c[3] + c[1];
    case 5: return c[2] + c[3];  // near: z >= -w
    default: return -c[2];       // far: z <= 0
    }
}

u32 planeCount(const SRastState& s)
{
    return s.clipMode == 0 ? 7 : 5;
}

u32 clipPolygon(const SRastState& s, SRastVertex* poly, u32 n, SRastVertex* scratch)
{
    for (u32 p = 0; p < planeCount(s) && n > 0; ++p) {
        u32 m = 0;
        for (u32 i = 0; i < n; ++i) {
            const SRastVertex& a = poly[i];
            const SRastVertex& b = poly[(i + 1) % n];
            f32 da = planeDistance(a, p), db = planeDistance(b, p);
            if (da >= 0.0f && m < kMaxPolygon)
                scratch[m++] = a;
            if ((da >= 0.0f) != (db >= 0.0f) && m < kMaxPolygon)
                lerpVertex(a, b, da / (da - db), scratch[m++]);
        }
        std::memcpy(poly, scratch, sizeof(SRastVertex) * m);
        n = m;
    }
    return n;
}

// The attributes no stage reads are left unset: no plane is made of them.
void toScreen(const SRastState& s, const SRastDrawPlan& plan, const SRastVertex& v, SScreenVertex& out)
{
    f32 invW = 1.0f / v.clip[3];
    f32 nx = v.clip[0] * invW, ny = v.clip[1] * invW, nz = v.clip[2] * invW;
    const f32* vp = s.viewport;
    f32 x = vp[0] + (nx + 1.0f) * 0.5f * vp[2];
    f32 y = vp[1] + (1.0f - ny) * 0.5f * vp[3];
    // A wild viewport from a stream must not overflow the fixed point.
    x = x > -1.0e6f && x < 1.0e6f ? x : (x > 0.0f ? 1.0e6f : -1.0e6f);
    y = y > -1.0e6f && y < 1.0e6f ? y : (y > 0.0f ? 1.0e6f : -1.0e6f);
    out.x = (s64)std::floor(x * kSubPixel + 0.5f);
    out.y = (s64)std::floor(y * kSubPixel + 0.5f);
    f32 depth = vp[4] + (nz + 1.0f) * (vp[5] - vp[4]);
    out.depth = depth < 0.0f ? 0.0f : depth > 1.0f ? 1.0f : depth;
    out.invW = invW;
    for (u32 c = 0; c < 2; ++c)
        if (plan.useChannel[c])
            for (u32 i = 0; i < 4; ++i)
                out.color[c][i] = v.color[c][i] * invW;
    for (u32 t = 0; t < GX_MAX_TEXCOORD; ++t)
        if (plan.useCoord[t])
            for (u32 i = 0; i < 3; ++i)
                out.tex[t][i] = v.tex[t][i] * invW;
}

bool topLeft(s64 dx, s64 dy)
{
    return dy < 0 || (dy == 0 && dx > 0);
}

// Floor of a / b for b > 0.
s64 floorDiv(s64 a, s64 b)
{
    s64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Fills a triangle given in screen space; cull: the state's cull mode
// applies (lines and points pass false).
void fillTriangle(const SRastDrawContext& ctx, const SScreenVertex& v0, const SScreenVertex& v1in,
                  const SScreenVertex& v2in, bool cull)
{
    const SRastState& s = *ctx.state;
    const SRastDrawPlan& plan = *ctx.plan;
    s64 area = (v1in.x - v0.x) * (v2in.y - v0.y) - (v2in.x - v0.x) * (v1in.y - v0.y);
    if (area == 0)
        return;
    // Clockwise on screen (y down) is the front face.
    if (cull) {
        bool front = area > 0;
        if (s.cullMode == GX_CULL_ALL || (s.cullMode == GX_CULL_BACK && !front) ||
            (s.cullMode == GX_CULL_FRONT && front))
            return;
    }
    const SScreenVertex* p[3] = {&v0, &v1in, &v2in};
    if (area < 0) {
        p[1] = &v2in;
        p[2] = &v1in;
        area = -area;
    }
    const SScreenVertex& a = *p[0];
    const SScreenVertex& b = *p[1];
    const SScreenVertex& c = *p[2];

    // Pixel bounds: the pixels whose centres lie in the triangle's box (a
    // covered centre is inside it), the scissor and the EFB.
    s64 minX = std::min(a.x, std::min(b.x, c.x)), maxX = std::max(a.x, std::max(b.x, c.x));
    s64 minY = std::min(a.y, std::min(b.y, c.y)), maxY = std::max(a.y, std::max(b.y, c.y));
    const s64 centre = kSubPixel / 2;
    s64 x0 = -floorDiv(centre - minX, kSubPixel), x1 = floorDiv(maxX - centre, kSubPixel);
    s64 y0 = -floorDiv(centre - minY, kSubPixel), y1 = floorDiv(maxY - centre, kSubPixel);
    s64 sx0 = s.scissor[0], sy0 = s.scissor[1];
    s64 sx1 = sx0 + s.scissor[2] - 1, sy1 = sy0 + s.scissor[3] - 1;
    s64 ox = s.scissorOffset[0], oy = s.scissorOffset[1];
    x0 = std::max(x0, std::max(sx0, ox));
    y0 = std::max(y0, std::max(sy0, oy));
    x1 = std::min(x1, std::min(sx1, ox + (s64)kRastEfbWidth - 1));
    y1 = std::min(y1, std::min(sy1, oy + (s64)kRastEfbHeight - 1));
    if (x0 > x1 || y0 > y1)
        return;

    // Edge functions: e0 opposite a (edge b->c), e1 opposite b (c->a),
    // e2 opposite c (a->b); positive inside.
    struct SEdge {
        s64 dx, dy, ox, oy;
        bool tl;
        s64 at(s64 px, s64 py) const { return dx * (py - oy) - dy * (px - ox); }
    };
    SEdge e[3] = {{c.x - b.x, c.y - b.y, b.x, b.y, false},
                  {a.x - c.x, a.y - c.y, c.x, c.y, false},
                  {b.x - a.x, b.y - a.y, a.x, a.y, false}};
    for (SEdge& edge : e)
        edge.tl = topLeft(edge.dx, edge.dy);

    SRastTriangle tri;
    tri.inv = 1.0f / (f32)area;
    // Barycentric steps per pixel: l1 (weight of b) is e1 / area, l2 is e2.
    tri.dl1dx = -(f32)(e[1].dy * kSubPixel) * tri.inv;
    tri.dl1dy = (f32)(e[1].dx * kSubPixel) * tri.inv;
    tri.dl2dx = -(f32)(e[2].dy * kSubPixel) * tri.inv;
    tri.dl2dy = (f32)(e[2].dx * kSubPixel) * tri.inv;
    tri.invW = rastPlane(a.invW, b.invW, c.invW);
    tri.depth = rastPlane(a.depth, b.depth, c.depth);
    for (u32 ch = 0; ch < 2; ++ch)
        if (plan.useChannel[ch])
            for (u32 i = 0; i < 4; ++i)
                tri.color[ch][i] = rastPlane(a.color[ch][i], b.color[ch][i], c.color[ch][i]);
    for (u32 t = 0; t < GX_MAX_TEXCOORD; ++t)
        if (plan.useCoord[t])
            for (u32 i = 0; i < 3; ++i)
                tri.tex[t][i] = rastPlane(a.tex[t][i], b.tex[t][i], c.tex[t][i]);
    tri.originX = (s32)ox;
    tri.originY = (s32)oy;
    rastPrepareTriangle(plan, tri);

    // Edge values step exactly along a row: one pixel moves each by -dy. A
    // pixel is inside an edge when its value is above 0, or 0 on a top or
    // left edge: each row's run of inside pixels follows from the values
    // at its first pixel by exact division.
    s64 stepX[3];
    for (u32 k = 0; k < 3; ++k)
        stepX[k] = -e[k].dy * kSubPixel;
    tri.step1 = stepX[1];
    tri.step2 = stepX[2];
    const s64 last = x1 - x0;
    // Each sloped edge bounds a row's run at floor((w - least) / |step|)
    // (least: the smallest value inside), negated for a left bound. A
    // row down adds dx * kSubPixel to w, so the quotient and remainder
    // step on exactly from row to row; a division starts them, and starts
    // them again after rows of another band are skipped.
    s64 quotient[3] = {0, 0, 0}, remainder[3] = {0, 0, 0};
    s64 stepQuotient[3] = {0, 0, 0}, stepRemainder[3] = {0, 0, 0}, divisor[3] = {1, 1, 1};
    s64 least[3];
    for (u32 k = 0; k < 3; ++k) {
        least[k] = e[k].tl ? 0 : 1;
        if (stepX[k] != 0) {
            const s64 delta = e[k].dx * kSubPixel;
            divisor[k] = stepX[k] > 0 ? stepX[k] : -stepX[k];
            stepQuotient[k] = floorDiv(delta, divisor[k]);
            stepRemainder[k] = delta - stepQuotient[k] * divisor[k];
        }
    }
    s64 divRow = y0 - 1;  // the row the quotients are at
    for (s64 py = y0; py <= y1; ++py) {
        if (ctx.bandCount > 1) {
            // Rows of another context's band: skip to the next band.
            const u64 band = (u64)(py - oy) / kRastBandRows;
            if (band % ctx.bandCount != ctx.bandIndex) {
                py = oy + (s64)((band + 1) * kRastBandRows) - 1;
                continue;
            }
        }
        const s64 cy = py * kSubPixel + kSubPixel / 2;
        const s64 cx0 = x0 * kSubPixel + kSubPixel / 2;
        s64 w[3] = {e[0].at(cx0, cy), e[1].at(cx0, cy), e[2].at(cx0, cy)};
        s64 first = 0, end = last;
        for (u32 k = 0; k < 3; ++k) {
            if (stepX[k] == 0) {
                if (w[k] < least[k])
                    end = -1;
                continue;
            }
            s64 q = quotient[k], r = remainder[k];
            const s64 d = divisor[k];
            if (divRow != py) {
                q = floorDiv(w[k] - least[k], d);
                r = w[k] - least[k] - q * d;
            }
            if (stepX[k] > 0)
                first = std::max(first, -q);
            else
                end = std::min(end, q);
            // On to the next row.
            q += stepQuotient[k];
            r += stepRemainder[k];
            // All ones where r reached d (a carry); arithmetic, as the
            // carry follows no pattern a branch could predict.
            const s64 carry = (d - 1 - r) >> 63;
            quotient[k] = q - carry;
            remainder[k] = r - (d & carry);
        }
        divRow = py + 1;
        if (first > end)
            continue;
        rastDrawSpan(plan, tri, *ctx.efb, py, x0 + first, x0 + end, w[1] + first * stepX[1],
                     w[2] + first * stepX[2]);
    }
}

// A screen-space quad of four corners (two triangles), not culled.
void fillQuad(const SRastDrawContext& ctx, const SScreenVertex q[4])
{
    fillTriangle(ctx, q[0], q[1], q[2], false);
    fillTriangle(ctx, q[0], q[2], q[3], false);
}

bool insideAll(const SRastState& s, const SRastVertex& v)
{
    for (u32 p = 0; p < planeCount(s); ++p)
        if (planeDistance(v, p) < 0.0f)
            return false;
    return true;
}

// Whether clipping keeps a vertex as it is: on the inside of every plane
// (a NaN distance is not).
bool keptWhole(const SRastState& s, const SRastVertex& v)
{
    // planeDistance's expressions, plane by plane.
    const f32* c = v.clip;
    const f32 band = kGuardBand * c[3];
    const bool sides = c[3] - kMinW >= 0.0f && band - c[0] >= 0.0f && band + c[0] >= 0.0f && band - c[1] >= 0.0f &&
                       band + c[1] >= 0.0f;
    return sides && (planeCount(s) == 5 || (c[2] + c[3] >= 0.0f && -c[2] >= 0.0f));
}

// The screen positions of a primitive's vertices, each made once while the
// triangles sharing it are drawn (toScreen depends on nothing else): a
// small table by vertex number, a slot taken again by a later vertex.
struct SScreenCache {
    static const u32 kSlots = 64;
    u32 number[kSlots];
    bool kept[kSlots];  // keptWhole: the screen vertex is made
    SScreenVertex screen[kSlots];
    SScreenCache()
    {
        for (u32& n : number)
            n = ~0u;
    }
};

// Draws triangle ia, ib, ic of v as rastDrawTriangle does.
void drawCached(const SRastDrawContext& ctx, const SRastVertex* v, SScreenCache& cache, u32 ia, u32 ib, u32 ic,
                bool cull)
{
    const u32 index[3] = {ia, ib, ic};
    const u32 slots[3] = {ia % SScreenCache::kSlots, ib % SScreenCache::kSlots, ic % SScreenCache::kSlots};
    // Corners that would take the same slot: drawn without the table.
    if ((slots[0] == slots[1] && ia != ib) || (slots[1] == slots[2] && ib != ic) ||
        (slots[0] == slots[2] && ia != ic)) {
        rastDrawTriangle(ctx, v[ia], v[ib], v[ic], cull);
        return;
    }
    const SScreenVertex* screen[3];
    for (u32 k = 0; k < 3; ++k) {
        const u32 slot = slots[k];
        if (cache.number[slot] != index[k]) {
            cache.number[slot] = index[k];
            cache.kept[slot] = keptWhole(*ctx.state, v[index[k]]);
            if (cache.kept[slot])
                toScreen(*ctx.state, *ctx.plan, v[index[k]], cache.screen[slot]);
        }
        if (!cache.kept[slot]) {
            rastDrawTriangle(ctx, v[ia], v[ib], v[ic], cull);
            return;
        }
        screen[k] = &cache.screen[slot];
    }
    fillTriangle(ctx, *screen[0], *screen[1], *screen[2], cull);
}

}  // namespace

bool rastDrawTriangles(const SRastDrawContext& ctx, u32 primitive, const SRastVertex* v, const u32* index, u32 n)
{
    SScreenCache cache;
    const u32* x = index;
    switch (primitive) {
    case GX_QUADS:
        for (u32 i = 0; i + 3 < n; i += 4) {
            drawCached(ctx, v, cache, x[i], x[i + 1], x[i + 2], true);
            drawCached(ctx, v, cache, x[i], x[i + 2], x[i + 3], true);
        }
        return true;
    case GX_TRIANGLES:
        for (u32 i = 0; i + 2 < n; i += 3)
            drawCached(ctx, v, cache, x[i], x[i + 1], x[i + 2], true);
        return true;
    case GX_TRIANGLESTRIP:
        for (u32 i = 0; i + 2 < n; ++i) {
            if (i & 1)
                drawCached(ctx, v, cache, x[i + 1], x[i], x[i + 2], true);
            else
                drawCached(ctx, v, cache, x[i], x[i + 1], x[i + 2], true);
        }
        return true;
    case GX_TRIANGLEFAN:
        for (u32 i = 1; i + 1 < n; ++i)
            drawCached(ctx, v, cache, x[0], x[i], x[i + 1], true);
        return true;
    default:
        return false;
    }
}

void rastDrawTriangle(const SRastDrawContext& ctx, const SRastVertex& a, const SRastVertex& b, const SRastVertex& c,
                      bool cull)
{
    // A triangle inside every plane is what clipping would hand back.
    if (keptWhole(*ctx.state, a) && keptWhole(*ctx.state, b) && keptWhole(*ctx.state, c)) {
        SScreenVertex sa, sb, sc;
        toScreen(*ctx.state, *ctx.plan, a, sa);
        toScreen(*ctx.state, *ctx.plan, b, sb);
        toScreen(*ctx.state, *ctx.plan, c, sc);
        fillTriangle(ctx, sa, sb, sc, cull);
        return;
    }
    SRastVertex poly[kMaxPolygon], scratch[kMaxPolygon];
    poly[0] = a;
    poly[1] = b;
    poly[2] = c;
    u32 n = clipPolygon(*ctx.state, poly, 3, scratch);
    if (n < 3)
        return;
    SScreenVertex sv[kMaxPolygon];
    for (u32 i = 0; i < n; ++i)
        toScreen(*ctx.state, *ctx.plan, poly[i], sv[i]);
    for (u32 i = 1; i + 1 < n; ++i)
        fillTriangle(ctx, sv[0], sv[i], sv[i + 1], cull);
}

void rastDrawLine(const SRastDrawContext& ctx, const SRastVertex& a, const SRastVertex& b)
{
    const SRastState& s = *ctx.state;
    SRastVertex p = a, q = b;
    for (u32 plane = 0; plane < planeCount(s); ++plane) {
        f32 dp = planeDistance(p, plane), dq = planeDistance(q, plane);
        if (dp < 0.0f && dq < 0.0f)
            return;
        SRastVertex cut;
        if (dp < 0.0f) {
            lerpVertex(p, q, dp / (dp - dq), cut);
            p = cut;
        } else if (dq < 0.0f) {
            lerpVertex(q, p, dq / (dq - dp), cut);
            q = cut;
        }
    }
    SScreenVertex sp, sq;
    toScreen(s, *ctx.plan, p, sp);
    toScreen(s, *ctx.plan, q, sq);
    // Widened across its minor axis by the line width (sixths of a pixel).
    s64 half = (s64)s.lineWidth * kSubPixel / 12;
    if (half < 1)
        half = 1;
    s64 dx = sq.x - sp.x, dy = sq.y - sp.y;
    bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    SScreenVertex quad[4] = {sp, sq, sq, sp};
    if (xMajor) {
        quad[0].y -= half, quad[1].y -= half, quad[2].y += half, quad[3].y += half;
    } else {
        quad[0].x -= half, quad[1].x -= half, quad[2].x += half, quad[3].x += half;
    }
    fillQuad(ctx, quad);
}

void rastDrawPoint(const SRastDrawContext& ctx, const SRastVertex& a)
{
    if (!insideAll(*ctx.state, a))
        return;
    SScreenVertex c;
    toScreen(*ctx.state, *ctx.plan, a, c);
    s64 half = (s64)ctx.state->pointSize * kSubPixel / 12;
    if (half < 1)
        half = 1;
    SScreenVertex quad[4] = {c, c, c, c};
    quad[0].x -= half, quad[0].y -= half;
    quad[1].x += half, quad[1].y -= half;
    quad[2].x += half, quad[2].y += half;
    quad[3].x -= half, quad[3].y += half;
    fillQuad(ctx, quad);
}
