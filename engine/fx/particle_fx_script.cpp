// The effects' script face: three global functions.
#include <cstdio>

#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/quintara_effect.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

// Frame: name.
void cacheEffect_proxy(void* frame)
{
    // The script function returns nothing, so the messages and the success flag are dropped here
    // and a script cannot tell from this call whether caching worked.
    FastString error;
    CStrList warnings;
    gFx->cacheEffect(veskoFrameText(frame, 0), error, warnings);
}

// Frame: result, name, position, orientation (pitch, heading, bank).
void startEffect_proxy(void* frame)
{
    // The offsets are in bytes: the int result is at 0, the name at 4 and the position at 8. Three
    // 4-byte floats take the position up to 8 + 12 = 20, where the orientation starts.
    const char* name = veskoFrameText(frame, 4);
    if (!gQuintara->getEffect(name)) {
        // The fixed text takes 40 characters and the terminator one more, so 64 extra bytes leave
        // room to spare. snprintf cuts off a name that is too long instead of overrunning the
        // buffer.
        char message[kMaxQuintaraNameLength + 64];
        std::snprintf(message, sizeof message, "Cannot find effect '%s', did you cache it?", name);
        VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
        // The result slot is set on this path as well, so the script reads 0 and not whatever the
        // slot held.
        setVeskoFrameInt(frame, 0, 0);
        return;
    }
    const int handle = gFx->startEffect(name, 0, true);
    gFx->setEffectPositionAndOrientation(handle, veskoFrameVector(frame, 8), veskoFrameAngles(frame, 20));
    setVeskoFrameInt(frame, 0, handle);
}

// Frame: handle.
void killEffect_proxy(void* frame)
{
    gFx->killEffect(veskoFrameInt(frame, 0));
}

}  // namespace

void ParticleFxGlobals::initClass()
{
    // The declared parameters decide the frame layout, so a change to a signature needs the same
    // change to the offsets its proxy reads.
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void cacheEffect(string effectName)", cacheEffect_proxy);
    VeskoVirtualMachine::exportNativeFunction(
        nullptr, "int startEffect(string effectName, vector position, vector orientation)", startEffect_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void killEffect(int handle)", killEffect_proxy);
}
