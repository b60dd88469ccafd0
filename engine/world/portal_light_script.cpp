// The script class of the level set's lights, "CPortalLight".
#include "engine/world/portal_light.h"

#include <cstdio>

#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

// Where the object lies in a call's frame: first for a call without a
// result, after a word or a vector result otherwise.
constexpr int kObjectNoResult = 0;
constexpr int kObjectScalarResult = 4;
constexpr int kObjectVectorResult = 12;

CPortalLight* scriptLight(void* frame, int offset, const char* method)
{
    return veskoFrameObjectOrReport<CPortalLight>(frame, offset, "CPortalLight", method);
}

// Frame: object, flag.
void CPortalLight_enable_proxy(void* frame)
{
    if (CPortalLight* light = scriptLight(frame, kObjectNoResult, "enable"))
        light->enabled = veskoFrameBool(frame, 4) ? 1 : 0;
}

// Frame: result, object.
void CPortalLight_isEnabled_proxy(void* frame)
{
    if (CPortalLight* light = scriptLight(frame, kObjectScalarResult, "isEnabled"))
        setVeskoFrameBool(frame, 0, light->enabled != 0);
}

// Frame: object, r, g, b.
void CPortalLight_setColor_proxy(void* frame)
{
    if (CPortalLight* light = scriptLight(frame, kObjectNoResult, "setColor"))
        light->setColor(veskoFrameFloat(frame, 4), veskoFrameFloat(frame, 8), veskoFrameFloat(frame, 12));
}

// Frame: vector result, object.
void CPortalLight_getColor_proxy(void* frame)
{
    if (CPortalLight* light = scriptLight(frame, kObjectVectorResult, "getColor"))
        setVeskoFrameVector(frame, 0, light->getColor());
}

// Frame: object, intensity.
void CPortalLight_setIntensity_proxy(void* frame)
{
    if (CPortalLight* light = scriptLight(frame, kObjectNoResult, "setIntensity"))
        light->setIntensity(veskoFrameFloat(frame, 4));
}

// Frame: result, object.
void CPortalLight_getIntensity_proxy(void* frame)
{
    if (CPortalLight* light = scriptLight(frame, kObjectScalarResult, "getIntensity"))
        setVeskoFrameFloat(frame, 0, light->intensity);
}

struct SLightExport {
    const char* signature;
    void (*proxy)(void*);
};

const SLightExport kLightExports[] = {
    {"void enable(bool flag)", CPortalLight_enable_proxy},
    {"bool isEnabled()", CPortalLight_isEnabled_proxy},
    {"void setColor(float r, float g, float b)", CPortalLight_setColor_proxy},
    {"vector getColor()", CPortalLight_getColor_proxy},
    {"void setIntensity(float intensity)", CPortalLight_setIntensity_proxy},
    {"float getIntensity()", CPortalLight_getIntensity_proxy},
};

}  // namespace

void CPortalLight::initClass()
{
    VeskoVirtualMachine::exportClass("CPortalLight", nullptr, -1);
    for (const SLightExport& e : kLightExports)
        VeskoVirtualMachine::exportNativeFunction("CPortalLight", e.signature, e.proxy);
}
