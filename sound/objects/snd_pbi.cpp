// CSndPBI (see snd_pbi.h).
#include "sound/objects/snd_pbi.h"

#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_voice_ctrl.h"

#include "sound/snd_bank_mgr.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"

#include <cstring>

namespace {

CSndPBI* sFirst = nullptr;
uint32_t sCount = 0;
// Voices the mixer gave to a voice of higher priority: the instance that
// held one ends without touching it again.
volatile uint8_t sTaken[AX_MAX_VOICES];

const uint32_t kVoicePriority = 16;

void voiceTaken(AXVPB* voice)
{
    uint32_t index = AXGetVoiceIndex(voice);
    if (index < AX_MAX_VOICES)
        __atomic_store_n(&sTaken[index], 1, __ATOMIC_RELEASE);
}

bool wasTaken(AXVPB* voice)
{
    uint32_t index = AXGetVoiceIndex(voice);
    return index < AX_MAX_VOICES && __atomic_load_n(&sTaken[index], __ATOMIC_ACQUIRE);
}

}  // namespace

CSndPBI* CSndPBI::Start(CSndSound* sound, const SndPBIParams& params, uint32_t mediaID, CSndUsageSlot* bank,
                        const SSndWaveInfo& wave)
{
    AXVPB* voice = AXAcquireVoice(kVoicePriority, voiceTaken, 0);
    if (!voice)
        return nullptr;
    __atomic_store_n(&sTaken[AXGetVoiceIndex(voice) % AX_MAX_VOICES], 0, __ATOMIC_RELEASE);
    CSndPBI* pbi = new CSndPBI;
    if (!pbi) {
        AXFreeVoice(voice);
        return nullptr;
    }
    sound->AddRef();
    pbi->m_pSound = sound;
    if ((pbi->m_pGameObject = params.gameObject))
        pbi->m_pGameObject->AddRef();
    pbi->m_playingID = params.playingID;
    pbi->m_mediaID = mediaID;
    pbi->m_pBank = bank;
    pbi->m_pVoice = voice;
    pbi->m_pSamples = wave.samples;
    pbi->m_sampleCount = wave.sampleCount;
    uint32_t ratio = uint32_t((uint64_t(wave.sampleRate) << 16) / AX_SAMPLE_RATE);
    AXSetVoiceSrcRatio(voice, ratio ? ratio : 1);
    AXPBVE ve = {AX_VOLUME_UNITY, 0};
    AXSetVoiceVe(voice, &ve);
    AXPBMIX mix;
    memset(&mix, 0, sizeof mix);
    mix.vL = mix.vR = AX_VOLUME_UNITY;
    AXSetVoiceMix(voice, &mix);
    uint32_t offset = params.frameOffset < kStagingSamples ? params.frameOffset : 0;
    if (offset) {
        // Silence up to the offset, then as much media as the frame holds.
        uint32_t room = kStagingSamples - offset;
        pbi->m_stagedCount = wave.sampleCount < room ? wave.sampleCount : room;
        memcpy(pbi->m_staging + offset * 2, wave.samples, pbi->m_stagedCount * 2);
        pbi->m_stage = eStage_Staged;
        pbi->PlayFrom(pbi->m_staging, sizeof pbi->m_staging, 0, offset + pbi->m_stagedCount - 1, false);
    } else {
        pbi->PlayFrom(wave.samples, wave.sampleCount * 2, 0, wave.sampleCount - 1, false);
    }
    pbi->m_pNext = sFirst;
    sFirst = pbi;
    ++sCount;
    // The playing ID lives while the instance plays; the game object counts
    // it for its remotes' speakers.
    if (pbi->m_pGameObject)
        pbi->m_pGameObject->IncrementGameObjectPlayCount();
    // The buses above count it (and duck while it plays).
    CSndBus::CountInstance(sound, true);
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr) {
        uint32_t flags = 0;
        playing->SetPBI(pbi->m_playingID, nullptr, &flags);
        if (flags & SndCallback_Duration) {
            float ms = float(wave.sampleCount) * 1000.0f / float(wave.sampleRate);
            playing->NotifyDuration(pbi->m_playingID, ms, ms, sound->key);
        }
    }
    return pbi;
}

void CSndPBI::PlayFrom(const uint8_t* samples, uint32_t bytes, uint32_t start, uint32_t end, bool run)
{
    (void)bytes;
    const uint32_t base = CSndVoicePlaybackCtrl::PCMSampleOffsetToVoiceAddr(samples, 0, true);
    AXPBADDR addr = {0, AX_FORMAT_PCM16, base, base + end, base + start};
    AXSetVoiceAddr(m_pVoice, &addr);
    if (run && !m_pauseCount)
        AXSetVoiceState(m_pVoice, AX_VOICE_RUN);
}

