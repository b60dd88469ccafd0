// The damage record and the program-wide attack counter.
#include "engine/entity/damage_info.h"

uint32_t SDamageInfo::nextAttackId = 0;

uint32_t SDamageInfo::getNextAttackId()
{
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
