// The damage record and the program-wide attack counter.
#include "engine/entity/damage_info.h"

#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

uint32_t SDamageInfo::nextAttackId = 0;

uint32_t SDamageInfo::getNextAttackId()
{
    // The unsigned counter wraps from 0xFFFFFFFF to 0, which is skipped, so ids start to repeat
    // after 4294967295 calls.
    if (++nextAttackId == 0)
        nextAttackId = 1;
    return nextAttackId;
}

void SDamageInfo::reset()
{
    attackId = getNextAttackId();
    damageType = eDamageGeneric;
    strength = 0.0f;
    continuousStrength = 0.0f;
    wSourceOfDamage = CVector(0.0f, 0.0f, 0.0f);
    weapon = 0;
    whoFired = 0;
    flag4 = 0;
    notify.reset();
    flag2 = 0;
    handled = 0;
}

// A script's constructor: the collision notification reset, the record
// marked as a script's, then a new attack as reset makes it.
void SDamageInfo_constructor_proxy(void* frame)
{
    SDamageInfo* info = veskoFrameObject<SDamageInfo>(frame, 0);
    if (!info)
        return;
    info->notify.reset();
    // May be set before reset because reset leaves this one flag alone; the C++ constructor, which
    // would clear it, is not called here.
    info->scriptConstructed = 1;
    info->reset();
}

// Nothing to release: the record refers to its actors by plain words and does not own them.
void SDamageInfo_destructor_proxy(void*) {}

void SDamageInfo::initClass()
{
    const char* const kClass = "SDamageInfo";
    VeskoVirtualMachine::exportClass(kClass, nullptr, int(sizeof(SDamageInfo)));
    // The class and the enumeration name are exported ahead of the declarations below that use
    // them.
    VeskoVirtualMachine::exportEnum("EDamageType");
    VeskoVirtualMachine::exportNativeFunction(kClass, "void constructor()", SDamageInfo_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void destructor()", SDamageInfo_destructor_proxy);
    struct SMember {
        const char* declaration;
        long offset;
    };
    // The offsets come out as 4, 8, 12, 16, 28 and 32, the vector filling bytes 16 to 27; the
    // header's assertions hold them there. attackId, notify and the flag bytes are not listed, so
    // these declarations give scripts no name for them.
    const SMember members[] = {
        {"EDamageType damageType", long(offsetof(SDamageInfo, damageType))},
        {"float strength", long(offsetof(SDamageInfo, strength))},
        {"float continuousStrength", long(offsetof(SDamageInfo, continuousStrength))},
        {"vector wSourceOfDamage", long(offsetof(SDamageInfo, wSourceOfDamage))},
        {"@CActor weapon", long(offsetof(SDamageInfo, weapon))},
        {"@CActor whoFired", long(offsetof(SDamageInfo, whoFired))},
    };
    for (const SMember& m : members)
        VeskoVirtualMachine::exportMemberVariable(kClass, m.declaration, m.offset);
}
