// The quad renderer's six draw callbacks. Each sets the renderer state it
// needs, builds one quad per drawable particle through a quad builder and
// puts every state it changed back before it returns.
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_modules.h"
#include "engine/fx/particle_render.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/xform.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/mini3d_saved_states.h"
#include "engine/render/quad_builder.h"

#include <cmath>

namespace {

// Selects both the state setup and the vertex builder in drawQuads().
enum EQuadVariant { eQuadTexture, eQuadMaterial, eQuadMaterialInputs };

// One particle made ready for its corners.
struct SQuadParticle {
    CVector position;  // world, pivot applied
    // Turns body axes into world axes; the particle's size is kept apart from it and applied when
    // the pivot and corners are computed.
    CMatrix basis;
    CVector size;
    unsigned int colour;
    // Edges of the texture area after frame selection and flips; a flip shows as u0 greater than
    // u1, or v0 greater than v1.
    float u0, u1, v0, v1;
};

// The renderer states a callback may change, put back on destruction.
struct SQuadStates {
    // The member initialisers capture the state at construction, so an object of this type has to
    // exist before the first state change. Its destructor then covers early returns as well.
    SMini3DSavedStates states;
    CSaveMini3DCullMode cull;
    int alphaCompare = CMini3D::alphaCmpFunc;
    int alphaRef = CMini3D::alphaRef;
    ~SQuadStates()
    {
        states.restore();
        CMini3D::setAlphaCompareFunc(alphaCompare);
        CMini3D::setAlphaRef(alphaRef);
    }
};

CVector cameraPosition()
{
    return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
}

// Steps 1 to 7 of a particle: size, colour, basis, world position, near
// fade, level of detail and texture coordinates; false when the particle
// is not drawn.
bool prepareParticle(const SParticleRenderData& d, CQuadRendererModule& m, char* p, int pass, bool twoPass,
                     SQuadParticle& out)
{
    // Fills every field of out before returning true, so the caller can reuse one object for all
    // particles. After false the contents are only partly updated and must not be drawn.
    CParticleSystem& system = *d.system;
    out.size = system.hasAttrib(ePA_currentSize)   ? *m.attribVector(p, ePA_currentSize)
               : system.hasAttrib(ePA_initialSize) ? *m.attribVector(p, ePA_initialSize)
                                                   : CVector(1, 1, 1);
    // Without a colour attribute the quad is opaque white. Alpha sits in the top byte, which the
    // fades below change one after another.
    out.colour = system.hasAttrib(ePA_currentColor) ? *m.attribColor(p, ePA_currentColor)
                 : system.hasAttrib(ePA_color)      ? *m.attribColor(p, ePA_color)
                                                    : 0xFFFFFFFFu;
    bool alignToVelocity = false, faceCamera = false;
    getParticleFrameAlignment(&m, &alignToVelocity, &faceCamera);
    // Any axis code other than 1 or 2 is treated as no axis lock.
    const EBillboardAxis axis = m.billboardAxis == 1 || m.billboardAxis == 2 ? EBillboardAxis(m.billboardAxis)
                                                                             : eBillboardAxis_None;
    // The scale passed is one because the size is applied later; passing it here as well would
    // scale the quad twice.
    getParticleToWorld(out.basis, p, d.moduleFrame, d.systemFrame, &m, &system, alignToVelocity, faceCamera, axis,
                       EBillboardStyle(m.billboardStyle), CVector(1, 1, 1));
    const CVector local = system.hasAttrib(ePA_position) ? *m.attribVector(p, ePA_position) : CVector(0, 0, 0);
    out.position = local * d.systemFrame->localToParent;
    if (m.pivot && m.pivot != &kQuintaraConstantZeroVector) {
        const CVector v = system.hasAttrib(ePA_pivotPos) ? *m.attribVector(p, ePA_pivotPos)
                                                         : m.pivot->get(m.getAgeT(p), d.instance);
        // Subtracting the offset puts the pivot point, not the quad's centre, at the particle's
        // position. The pivot is in units of size: with size.x 2, a pivot of (1, 0, 0) moves the
        // centre back by 2 and leaves the positive x edge on the particle.
        out.position -= out.basis.xformB2I(CVector(v.x * out.size.x, v.y * out.size.y, v.z * out.size.z));
    }
    // nearCullDistance has an effect only when nearFadeDistance is above zero. The distance is
    // measured to the quad's centre after the pivot shift.
    if (m.nearFadeDistance > 0.0f) {
        const float dist = (out.position - cameraPosition()).length();
        if (dist < m.nearFadeDistance) {
            if (dist < m.nearCullDistance)
                return false;
            // The two distance tests above ensure the divisor is positive here. With cull 10 and
            // fade 30, a distance of 20 gives t = 0.5; at exactly 10, t is 0 and the particle is
            // dropped.
            const float t = (dist - m.nearCullDistance) / (m.nearFadeDistance - m.nearCullDistance);
            if (!(t > 0.0f))
                return false;
            if (t < 1.0f)
                out.colour = blendAlpha(out.colour, t);
        }
    }
    // The maxLodAlpha cap applies only while the factor is below 1; at 1 or more the alpha stays
    // as it is.
    if (system.hasAttrib(ePA_lodK)) {
        const float k = *m.attribFloat(p, ePA_lodK);
        if (k < 1.0f) {
            int a = getLodAlpha(k, int(out.colour >> 24));
            if (a > m.maxLodAlpha)
                a = m.maxLodAlpha;
            // This clamp comes last so that a negative cap also ends at 0. Unclamped, -1 shifted
            // into the top byte would become 0xFF, fully opaque.
            if (a < 0)
                a = 0;
            out.colour = (out.colour & 0x00FFFFFFu) | (unsigned(a) << 24);
        }
    }
    out.u0 = 0, out.u1 = 1, out.v0 = 0, out.v1 = 1;
    if (m.animatedTexture && system.hasAttrib(ePA_currentAnimationFrame)) {
        // At least one frame is assumed, which keeps the modulo and the divisions below from
        // dividing by zero.
        const int n = m.animatedTexture->frameCount > 0 ? m.animatedTexture->frameCount : 1;
        const float frame = *m.attribFloat(p, ePA_currentAnimationFrame);
        const float whole = std::floor(frame);
        // Converting a NaN or a float beyond the int range is undefined, so such frames become
        // frame 0 before the conversion.
        int f = whole == whole && std::fabs(whole) < 1e9f ? int(whole) : 0;
        const float frac = frame == frame ? frame - whole : 0.0f;
        // The second modulo brings negative frames into range: with n = 4, -1 gives -1, then 3.
        f = ((f % n) + n) % n;
        // With four frames, frame 3.25 draws frame 3 at alpha factor 0.75 in pass 1, and in pass 2
        // wraps to frame 0 at factor 0.25.
        if (twoPass) {
            if (pass == 1) {
                out.colour = blendAlpha(out.colour, 1.0f - frac);
            } else {
                f = f + 1 >= n ? 0 : f + 1;
                out.colour = blendAlpha(out.colour, frac);
            }
        }
        // The frames lie side by side along u, so frame 3 of 4 covers 0.75 to 1.
        out.u0 = float(f) / float(n);
        out.u1 = float(f + 1) / float(n);
    }
    const int bits = system.hasAttrib(ePA_flags) ? *m.attribInt(p, ePA_flags) : 0;
    // A chance of 100 flips without looking at the bits and a chance of 0 ignores them, which
    // matches cache(): it requests no flag storage for those two values.
    const auto flipped = [bits](float chance, int mask) {
        return chance >= 100.0f || (chance > 0.0f && (bits & mask) != 0);
    };
    // Swapping after the frame has been chosen mirrors the picture inside its own frame: 0.75 to 1
    // becomes 1 to 0.75.
    if (flipped(m.flipUChance, kParticleFlag_FlipU))
        std::swap(out.u0, out.u1);
    if (flipped(m.flipVChance, kParticleFlag_FlipV))
        std::swap(out.v0, out.v1);
    return true;
}

// The four corner positions (builder corners 0 to 3) of a particle.
void cornerPositions(const SQuadParticle& q, bool facePosZ, CVector* corners)
{
    // Size is measured from the centre to the edge, so a size.x of 2 makes a quad 4 wide.
    CVector r = q.basis.getBodyXAxisInInertialSpace() * q.size.x;
    const CVector u = q.basis.getBodyYAxisInInertialSpace() * q.size.y;
    // Negating r exchanges left and right and so reverses the winding. The quad then faces the
    // other way while drawQuads() keeps the same cull mode for both kinds.
    if (facePosZ)
        r = -r;
    corners[3] = q.position - r + u;
    corners[2] = q.position - r - u;
    corners[1] = q.position + r - u;
    corners[0] = q.position + r + u;
}

// The texture coordinates of builder corners 0 to 3.
void cornerCoords(const SQuadParticle& q, float* u, float* v)
{
    // Must match the corner order of cornerPositions(): corners 0 and 3 share the upper edge and
    // v0, corners 2 and 3 the u0 side.
    u[3] = q.u0, v[3] = q.v0;
    u[2] = q.u0, v[2] = q.v1;
    u[1] = q.u1, v[1] = q.v1;
    u[0] = q.u1, v[0] = q.v0;
}

// The lighting basis of builder corner i in world space.
CQuadRendererModule::SCornerBasis cornerLighting(const CQuadRendererModule& m, const SQuadParticle& q, int i,
                                                 bool facePosZ)
{
    // Stays false unless twoSidedLighting is set. It turns true when the camera is behind the side
    // being tested, judged from the quad's centre, so all four corners agree.
    bool facing = false;
    if (m.twoSidedLighting) {
        const CVector z = q.basis.getBodyZAxisInInertialSpace();
        const CVector toCamera = cameraPosition() - q.position;
        facing = toCamera * (facePosZ ? z : -z) < 0.0f;
    }
    CQuadRendererModule::SCornerBasis local;
    if (m.roundNormals) {
        // Half a turn about y exchanges left and right but keeps up and down, so corner 0 trades
        // places with 3 and corner 1 with 2, which is what 3 - i yields.
        const CQuadRendererModule::SCornerBasis& b = m.roundNormalBasis[facing ? 3 - i : i];
        local = facing ? CQuadRendererModule::SCornerBasis{rot180AboutY(b.normal), rot180AboutY(b.uTangent),
                                                           rot180AboutY(b.vTangent)}
                       : b;
    } else {
        local = facing ? CQuadRendererModule::SCornerBasis{CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, -1, 0)}
                       : CQuadRendererModule::SCornerBasis{CVector(0, 0, -1), CVector(1, 0, 0), CVector(0, -1, 0)};
    }
    return CQuadRendererModule::SCornerBasis{q.basis.xformB2I(local.normal), q.basis.xformB2I(local.uTangent),
                                             q.basis.xformB2I(local.vTangent)};
}

