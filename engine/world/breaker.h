// A breakable part of the level set (CBreaker): a named group of room
// render and collision parts, arranged in logical parts, with hit points, a
// damage threshold and damage levels.
//
// Damage arrives through getHurt (the damage-world walk, scripts, anything
// holding the breaker). As the damage grows, logical parts are shown or
// hidden by damage level (setPartStatus pushes that into the room parts),
// pieces fly off as chunks (CPortalSet::createChunkFromBreaker), the break
// and piece sounds play, the break effect starts, nearby actors are told
// that the geometry changed and the two script events fire. The set owns
// its breakers (read from the set file's breaker block); every room index
// and part index a breaker names is checked when it is read, and again
// before use. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/math/box3d.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"
#include "engine/script/event_command.h"
#include "sound/hsound.h"

class CInStream;
class CStrList;
struct SDamageInfo;

// What a breaker reaches of the effects system; engine/fx fills it at
// start-up. While an entry is null its step is skipped.
struct SBreakerEffectHooks {
    // Caches the named effect, ignoring its error and warnings.
    void (*cacheEffect)(const char* name);
    // Starts the named effect (group 0, from the instance heap) placed at
    // position with the orientation; the effect handle, 0 for none.
    int (*startEffect)(const char* name, const CVector& position, const CEulerAngles& orientation);
};
extern SBreakerEffectHooks gBreakerEffectHooks;

// Kinds of logical part.
enum EBreakerPartKind {
    eBreakerPart_None = 0,
    eBreakerPart_Intact = 1,     // shown at damage level 0
    eBreakerPart_Stage = 2,      // shown at its own damage level
    eBreakerPart_Wreck = 3,      // shown once fully broken
    eBreakerPart_Piece = 4,      // flies off as damage grows
    eBreakerPart_LoosePiece = 5, // flies off (or stays) at the full break
    eBreakerPart_Fixed = 6,      // always shown
};

// States of logical part.
enum EBreakerPartState {
    eBreakerPartState_Hidden = 0,
    eBreakerPartState_Shown = 1,
    eBreakerPartState_Flying = 2,
};

// One group of parts shown, hidden or thrown as one.
struct SBreakerLogicalPart {
    int32_t kind = eBreakerPart_None;
    int32_t level = -1;
    int32_t state = eBreakerPartState_Hidden;
    // Maps the part's resting geometry to where its chunk has it; the render
    // parts of a flying (or landed) piece are drawn through it.
    CXForm transform;
    CEulerAngles orientation = CEulerAngles(0, 0, 0);
    CVector centre = CVector(0, 0, 0);
    CVector size = CVector(0, 0, 0);

    SBreakerLogicalPart() { transform.identity(); }
};

// A room part of a logical part: bit 15 of the part number names a
// collision part (its index in the low 15 bits), otherwise a render part.
struct SBreakerPartRef {
    static constexpr int16_t kCollisionBit = int16_t(0x8000);
    int16_t logicalPart = -1;
    int16_t room = -1;
    int16_t part = -1;

    bool isCollision() const { return (part & kCollisionBit) != 0; }
    int partIndex() const { return part & 0x7FFF; }
};

class CBreakerProperties
{
public:
    static constexpr int32_t kBinaryFileVersion = 3;
    // The longest sound or effect name a breaker record may hold, its zero
    // included.
    static constexpr int kMaxNameBytes = 256;

    float maxHitPoints = 100;
    float damageThreshold = 0;
    float weightInLbs = 50;
    CEventCommand getHurtEvent{"void <breaker>_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", 8};
    CEventCommand brokenEvent{"void <breaker>_onBroken(@CBreaker breaker)", 4};
    DynamicString breakSoundName;
    HSound breakSound;
    DynamicString breakEffectName;
    DynamicString pieceSoundName;
    HSound pieceSound;

    // Reads the properties record; a version other than 3 is fatal
    // ("CBreakerProperties::loadBinary - Bad version %d must be %d"). False
    // with the reason for a record that ends early or a name without end.
    // The two sounds are cached by name.
    bool loadBinary(CInStream& in, String& error);
};

class CBreaker
{
public:
    static constexpr int32_t kFileVersion = 11;
    static constexpr int kNameSize = 32;
    // The fewest bytes of a breaker record (empty names, no parts).
    static constexpr int kMinRecordBytes = 4 + kNameSize + 4 + 12 + 2 * 8 + 3 * 4 + 4 + 12 + 4 + 24 + 8;
    static constexpr int kLogicalPartRecordBytes = 44;
    static constexpr int kPartRefRecordBytes = 6;

    CBreaker() = default;
    ~CBreaker() { freePartLists(); }
    CBreaker(const CBreaker&) = delete;
    CBreaker& operator=(const CBreaker&) = delete;

    char name[kNameSize] = {};
    CBreakerProperties props;
    int logicalPartCount = 0;
    SBreakerLogicalPart* logicalParts = nullptr;
    int partRefCount = 0;
    SBreakerPartRef* partRefs = nullptr;
    // The bounds of each referenced room part where it rests, taken when
    // the set finishes loading: a part whose piece no longer flies or lies
    // where it landed gets them back.
    CBoundingBox3D* restingBounds = nullptr;
    // The attack id of the last damage taken: one attack never hurts twice.
    uint32_t lastAttackId = 0;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f));
    CEulerAngles orientation = CEulerAngles(0, 0, 0);
    int maxDamageLevel = 0;
    float currentDamage = 0;
    bool broken = false;
    int currentDamageLevel = 0;
    // Off: none of the breaker's parts take part (hidden, switched off, and
    // its faces take no damage).
    bool masterEnable = true;
    bool hasIntactParts = false;

    // Reads a breaker record: a version other than 11 is fatal
    // ("CBreaker::loadBinary - Bad version %d must be %d"). False with the
    // reason for a record that ends early or counts more parts than the
    // file holds. Room and part indices are checked by the set.
    bool loadBinary(CInStream& in, String& error);
    // Frees the old lists and makes new ones (fatal "Out of memory"): kind
    // 0, level -1, state 0 and references -1; the last attack id 0.
    void allocPartLists(int logicalCount, int referenceCount);
    void freePartLists();
    // The maximum damage level and the levels of intact and wreck parts.
    void slamDamageLevelStuff();
    // Records the referenced room parts' bounds as their resting bounds.
    void recordRestingBounds();
    // Each logical part's state from the damage, then the room parts.
    void setPartStatus();
    // Intact and switched on again.
    void resetState();
    // Whether the breaker took the damage (see breaker.cpp).
    bool getHurt(SDamageInfo& damage);
    // The script's setCurrentDamage: the damage and its level, then the
    // part status; no events, sounds, effects, chunks or broken flag.
    void setCurrentDamage(float amount);
    // The script's die: a fresh attack of the larger of the hit points and
    // the threshold.
    bool die();
    void setMasterEnableSwitch(bool on);
    // Caches the break effect.
    void cache();
    void getMemoryUsage(int* bytes) const;

    float getHealth() const { return props.maxHitPoints - currentDamage; }
    // The share of hit points left; 0 for a breaker without hit points.
    float getHealthPct() const;
    CVector getPosAtCenter() const { return bounds.center(); }

    // Registers the script class "CBreaker".
    static void initClass();

private:
    // The damage level of an amount of damage (getHurt's rule); the damage
    // held to 0..maxHitPoints.
    void applyDamageAmount(float amount);
    void throwPart(int index, SDamageInfo& damage);
};
