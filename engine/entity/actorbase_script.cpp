// CActorBase: script methods, the script global that creates actors, the
// event calls that pass the actor to a script function, the damage entry
// point with its script hook, the visibility test and tracked effects.
#include "engine/entity/actorbase.h"

#include <cmath>

#include "engine/core/qmstring.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

namespace {

// Frame offsets: a method without a result has its object in the first
// cell; a scalar, bool, handle or string result takes the first cell and
// the object the second; a vector result takes three cells before the
// object.
const int kObjectNoResult = 0;
// Offsets are in bytes and a cell is four, so wasVisible finds its object at 4 and its first
// argument, if it had one, would be at 8.
const int kObjectScalarResult = 4;
// Three result cells fill bytes 0 to 11, the object sits at 12 and the first argument starts at
// 16.
const int kObjectVectorResult = 12;

// Fails the script call when the method's object is null. `method` is the
// native's name: the script name, with "vesko_" in front for the methods
// whose natives carry it.
CActorBase* scriptObject(void* frame, int offset, const char* method)
{
    // The offset must match the result type in the method's declaration, or another cell would be
    // taken for the object. Callers have to test for null and leave, since the report alone does
    // not end the proxy.
    return veskoFrameObjectOrReport<CActorBase>(frame, offset, "CActorBase", method);
}

// Stores the actor as a word in the first cell, the result cell of the methods that return an
// actor.
void setFrameActor(void* frame, CActor* actor)
{
    setVeskoFrameWord(frame, 0, ptrToWord(actor));
}

// Rejects infinities as well as NaN; one bad coordinate is enough.
bool isFinitePoint(const CVector& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The point conversions: result, object, point. A point with a coordinate
// that is not finite converts to zero.
typedef CVector (*PointConversion)(const CActorBase& actor, const CVector& point);
// Shared body of the six conversion methods: it fetches the object, reads the point and calls the
// given function. A null object leaves the result cells unwritten.
void convertPoint(void* frame, const char* method, PointConversion conversion)
{
    CActorBase* actor = scriptObject(frame, kObjectVectorResult, method);
    if (!actor) return;
    // The point follows the object cell: 12 + 4 gives byte 16, and its three floats run to byte
    // 27.
    const CVector point = veskoFrameVector(frame, kObjectVectorResult + 4);
    setVeskoFrameVector(frame, 0, isFinitePoint(point) ? conversion(*actor, point) : CVector(0.0f, 0.0f, 0.0f));
}

// Rotates first and adds the position afterwards. For an actor at (10, 0, 0) with no rotation, (1,
// 2, 3) becomes (11, 2, 3).
CVector bodyToWorld(const CActorBase& a, const CVector& p) { return a.pos + a.rotation.xformB2I(p); }
// Undoes bodyToWorld in reverse order: the position is subtracted first, then the rotation is
// undone. Swapping the steps would rotate about the world origin instead of the actor.
CVector worldToBody(const CActorBase& a, const CVector& p) { return a.rotation.xformI2B(p - a.pos); }
// Rotation without the position. Inertial space has its origin at the actor, like body space, but
// its axes are parallel to those of the world.
CVector bodyToInertial(const CActorBase& a, const CVector& p) { return a.rotation.xformB2I(p); }
CVector inertialToBody(const CActorBase& a, const CVector& p) { return a.rotation.xformI2B(p); }
// The axes already agree, so only the origin moves: for an actor at (10, 0, 0), (1, 2, 3) becomes
// (11, 2, 3) whatever its rotation.
CVector inertialToWorld(const CActorBase& a, const CVector& p) { return p + a.pos; }
CVector worldToInertial(const CActorBase& a, const CVector& p) { return p - a.pos; }

// ---- The exported methods, in export order -------------------------------------

// Frame: result, object.
void CActorBase_isEnabled_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "isEnabled");
    if (actor) setVeskoFrameBool(frame, 0, actor->isEnabled());
}

// Frame: object, flag.
void CActorBase_setInMirrorScene_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "setInMirrorScene");
    if (actor) actor->inMirrorScene = veskoFrameBool(frame, 4);
}