void applyPolyFlags(const CQuadRendererModule& m)
{
    // Replaces the whole flag word, so bits set by earlier drawing do not carry over; with both
    // switches off it is 0.
    CMini3D::polyFlag = (m.polyFlag80 ? 0x80 : 0) | (m.polyFlag40 ? 0x40 : 0);
}

void drawQuads(SDisplayListCallbackInfo* info, int pass, bool twoPass, EQuadVariant variant, bool facePosZ)
{
    SParticleRenderData* d = renderDataOf(info);
    if (!d || !d->module || !d->system || !d->data || d->data->count <= 0)
        return;
    CQuadRendererModule& m = *static_cast<CQuadRendererModule*>(d->module);
    const int mode = info->context.renderMode;
    // Has to stay ahead of the state calls below, including those followed by an early return.
    const SQuadStates saved;
    if (variant == eQuadTexture) {
        // A texture table emptied since the effect was cached leaves the
        // quads undrawn rather than selecting a slot that is gone.
        if (m.texture.slot < 1 || !CMini3D::isTextureInCache(&m.texture))
            return;
        CMini3D::texture(&m.texture, 0);
        setMultiTextureBlend(info);
        CMini3D::setCullMode(2);
        applyPolyFlags(m);
        CMini3D::setDestBlend(m.destBlend);
    } else {
        if (!m.material)
            return;
        // The material is selected first so that the cull mode, polygon flags and blend set after
        // it are the ones in force.
        m.material->select();
        if (facePosZ)
            setMultiTextureBlend(info);
        CMini3D::setCullMode(2);
        applyPolyFlags(m);
        // In later passes the module's blend is not applied, and the blend in force after select()
        // stays.
        if (isFirstPass(mode))
            CMini3D::setDestBlend(m.destBlend);
    }
    // Any blend mode other than 0 draws without fog.
    if (m.destBlend != 0)
        CMini3D::fogFlag = 0;

    const int stride = d->system->particleStride;
    char* particles = d->data->particles();
    SQuadParticle q;
    CVector corners[4];
    float u[4], v[4];
    if (variant == eQuadTexture) {
        // Each drawn particle sets four corners and closes them with end(); allDone() follows once
        // after the loop. A rejected particle is skipped before its first corner, so no partial
        // quad reaches the builder.
        CQuadBuilder3 builder;
        for (int i = 0; i < d->data->count; ++i) {
            if (!prepareParticle(*d, m, particles + i * stride, pass, twoPass, q))
                continue;
            cornerPositions(q, facePosZ, corners);
            cornerCoords(q, u, v);
            for (int c = 3; c >= 0; --c)
                builder.set(c, corners[c], q.colour, u[c], v[c]);
            builder.end();
        }
        builder.allDone();
    } else if (variant == eQuadMaterial) {
        CBumpQuadBuilder3 builder;
        for (int i = 0; i < d->data->count; ++i) {
            if (!prepareParticle(*d, m, particles + i * stride, pass, twoPass, q))
                continue;
            cornerPositions(q, facePosZ, corners);
            cornerCoords(q, u, v);
            for (int c = 3; c >= 0; --c) {
                // The lighting is computed per corner because rounded normals differ from corner
                // to corner.
                const CQuadRendererModule::SCornerBasis b = cornerLighting(m, q, c, facePosZ);
                builder.set(c, corners[c], q.colour, u[c], v[c], b.normal, b.uTangent, b.vTangent);
            }
            builder.end();
        }
        builder.allDone();
    } else {
        const CVertexDesc* desc = kSParticleVertexDesc;
        CGenericQuadBuilder3 builder(desc);
        for (int i = 0; i < d->data->count; ++i) {
            char* p = particles + i * stride;
            if (!prepareParticle(*d, m, p, pass, twoPass, q))
                continue;
            cornerPositions(q, facePosZ, corners);
            cornerCoords(q, u, v);
            // Both inputs are evaluated once per particle, outside the corner loop, so the four
            // corners carry identical values.
            const CVector a = m.getMaterialInput(0, d->instance, p);
            const CVector b = m.getMaterialInput(1, d->instance, p);
            for (int c = 3; c >= 0; --c) {
                void* vertex = builder.corner(c);
                const CQuadRendererModule::SCornerBasis l = cornerLighting(m, q, c, facePosZ);
                desc->setPos(vertex, corners[c]);
                desc->setNormal(vertex, l.normal);
                desc->setDU(vertex, 0, l.uTangent);
                desc->setDV(vertex, 0, l.vTangent);
                desc->setColor(vertex, q.colour);
                desc->setUV(vertex, 0, STexCoord{u[c], v[c]});
                // Six input floats travel in three coordinate pairs: a = (1, 2, 3) and b = (4, 5,
                // 6) are stored as (1, 2), (3, 4) and (5, 6). A material that reads them depends
                // on this packing.
                desc->setUV(vertex, 1, STexCoord{a.x, a.y});
                desc->setUV(vertex, 2, STexCoord{a.z, b.x});
                desc->setUVLM(vertex, STexCoord{b.y, b.z});
            }
            builder.end();
        }
        builder.allDone();
    }
}

}  // namespace

