// CSoundEmitter (see sound_emitter.h).
#include "game/actors/sound_emitter.h"

#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

// Keeps one named sound event going at the actor's position. Set-up turns soundName into the
// handle sound, and each processed frame starts that handle whenever playingSound is not active.
// Those two handles are the only state passed from set-up to the frames.
int32_t CSoundEmitter::fileVersion = 1;
CEntityClassType CSoundEmitter::registryEntry("CSoundEmitter", &CSoundEmitter::CreateFunc,
                                              &CSoundEmitter::fileVersion, 1, &CActor::registryEntry,
                                              sizeof(CSoundEmitter), nullptr);

CEntity* CSoundEmitter::CreateFunc()
{
    return new (std::nothrow) CSoundEmitter;
}

void CSoundEmitter::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_String, "Sound", "soundName", ENTITY_MEMBER_OFFSET(CSoundEmitter, soundName), true,
          sizeof(DynamicString));
    t.add(P::eDataType_Int, "Set volume ?", "overrideSoundVolume",
          ENTITY_MEMBER_OFFSET(CSoundEmitter, overrideSoundVolume), true, sizeof(int32_t));
    t.add(P::eDataType_Float, "Volume", "soundVolume", ENTITY_MEMBER_OFFSET(CSoundEmitter, soundVolume), true,
          sizeof(float));
    t.add(P::eDataType_Int, "Set 3D properties ?", "overrideSoundMinMaxDist",
          ENTITY_MEMBER_OFFSET(CSoundEmitter, overrideSoundMinMaxDist), true, sizeof(int32_t));
    t.add(P::eDataType_Float, "Minimum distance", "soundMinDist", ENTITY_MEMBER_OFFSET(CSoundEmitter, soundMinDist),
          true, sizeof(float));
    t.add(P::eDataType_Float, "Maximum distance", "soundMaxDist", ENTITY_MEMBER_OFFSET(CSoundEmitter, soundMaxDist),
          true, sizeof(float));
    VeskoVirtualMachine::exportClass("CSoundEmitter", "CActor", -1);
}

CSoundEmitter::CSoundEmitter()
    : overrideSoundVolume(0), soundVolume(0.0f), overrideSoundMinMaxDist(0), soundMinDist(0.0f), soundMaxDist(0.0f)
{
}

CSoundEmitter::~CSoundEmitter()
{
    sound.release();
    playingSound.release();
}

bool CSoundEmitter::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)));
    // An instance left from an earlier set-up would hold back the new start for as long as it
    // stayed active.
    playingSound = 0;
    if (!soundName.isEmpty())
        sound.cache(soundName, error, warnings, true);
    return true;
}

void CSoundEmitter::process(float)
{
    // An instance that has ended counts as not active, so an event that does not loop is started
    // again on the next frame.
    if (!sound || playingSound.isActive())
        return;
    playingSound = sound.start(pos, this, nullptr, 0, 0.0f);
    // The overrides act on the instance just started, so they follow the start and are repeated at
    // each restart.
    if (overrideSoundVolume)
        playingSound.setCueVolume(soundVolume);
    if (overrideSoundMinMaxDist)
        playingSound.setMinMaxDist(soundMinDist, soundMaxDist);
}
