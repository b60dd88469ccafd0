// The script class of the level set's breakable parts, "CBreaker".
#include "engine/world/breaker.h"

#include "engine/entity/actorbase.h"
#include "engine/entity/damage_info.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

// Where the object lies in a call's frame: first for a call without a
// result, after a word or a vector result otherwise.
constexpr int kObjectNoResult = 0;
// The result lies at the start of the frame and pushes the object back: a word takes 4 bytes, and
// a string result is also followed by the object at 4.
constexpr int kObjectScalarResult = 4;
// A vector result is three floats, 12 bytes.
constexpr int kObjectVectorResult = 12;

// Returns to its caller, so a proxy has to leave by itself after raising.
void raise(const char* message) { VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException); }

// The method name goes into the report for a bad object. Callers test for null and then leave the
// frame's result as it was.
CBreaker* scriptBreaker(void* frame, int offset, const char* method)
{
    return veskoFrameObjectOrReport<CBreaker>(frame, offset, "CBreaker", method);
}

// Frame: result, object.
void CBreaker_getCurrentDamage_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectScalarResult, "getCurrentDamage"))
        setVeskoFrameFloat(frame, 0, b->currentDamage);
}

// Frame: object, amount.
void CBreaker_setCurrentDamage_proxy(void* frame)
{
    // The amount follows the object word, hence offset 4.
    if (CBreaker* b = scriptBreaker(frame, kObjectNoResult, "setCurrentDamage"))
        b->setCurrentDamage(veskoFrameFloat(frame, 4));
}

// Frame: object.
void CBreaker_resetState_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectNoResult, "resetState"))
        b->resetState();
}

// Frame: result, object.
void CBreaker_getMasterEnableSwitch_proxy(void* frame)
{
    // Tells the switch alone; a fully broken breaker can still be enabled.
    if (CBreaker* b = scriptBreaker(frame, kObjectScalarResult, "getMasterEnableSwitch"))
        setVeskoFrameBool(frame, 0, b->masterEnable);
}

// Frame: object, flag.
void CBreaker_setMasterEnableSwitch_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectNoResult, "setMasterEnableSwitch"))
        b->setMasterEnableSwitch(veskoFrameBool(frame, 4));
}

// Frame: result, object, actor.
void CBreaker_getDistanceFromActor_proxy(void* frame)
{
    CBreaker* b = scriptBreaker(frame, kObjectScalarResult, "getDistanceFromActor");
    if (!b)
        return;
    // Offset 8 is past the float result and the object.
    CActor* actor = veskoFrameObject<CActor>(frame, 8);
    if (!actor) {
        // The result is written before raising, so the frame holds a defined 0.
        setVeskoFrameFloat(frame, 0, 0.0f);
        raise("CBreaker::getDistanceFromActor() called with NULL pointer");
        return;
    }
    // Measured to the middle of the bounds, so an actor touching a large breaker still gets a
    // distance above 0.
    setVeskoFrameFloat(frame, 0, (asActorBase(actor)->pos - b->getPosAtCenter()).length());
}

// Frame: vector result, object.
void CBreaker_getPosAtCenter_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectVectorResult, "getPosAtCenter"))
        setVeskoFrameVector(frame, 0, b->getPosAtCenter());
}

// Frame: string result, object.
void CBreaker_getName_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectScalarResult, "getName"))
        veskoFrameString(frame, 0) = b->name;
}

// Frame: object.
void CBreaker_die_proxy(void* frame)
{
    // Whether the breaker took the damage is dropped, as the script method returns nothing.
    if (CBreaker* b = scriptBreaker(frame, kObjectNoResult, "die"))
        b->die();
}

// Frame: object, damage record.
void CBreaker_vesko_getHurt_proxy(void* frame)
{
    CBreaker* b = scriptBreaker(frame, kObjectNoResult, "vesko_getHurt");
    if (!b)
        return;
    // The record is passed on by reference, so changes made by the get-hurt event are visible to
    // the calling script.
    SDamageInfo* damage = veskoFrameObject<SDamageInfo>(frame, 4);
    if (!damage) {
        raise("CBreaker::getHurt() called with NULL pointer");
        return;
    }
    b->getHurt(*damage);
}

