// Script exports of the joint description record and the joint types.
#include "game/vadiv/physics_joint_exports.h"

#include "engine/entity/actorbase.h"
#include "engine/math/xform.h"
#include "engine/physics/joint_desc.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <cstddef>

namespace {

// Two halves work together here: the initClass methods register the enumeration and the record
// with the script machine, and the proxies are the natives it then calls. A proxy gets nothing but
// a frame and finds its object, arguments and result cell at fixed byte offsets. Script and C++
// share one SJointData layout, since the members are exported by offset.
const char* const kClassName = "SJointData";
const char* const kEnumName = "EPhysicsJointType";
const char* const kMissingTag = "Can't get tag position from actor.  Missing tag?";

// Frame offsets of setPosFromTag.
const int kTagResult = 0;
// The result cell comes first, so the object sits at 4 here, while the two void natives have it at
// 0.
const int kTagObject = 4;
const int kTagActor = 8;
const int kTagName = 12;

}  // namespace

void SJointData_constructor_proxy(void* frame)
{
    SJointData* data = veskoFrameObject<SJointData>(frame, 0);
    if (data) data->setDefaults();
}

void SJointData_destructor_proxy(void* frame)
{
    (void)frame;
}

void SJointData_setPosFromTag_proxy(void* frame)
{
    SJointData* data = veskoFrameObjectOrReport<SJointData>(frame, kTagObject, "SJointData", "setPosFromTag");
    if (!data)
        return;
    CActorBase* actor = veskoFrameObject<CActorBase>(frame, kTagActor);
    CXForm xform;
    // The actor is tested before the tag lookup uses it. A null actor and an unknown tag end the
    // same way: false, an exception, and wPos left as it was.
    if (!actor || !actor->getTagToBodyMatrix(veskoFrameText(frame, kTagName), &xform)) {
        setVeskoFrameBool(frame, kTagResult, false);
        VeskoVirtualMachine::nativeFunctionException(kMissingTag, eProcessTick_NativeException);
        return;
    }
    // The tag's position is in body space, so it is turned by the actor's rotation before the
    // actor's position is added. A tag at (1, 0, 0) on an unrotated actor at (10, 0, 5) gives (11,
    // 0, 5).
    data->wPos = actor->rotation.xformB2I(xform.extractTrans()) + actor->pos;
    setVeskoFrameBool(frame, kTagResult, true);
}

void PhysicsJointGlobals::initClass()
{
    struct SValue {
        const char* name;
        int value;
    };
    static const SValue kValues[] = {
        {"ePhysicsJointBasic", ePhysicsJointBasic},   {"ePhysicsJointUniversal", ePhysicsJointUniversal},
        {"ePhysicsJointBall", ePhysicsJointBall},     {"ePhysicsJointHinge", ePhysicsJointHinge},
        {"ePhysicsJointSlider", ePhysicsJointSlider}, {"ePhysicsJointFixed", ePhysicsJointFixed},
        {"ePhysicsJointHinge2", ePhysicsJointHinge2}, {"ePhysicsJointMax", ePhysicsJointMax},
    };
    VeskoVirtualMachine::exportEnum(kEnumName);
    for (const SValue& v : kValues) VeskoVirtualMachine::exportEnumValue(kEnumName, v.name, v.value);
}

void SJointData::initClass()
{
    VeskoVirtualMachine::exportClass(kClassName, nullptr, (int)sizeof(SJointData));
    VeskoVirtualMachine::exportNativeFunction(kClassName, "void constructor()", SJointData_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClassName, "void destructor()", SJointData_destructor_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClassName, "bool setPosFromTag(@CActor actor, string tagName)",
                                              SJointData_setPosFromTag_proxy);
    struct SMember {
        const char* declaration;
        long offset;
    };
    // offsetof follows a field that moves, but the type in the text is written by hand and must be
    // kept in step with the C++ field.
    static const SMember kMembers[] = {
        {"EPhysicsJointType type", (long)offsetof(SJointData, type)},
        {"vector axis", (long)offsetof(SJointData, axis)},
        {"float loStop", (long)offsetof(SJointData, loStop)},
        {"float hiStop", (long)offsetof(SJointData, hiStop)},
        {"float stopERP", (long)offsetof(SJointData, stopERP)},
        {"float stopCFM", (long)offsetof(SJointData, stopCFM)},
        {"vector wPos", (long)offsetof(SJointData, wPos)},
        {"@CActor actor", (long)offsetof(SJointData, actor)},
    };
    for (const SMember& m : kMembers) VeskoVirtualMachine::exportMemberVariable(kClassName, m.declaration, m.offset);
}
