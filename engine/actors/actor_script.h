// Helpers of the placeable actors' script proxies.
//
// A proxy finds its object in the call frame (after the result cell, if
// any); a null object fails the script call with "<class>::<method> -
// called on NULL object" and the native-exception code (-10), and the
// proxy then does nothing else.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

// Frame offsets of the object: no result, a one-cell result, a vector.
const int kActorScriptObjectNoResult = 0;
const int kActorScriptObjectScalarResult = 4;
const int kActorScriptObjectVectorResult = 12;

// The text that follows "<class>::<method>" when the object is null; a class
// may word it its own way.
const char* const kActorScriptNullObjectText = " - called on NULL object";

template <class T>
T* actorScriptObject(void* frame, int offset, const char* className, const char* method,
                     const char* nullText = kActorScriptNullObjectText)
{
    T* object = veskoFrameObject<T>(frame, offset);
    if (!object) {
        FastString message("%s::%s%s", className, method, nullText);
        VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
    }
    return object;
}

// One exported method: its declaration and proxy.
struct SActorScriptMethod {
    const char* declaration;
    void (*proxy)(void*);
};

// Exports the methods in order for the class.
template <int N> void exportActorScriptMethods(const char* className, const SActorScriptMethod (&methods)[N])
{
    for (const SActorScriptMethod& m : methods)
        VeskoVirtualMachine::exportNativeFunction(className, m.declaration, m.proxy);
}
