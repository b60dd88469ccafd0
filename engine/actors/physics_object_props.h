// What the fields of a physics object's property record mean to the
// physics object actor. The record (engine/physics/physobj_props.h) keeps
// them under neutral names, as the file stores them; these accessors give
// them their meaning in one place. A null record reads as zeros and empty
// sounds.
#pragma once

#include "engine/physics/physobj_props.h"
#include "sound/hsound.h"

// Flags of the record.
enum : int {
    kPhysPropsShadowScenes = 0x2,    // also tested against the shadow scenes
    kPhysPropsExplosive = 0x4,       // whole-object damage, scattered gibs, chunks thrown apart
    kPhysPropsRandomGibs = 0x8,
    kPhysPropsBreaksWhole = 0x10,    // whole-object damage
    kPhysPropsBodyFlag = 0x20,       // sets the body's definition flag
    kPhysPropsDamageStays = 0x40,    // damage stays in the hit component
};

// Sounds of the record by use (the order in which caching fills them).
enum {
    kPhysSoundBreak = 0,
    kPhysSoundSlideLoop = 1,
    kPhysSoundRollLoop = 2,
    kPhysSoundImpact = 3,
    kPhysSoundChunk = 4,
    kPhysSoundRollStop = 5,
    kPhysSoundSlideStop = 6,
};

inline float physPropsGibChance(const CPhysicsObjectPropertiesBase* p) { return p ? p->value1 : 0.0f; }
inline float physPropsDamageThreshold(const CPhysicsObjectPropertiesBase* p) { return p ? p->value2 : 0.0f; }
inline float physPropsDamageScale(const CPhysicsObjectPropertiesBase* p) { return p ? p->value3 : 0.0f; }
inline float physPropsGravityScale(const CPhysicsObjectPropertiesBase* p) { return p ? p->value4 : 1.0f; }
inline float physPropsAngularDamping(const CPhysicsObjectPropertiesBase* p) { return p ? p->value5 : 0.0f; }
inline int physPropsFlags(const CPhysicsObjectPropertiesBase* p) { return p ? p->flags : 0; }
inline const char* physPropsBreakEffect(const CPhysicsObjectPropertiesBase* p) { return p ? (const char*)p->name[1] : ""; }
inline const char* physPropsChunkEffect(const CPhysicsObjectPropertiesBase* p) { return p ? (const char*)p->name[9] : ""; }
inline HSound physPropsSound(const CPhysicsObjectPropertiesBase* p, int which)
{
    HSound sound;
    if (p)
        sound = int(p->soundId[which]);
    return sound;
}
