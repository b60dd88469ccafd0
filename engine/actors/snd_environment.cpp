// CSndEnvironment (see snd_environment.h).
#include "engine/actors/snd_environment.h"

#include "engine/actors/volume_code.h"

#include "engine/actors/actor_enabled_state.h"
#include "engine/entity/entity_class_type.h"
#include "engine/math/box3d.h"

#include <cstring>
#include <new>

int32_t CSndEnvironment::fileVersion = 35;
CEntityClassType CSndEnvironment::registryEntry("CSndEnvironment", &CSndEnvironment::CreateFunc,
                                                &CSndEnvironment::fileVersion, 35, &CActor::registryEntry,
                                                sizeof(CSndEnvironment), nullptr);

CEntity* CSndEnvironment::CreateFunc()
{
    return new (std::nothrow) CSndEnvironment;
}

CSndEnvironment::CSndEnvironment() : shape(eShape_Box), size(10.0f, 10.0f, 9.0f)
{
    for (SSetting& s : mSettings) {
        s.name[0] = 0;
        s.value = 1.0f;
    }
}

CSndEnvironment::~CSndEnvironment()
{
    gSound->unregisterEnvironmentObject(this);
}

bool CSndEnvironment::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagWantsProcessing);
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, 0.0f, -size.z / 2), CVector(size.x / 2, size.y, size.z / 2)));
    gSound->registerEnvironmentObject(this);
    return true;
}

int CSndEnvironment::getSaveStateSize()
{
    return CActor::getSaveStateSize() + kActorEnabledStateBytes;
}

void CSndEnvironment::saveState(COutStream& out)
{
    saveActorEnabledState(*this, out);
}

bool CSndEnvironment::loadState(CInStream& in, String& error)
{
    return loadActorEnabledState(*this, "CSndEnvironment", in, error);
}

int CSndEnvironment::codePoint(const CVector& worldPoint) const
{
    return actorVolumeCode(*this, worldPoint, shape == eShape_EllipticCylinder, size);
}

void CSndEnvironment::vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue& a,
                                              CSoundEngine::SoundEnvironmentValue& b,
                                              CSoundEngine::SoundEnvironmentValue& c,
                                              CSoundEngine::SoundEnvironmentValue& d) const
{
    CSoundEngine::SoundEnvironmentValue* out[kSndEnvironmentSettings] = {&a, &b, &c, &d};
    for (int i = 0; i < kSndEnvironmentSettings; ++i)
        *out[i] = {mSettings[i].name, mSettings[i].value, 0.0f};
}

void CSndEnvironment::setSetting(int i, const char* name, float value)
{
    if (i < 0 || i >= kSndEnvironmentSettings)
        return;
    strncpy(mSettings[i].name, name ? name : "", kSndEnvironmentNameLength);
    mSettings[i].name[kSndEnvironmentNameLength] = 0;
    mSettings[i].value = value;
}
