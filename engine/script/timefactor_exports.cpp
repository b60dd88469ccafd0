// Script exports of the time factor.
#include "engine/script/timefactor_exports.h"

#include "engine/core/timefactor.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

// Frame: timeFactor, rampTime (no result cell).
void TimefactGlobals_setTimeFactor_proxy(void* frame)
{
    // With no global time factor in place, the script's call does nothing and raises no error.
    if (gTimeFactor)
        gTimeFactor->setTimeFactor(veskoFrameFloat(frame, 0), veskoFrameFloat(frame, 4));
}

// Same frame layout: timeFactor at byte 0, rampTime at byte 4.
void TimefactGlobals_rampTimeFactor_proxy(void* frame)
{
    if (gTimeFactor)
        gTimeFactor->rampTimeFactor(veskoFrameFloat(frame, 0), veskoFrameFloat(frame, 4));
}

} // namespace

void TimefactGlobals::initClass()
{
    // The export key drops parameter names and the default, giving "void
    // setTimeFactor(float,float)"; changing a type changes the key, changing the default does not.
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void setTimeFactor(float timeFactor, float rampTime = 0.0f)",
                                              TimefactGlobals_setTimeFactor_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void rampTimeFactor(float timeFactor, float rampTime)",
                                              TimefactGlobals_rampTimeFactor_proxy);
}
