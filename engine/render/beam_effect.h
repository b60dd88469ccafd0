// The geometry of a volumetric light beam: two layers of camera-facing
// quads strung along the effect's local z axis, colour and width running
// from start to end, optionally spinning; and the beam's lens flare. The
// volumetric light actor owns one and draws it from its render callback.
#pragma once

#include "engine/core/qmstring.h"

#include <cstdint>

class CMaterial;
class CStrList;
struct textureStruct;

// One layer of a beam.
struct SBeamLayer {
    float length;
    float startWidth, endWidth;
    float segmentLength;
    uint32_t startColour, endColour;  // ARGB
};

// Both layers (12 words).
struct SBeam {
    SBeamLayer layer[2];
};

class CBeamEffect
{
public:
    CBeamEffect();
    ~CBeamEffect();

    // Caches the flare, inner flare and beam textures, stopping at the
    // first failure.
    bool cache(String& error, CStrList& warnings);
    void setBeamInfo(const SBeam* beam);
    // Replaces the alpha byte of both layers' start colours.
    void setAlpha(unsigned int alpha);
    float getLength() const { return beam.layer[1].length; }

    // Draws the layer (negative: both) with the texture (null: the beam
    // texture); spin turns each quad by 4 pi t + angle about the view
    // direction; offset shifts the quads along the axis in segments.
    void render(textureStruct* texture, int layer, bool spin, float angle, float offset);
    // The flare at the origin, facing the local z axis; colour 0 takes the
    // beam's own.
    void renderFlare(unsigned int colour, float scale);

    // Per channel a + t (b - a), truncated, clamped to 0..255.
    static uint32_t lerpARGB(uint32_t a, uint32_t b, float t);
    // Per channel a + b or a - b, clamped to 0..255.
    static uint32_t modifyARGB(uint32_t a, uint32_t b, bool add);

    SBeam beam;
    CMaterial* material;
};

extern textureStruct beamTex, flareTex, innerFlareTex;
