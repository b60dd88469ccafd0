// Playback instances of one loaded sound on one game object, made directly
// (without the renderer's admission) for the tests of the limiters and the
// renderer, and for their benchmark. Everything runs under g_csMain.
#pragma once

#include "sdk/ax/control.h"
#include "sdk/os/hostmem.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_limiter.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_registry.h"
#include "sound/snd_engine_api.h"

// An instance of the sound on the object as the renderer makes and
// initialises one (playing ID 1, the sound's own priority); null when it
// cannot be made or initialised.
inline CSndPBI* sndMakeInitialisedPBI(CSndSound* sound, CSndRegisteredObj* object)
{
    const SndPriorityParams p = sound->GetPriority(object);
    const PriorityInfoCurrent priority = {{p.priority, p.distanceOffset}, p.priority};
    SndPBIParams params = {};
    params.gameObject = object;
    params.playingID = 1;
    CSndPBI* pbi = sound->CreatePBI(sound, nullptr, params, priority, nullptr, nullptr);
    if (pbi && pbi->Init(nullptr) != SND_Success) {
        pbi->Term(false);
        delete pbi;
        return nullptr;
    }
    return pbi;
}

// Renders n audio frames of the engine as the AX clock asks for them.
inline void sndRenderFrames(uint32_t n)
{
    SND::SoundEngine::RenderAudio();
    AXControlTick(n);
}

// Stops every listed instance and lets the voices end; the count of
// instances still listed afterwards.
inline uint32_t sndStopEveryPBI()
{
    OSLockMutex(&g_csMain);
    for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
        pbi->_Stop(eSndPBIStopMode_Normal, false);
    OSUnlockMutex(&g_csMain);
    sndRenderFrames(2);
    OSLockMutex(&g_csMain);
    const uint32_t left = CSndURenderer::PBICount();
    OSUnlockMutex(&g_csMain);
    return left;
}

// An instance of the sound's own source for the playing ID, as a play
// makes it (priority 50), initialised and ready for its source to start;
// null when it cannot be made. Under g_csMain.
inline CSndPBI* sndMakeSourcePBI(CSndSound* sound, SndPlayingID playingID)
{
    const PriorityInfoCurrent priority = {{50.0f, 0.0f}, 50.0f};
    SndPBIParams params = {};
    params.playingID = playingID;
    CSndPBI* pbi = sound->CreatePBI(sound, &sound->Source(), params, priority, nullptr, nullptr);
    if (!pbi)
        return nullptr;
    if (pbi->Init(nullptr) != SND_Success) {
        pbi->Term(false);
        delete pbi;
        return nullptr;
    }
    pbi->_InitPlay();
    return pbi;
}

// Ends the instances: out of the low-level engine's queues, terminated and
// deleted. Under g_csMain.
inline void sndDestroyPBIs(HostVector<CSndPBI*>& pbis)
{
    for (CSndPBI* pbi : pbis) {
        CSndLEngine::DequeuePBI(pbi);
        pbi->Term(false);
        delete pbi;
    }
    pbis.clear();
}

class CSndPBIMaker {
public:
    CSndPBIMaker(CSndSoundBase* sound, CSndRegisteredObj* object) : m_sound(sound), m_object(object) {}
    ~CSndPBIMaker() { DestroyAll(); }

    // An instance at that priority (pipeline IDs grow with each one made),
    // or null when memory runs out. The limiter, when given, is the
    // instance's actor-mixer limiter: it learns the instance's priority
    // changes and loses the instance at its end (joining it is the
    // caller's).
    CSndPBI* Make(float priority, CSndLimiter* limiter = nullptr)
    {
        const PriorityInfoCurrent info = {{priority, 0.0f}, priority};
        UserParams user = {};
        SndPlayHistory history = {};
        CSndPBI* pbi =
            new CSndPBI(m_sound, nullptr, m_object, user, history, 0, info, false, 0, limiter, nullptr);
        if (pbi)
            m_pbis.push_back(pbi);
        return pbi;
    }
    CSndPBI* operator[](size_t i) const { return m_pbis[i]; }
    size_t Count() const { return m_pbis.size(); }
    // Ends every instance made here: out of the low-level engine's queues,
    // terminated and deleted.
    void DestroyAll()
    {
        for (CSndPBI* pbi : m_pbis) {
            CSndLEngine::DequeuePBI(pbi);
            pbi->Term(false);
            delete pbi;
        }
        m_pbis.clear();
    }

    // Lets go of the instances made here without ending them (the renderer
    // ended them).
    void Forget() { m_pbis.clear(); }

private:
    CSndSoundBase* m_sound;
    CSndRegisteredObj* m_object;
    HostVector<CSndPBI*> m_pbis;
};
