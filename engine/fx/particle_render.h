// What the particle renderers share: the pass test, the multi-texture blend
// of a pass, the data a draw callback works from, and small colour and
// vector helpers. The quad builders that they fill are the renderer's
// (engine/render/quad_builder.h).
#pragma once

#include <cstdint>

#include "engine/math/vector.h"

class CEffectInstance;
class CParticleSystem;
class CParticleSystemModule;
struct SDisplayListCallbackInfo;
struct SParticleSystemInstance;
struct SQntFrameInstance;

// Whether a render mode is a colour pass: 0 (colour), 3 (main) and 18
// (motion-blur colour).
bool isFirstPass(int renderMode);

// The multi-texture blend a particle draws with in this pass: 0 with the
// display list's lighting model 2; in the main pass the plain blend (the
// second plain blend when the pass carries the moon light); otherwise left
// as it is.
void setMultiTextureBlend(SDisplayListCallbackInfo* info);

// What a renderer's draw callback works from; render() hands it over
// through the callback info's node (its user data, put back afterwards).
struct SParticleRenderData {
    CEffectInstance* instance;
    CParticleSystem* system;
    SParticleSystemInstance* data;
    CParticleSystemModule* module;
    SQntFrameInstance* moduleFrame;
    SQntFrameInstance* systemFrame;
};

// Fills the render data of a module for an instance; false when the module
// has no particle system or the instance no particles of it.
bool collectParticleRenderData(CParticleSystemModule* module, CEffectInstance* instance, SParticleRenderData& out);

// Runs a draw callback with the render data as the node's user data: the
// node's own user data is put back afterwards (a pass without a node gets
// a stand-in node for the call).
void callWithRenderData(SDisplayListCallbackInfo* info, SParticleRenderData& data,
                        void (*callback)(SDisplayListCallbackInfo*, int, bool), int pass, bool twoPass);
// The render data of a draw callback's node; null when there is none.
SParticleRenderData* renderDataOf(SDisplayListCallbackInfo* info);

// The alpha the level of detail leaves of `alpha` at factor k (0 to 1),
// interpolated between two rows of CQuintara::lodAlpha.
int getLodAlpha(float k, int alpha);
// The colour with its alpha byte replaced by alpha x f, truncated (and
// kept within 0..255).
unsigned int blendAlpha(unsigned int colour, float f);
// The vector turned half way round the y axis: x and z negated.
inline CVector rot180AboutY(const CVector& v) { return CVector(-v.x, v.y, -v.z); }
