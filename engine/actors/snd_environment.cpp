// CSndEnvironment (see snd_environment.h).
#include "engine/actors/snd_environment.h"

#include "engine/actors/actor_enabled_state.h"
#include "engine/actors/actor_properties.h"
#include "engine/actors/volume_code.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/box3d.h"
#include "engine/script/vesko_vm.h"

#include <cstring>
#include <new>

// Marks a volume of the level in which up to four named sound settings apply. setup gives the
// actor its bounds and registers it with the global sound engine, and the destructor takes it out
// again. In between, codePoint tells how a world point lies relative to the volume, and
// vGetEnvironmentSettings hands out the stored name and value pairs. The settings come from the
// property table or from setSetting.
int32_t CSndEnvironment::fileVersion = 35;
CEntityClassType CSndEnvironment::registryEntry("CSndEnvironment", &CSndEnvironment::CreateFunc,
                                                &CSndEnvironment::fileVersion, 35, &CActor::registryEntry,
                                                sizeof(CSndEnvironment), nullptr);

CEntity* CSndEnvironment::CreateFunc()
{
    return new (std::nothrow) CSndEnvironment;
}

void CSndEnvironment::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    typedef CSndEnvironment Z;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // One byte more than the longest name, for the terminator that setSetting writes at that
    // index.
    const int nameBytes = kSndEnvironmentNameLength + 1;
    // Labels count from 1 but the array from 0, so "setting1Name" is mSettings[0]. The four pairs
    // are written out by hand; a change to the number of settings has to be made here and in the
    // parameters of vGetEnvironmentSettings too.
    const SActorProperty kProperties[] = {
        {P::eDataType_Int, "Shape (0 box, 1 elliptic cylinder)", "shape", ENTITY_MEMBER_OFFSET(Z, shape), 4},
        {P::eDataType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(Z, size), int(sizeof(CVector))},
        {P::eDataType_CString, "Setting 1 name", "setting1Name", ENTITY_MEMBER_OFFSET(Z, mSettings[0].name), nameBytes},
        {P::eDataType_Float, "Setting 1 value", "setting1Value", ENTITY_MEMBER_OFFSET(Z, mSettings[0].value), 4},
        {P::eDataType_CString, "Setting 2 name", "setting2Name", ENTITY_MEMBER_OFFSET(Z, mSettings[1].name), nameBytes},
        {P::eDataType_Float, "Setting 2 value", "setting2Value", ENTITY_MEMBER_OFFSET(Z, mSettings[1].value), 4},
        {P::eDataType_CString, "Setting 3 name", "setting3Name", ENTITY_MEMBER_OFFSET(Z, mSettings[2].name), nameBytes},
        {P::eDataType_Float, "Setting 3 value", "setting3Value", ENTITY_MEMBER_OFFSET(Z, mSettings[2].value), 4},
        {P::eDataType_CString, "Setting 4 name", "setting4Name", ENTITY_MEMBER_OFFSET(Z, mSettings[3].name), nameBytes},
        {P::eDataType_Float, "Setting 4 value", "setting4Value", ENTITY_MEMBER_OFFSET(Z, mSettings[3].value), 4},
    };
    addActorProperties(t, kProperties);
    VeskoVirtualMachine::exportClass("CSndEnvironment", "CActor", -1);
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
    // gSound is used without a null check here and in setup, so the sound engine has to outlive
    // these actors.
    gSound->unregisterEnvironmentObject(this);
}

bool CSndEnvironment::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagWantsProcessing);
    // The volume is centred on the actor in x and z but rises from its base in y. The default size
    // of 10, 10, 9 gives x -5 to 5, y 0 to 10 and z -4.5 to 4.5.
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, 0.0f, -size.z / 2), CVector(size.x / 2, size.y, size.z / 2)));
    // Comes last, so a setup that fails in the base class registers nothing.
    gSound->registerEnvironmentObject(this);
    return true;
}

int CSndEnvironment::getSaveStateSize()
{
    // Adds room for the enabled state to the base size. saveState and loadState use a matching
    // pair of helpers, so a change to what is saved must touch all three methods.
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
    // Only the elliptic cylinder value selects the round test; an unknown shape number is handled
    // as a box.
    return actorVolumeCode(*this, worldPoint, shape == eShape_EllipticCylinder, size);
}

void CSndEnvironment::vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue& a,
                                              CSoundEngine::SoundEnvironmentValue& b,
                                              CSoundEngine::SoundEnvironmentValue& c,
                                              CSoundEngine::SoundEnvironmentValue& d) const
{
    // The pointer array lets one loop fill four separate references in order, a from the first
    // setting and d from the last. Unused settings are handed out too, with their empty name and
    // default value of 1.
    CSoundEngine::SoundEnvironmentValue* out[kSndEnvironmentSettings] = {&a, &b, &c, &d};
    for (int i = 0; i < kSndEnvironmentSettings; ++i)
        *out[i] = {mSettings[i].name, mSettings[i].value, 0.0f};
}

void CSndEnvironment::setSetting(int i, const char* name, float value)
{
    if (i < 0 || i >= kSndEnvironmentSettings)
        return;
    // Indices run from 0 and bad ones are ignored above. A null name is stored as empty, and a
    // long one is cut; strncpy then leaves no terminator, so the next line adds it.
    strncpy(mSettings[i].name, name ? name : "", kSndEnvironmentNameLength);
    mSettings[i].name[kSndEnvironmentNameLength] = 0;
    mSettings[i].value = value;
}