// Frame: result, object.
void CActorBase_vesko_wasVisible_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "vesko_wasVisible");
    // With a window of one frame, an actor last seen in the current frame or the one before counts
    // as visible.
    if (actor) setVeskoFrameBool(frame, 0, actor->wasVisible(1));
}

// Frame: result, object, effect name.
void CActorBase_startTrackedEffect_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "startTrackedEffect");
    // The result is -1 when no effect hook is installed; see startTrackedEffect.
    if (actor) setVeskoFrameInt(frame, 0, actor->startTrackedEffect(veskoFrameText(frame, 8)));
}

// Frame: object, function address.
void CActorBase_setDamageFilterEvent_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "setDamageFilterEvent");
    // Stores the address of the function that getHurt calls later with the actor and the damage
    // record.
    if (actor) actor->damageFilterEvent.setFunctionAddress(veskoFrameWord(frame, 4));
}

// Frame: object, flag.
void CActorBase_enable_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "enable");
    if (actor) actor->enable(veskoFrameBool(frame, 4));
}

// Frame: object, position, orientation (pitch, heading, bank).
void CActorBase_vesko_warpTo_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "vesko_warpTo");
    // The position fills bytes 4 to 15, so the angles start at 16.
    if (actor) actor->warpToEulerAngles(veskoFrameVector(frame, 4), veskoFrameAngles(frame, 16));
}

// Frame: object, destination actor.
void CActorBase_warpToActor_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "warpToActor");
    if (!actor) return;
    CActorBase* destination = veskoFrameObject<CActorBase>(frame, 4);
    // Reported separately, because scriptObject checks only the object the method is called on.
    // The actor stays where it is.
    if (!destination) {
        VeskoVirtualMachine::nativeFunctionException("CActor::warpToActor - passed a NULL destActor",
                                                     eProcessTick_NativeException);
        return;
    }
    // Copies: the destination may be the actor itself.
    const CVector where = destination->pos;
    const CEulerAngles angles = destination->orient;
    // Takes over the destination's orientation as well as its position.
    actor->warpToEulerAngles(where, angles);
}

// Frame: result vector, object.
void CActorBase_vesko_getPos_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectVectorResult, "vesko_getPos");
    if (actor) setVeskoFrameVector(frame, 0, actor->pos);
}

// Frame: three angle cells, object. The result is declared as a Vector in the script but holds
// angles, not a direction.
void CActorBase_vesko_getOrient_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectVectorResult, "vesko_getOrient");
    if (actor) setVeskoFrameAngles(frame, 0, actor->orient);
}

// Frame for all six: result vector, object, point. Each one pairs the name used in error reports
// with its conversion.
void CActorBase_vesko_b2w_proxy(void* frame) { convertPoint(frame, "vesko_b2w", bodyToWorld); }
void CActorBase_vesko_w2b_proxy(void* frame) { convertPoint(frame, "vesko_w2b", worldToBody); }
void CActorBase_vesko_b2i_proxy(void* frame) { convertPoint(frame, "vesko_b2i", bodyToInertial); }
void CActorBase_vesko_i2b_proxy(void* frame) { convertPoint(frame, "vesko_i2b", inertialToBody); }
void CActorBase_vesko_i2w_proxy(void* frame) { convertPoint(frame, "vesko_i2w", inertialToWorld); }
void CActorBase_vesko_w2i_proxy(void* frame) { convertPoint(frame, "vesko_w2i", worldToInertial); }

// Frame: result vector, object.
void CActorBase_getBoundsCenter_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectVectorResult, "getBoundsCenter");
    if (actor) setVeskoFrameVector(frame, 0, actor->getBoundsCenter());
}

// Frame: result, object.
void CActorBase_getBoundingSphereRadius_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "getBoundingSphereRadius");
    if (actor) setVeskoFrameFloat(frame, 0, actor->boundingSphereRadius);
}

