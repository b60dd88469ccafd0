// SDamageInfo: the record an actor hands to another when it hurts it (the
// attacker fills it, the victim's getHurt reads it), also a script type
// that the game exports.
//
// Every record carries an attack id from one program-wide counter, so that
// an actor can tell a new attack from one it has already taken (the game
// base remembers recent (actor, attack) pairs). The embedded collision
// notification holds the contact the damage arrived through; an actor may
// turn it into a collision response. The two actor references are script
// words, as scripts read and write them. Plain data; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/collide/collision_result.h"
#include "engine/math/vector.h"
#include "engine/platform/ptrword.h"

class CActor;

enum EDamageType : int32_t {
    eDeathGeneric = 0,
    eDeathCrushed = 1,
    eDeathFallApart = 2,
    eDeathElectrocute = 3,
    eDamageGeneric = 100,
    eDamageBullet = 101,
    eDamageFire = 102,
    eDamageExplosion = 103,
    eDamageBlunt = 104,
    eDamageWater = 105,
    eDamageCrush = 106,
    eDamageSilent = 107,
    eDamageElectrocute = 108,
    eDamageNone = 109,
};

struct SDamageInfo {
    uint32_t attackId;          // from getNextAttackId, never 0
    int32_t damageType;         // EDamageType
    float strength;
    float continuousStrength;
    CVector wSourceOfDamage;    // world position
    uint32_t weapon;            // script word of a CActor, 0 for none
    uint32_t whoFired;          // script word of a CActor, 0 for none
    SCollisionNotify notify;
    uint8_t handled;            // an actor has taken the damage in hand
    uint8_t flag2;
    uint8_t scriptConstructed;  // set when a script constructs the record
    uint8_t flag4;

    // The counter behind getNextAttackId; 0 at start.
    static uint32_t nextAttackId;

    SDamageInfo() : scriptConstructed(0) { reset(); }
    // A new attack: a fresh id, generic damage of no strength from nowhere,
    // no actors, a reset notification and every flag but scriptConstructed
    // cleared.
    void reset();
    // The counter's next value, 1 after 0xFFFFFFFF (0 is never an id).
    static uint32_t getNextAttackId();
    // Exports the script class "SDamageInfo" (no base, the record's size):
    // the enumeration name EDamageType, the constructor and destructor and
    // the six members below. Once per script machine start.
    static void initClass();

    CActor* getWeapon() const { return wordToPtr<CActor>(weapon); }
    CActor* getWhoFired() const { return wordToPtr<CActor>(whoFired); }
    void setWeapon(CActor* a) { weapon = ptrToWord(a); }
    void setWhoFired(CActor* a) { whoFired = ptrToWord(a); }
};

// Script members sit at these byte positions.
static_assert(offsetof(SDamageInfo, damageType) == 4, "script member layout");
static_assert(offsetof(SDamageInfo, strength) == 8, "script member layout");
static_assert(offsetof(SDamageInfo, continuousStrength) == 12, "script member layout");
static_assert(offsetof(SDamageInfo, wSourceOfDamage) == 16, "script member layout");
static_assert(offsetof(SDamageInfo, weapon) == 28, "script member layout");
static_assert(offsetof(SDamageInfo, whoFired) == 32, "script member layout");