// render() passes its callbacks as plain function pointers with one signature, so each of these
// six functions fixes the variant and the facing that the signature has no room for.
void quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, int pass, bool twoPass)
{
    drawQuads(info, pass, twoPass, eQuadTexture, false);
}

void quadRendererRenderCallback_texture_facePosZ(SDisplayListCallbackInfo* info, int pass, bool twoPass)
{
    drawQuads(info, pass, twoPass, eQuadTexture, true);
}

void quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, int pass, bool twoPass)
{
    drawQuads(info, pass, twoPass, eQuadMaterial, false);
}

void quadRendererRenderCallback_material_facePosZ(SDisplayListCallbackInfo* info, int pass, bool twoPass)
{
    drawQuads(info, pass, twoPass, eQuadMaterial, true);
}

// render() picks this function or its facePosZ twin only when getMaterialInputsUsed() is not 0;
// otherwise the cheaper material pair without input evaluation runs.
void quadRendererRenderCallback_material_inputs(SDisplayListCallbackInfo* info, int pass, bool twoPass)
{
    drawQuads(info, pass, twoPass, eQuadMaterialInputs, false);
}

void quadRendererRenderCallback_material_inputs_facePosZ(SDisplayListCallbackInfo* info, int pass, bool twoPass)
{
    drawQuads(info, pass, twoPass, eQuadMaterialInputs, true);
}
