// The script face of the sky box: the class "CSkyBox" with its global
// gSkyBox, showLayer and setLightning.
#include "engine/render/skybox.h"

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_vm.h"

namespace {

// The object of a method's frame; a null one fails the call.
CSkyBox* scriptSkyBox(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<CSkyBox>(frame, 0, "CSkyBox", method);
}

void CSkyBox_showLayer_proxy(void* frame)
{
    CSkyBox* sky = scriptSkyBox(frame, "showLayer");
    if (sky && !sky->showLayer(veskoFrameInt(frame, 4), veskoFrameBool(frame, 8)))
        VeskoVirtualMachine::nativeFunctionException("CSkyBox::showLayer called with invalid layer index.",
                                                     eProcessTick_NativeException);
}

void CSkyBox_setLightning_proxy(void* frame)
{
    if (CSkyBox* sky = scriptSkyBox(frame, "setLightning"))
        sky->setLightning(veskoFrameFloat(frame, 4), veskoFrameFloat(frame, 8), veskoFrameFloat(frame, 12));
}

}  // namespace

void CSkyBox::initClass()
{
    VeskoVirtualMachine::exportClass("CSkyBox", nullptr, -1);
    VeskoVirtualMachine::exportGlobalVariable("@CSkyBox gSkyBox", &gSkyBox, nullptr, nullptr);
    // The sky box is a static, not a heap object: scripts may hand it to
    // the methods only once it is registered as reachable.
    registerVeskoObject(ptrToWord(gSkyBox), "CSkyBox the_SkyBox", 0);
    VeskoVirtualMachine::exportNativeFunction("CSkyBox", "void showLayer(int layer, bool show)",
                                              CSkyBox_showLayer_proxy);
    VeskoVirtualMachine::exportNativeFunction("CSkyBox", "void setLightning(float attack, float sustain, float decay)",
                                              CSkyBox_setLightning_proxy);
}
