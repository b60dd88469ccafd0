// Registration of a light bulb class: the class, its parent's properties
// then its own, and its script class.
//
// The script class of the light bulb actors: "void activate(bool flag)" and
// "void activateFlicker(bool flag)", exported for each bulb class with
// parent "CActor". A call on a null object fails with
// "<class>::<method> - called on NULL object" and script error -10.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace litebulb_script {

// The object of the call, or null after reporting the failure.
template <class TBulb> TBulb* callee(void* frame, const char* method)
{
    TBulb* bulb = veskoFrameObject<TBulb>(frame, 0);
    if (!bulb) {
        FastString message;
        message.printf("%s::%s - called on NULL object", TBulb::registryEntry.name, method);
        VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
    }
    return bulb;
}

// Frame: object, flag.
template <class TBulb> void activate_proxy(void* frame)
{
    if (TBulb* bulb = callee<TBulb>(frame, "activate"))
        bulb->bulb.activate(veskoFrameBool(frame, 4));
}

template <class TBulb> void activateFlicker_proxy(void* frame)
{
    if (TBulb* bulb = callee<TBulb>(frame, "activateFlicker"))
        bulb->bulb.useFlicker = veskoFrameBool(frame, 4);
}

}  // namespace litebulb_script

template <class TBulb> void exportLiteBulbScriptClass(const char* className)
{
    VeskoVirtualMachine::exportClass(className, "CActor", -1);
    VeskoVirtualMachine::exportNativeFunction(className, "void activate(bool flag)",
                                              litebulb_script::activate_proxy<TBulb>);
    VeskoVirtualMachine::exportNativeFunction(className, "void activateFlicker(bool flag)",
                                              litebulb_script::activateFlicker_proxy<TBulb>);
}

template <class TBulb> void initLiteBulbClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&TBulb::registryEntry);
    TBulb::registryEntry.inheritProperties();
    TBulb::initProperties();
    exportLiteBulbScriptClass<TBulb>(TBulb::registryEntry.name);
}