// Frame: result, object. The room is null when centerRoom is -1 or no look-up hook is installed;
// the hook is never asked for room -1.
void CActorBase_vesko_getRoom_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "vesko_getRoom");
    if (!actor) return;
    CRoom* room = nullptr;
    if (actor->centerRoom != -1 && gActorWorldHooks.getRoom) room = gActorWorldHooks.getRoom(actor->centerRoom);
    setVeskoFrameWord(frame, 0, ptrToWord(room));
}

// Frame: object, parent.
void CActorBase_attachToActor_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "attachToActor");
    // A null parent is handed on as it is; attachToActor has to deal with it.
    if (actor) actor->attachToActor(veskoFrameObject<CActor>(frame, 4));
}

// Frame: object, parent, tag name, flag.
void CActorBase_attachToActorTag_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "attachToActorTag");
    if (!actor) return;
    CActorBase* parent = veskoFrameObject<CActorBase>(frame, 4);
    // The attachment is made by a method of the parent, so a null parent has nothing to call it
    // on; the script gets a detach instead.
    if (!parent)
        actor->detachMe();
    else
        parent->attachActorToTag(asActor(actor), veskoFrameText(frame, 8), veskoFrameBool(frame, 12));
}

// Frame: object.
void CActorBase_detachMe_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "detachMe");
    if (actor) actor->detachMe();
}

// Frame: result, object.
void CActorBase_getAttachParent_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "getAttachParent");
    if (actor) setFrameActor(frame, actor->attachParent);
}

// Frame: result, object. Gives the head of the child chain, which getNextAttachedSibling follows
// from one child to the next.
void CActorBase_getFirstAttachedChild_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "getFirstAttachedChild");
    if (actor) setFrameActor(frame, actor->firstAttachedChild);
}

// Frame: result, object. The link belongs to the child, so a script should fetch it before
// detaching that child.
void CActorBase_getNextAttachedSibling_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "getNextAttachedSibling");
    if (actor) setFrameActor(frame, actor->nextAttachedSibling);
}

// Frame: result, object.
void CActorBase_whoIsCarryingMe_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "whoIsCarryingMe");
    if (actor) setFrameActor(frame, actor->whoIsCarryingMe());
}

// Frame: result, object, class type expression.
void CActorBase_vesko_isOfType_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "vesko_isOfType");
    if (actor) setVeskoFrameBool(frame, 0, actor->isOfType(veskoFrameText(frame, 8)));
}

// Frame: result, object.
void CActorBase_isHidden_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "isHidden");
    if (actor) setVeskoFrameBool(frame, 0, actor->isHidden());
}

// Frame: result string, object. The string cell is reached by reference and assigned, unlike the
// plain words of the other results.
void CActorBase_getName_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectScalarResult, "getName");
    if (actor) veskoFrameString(frame, 0) = actor->getName();
}

// Frame: result vector, object.
void CActorBase_getInertialVelocity_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectVectorResult, "getInertialVelocity");
    if (actor) setVeskoFrameVector(frame, 0, actor->getInertialVelocity());
}

// Frame: result vector, object. A velocity has no origin, so it is only rotated into body axes;
// the actor's position must not be subtracted as worldToBody does for points.
void CActorBase_getBodyVelocity_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectVectorResult, "getBodyVelocity");
    if (actor) setVeskoFrameVector(frame, 0, actor->rotation.xformI2B(actor->getInertialVelocity()));
}

// Frame: object, damage record.
void CActorBase_vesko_getHurt_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "vesko_getHurt");
    if (!actor) return;
    SDamageInfo* damage = veskoFrameObject<SDamageInfo>(frame, 4);
    // A missing record ends the call here, before its notify fields are written.
    if (!damage) {
        VeskoVirtualMachine::nativeFunctionException("CActor::getHurt - called on a NULL object",
                                                     eProcessTick_NativeException);
        return;
    }
    // The hit lands at the actor, along its local z axis.
    damage->notify.result.point = actor->pos;
    // Point and normal overwrite whatever the script had put in the record. They must be set
    // before getHurt, which hands the same record to the filter event.
    damage->notify.result.normal = actor->rotation.getBodyZAxisInInertialSpace();
    actor->getHurt(*damage);
}

