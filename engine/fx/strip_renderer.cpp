// The strip particle renderer: record, cache, box, flags and its two draw
// callbacks.
#include "engine/fx/strip_renderer.h"

#include <cmath>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/box3d.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/mini3d_saved_states.h"
#include "engine/render/quad_builder.h"

const char* const kStripRendererDefaultMaterial = "fx_default";

namespace {

// A box wider than this on x is taken for a fault (a particle flung out of
// the world), and the module reports the zero box instead.
constexpr float kStripMaxBoxWidth = 1000000.0f;

// A colour as four floats, for the colours along a segment.
struct ARGBFloat {
    float a, r, g, b;
    explicit ARGBFloat(uint32_t c)
        : a(float(c >> 24)), r(float((c >> 16) & 0xFF)), g(float((c >> 8) & 0xFF)), b(float(c & 0xFF))
    {
    }
    ARGBFloat(float a, float r, float g, float b) : a(a), r(r), g(g), b(b) {}
    ARGBFloat operator-(const ARGBFloat& o) const { return ARGBFloat(a - o.a, r - o.r, g - o.g, b - o.b); }
    ARGBFloat operator+(const ARGBFloat& o) const { return ARGBFloat(a + o.a, r + o.r, g + o.g, b + o.b); }
    ARGBFloat operator*(float s) const { return ARGBFloat(a * s, r * s, g * s, b * s); }
    uint32_t packed() const
    {
        // Clamps to 0 to 255 and rounds to nearest, so an interpolated channel cannot spill into
        // its neighbour when shifted: 127.5 packs as 128, 300 as 255.
        const auto channel = [](float v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); };
        return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
    }
};

uint32_t lerpColour(uint32_t from, uint32_t to, float t)
{
    const ARGBFloat f(from);
    // The blend runs on floats because packed channels cannot hold the negative differences that
    // occur when a colour darkens.
    return (f + (ARGBFloat(to) - f) * t).packed();
}

bool isFloatConstantZero(const CFloatBase* v)
{
    // Tests for the shared constant by address, so another variable that happens to evaluate to
    // zero is not recognised.
    return !v || v == &kQuintaraConstantZeroFloat;
}

}  // namespace

CStripRendererModule::CStripRendererModule()
    : stripSideMode(eStripSide_ParticleX), destBlend(0), texture(), useMaterial(false), material(nullptr),
      textureRepeat(1.0f), textureScroll(&kQuintaraConstantZeroFloat), widthScale(&kQuintaraConstantZeroFloat),
      allPasses(0), extendToNewest(false), addNodeBit31(false), subdivisions(1)
{
    flags |= 0x30;
    renderOrder = 1;
    materialName = kStripRendererDefaultMaterial;
}

CStripRendererModule::~CStripRendererModule()
{
    // A duplicate leaves the material alone, so destroying it does not release what a
    // non-duplicate module still holds.
    if (!isDuplicate)
        releaseMaterial();
}

void CStripRendererModule::releaseMaterial()
{
    releaseParticleRendererMaterial(&material);
}

void CStripRendererModule::loadBinary(CInStream& stream)
{
    // The reads follow the order of fields in the record, with the base part first; moving one
    // would shift the fields after it.
    CParticleSystemModule::loadBinary(stream);
    readBinary(stream, &stripSideMode);
    readBinary(stream, &destBlend);
    readParticleRendererTextureName(stream, &texture);
    readBinary(stream, &useMaterial);
    materialName.readBinary(stream, -4);
    readBinary(stream, &textureRepeat);
    readVariableReference(effect, stream, &textureScroll);
    readVariableReference(effect, stream, &widthScale);
    readBinary(stream, &allPasses);
    readBinary(stream, &extendToNewest);
    readBinary(stream, &addNodeBit31);
    readBinary(stream, &subdivisions);
    // Later code hands these variables on and evaluates them, so a missing reference becomes the
    // zero constant.
    if (!textureScroll)
        textureScroll = &kQuintaraConstantZeroFloat;
    if (!widthScale)
        widthScale = &kQuintaraConstantZeroFloat;
    // buildStrip divides by this number and draws that many quads per segment, so zero and
    // negative values become 1 and large ones are capped.
    subdivisions = subdivisions < 1 ? 1 : subdivisions > kStripMaxSubdivisions ? kStripMaxSubdivisions : subdivisions;
}

