// The level set's script face: the class CRoom and the set's globals.
#include "engine/world/portal_set.h"

#include <cstdio>

#include "engine/platform/ptrword.h"
#include "engine/render/skybox.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/breaker.h"
#include "engine/world/portal_light.h"
#include "engine/world/world_wind_hooks.h"

// Gives scripts access to rooms, breakers, lights, fog, sky box and wind. Each proxy reads its
// arguments from the call frame at fixed byte offsets and writes any result at offset 0, and
// PortalGlobals::initClass registers it with the virtual machine under a text declaration. Rooms
// and breakers reach the script as words made from pointers into the set's arrays, so they are
// good only while that set is loaded. Wind calls go through this hook table, which starts empty,
// and they do nothing until its entries are filled.
SWorldWindHooks gWorldWindHooks = {};

namespace {

// Pi divided by 180, rounded: 90 degrees become about 1.5708 radians.
constexpr float kDegreesToRadians = 0.0174533f;
// A method's object follows its result, which takes the first 4 bytes of the frame.
const int kObjectScalarResult = 4;

void raise(const char* message) { VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException); }

// The method name is for the report when the frame holds no usable room. The proxies then skip
// their work and leave the result slot as it was.
CRoom* scriptRoom(void* frame, int offset, const char* method)
{
    return veskoFrameObjectOrReport<CRoom>(frame, offset, "CRoom", method);
}

// Frame: result, object.
void CRoom_getName_proxy(void* frame)
{
    CRoom* room = scriptRoom(frame, kObjectScalarResult, "getName");
    if (room)
        veskoFrameString(frame, 0) = room->name;
}

// Frame: result, object, part name, flag.
void CRoom_enablePart_proxy(void* frame)
{
    CRoom* room = scriptRoom(frame, kObjectScalarResult, "enableParts");
    // The result is at 0 and the object at 4, so the part name starts at 8 and the flag at 12. The
    // flag is turned into exactly 1 or 0 before it is passed on.
    if (room)
        setVeskoFrameInt(frame, 0, room->enableParts(veskoFrameText(frame, 8), veskoFrameBool(frame, 12) ? 1 : 0));
}

void findLightByName_proxy(void* frame) { setVeskoFrameWord(frame, 0, 0); }

// With neither result nor object in the frame, the flag is at offset 0. Without a light table the
// loop doesn't run.
void enableAllLights_proxy(void* frame)
{
    const uint8_t flag = veskoFrameBool(frame, 0) ? 1 : 0;
    for (int i = 0; gPortalSet->lights && i < gPortalSet->lightCount; ++i)
        gPortalSet->lights[i].enabled = flag;
}

// Resets breakers and chunks together, in the same order as CPortalSet::resetState but without the
// rest of that reset.
void resetBreakers_proxy(void*)
{
    gPortalSet->resetBreakers();
    gPortalSet->resetChunks();
}

// An unknown name yields a zero word instead of an exception, so scripts have to test the result.
void findBreakerByName_proxy(void* frame)
{
    const int index = gPortalSet->findBreakerByName(veskoFrameText(frame, 4));
    setVeskoFrameWord(frame, 0, index >= 0 ? ptrToWord(&gPortalSet->breakers[index]) : 0);
}

// Like the breaker search, this returns zero for an unknown name; only findRoomForPoint raises an
// exception.
void findRoomByName_proxy(void* frame)
{
    const int index = gPortalSet->findRoomByName(veskoFrameText(frame, 4));
    setVeskoFrameWord(frame, 0, index >= 0 ? ptrToWord(&gPortalSet->rooms[index]) : 0);
}

void findRoomForPoint_proxy(void* frame)
{
    const int index = gPortalSet->findRoomForPoint(veskoFrameVector(frame, 4));
    // The number is checked at both ends before it is used as an index, and the result is set to
    // zero before the exception is raised.
    if (index < 0 || index >= gPortalSet->usableRoomCount()) {
        setVeskoFrameWord(frame, 0, 0);
        raise("WARNING: findRoomForPoint - failed?  There aren't any rooms!");
        return;
    }
    setVeskoFrameWord(frame, 0, ptrToWord(&gPortalSet->rooms[index]));
}