// Frame: object.
void CActorBase_positionAttachedActors_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "positionAttachedActors");
    if (actor) actor->positionAttachedActors();
}

// Frame: object, radius.
void CActorBase_setProcessRadius_proxy(void* frame)
{
    CActorBase* actor = scriptObject(frame, kObjectNoResult, "setProcessRadius");
    // Goes through the setter instead of writing the field, as setInMirrorScene does.
    if (actor) actor->setProcessRadius(veskoFrameFloat(frame, 4));
}

// Frame: result, class name, world position.
void ActorBaseGlobals_createActorOfType_proxy(void* frame)
{
    // There is no object cell, because this is a global function: the name is at 4 and the
    // position at 8. Both arguments are read before the result cell is written.
    CActor* actor = createActorOfType(veskoFrameText(frame, 4), veskoFrameVector(frame, 8));
    // The word comes from whatever createActorOfType returned, so a script should check the actor
    // before using it.
    setVeskoFrameWord(frame, 0, ptrToWord(actor));
}

// The declaration is what the script side sees, and the proxy must read exactly the frame it
// describes. For attachToActorTag that is object at 0, parent at 4, tag name at 8 and flag at 12,
// so a changed parameter or result type means changing the offsets too.
struct SMethodExport {
    const char* declaration;
    void (*proxy)(void*);
};

// The script methods of CActorBase, in the order they are exported.
const SMethodExport kActorBaseMethods[] = {
    {"bool isEnabled()", CActorBase_isEnabled_proxy},
    {"void setInMirrorScene(bool inMirror)", CActorBase_setInMirrorScene_proxy},
    {"bool wasVisible()", CActorBase_vesko_wasVisible_proxy},
    {"int startTrackedEffect(string effectName)", CActorBase_startTrackedEffect_proxy},
    {"void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)", CActorBase_setDamageFilterEvent_proxy},
    {"void enable(bool flag)", CActorBase_enable_proxy},
    {"void warpTo(Vector pos, Vector orient)", CActorBase_vesko_warpTo_proxy},
    {"void warpToActor(@CActor destActor)", CActorBase_warpToActor_proxy},
    {"Vector getPos()", CActorBase_vesko_getPos_proxy},
    {"Vector getOrient()", CActorBase_vesko_getOrient_proxy},
    {"Vector b2w(Vector point)", CActorBase_vesko_b2w_proxy},
    {"Vector w2b(Vector point)", CActorBase_vesko_w2b_proxy},
    {"Vector b2i(Vector point)", CActorBase_vesko_b2i_proxy},
    {"Vector i2b(Vector point)", CActorBase_vesko_i2b_proxy},
    {"Vector i2w(Vector point)", CActorBase_vesko_i2w_proxy},
    {"Vector w2i(Vector point)", CActorBase_vesko_w2i_proxy},
    {"vector getBoundsCenter()", CActorBase_getBoundsCenter_proxy},
    {"float getBoundingSphereRadius()", CActorBase_getBoundingSphereRadius_proxy},
    {"@CRoom vesko_getRoom()", CActorBase_vesko_getRoom_proxy},
    {"void attachToActor(@CActor attachParent)", CActorBase_attachToActor_proxy},
    {"void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
     CActorBase_attachToActorTag_proxy},
    {"void detachMe()", CActorBase_detachMe_proxy},
    {"@CActor getAttachParent()", CActorBase_getAttachParent_proxy},
    {"@CActor getFirstAttachedChild()", CActorBase_getFirstAttachedChild_proxy},
    {"@CActor getNextAttachedSibling()", CActorBase_getNextAttachedSibling_proxy},
    {"@CActor whoIsCarryingMe()", CActorBase_whoIsCarryingMe_proxy},
    {"bool isOfType(String typeString)", CActorBase_vesko_isOfType_proxy},
    {"bool isHidden()", CActorBase_isHidden_proxy},
    {"string getName()", CActorBase_getName_proxy},
    {"vector getInertialVelocity()", CActorBase_getInertialVelocity_proxy},
    {"vector getBodyVelocity()", CActorBase_getBodyVelocity_proxy},
    {"void getHurt(@SDamageInfo info)", CActorBase_vesko_getHurt_proxy},
    {"void positionAttachedActors()", CActorBase_positionAttachedActors_proxy},
    {"void setProcessRadius(float radius)", CActorBase_setProcessRadius_proxy},
};

}  // namespace

