// CPortalLight: a baked light of the level set, a CBasicLightInfo read from
// the set's light record, with the record's list of values and its enabled
// switch. The set owns an array of them; the renderer lights rooms with
// them. Scripts reach a light as the class "CPortalLight" (initClass).
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/light_info.h"

class CInStream;

class CPortalLight : public CBasicLightInfo
{
public:
    // Values a light record may carry (kept, not used by the set).
    static constexpr int kMaxValues = 64;
    // Texture name fields of the record.
    static constexpr int kTextureNameField = 256;

    int32_t valueCount = 0;
    int32_t values[kMaxValues] = {};
    uint8_t enabled = 1;

    ~CPortalLight() { freeMemory(); }

    // Registers the script class "CPortalLight": enable, isEnabled,
    // setColor, getColor, setIntensity and getIntensity. A call on a null
    // object fails the script call with "CPortalLight::<method> - called on
    // NULL object" and result -10.
    static void initClass();

    // Each component held to 0..1, times 255 and truncated, packed
    // 0x00RRGGBB.
    void setColor(float red, float green, float blue);
    // The packed colour's bytes over 255.
    CVector getColor() const;
    // Held to -4..4.
    void setIntensity(float value);

    // Reads one light record: defaults first, the light enabled, then the
    // fields, the falloff and gobo texture names and an optional texture of
    // the light's own; precomputeStuff last. Fatal on a record that ends
    // early ("CPortalLight::loadBinary - Unexpected end of data"), more than
    // 64 values ("- Bad value count %d"), a name without its terminating
    // zero ("- Name without end") and a failed allocation ("- Out of
    // memory").
    void loadBinary(CInStream& stream);
};
