// CSndEnvironment: a volume of the level in which sounds take on up to four
// environment (auxiliary bus) settings of the sound engine.
//
// A box (shape 0) or the elliptic cylinder inscribed in it (shape 1),
// size.x wide, size.y high from the actor's position up and size.z deep,
// in the actor's own frame. The zone registers itself with the sound layer
// in setup and leaves it when destroyed; the layer asks every registered
// zone whether a sound's position lies inside (codePoint) and gives the
// sound's game object the settings of each zone that holds it. It draws
// nothing and is not processed. Levels place zones: the shape, the size and
// the four settings are level properties ("shape", "size", "setting1Name",
// "setting1Value" ... "setting4Value"). Its saved state adds the enabled
// byte. Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "sound/snd_environment_zone.h"

const int kSndEnvironmentSettings = 4;
const int kSndEnvironmentNameLength = 64;

class CSndEnvironment : public CActor, public ISndEnvironmentZone {
public:
    enum EShape {
        eShape_Box = 0,
        eShape_EllipticCylinder = 1,
    };

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CSndEnvironment();
    ~CSndEnvironment() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Neither drawn nor processed; the local box from the size; registers
    // the zone with the sound layer (which keeps at most 10).
    bool setup(String& error, CStrList& warnings) override;
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;

    // 0 inside; else -1 when the point lies on the zone's negative x side,
    // 1 otherwise.
    int codePoint(const CVector& worldPoint) const override;
    void vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue& a, CSoundEngine::SoundEnvironmentValue& b,
                                 CSoundEngine::SoundEnvironmentValue& c,
                                 CSoundEngine::SoundEnvironmentValue& d) const override;

    // Sets setting i (0 to 3): the name is cut to 64 characters.
    void setSetting(int i, const char* name, float value);

    int shape;
    CVector size;

private:
    struct SSetting {
        char name[kSndEnvironmentNameLength + 1];
        float value;
    };
    SSetting mSettings[kSndEnvironmentSettings];
};
