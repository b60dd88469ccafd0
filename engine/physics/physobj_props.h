// Physics object properties: the numbers, effect names and sound names a
// breakable physics object uses when it collides, takes damage, breaks and
// dies. One record per entry of a physics file's property list; the records
// live inside their file and are destroyed with it.
//
// CPhysicsObjectPropertiesBase is the engine's part; CPhysicsObjectProperties
// adds the game's fields. Constructors only construct (the derived one sets
// the defaults); loadBinary reads the little-endian record; cache resolves
// effects and sounds. The effects system and the sound engine sit above the
// physics library and are reached through gPhysicsPropsHooks; while a hook is
// null the names it would cache stay unresolved (no warning). A record keeps
// each cached sound as the sound engine's event ID (0 for none), which the
// actors above turn into their sound handles.
// Main thread only, while loading.
#pragma once

#include "engine/core/qmstring.h"

#include <cstdint>

class CInStream;
class CStrList;

// What property caching needs from the effects system and the sound engine.
struct SPhysicsPropsHooks {
    // CParticleFx::cacheEffect: false with an error text when it cannot.
    bool (*cacheEffect)(const char* name, String& error, CStrList& warnings);
    // HSound::cache(name, error, warnings, true): the event ID of the named
    // sound into soundId; false with an error text (soundId untouched) when
    // it cannot.
    bool (*cacheSound)(uint32_t& soundId, const char* name, String& error, CStrList& warnings);
};

extern SPhysicsPropsHooks gPhysicsPropsHooks;

// Defaults of the base record.
constexpr float kPhysPropsDefaultValue2 = 1.00000002e+30f;
constexpr float kPhysPropsDefaultValue4 = 1.0f;
constexpr int kPhysPropsDefaultFlags = 10;
constexpr int kPhysPropsNameCount = 10;
constexpr int kPhysPropsSoundCount = 7;

class CPhysicsObjectPropertiesBase {
public:
    CPhysicsObjectPropertiesBase() {}
    virtual ~CPhysicsObjectPropertiesBase();

    virtual void setDefaults();
    virtual void loadBinary(CInStream& stream);
    // Caches effects and sounds; each failure adds a warning. Always true.
    virtual bool cache(String& error, CStrList& warnings);

    float value0 = 0.0f;
    float value1 = 0.0f;
    DynamicString name[kPhysPropsNameCount];
    uint32_t soundId[kPhysPropsSoundCount] = {};  // the sounds' event IDs, 0 for none
    float value2 = kPhysPropsDefaultValue2;
    float value3 = 0.0f;
    float value4 = kPhysPropsDefaultValue4;
    float value5 = 0.0f;
    int flags = kPhysPropsDefaultFlags;

private:
    CPhysicsObjectPropertiesBase(const CPhysicsObjectPropertiesBase&) = delete;
    CPhysicsObjectPropertiesBase& operator=(const CPhysicsObjectPropertiesBase&) = delete;
};

class CPhysicsObjectProperties : public CPhysicsObjectPropertiesBase {
public:
    CPhysicsObjectProperties() { setDefaults(); }
    ~CPhysicsObjectProperties() override;

    void setDefaults() override;
    void loadBinary(CInStream& stream) override;
    // The base cache, then gameEffect; a gameEffect that cannot be cached
    // fails with the effect system's error.
    bool cache(String& error, CStrList& warnings) override;

    float damageThreshold = 0.0f;
    FastString gameEffect;
    float gameValue1 = 0.0f;
    FastString gameName;
    float gameValue2 = -1.0f;
    int gameInt = 0;
};
