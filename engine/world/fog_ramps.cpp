// The level set's ambient light and distance fog: setting them at once or
// over a ramp, the frame's ramp step, and caching the set's lighting
// textures.
#include <cstring>
#include <initializer_list>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_set.h"

namespace {

float heldTo(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

// A negative component keeps its earlier target, so (-1, 0.5, -1) changes only green. With a
// positive ramp time just the target and the time are stored; ambient itself moves in
// processRamps.
void CPortalSet::setAmbientLight(float red, float green, float blue, float rampTime)
{
    const float given[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i)
        if (given[i] >= 0.0f)
            ambientTarget[i] = given[i];
    if (rampTime > 0.0f) {
        ambientRampTime = rampTime;
        return;
    }
    // The whole target is copied, kept components included, so a ramp still running on them also
    // ends here.
    std::memcpy(ambient, ambientTarget, sizeof ambient);
    ambientRampTime = 0;
}

void CPortalSet::setMoonAmbient(float red, float green, float blue)
{
    moonAmbient[0] = red;
    moonAmbient[1] = green;
    moonAmbient[2] = blue;
}

void CPortalSet::setFog(int red, int green, int blue, float beginDistance, float endDistance, float maxValue,
                        float rampTime)
{
    const int given[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i)
        if (given[i] >= 0)
            fogTargetColor[i] = given[i];
    if (beginDistance >= 0.0f)
        fogTargetBegin = beginDistance;
    if (endDistance >= 0.0f)
        fogTargetEnd = endDistance;
    // The cap comes before the sign test: 1.5 is stored as 1, while a negative value leaves the
    // target alone.
    if (maxValue > 1.0f)
        maxValue = 1.0f;
    if (maxValue >= 0.0f)
        fogTargetMax = maxValue;
    if (rampTime > 0.0f) {
        fogRampTime = rampTime;
        return;
    }
    std::memcpy(fogColor, fogTargetColor, sizeof fogColor);
    fogBegin = fogTargetBegin;
    fogEnd = fogTargetEnd;
    fogMax = fogTargetMax;
    fogRampTime = 0;
}

void CPortalSet::processRamps(float dt)
{
    // The fraction is taken of the time still left, which makes the ramp linear: from 0 to 8 over
    // 2 seconds in steps of 0.5, f is 0.25 and then 0.5 / 1.5, giving 2 and then 4. The step that
    // uses up the time goes to the other branch.
    if (dt < fogRampTime) {
        const float f = dt / fogRampTime;
        // The colour moves by whole steps, the distances smoothly.
        for (int i = 0; i < 3; ++i)
            fogColor[i] += (int)(f * (float)(fogTargetColor[i] - fogColor[i]));
        fogBegin += f * (fogTargetBegin - fogBegin);
        fogEnd += f * (fogTargetEnd - fogEnd);
        fogMax += f * (fogTargetMax - fogMax);
        fogRampTime -= dt;
    } else {
        // Colour steps lose their fractions, so this copy is what lands on the exact target. With
        // no ramp pending, a dt of zero or more also comes here, and a current value set elsewhere
        // is replaced by its target.
        std::memcpy(fogColor, fogTargetColor, sizeof fogColor);
        fogBegin = fogTargetBegin;
        fogEnd = fogTargetEnd;
        fogMax = fogTargetMax;
        fogRampTime = 0;
    }

    if (dt < ambientRampTime) {
        const float f = dt / ambientRampTime;
        for (int i = 0; i < 3; ++i)
            ambient[i] += f * (ambientTarget[i] - ambient[i]);
        ambientRampTime -= dt;
    } else {
        std::memcpy(ambient, ambientTarget, sizeof ambient);
        ambientRampTime = 0;
    }

    // The limits apply to the current values, not the targets: a target of 2 stays stored and
    // shows as 1.
    for (float& c : ambient)
        c = heldTo(c, 0.0f, 1.0f);
    if (fogBegin < 0.0f)
        fogBegin = 0.0f;
    if (fogBegin > fogEnd)
        fogEnd = fogBegin;
    for (int& c : fogColor)
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
}

bool CPortalSet::cacheLighting(CStrList& errors, CStrList& warnings)
{
    bool ok = true;
    FastString error;
    if (!CMini3D::cacheTexture(&fogTex, error, warnings)) {
        errors.add(error);
        ok = false;
    }
    for (int i = 0; probes && i < probeCount; ++i)
        if (!probes[i].cache(errors, warnings))
            ok = false;
    // A probe whose textures are not in memory selects the black cube and
    // the default environment texture in their place.
    if (probes && probeCount > 0)
        for (textureStruct* t : {&blackCubeTexture, &CLightingProbe::defaultEnvMap}) {
            // Empties the string that an earlier texture's failure may have filled.
            error = "";
            if (!CMini3D::cacheTexture(t, error, warnings)) {
                errors.add(error);
                ok = false;
            }
        }
    return ok;
}
