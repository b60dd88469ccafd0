// CActorBase: script methods, the script global that creates actors, and
// the event calls that pass the actor to a script function.
#include "engine/entity/actorbase.h"

#include "engine/core/qmstring.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

// Fails the script call when the method's object is null.
CActorBase* scriptObject(void* frame, int offset, const char* method)
{
    CActorBase* actor = veskoFrameObject<CActorBase>(frame, offset);
    if (!actor) {
        FastString message("CActorBase::%s - called on NULL object", method);
        VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
    }
    return actor;
}

// Frame: result, object.
void CActorBase_isEnabled_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, 4, "isEnabled");
    if (actor) setVeskoFrameBool(frame, 0, actor->isEnabled());
}

// Frame: object, flag.
void CActorBase_enable_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, 0, "enable");
    if (actor) actor->enable(veskoFrameBool(frame, 4));
}

// Frame: result, object.
void CActorBase_getName_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, 4, "getName");
    if (actor) veskoFrameString(frame, 0) = actor->getName();
}

// Frame: object, radius.
void CActorBase_setProcessRadius_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, 0, "setProcessRadius");
    if (actor) actor->setProcessRadius(veskoFrameFloat(frame, 4));
}

// Frame: result, class name, world position.
void ActorBaseGlobals_createActorOfType_proxy(void* frame)
{
    CActor* actor = createActorOfType(veskoFrameText(frame, 4), veskoFrameVector(frame, 8));
    setVeskoFrameWord(frame, 0, ptrToWord(actor));
}

}  // namespace

void CActorBase::initClass_IMPL()
{
    VeskoVirtualMachine::exportNativeFunction("CActorBase", "bool isEnabled()", CActorBase_isEnabled_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorBase", "void enable(bool flag)", CActorBase_enable_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorBase", "string getName()", CActorBase_getName_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorBase", "void setProcessRadius(float radius)",
                                              CActorBase_setProcessRadius_proxy);
}

void ActorBaseGlobals::initClass()
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "@CActor createActorOfType(string className, vector wPos)",
                                              ActorBaseGlobals_createActorOfType_proxy);
}

namespace {

// An event names something to call: a bound function (the built-ins count)
// or, while unbound, a name.
bool isEventSet(const CEventBase& event)
{
    if (event.getFunction() > 2) return true;
    return event.getFunction() == 0 && !event.getCallText().isEmpty();
}

}  // namespace

void CActorBase::callEventCommandPassingThis(const CEventCommand& command)
{
    if (!isEventSet(command)) return;
    uint32_t block = ptrToWord(this);
    const_cast<CEventCommand&>(command).call(&block, sizeof block, nullptr);
}

int CActorBase::callEventConditionPassingThis(const CEventCondition& condition)
{
    if (!isEventSet(condition)) return 0;
    uint32_t block[2] = {0, ptrToWord(this)};
    if (!const_cast<CEventCondition&>(condition).call(block, sizeof block, nullptr)) return -1;
    return static_cast<int32_t>(block[0]);
}
