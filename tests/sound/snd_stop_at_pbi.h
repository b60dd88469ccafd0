// A playback instance that a music clip would be, for the tests of sources
// stopped on a given sample, and the maker that creates it for the plays it
// is named the instigator of.
#pragma once

#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"

// Stops on a sample its owner gives (the stop offset, counted from the
// audio frame that takes it).
class CStopAtPBI : public CSndPBI {
public:
    using CSndPBI::CSndPBI;
    float GetStopOffset() const override { return m_fStop; }
    float GetAndClearStopOffset() override
    {
        const float stop = m_fStop;
        m_fStop = -1.0f;
        return stop;
    }
    float m_fStop = -1.0f;
};

// Makes CStopAtPBI instances, told whether to wait for pre-buffering.
class CStopAtMaker : public CSndPBIAware {
public:
    explicit CStopAtMaker(uint32_t id = 0x9FF0) : CSndPBIAware(id) {}
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Fail; }
    CSndPBI* CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                       const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter, CSndLimiter* busLimiter) override
    {
        UserParams user = {params.customParam, 0, params.externalSources, params.playingID};
        SndPlayHistory history = {};
        made = new CStopAtPBI(sound, source, params.gameObject, user, history, 0, priority, false, 0, nodeLimiter,
                              busLimiter);
        if (made)
            made->SetNeedsPrebuffering(prebuffer);
        return made;
    }
    CStopAtPBI* made = nullptr;
    bool prebuffer = true;
};