// Hands the table to the script machine in its listed order, under the class name, which makes
// these methods instead of globals.
void CActorBase::initClass_IMPL()
{
    for (const SMethodExport& method : kActorBaseMethods)
        VeskoVirtualMachine::exportNativeFunction("CActorBase", method.declaration, method.proxy);
}

// ---- Damage, visibility and tracked effects ------------------------------------

bool CActorBase::getHurt(SDamageInfo& damage)
{
    // A disabled actor ignores damage.
    if (createStatus != kCreateStatusEnabled) return true;
    // The cells follow the signature declared for setDamageFilterEvent: the actor first, then the
    // damage record. The script gets the record itself, not a copy, so its changes reach the
    // caller.
    uint32_t block[2] = {ptrToWord(this), ptrToWord(&damage)};
    damageFilterEvent.call(block, sizeof block, nullptr);
    // True is returned for a disabled actor as well, so the result does not tell whether the event
    // ran.
    return true;
}

// Counts back from the current frame, both ends included. At frame 100 with frames = 1, a last
// visible frame of 99 passes and 98 fails; frames = 0 accepts only the current frame.
bool CActorBase::wasVisible(int frames) const
{
    return lastVisibleFrame >= currentFrame() - frames;
}

// Returns the hook's value, or -1 when there is no hook. A null name becomes an empty string, so
// the hook never receives null for it.
int CActorBase::startTrackedEffect(const char* effectName)
{
    if (!gActorEffectHooks.startTrackedEffect) return -1;
    // The hook gets pointers to the actor's own position and rotation, not copies. They are valid
    // only as long as the actor exists, which matters to anything that keeps them.
    return gActorEffectHooks.startTrackedEffect(effectName ? effectName : "", &pos, &rotation);
}

// The null class name exports a global function, which is why its proxy reads no object cell.
void ActorBaseGlobals::initClass()
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "@CActor createActorOfType(string className, vector wPos)",
                                              ActorBaseGlobals_createActorOfType_proxy);
}

// Bound to the empty command or the false constant, an event has nothing to
// call, and is not set (a one-shot trigger must not spend its shot on one).
bool isEventSet(const CEventBase& event)
{
    switch (event.getKind()) {
    case eEventKind_Nop:
    case eEventKind_False:
        return false;
    case eEventKind_Unbound:
        // An event not bound yet still counts as set if it has text to call; with empty text there
        // is nothing to bind.
        return !event.getCallText().isEmpty();
    default:
        return true;
    }
}

// The block is a single cell with the actor and has no result cell, so the function must take one
// actor and return nothing. An unset command is skipped without a report.
void CActorBase::callEventCommandPassingThis(const CEventCommand& command)
{
    if (!isEventSet(command)) return;
    uint32_t block = ptrToWord(this);
    // The cast is needed because call is not const, although callers hand the command over as
    // const.
    const_cast<CEventCommand&>(command).call(&block, sizeof block, nullptr);
}

// Gives 0 for an unset condition, -1 when the call fails, and otherwise the value the script
// returned. As -1 is not zero, a caller that only tests for truth would take a failed call for a
// met condition.
int CActorBase::callEventConditionPassingThis(const CEventCondition& condition)
{
    if (!isEventSet(condition)) return 0;
    // The first cell receives the result and the second holds the actor, the same layout as a
    // method with a scalar result. It starts at zero, so a function that writes nothing reads as
    // false.
    uint32_t block[2] = {0, ptrToWord(this)};
    if (!const_cast<CEventCondition&>(condition).call(block, sizeof block, nullptr)) return -1;
    return static_cast<int32_t>(block[0]);
}
