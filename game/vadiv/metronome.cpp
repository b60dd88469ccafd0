// CMetronome (see metronome.h).
#include "game/vadiv/metronome.h"

#include <cstdio>
#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "game/vadiv/game.h"

CMetronome* wg_poMetronome = nullptr;

int32_t CMetronome::fileVersion = 1;
CEntityClassType CMetronome::registryEntry("CMetronome", &CMetronome::CreateFunc, &CMetronome::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CMetronome), nullptr);

namespace {

// The song time after which the in-level keys work.
const float kKeysAfterSongTime = 2.0f;
// The clock runs before the actors that read it.
const int kMetronomeProcessPriority = 50;

}  // namespace

CEntity* CMetronome::CreateFunc()
{
    return new (std::nothrow) CMetronome;
}

void CMetronome::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
}

CMetronome::CMetronome()
{
    processPriority = kMetronomeProcessPriority;
    // The song's clock runs wherever the camera is.
    actorFlags |= kActorFlagAlwaysProcess;
    vInitialize();
    wg_poMetronome = this;
}

CMetronome::~CMetronome()
{
    if (wg_poMetronome == this)
        wg_poMetronome = nullptr;
}

bool CMetronome::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    vInitialize();
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    return true;
}

void CMetronome::vInitialize()
{
    m_fTime = 0.0f;
    m_bKeysPending = true;
}

void CMetronome::vActivate()
{
    if (!m_szMusicTrack[0])
        return;
    m_bRunning = true;
}

void CMetronome::process(float dt)
{
    if (!m_bRunning)
        return;
    m_fTime += dt;
    if (m_fTime > kKeysAfterSongTime && m_bKeysPending) {
        gGame.setKeysEnabled(true);
        m_bKeysPending = false;
    }
}

void CMetronome::setMusicTrack(const char* name)
{
    std::snprintf(m_szMusicTrack, sizeof m_szMusicTrack, "%s", name ? name : "");
}