// Scripts give degrees and the sky box gets radians. The values keep the declared order of pitch,
// bank, heading and slam, 4 bytes apart.
void setSkyboxAngle_proxy(void* frame)
{
    gSkyBox->setAngles(veskoFrameFloat(frame, 0) * kDegreesToRadians, veskoFrameFloat(frame, 4) * kDegreesToRadians,
                       veskoFrameFloat(frame, 8) * kDegreesToRadians, veskoFrameBool(frame, 12));
}

// Frame: r, g, b, begin, end, maximum, ramp time.
void setFog_proxy(void* frame)
{
    // Three integers come first, then four floats, so the accessor has to change at offset 12 to
    // match the declaration.
    gPortalSet->setFog(veskoFrameInt(frame, 0), veskoFrameInt(frame, 4), veskoFrameInt(frame, 8),
                       veskoFrameFloat(frame, 12), veskoFrameFloat(frame, 16), veskoFrameFloat(frame, 20),
                       veskoFrameFloat(frame, 24));
}

// The angle is passed on exactly as the script gave it, without the conversion to radians that
// setSkyboxAngle makes.
void setGlobalWindHeading_proxy(void* frame)
{
    if (gWorldWindHooks.setHeading)
        gWorldWindHooks.setHeading(veskoFrameFloat(frame, 0));
}
void setGlobalWindPitch_proxy(void* frame)
{
    if (gWorldWindHooks.setPitch)
        gWorldWindHooks.setPitch(veskoFrameFloat(frame, 0));
}
void setGlobalWindMagnitudeMax_proxy(void* frame)
{
    if (gWorldWindHooks.setMagnitudeMax)
        gWorldWindHooks.setMagnitudeMax(veskoFrameFloat(frame, 0));
}
void setGlobalWindMagnitudeMin_proxy(void* frame)
{
    if (gWorldWindHooks.setMagnitudeMin)
        gWorldWindHooks.setMagnitudeMin(veskoFrameFloat(frame, 0));
}

// Text and proxy must agree on the order and types of the arguments. The C++ compiler can't check
// this, so a change to one needs the same change in the other.
struct SExport {
    const char* declaration;
    void (*proxy)(void*);
};

// For these globals, a declaration with a result has its first argument at offset 4, and a void
// one at offset 0.
const SExport kGlobals[] = {
    {"@CPortalLight findLightByName(string name)", findLightByName_proxy},
    {"void enableAllLights(bool flag)", enableAllLights_proxy},
    {"void resetBreakers()", resetBreakers_proxy},
    {"@CBreaker findBreakerByName(string name)", findBreakerByName_proxy},
    {"@CRoom findRoomByName(string name)", findRoomByName_proxy},
    {"@CRoom findRoomForPoint(vector wPos)", findRoomForPoint_proxy},
    {"void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)", setSkyboxAngle_proxy},
    {"void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime)",
     setFog_proxy},
    {"void setGlobalWindHeading(float angle)", setGlobalWindHeading_proxy},
    {"void setGlobalWindPitch(float angle)", setGlobalWindPitch_proxy},
    {"void setGlobalWindMagnitudeMax(float mag)", setGlobalWindMagnitudeMax_proxy},
    {"void setGlobalWindMagnitudeMin(float mag)", setGlobalWindMagnitudeMin_proxy},
};

}  // namespace

// Class names are made known before the functions that mention them: CRoom is exported in full,
// the other two are only declared ahead.
void PortalGlobals::initClass()
{
    VeskoVirtualMachine::exportClass("CRoom", nullptr, -1);
    VeskoVirtualMachine::exportNativeFunction("CRoom", "string getName()", CRoom_getName_proxy);
    VeskoVirtualMachine::exportNativeFunction("CRoom", "int enablePart(string partName, bool flag)",
                                              CRoom_enablePart_proxy);
    VeskoVirtualMachine::forwardDeclareClass("CPortalLight");
    VeskoVirtualMachine::forwardDeclareClass("CBreaker");
    // A null class name registers the function as a global one.
    for (const SExport& e : kGlobals)
        VeskoVirtualMachine::exportNativeFunction(nullptr, e.declaration, e.proxy);
}