void CStripRendererModule::removeVariablePointer(CQuintaraVariable* variable)
{
    // The module falls back to the zero constant, so scrolling stops instead of reading a variable
    // that is gone.
    if (variable && static_cast<CQuintaraVariable*>(textureScroll) == variable)
        textureScroll = &kQuintaraConstantZeroFloat;
    if (variable && static_cast<CQuintaraVariable*>(widthScale) == variable)
        widthScale = &kQuintaraConstantZeroFloat;
}

void CStripRendererModule::cache()
{
    CParticleSystemModule::cache();
    cacheParticleRendererLook("CStripRendererModule::cache", useMaterial, materialName, &material, &texture);
    // The strip joins particles in array order, taking index 0 as the oldest and the last as the
    // newest, so reordering them would tangle the ribbon.
    processFlags = eParticleProcess_KeepOrder;
    attribRequest = 0x5;
    // A random width scale is sampled once per particle, in processNew, instead of at each
    // evaluation, so this module also has to be called for new particles.
    if (widthScale && kIsQuintaraVarRandom[widthScale->type]) {
        processFlags = eParticleProcess_KeepOrder | eParticleProcess_New;
        attribRequest = 0x20005;
    }
}

void CStripRendererModule::processNew(CEffectInstance* instance, SParticleSystemInstance*, float, char* particle)
{
    // The x component of the pivot attribute stores the particle's sampled width scale, which
    // calculateBoundingBox reads back.
    if (hasAttrib(ePA_pivotPos) && widthScale)
        attribVector(particle, ePA_pivotPos)->x = widthScale->get(instance->age, instance);
}

int CStripRendererModule::getDisplayListFlags() const
{
    return particleRendererDisplayListFlags(useMaterial, material, allPasses);
}

void CStripRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    CParticleSystem* system = getSystem();
    SParticleSystemInstance* data = system ? system->getInstanceData(instance) : nullptr;
    // With no instance data, no particles or no positions, the box is left empty rather than
    // zero-sized at the origin.
    if (!data || data->count <= 0 || !hasAttrib(ePA_position))
        return;
    SQntFrameInstance* frame = systemFrame(instance);
    const bool initial = hasAttrib(ePA_initialSize), current = hasAttrib(ePA_currentSize);
    const bool scaled = !isFloatConstantZero(widthScale);
    for (int i = 0; i < data->count; ++i) {
        char* p = data->particles() + i * system->particleStride;
        // Particle positions are kept in the system's frame, while the box is in world space.
        const CVector world = *attribVector(p, ePA_position) * frame->localToParent;
        float w = initial ? attribVector(p, ePA_initialSize)->x : current ? attribVector(p, ePA_currentSize)->x : 0;
        if (scaled) {
            // Uses the value stored at birth when the pivot attribute is present, and otherwise
            // evaluates the variable at the particle's own age.
            const float width =
                hasAttrib(ePA_pivotPos) ? attribVector(p, ePA_pivotPos)->x : widthScale->get(getAgeT(p), instance);
            w *= 1.0f + std::fabs(width);
        }
        box.add(world, std::fabs(w));
    }
    // The tests are negated comparisons so that a NaN, which fails every comparison, also leads to
    // the zero box. Only the x extent is limited, and a width of exactly 1000000 still passes.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) ||
        !(box.max.x - box.min.x <= kStripMaxBoxWidth))
        box = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
}

void CStripRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!info || !instance)
        return;
    // Passes after the first are drawn only for a material strip with allPasses set; a textured
    // strip is drawn in the first pass alone.
    if (!isFirstPass(info->context.renderMode) && !(allPasses && useMaterial))
        return;
    SRenderData data;
    // A strip needs two particles to have one segment, and getStripEndPositions reads the second
    // and the second-to-last particle without checking.
    if (!collectParticleRenderData(this, instance, data) || data.data->count < 2 || !hasAttrib(ePA_position))
        return;
    if (useMaterial) {
        // A strip set to use a material that has none draws nothing; it does not fall back to the
        // texture.
        if (material)
            callWithRenderData(info, data,
                               [](SDisplayListCallbackInfo* i, int, bool two) { stripRendererRenderCallback_material(i, two); },
                               1, false);
    } else {
        callWithRenderData(info, data, [](SDisplayListCallbackInfo* i, int, bool) { stripRendererRenderCallback_texture(i); },
                           1, false);
    }
}

// ---- Geometry ----------------------------------------------------------------

namespace {

float remainingLife(CParticleSystemModule& m, char* p)
{
    // Without a lifetime attribute the particle counts as endless, and without an age attribute as
    // newly born.
    const float lifetime = m.hasAttrib(ePA_lifetime) ? *m.attribFloat(p, ePA_lifetime) : kParticleEndlessLifetime;
    const float age = m.hasAttrib(ePA_age) ? *m.attribFloat(p, ePA_age) : 0.0f;
    return lifetime - age;
}

float ageOf(CParticleSystemModule& m, char* p)
{
    return m.hasAttrib(ePA_age) ? *m.attribFloat(p, ePA_age) : 0.0f;
}

}  // namespace

// Finds the sliding ends of the strip and the spacing of texture coordinates between its
// particles. The data must hold at least two particles, oldest first.
void getStripEndPositions(CStripRendererModule::SRenderData* data, CVector* start, CVector* end, float* startOffset,
                          float* step)
{
    auto& m = *static_cast<CStripRendererModule*>(data->module);
    const int n = data->data->count;
    const int stride = data->system->particleStride;
    char* particles = data->data->particles();
    const auto pos = [&](int i) { return *m.attribVector(particles + i * stride, ePA_position); };
    float total = float(m.extendToNewest ? n - 2 : n - 3);

    // Tail: it slides from the oldest particle toward the next as the
    // oldest's remaining life runs out relative to the next one's.
    const float r0 = remainingLife(m, particles), r1 = remainingLife(m, particles + stride);
    // This is the time between the deaths of the two oldest particles. With 0.25 left for the
    // oldest and 1.25 for the next, d is 1, t is 0.75, and the tail stands three quarters of the
    // way to the next particle with offset 0.25.
    const float d = r1 - r0;
    float offset = 1.0f;
    *start = pos(0);
    if (d - r0 > 0) {
        const float t = (d - r0) / d;
        if (t >= 1.0f) {
            *start = pos(1);
            // By the moment the oldest particle dies the tail has reached the next one, so
            // removing the particle does not make the strip jump.
            offset = 0.0f;
        } else {
            *start = pos(0) + (pos(1) - pos(0)) * t;
            offset = 1.0f - t;
        }
    }

    // Head: it grows from the previous particle (or the newest) as the
    // newest ages toward the emission interval.
    const float a = ageOf(m, particles + (n - 1) * stride);
    // The age difference of the two newest particles stands in for the emission interval. Ages of
    // 0.1 and 0.5 give e = 0.4 and grown = 0.25.
    const float e = ageOf(m, particles + (n - 2) * stride) - a;
    const CVector newest = pos(n - 1), previous = pos(n - 2);
    float grown = 1.0f;
    *end = newest;
    if (a < e) {
        grown = a / e;
        *end = m.extendToNewest ? newest + (newest - previous) * grown : previous + (newest - previous) * grown;
    }
    // The total counts segments, with the two end ones as fractions. Four particles without
    // extendToNewest, offset 0.25 and grown 0.5, give 1.75: step is 0.571 and startOffset -0.429,
    // so particle 1 lies at 0.143 and particle 2 at 0.714 of the strip. Two particles with offset
    // and grown both 0.5 give zero, hence the tests before dividing.
    total += offset + grown;
    *step = total != 0 ? 1.0f / total : 0.0f;
    *startOffset = total != 0 ? (offset - 1.0f) / total : 0.0f;
}