void CSndPBI::End()
{
    if (m_pVoice && !wasTaken(m_pVoice)) {
        AXSetVoiceState(m_pVoice, AX_VOICE_STOP);
        AXFreeVoice(m_pVoice);
        m_pVoice = nullptr;
    }
    if (CSndBankMgr* banks = SND::SoundEngine::g_pBankManager)
        banks->ReleaseMedia(m_mediaID);
    if (m_pBank)
        m_pBank->Release(false);
    m_pBank = nullptr;
    if (m_pGameObject) {
        m_pGameObject->DecrementGameObjectPlayCount();
        m_pGameObject->Release();
    }
    m_pGameObject = nullptr;
    if (CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr)
        playing->Remove(m_playingID, nullptr);
    if (m_pSound) {
        CSndBus::CountInstance(m_pSound, false);
        m_pSound->Release();
    }
    m_pSound = nullptr;
}

void CSndPBI::UpdateAll()
{
    for (CSndPBI** link = &sFirst; *link;) {
        CSndPBI* pbi = *link;
        bool ended = false;
        if (wasTaken(pbi->m_pVoice)) {
            ended = true;
        } else if (!pbi->m_bStarted) {
            // A voice starts with the buffer rendered after its play.
            if (!pbi->m_pauseCount) {
                AXSetVoiceState(pbi->m_pVoice, AX_VOICE_RUN);
                pbi->m_bStarted = true;
            }
        } else if (pbi->m_stage == eStage_Staged) {
            // The staging frame is mixed before the next buffer.
            if (!pbi->m_pauseCount) {
                pbi->m_stage = eStage_Playing;
                if (pbi->m_stagedCount < pbi->m_sampleCount)
                    pbi->PlayFrom(pbi->m_pSamples, pbi->m_sampleCount * 2, pbi->m_stagedCount,
                                  pbi->m_sampleCount - 1, true);
                else
                    ended = AXGetVoiceState(pbi->m_pVoice) != AX_VOICE_RUN;
            }
        } else if (!pbi->m_pauseCount) {
            ended = AXGetVoiceState(pbi->m_pVoice) != AX_VOICE_RUN;
        }
        if (ended) {
            *link = pbi->m_pNext;
            --sCount;
            pbi->End();
            delete pbi;
        } else {
            link = &pbi->m_pNext;
        }
    }
}

void CSndPBI::Apply(const ActionParams& params)
{
    switch (params.eType) {
    case eSndActionParam_Pause:
        if (m_pauseCount++ == 0)
            AXSetVoiceState(m_pVoice, AX_VOICE_STOP);
        break;
    case eSndActionParam_Resume:
        if (!m_pauseCount)
            break;
        m_pauseCount = params.isMasterResume ? 0 : m_pauseCount - 1;
        if (!m_pauseCount && m_bStarted)
            AXSetVoiceState(m_pVoice, AX_VOICE_RUN);
        break;
    default:
        // Break and seek act on containers and streams; a plain sound
        // plays on.
        break;
    }
}

bool CSndPBI::AnySelected(Selector selects, const CSndAudioNode* node)
{
    for (CSndPBI* pbi = sFirst; pbi; pbi = pbi->m_pNext)
        if (selects(*pbi, node))
            return true;
    return false;
}

void CSndPBI::ExecuteAll(const ActionParams& params, Selector selects, const CSndAudioNode* node,
                         const ActionParamsExcept* except)
{
    for (CSndPBI** link = &sFirst; *link;) {
        CSndPBI* pbi = *link;
        bool chosen = selects(*pbi, node) && (!params.gameObject || params.gameObject == pbi->m_pGameObject) &&
                      (!params.playingID || params.playingID == pbi->m_playingID);
        for (uint32_t i = 0; chosen && except && i < except->exceptionCount; ++i)
            chosen = !pbi->m_pSound->IsOrIsChildOf(except->exceptions[i]);
        if (chosen && params.eType == eSndActionParam_Stop) {
            *link = pbi->m_pNext;
            --sCount;
            pbi->End();
            delete pbi;
            continue;
        }
        if (chosen)
            pbi->Apply(params);
        link = &pbi->m_pNext;
    }
}

void CSndPBI::StopAllOfBank(const CSndUsageSlot* bank)
{
    for (CSndPBI** link = &sFirst; *link;) {
        CSndPBI* pbi = *link;
        if (!bank || pbi->m_pBank == bank) {
            *link = pbi->m_pNext;
            --sCount;
            pbi->End();
            delete pbi;
        } else {
            link = &pbi->m_pNext;
        }
    }
}

uint32_t CSndPBI::Count()
{
    return sCount;
}
