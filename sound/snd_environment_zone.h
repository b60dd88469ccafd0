// ISndEnvironmentZone: what the sound layer asks of a sound environment
// zone (a volume of the level whose sounds take on up to four environment
// settings). The placeable actor library's CSndEnvironment implements it
// and registers itself with CSoundEngine::registerEnvironmentObject; the
// layer asks each registered zone on every sound it places.
#pragma once

#include "sound/sound_engine.h"

class CVector;

class ISndEnvironmentZone {
public:
    virtual ~ISndEnvironmentZone() {}
    // 0 when the point lies inside the zone, another value otherwise.
    virtual int codePoint(const CVector& point) const = 0;
    // The zone's four settings, in order; a value with an empty name is
    // not used.
    virtual void vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue& a,
                                         CSoundEngine::SoundEnvironmentValue& b,
                                         CSoundEngine::SoundEnvironmentValue& c,
                                         CSoundEngine::SoundEnvironmentValue& d) const = 0;
};