// A Catmull-Rom spline: it passes through p1 at t = 0 and p2 at t = 1, while p0 and p3 only shape
// the bend. For the values 0, 0, 4, 0 at t = 0.5 it gives 2.25, where a straight line would give
// 2.
CVector getSplinePoint(CVector p0, CVector p1, CVector p2, CVector p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

namespace {

// One ribbon point: where it is (world), its half-width side vector, its
// texture coordinate along the ribbon, its colour and, for materials, its
// particle's basis.
struct SStripPoint {
    CVector p;
    CVector side;
    float along;
    uint32_t colour;
    CMatrix basis;
};

// The states a strip draw changes, put back on destruction.
struct SStripStates {
    SMini3DSavedStates states;
    CSaveMini3DCullMode cull;
    ~SStripStates() { states.restore(); }
};

// Walks the particles from oldest to newest and emits quads between each point and the last
// distinct one before it. The emit function only places the corners, so both callbacks share the
// path, sides, coordinates and colours worked out here.
template <class Builder, class Emit>
void buildStrip(SDisplayListCallbackInfo* info, Builder& builder, Emit emit)
{
    CStripRendererModule::SRenderData* d = renderDataOf(info);
    auto& m = *static_cast<CStripRendererModule*>(d->module);
    CParticleSystem& system = *d->system;
    const int n = d->data->count;
    const int stride = system.particleStride;
    char* particles = d->data->particles();
    const CXForm& toWorld = d->systemFrame->localToParent;

    CVector start, end;
    float startOffset = 0, step = 0;
    getStripEndPositions(d, &start, &end, &startOffset, &step);
    const float scroll = m.textureScroll ? m.textureScroll->get(d->instance->age, d->instance) : 0.0f;
    // With scroll 0.5, textureRepeat 2, four particles and both ends complete, c0 is 0.5 and
    // coordStep 2/3, so the points get 0.5, 1.17, 1.83 and 2.5.
    const float c0 = scroll + startOffset * m.textureRepeat;
    const float coordStep = step * m.textureRepeat;
    const int steps = m.subdivisions < 1 ? 1 : m.subdivisions;
    const bool keepsColour = system.hasAttrib(ePA_currentColor) || system.hasAttrib(ePA_color);
    const CVector camera(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    const CVector forward = view.getBodyZAxisInInertialSpace();
    bool alignToVelocity = false, faceCamera = false;
    getParticleFrameAlignment(&m, &alignToVelocity, &faceCamera);

    const auto pointAt = [&](int i) {
        // The first and last particles are replaced by the sliding ends, so the strip shrinks and
        // grows smoothly instead of by whole segments.
        const CVector local = i == 0 ? start : i == n - 1 ? end : *m.attribVector(particles + i * stride, ePA_position);
        return local * toWorld;
    };
    // Everything but the side vector of modes 1 and 2.
    const auto makePoint = [&](int i, SStripPoint& out) {
        char* p = particles + i * stride;
        out.p = pointAt(i);
        const CVector size = system.hasAttrib(ePA_currentSize)   ? *m.attribVector(p, ePA_currentSize)
                             : system.hasAttrib(ePA_initialSize) ? *m.attribVector(p, ePA_initialSize)
                                                                 : CVector(1, 1, 1);
        out.colour = system.hasAttrib(ePA_currentColor) ? *m.attribColor(p, ePA_currentColor)
                     : system.hasAttrib(ePA_color)      ? *m.attribColor(p, ePA_color)
                                                        : 0xFFFFFFFFu;
        // The ends are pinned to exactly scroll and scroll + textureRepeat, because c0 and
        // coordStep describe whole particles and not the shortened end segments.
        out.along = i == 0 ? scroll : i == n - 1 ? scroll + m.textureRepeat : c0 + float(i) * coordStep;
        getParticleToWorld(out.basis, p, d->moduleFrame, d->systemFrame, &m, &system, alignToVelocity, faceCamera,
                           eBillboardAxis_None, eBillboardStyle_ViewDirection, CVector(1, 1, 1));
        // The side reaches size.x to each side of the centre line, so the ribbon is twice that
        // wide.
        out.side = out.basis.getBodyXAxisInInertialSpace() * size.x;
        return size.x;
    };

    SStripPoint prev, cur;
    CVector beforePrev;
    bool havePrev = false, haveBeforePrev = false;
    for (int i = 0; i < n; ++i) {
        const float w = makePoint(i, cur);
        // prev stays on the last distinct point, so the next particle that has moved is joined to
        // it directly.
        if (havePrev && cur.p == prev.p)
            continue;  // no degenerate quads
        if (!havePrev) {
            prev = cur;
            havePrev = true;
            continue;
        }
        if (m.stripSideMode == eStripSide_ViewDirection || m.stripSideMode == eStripSide_ViewPoint) {
            // One view mode uses the camera's forward axis for the whole strip; the other uses the
            // line from the camera to the middle of this segment, which changes along the strip.
            const CVector across =
                m.stripSideMode == eStripSide_ViewDirection ? forward : (prev.p + cur.p) * 0.5f - camera;
            // The cross product is perpendicular to both the segment and the view, which turns the
            // ribbon's flat face to the viewer. A segment of (4, 0, 0) with across (0, 0, 1) gives
            // (0, -4, 0), cut to (0, -2, 0) for a size of 2.
            CVector s = (cur.p - prev.p).crossProduct(across);
            // A segment along the line of sight has no side of its own: it
            // keeps the one before.
            if (s.lengthSq() > 0) {
                s.setLength(std::fabs(w));
                cur.side = s;
            } else {
                cur.side = prev.side;
            }
            if (!haveBeforePrev)
                prev.side = cur.side;  // the first point takes the first segment's side
        }
        // The spline needs a point beyond the segment. At the end of the strip, or when the next
        // particle coincides with this one, it is the previous point mirrored through cur.
        CVector next = cur.p * 2.0f - prev.p;
        if (i + 1 < n) {
            const CVector following = pointAt(i + 1);
            if (following != cur.p)
                next = following;
        }
        // The first segment has no point before it, so cur is mirrored through prev instead.
        const CVector p0 = haveBeforePrev ? beforePrev : prev.p * 2.0f - cur.p;
        CVector segStart = prev.p, sideStart = prev.side;
        float alongStart = prev.along;
        uint32_t colourStart = prev.colour;
        for (int k = 1; k <= steps; ++k) {
            const float t = float(k) / float(steps);
            // The last step uses cur.p itself rather than the spline's result, so rounding cannot
            // open a gap to the next segment.
            const CVector segEnd = k == steps ? cur.p : getSplinePoint(p0, prev.p, cur.p, next, t);
            const CVector sideEnd = prev.side + (cur.side - prev.side) * t;
            const float alongEnd = prev.along + (cur.along - prev.along) * t;
            // With a single step t is 1 and the blend would equal cur.colour, and without a colour
            // attribute all points are white, so the blend is skipped in both cases.
            const uint32_t colourEnd = keepsColour && steps > 1 ? lerpColour(prev.colour, cur.colour, t) : cur.colour;
            emit(builder, segStart, sideStart, alongStart, colourStart, segEnd, sideEnd, alongEnd, colourEnd,
                 cur.basis);
            builder.end();
            // Each quad starts from the very values the last one ended with, so neighbouring quads
            // share an edge.
            segStart = segEnd, sideStart = sideEnd, alongStart = alongEnd, colourStart = colourEnd;
        }
        // beforePrev must take the old prev before prev is overwritten, as it becomes p0 of the
        // next segment's spline.
        beforePrev = prev.p;
        haveBeforePrev = true;
        prev = cur;
    }
    // Called once after the last quad, while the callback's saved states have not yet been put
    // back.
    builder.allDone();
}

}  // namespace

void stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info)
{
    CStripRendererModule::SRenderData* d = renderDataOf(info);
    // The particle count is tested again because buildStrip relies on at least two particles.
    if (!d || !d->module || !d->system || !d->data || d->data->count < 2 || !isFirstPass(info->context.renderMode))
        return;
    auto& m = *static_cast<CStripRendererModule*>(d->module);
    // A texture table emptied since caching no longer holds it.
    if (m.texture.slot < 1 || !CMini3D::isTextureInCache(&m.texture))
        return;
    // This must exist before the first state change, and the early returns above it have nothing
    // to restore. The builder is declared later and is therefore destroyed first.
    const SStripStates saved;
    CMini3D::texture(&m.texture, 0);
    setMultiTextureBlend(info);
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = 0x40;
    CMini3D::setDestBlend(m.destBlend);
    if (m.destBlend != 0)
        CMini3D::fogFlag = 0;
    CQuadBuilder3 builder;
    buildStrip(info, builder,
               [](CQuadBuilder3& b, const CVector& s, const CVector& ss, float as, uint32_t cs, const CVector& e,
                  const CVector& se, float ae, uint32_t ce, const CMatrix&) {
                   // Corners 3 and 2 are the far edge and 1 and 0 the near one. The first texture
                   // coordinate runs across the ribbon, 0 on the plus side and 1 on the minus
                   // side; the second runs along it.
                   b.set(3, e + se, ce, 0, ae);
                   b.set(2, e - se, ce, 1, ae);
                   b.set(1, s - ss, cs, 1, as);
                   b.set(0, s + ss, cs, 0, as);
               });
}

void stripRendererRenderCallback_material(SDisplayListCallbackInfo* info, bool)
{
    CStripRendererModule::SRenderData* d = renderDataOf(info);
    if (!d || !d->module || !d->system || !d->data || d->data->count < 2)
        return;
    auto& m = *static_cast<CStripRendererModule*>(d->module);
    if (!m.material)
        return;
    const SStripStates saved;
    CMini3D::selectWhiteDiffuseMaterial();
    m.material->select();
    const int mode = info->context.renderMode;
    // The blend set-up belongs to the first pass only, whereas the fog test below applies to every
    // pass.
    if (isFirstPass(mode)) {
        setMultiTextureBlend(info);
        CMini3D::polyFlag = 0x40;
        CMini3D::setDestBlend(m.destBlend);
    }
    if (m.destBlend != 0)
        CMini3D::fogFlag = 0;
    CBumpQuadBuilder3 builder;
    buildStrip(info, builder,
               [](CBumpQuadBuilder3& b, const CVector& s, const CVector& ss, float as, uint32_t cs, const CVector& e,
                  const CVector& se, float ae, uint32_t ce, const CMatrix& basis) {
                   // One basis, that of the particle at the segment's far end, serves all four
                   // corners, so the lighting vectors are constant within a segment and change
                   // from one to the next.
                   const CVector normal = -basis.getBodyZAxisInInertialSpace();
                   const CVector uTangent = basis.getBodyXAxisInInertialSpace();
                   const CVector vTangent = -basis.getBodyYAxisInInertialSpace();
                   b.set(3, e + se, ce, 0, ae, normal, uTangent, vTangent);
                   b.set(2, e - se, ce, 1, ae, normal, uTangent, vTangent);
                   b.set(1, s - ss, cs, 1, as, normal, uTangent, vTangent);
                   b.set(0, s + ss, cs, 0, as, normal, uTangent, vTangent);
               });
}
