// Physics object property records: defaults, binary records and caching.
#include "engine/physics/physobj_props.h"

#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"

SPhysicsPropsHooks gPhysicsPropsHooks = {};

namespace {

// Strings of a property record are padded to a multiple of 4 bytes.
constexpr int kPropsStringAlign = -4;

// Which name fills which sound ID, in caching order.
struct SSoundSlot {
    int name;
    int sound;
};
constexpr SSoundSlot kSoundSlots[] = {{0, 0}, {8, 4}, {2, 1}, {3, 2}, {6, 3}, {5, 5}, {4, 6}};
// Names that are effects, in caching order.
constexpr int kEffectNames[] = {7, 1, 9};

} // namespace

CPhysicsObjectPropertiesBase::~CPhysicsObjectPropertiesBase() {
    // Only the base part is defaulted here: the derived part is gone.
    CPhysicsObjectPropertiesBase::setDefaults();
}

void CPhysicsObjectPropertiesBase::setDefaults() {
    value0 = 0.0f;
    value1 = 0.0f;
    for (DynamicString& n : name) n.empty();
    for (uint32_t& id : soundId) id = 0;
    value2 = kPhysPropsDefaultValue2;
    value3 = 0.0f;
    value4 = kPhysPropsDefaultValue4;
    value5 = 0.0f;
    flags = kPhysPropsDefaultFlags;
}

void CPhysicsObjectPropertiesBase::loadBinary(CInStream& stream) {
    // A short read leaves a number at its value and reading goes on; the
    // file reader notices the truncated stream.
    readBinary(stream, &value0);
    readBinary(stream, &value1);
    for (int i = 0; i < 8; ++i) name[i].readBinary(stream, kPropsStringAlign);
    readBinary(stream, &value2);
    readBinary(stream, &value3);
    readBinary(stream, &value4);
    readBinary(stream, &flags);
    readBinary(stream, &value5);
    name[8].readBinary(stream, kPropsStringAlign);
    name[9].readBinary(stream, kPropsStringAlign);
}

bool CPhysicsObjectPropertiesBase::cache(String& error, CStrList& warnings) {
    if (gPhysicsPropsHooks.cacheEffect) {
        for (int n : kEffectNames) {
            if (name[n].isEmpty()) continue;
            if (!gPhysicsPropsHooks.cacheEffect(name[n], error, warnings))
                warnings.addf("Can't cache '%s'.  %s", static_cast<const char*>(name[n]),
                              static_cast<const char*>(error));
        }
    }
    if (gPhysicsPropsHooks.cacheSound) {
        for (const SSoundSlot& s : kSoundSlots) {
            if (name[s.name].isEmpty()) continue;
            if (!gPhysicsPropsHooks.cacheSound(soundId[s.sound], name[s.name], error, warnings))
                warnings.addf("Can't cache '%s'.  %s", static_cast<const char*>(name[s.name]),
                              static_cast<const char*>(error));
        }
    }
    return true;
}

CPhysicsObjectProperties::~CPhysicsObjectProperties() {
    setDefaults();
}

void CPhysicsObjectProperties::setDefaults() {
    CPhysicsObjectPropertiesBase::setDefaults();
    damageThreshold = 0.0f;
    gameEffect.empty();
    gameValue1 = 0.0f;
    gameName.empty();
    gameValue2 = -1.0f;
    gameInt = 0;
}

void CPhysicsObjectProperties::loadBinary(CInStream& stream) {
    CPhysicsObjectPropertiesBase::loadBinary(stream);
    readBinary(stream, &damageThreshold);
    readBinary(stream, &gameInt);
    gameEffect.readBinary(stream, kPropsStringAlign);
    readBinary(stream, &gameValue1);
    gameName.readBinary(stream, kPropsStringAlign);
    readBinary(stream, &gameValue2);
}

bool CPhysicsObjectProperties::cache(String& error, CStrList& warnings) {
    if (!CPhysicsObjectPropertiesBase::cache(error, warnings)) return false;
    if (gameEffect.isEmpty() || !gPhysicsPropsHooks.cacheEffect) return true;
    return gPhysicsPropsHooks.cacheEffect(gameEffect, error, warnings);
}