// Frame: result, object.
void CBreaker_getHealth_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectScalarResult, "getHealth"))
        setVeskoFrameFloat(frame, 0, b->getHealth());
}

void CBreaker_getHealthPct_proxy(void* frame)
{
    if (CBreaker* b = scriptBreaker(frame, kObjectScalarResult, "getHealthPct"))
        setVeskoFrameFloat(frame, 0, b->getHealthPct());
}

// Frame: vector result, object.
void CBreaker_getOrient_proxy(void* frame)
{
    // The three angles fill the slot of a vector result, so the object lies at 12 here too.
    if (CBreaker* b = scriptBreaker(frame, kObjectVectorResult, "getOrient"))
        setVeskoFrameAngles(frame, 0, b->orientation);
}

// Pairs a script declaration with the proxy that serves it.
struct SBreakerExport {
    const char* declaration;
    void (*proxy)(void*);
};

// The declaration fixes the frame layout, so it must change together with the offsets in its
// proxy: giving a void method a float result moves the object from 0 to 4 and the arguments by 4
// as well. Some script names differ from the C++ ones, such as fixIt for resetState and enable for
// setMasterEnableSwitch.
const SBreakerExport kBreakerExports[] = {
    {"float getCurrentDamage()", CBreaker_getCurrentDamage_proxy},
    {"void setCurrentDamage(float amount)", CBreaker_setCurrentDamage_proxy},
    {"void fixIt()", CBreaker_resetState_proxy},
    {"bool isEnabled()", CBreaker_getMasterEnableSwitch_proxy},
    {"void enable(bool flag)", CBreaker_setMasterEnableSwitch_proxy},
    {"float getDistanceFromActor(@CActor a)", CBreaker_getDistanceFromActor_proxy},
    {"vector getPosAtCenter()", CBreaker_getPosAtCenter_proxy},
    {"string getName()", CBreaker_getName_proxy},
    {"void die()", CBreaker_die_proxy},
    {"void vesko_getHurt(@SDamageInfo info)", CBreaker_vesko_getHurt_proxy},
    {"float getHealth()", CBreaker_getHealth_proxy},
    {"float getHealthPct()", CBreaker_getHealthPct_proxy},
    {"vector getOrient()", CBreaker_getOrient_proxy},
};

}  // namespace

void CBreaker::initClass()
{
    // The class is exported first, as the members and functions below are attached to it by name.
    VeskoVirtualMachine::exportClass("CBreaker", nullptr, -1);
    // Declared ahead because the declaration of vesko_getHurt names this type.
    VeskoVirtualMachine::forwardDeclareClass("SDamageInfo");
    // The tunable values are script members at their places in the record.
    const CBreaker layout;
    // Offsets are measured on a default breaker, so they follow when fields of the class are added
    // or moved.
    const char* start = reinterpret_cast<const char*>(&layout);
    // A script reaches these fields directly, without a call into CBreaker. New hit points
    // therefore change the damage level only when damage is next applied.
    VeskoVirtualMachine::exportMemberVariable(
        "CBreaker", "float maxHitPoints", long(reinterpret_cast<const char*>(&layout.props.maxHitPoints) - start));
    VeskoVirtualMachine::exportMemberVariable(
        "CBreaker", "float damageThreshold",
        long(reinterpret_cast<const char*>(&layout.props.damageThreshold) - start));
    VeskoVirtualMachine::exportMemberVariable(
        "CBreaker", "float weightInLbs", long(reinterpret_cast<const char*>(&layout.props.weightInLbs) - start));
    for (const SBreakerExport& e : kBreakerExports)
        VeskoVirtualMachine::exportNativeFunction("CBreaker", e.declaration, e.proxy);
}
