// The level set's steps that concern the global sky box: reading its block,
// caching, restarting it for a scene, the frame step and unloading; and the
// set's script function that turns the sky.
#include "engine/world/portal_set.h"

#include "engine/core/strlist.h"
#include "engine/render/skybox.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

constexpr float kDegreesToRadians = 0.0174533f;

void setSkyboxAngle_proxy(void* frame)
{
    gSkyBox->setAngles(veskoFrameFloat(frame, 0) * kDegreesToRadians, veskoFrameFloat(frame, 4) * kDegreesToRadians,
                       veskoFrameFloat(frame, 8) * kDegreesToRadians, veskoFrameBool(frame, 12));
}

}  // namespace

bool CPortalSet::loadSkyBox(CInStream& in, String& error)
{
    // The block's warnings are not kept.
    CStrList log;
    if (!gSkyBox->LoadBinary(in, error, log))
        return false;
    setMoonDir(gSkyBox->moonDirection);
    setMoonColor(gSkyBox->moonColor[0], gSkyBox->moonColor[1], gSkyBox->moonColor[2]);
    return true;
}

bool CPortalSet::cacheSkyBox(CStrList& errors, CStrList& warnings)
{
    FastString error;
    if (gSkyBox->cache(error, warnings))
        return true;
    errors.add(error);
    return false;
}

bool CPortalSet::initSkyBox(String& error)
{
    CStrList log;
    return gSkyBox->reinit(error, log);
}

void CPortalSet::process(float dt)
{
    gSkyBox->process(dt);
    processWater(dt);
}

void CPortalSet::unloadSkyBox() { gSkyBox->freeMemory(); }

void PortalGlobals::initClass()
{
    VeskoVirtualMachine::exportNativeFunction(
        nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)",
        setSkyboxAngle_proxy);
}
