// The GX back end's translation of fixed-function states into GX terms:
// which texture stages a draw uses, the texture-coordinate generators they
// need and the TEV program that combines them.
//
// planTev is a pure function of its inputs (no GX calls), so the whole
// translation can be checked against a table; setRenderStates fills the
// inputs from the current states, plans, and sends the plan with sendTevPlan.
// A ninth distinct generator is fatal ("Too many tex coord gens!").
#pragma once

#include "sdk/gx/gx.h"

#include <cstdint>

// Texture stages and vertex data flags the planner knows by number.
const int kTextureStageCount = 40;
// Two more coordinate slots: the light-shifted bump coordinates of stages
// 1 and 13.
const int kStageCoordCount = 42;
const int kMaxTexGens = 8;
const int kMaxTevStages = 16;

enum EWiiVertexFlag : uint32_t {
    eWiiVtx_Position = 0x01,
    eWiiVtx_Normal = 0x08,
    eWiiVtx_Tex0 = 0x10,
    eWiiVtx_Extra1 = 0x20,
    eWiiVtx_Extra2 = 0x40,
    eWiiVtx_NBT = 0x80,
    eWiiVtx_LightMap = 0x400,
    eWiiVtx_Color = 0x20000,
    eWiiVtx_Alpha = 0x40000,
    eWiiVtx_Color1 = 0x80000,
};

struct STevInputs {
    int mode = 0;              // multi-texture blend mode
    uint32_t vertexFlags = 0;
    int vertexType = 0;        // 0..3
    uint64_t desired = 0;      // bit n: a texture is desired on stage n
    uint16_t texWidth[kTextureStageCount] = {};   // of the desired texture
    uint16_t texHeight[kTextureStageCount] = {};
    bool lighting = true;      // enableLighting
    bool light0Active = false;
    int glowStrength = 255;
    bool materialUseVertexAlpha = true;
    int materialUVChannels = 0;
    bool screenSpaceTexCoords = false;
    bool omniRadiusPositive = false;
    bool omniScale = false;    // omniLightScaleFactor
};

struct STexGenPlan {
    uint8_t type;   // GXTexGenType
    uint8_t src;    // GXTexGenSrc
    uint8_t mtx;    // texture matrix id or GX_IDENTITY
    uint16_t width, height;
};

struct STevStagePlan {
    uint8_t coord, map, chan;
    uint8_t colorIn[4];
    uint8_t alphaIn[4];
    uint8_t colorOp, colorScale, colorClamp, colorReg;
    uint8_t alphaOp, alphaScale, alphaReg;
    uint8_t kColorSel, kAlphaSel;
    uint8_t rasSwap;
};

struct STevPlan {
    uint64_t used = 0;             // bit n: stage n is drawn
    int textureFrom[kTextureStageCount];  // the stage whose desired texture it loads
    bool prelit = false, gobo = false, detail = false, specular = false, bump = false;
    bool useVertexAlpha = false, needRaster = false;
    bool specularChannel = false;  // a channel lit as specular
    bool omniChannel = false;      // a channel lit by the omni light
    int texGenCount = 0;
    STexGenPlan texGens[kMaxTexGens];
    int stageCoord[kStageCoordCount];     // generator of each stage, -1 none
    int tevCount = 0;
    STevStagePlan tev[kMaxTevStages];
    bool usesKonst1 = false, usesKonst3 = false;

    bool isUsed(int stage) const { return (used >> stage) & 1; }
};

// Whether the vertices carry their own lighting.
bool isPrelit(int mode, uint32_t vertexFlags);
// Fills plan from the inputs; fatal on a ninth distinct generator.
void planTev(const STevInputs& in, STevPlan& plan);
// Sends the generators and the TEV program of the plan.
void sendTevPlan(const STevPlan& plan);
