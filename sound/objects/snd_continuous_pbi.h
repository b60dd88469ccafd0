// CSndContinuousPBI: the playback instance of one sound of a continuous
// run. Besides playing, it carries the run on: it holds the run's
// continuation list, finds which node plays next and, when the container's
// transition mode says so, posts the play-and-continue action that starts
// it with the run's state:
//   - at the voice start: sample-accurate (mode 4, queued at once so that
//     the low-level engine chains it on the same pipeline), cross-fades
//     (modes 1 and 2, the fade starting the fade time before the end) and
//     fixed intervals (mode 5, the transition time after this start);
//   - at the end: none (mode 0) and delay (mode 3, the transition time
//     after this end); a node that failed to play paces the run at one
//     node per 240 ms at most.
// A stop ends the run with the instance; a play-to-end cuts the levels of
// the run that lie below its target. Created by CSndRanSeqCntr::CreatePBI
// for continuous requests; driven by the upper renderer like any instance.
// Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_continuation.h"
#include "sound/objects/snd_pbi.h"

class CSndContinuousPBI : public CSndPBI {
public:
    CSndContinuousPBI(CSndSoundBase* sound, CSndSource* source, CSndRegisteredObj* gameObject, ContParams& cont,
                      const UserParams& user, const SndPlayHistory& history, bool firstPlay, uint32_t sequenceID,
                      CSndAudioNode* instigator, const PriorityInfoCurrent& priority, bool motionTarget,
                      CSndLimiter* actorMixerLimiter, CSndLimiter* busLimiter);
    ~CSndContinuousPBI() override;

    SNDRESULT Init(SndPathInfo* pathInfo) override;
    void Term(bool failedToInit) override;
    void _Stop(SndPBIStopMode mode, bool fromFade) override;
    using CSndPBI::_Stop;
    void SetEstimatedLength(float ms) override;
    void PlayToEnd(CSndAudioNode* node) override;
    void SeekTimeAbsolute(int32_t ms, bool snapToMarker) override;
    void SeekPercent(float fraction, bool snapToMarker) override;
    void SetPauseStateForContinuous(bool paused) override { m_bPausedForContinuous = paused; }
    void PrepareSampleAccurateTransition() override;
    // Finds the next node of the run (preliminary from the voice start).
    virtual void PrepareNextToPlay(bool preliminary);

    uint32_t NextNodeID() const { return m_ulNextElementToPlay; }
    uint8_t TransitionMode() const { return m_eTransitionMode; }
    bool IsFirstPlay() const { return m_bIsFirstPlay; }
    CSndContinuationList* ContinuationList() const { return m_list.Get(); }

    // The counter of continuous-sequence IDs, from 1.
    static uint32_t m_CalSeqID;

private:
    // Posts the next node with the run's state (held paused when asked and
    // delayed by a frame or more); the instance hands its continuation on
    // whatever the outcome.
    // The run's pause fade goes with it, and its stop fade unless the
    // successor cross-fades in; fadesMustAttach: nothing is posted when
    // the action cannot hold them. startPaused: the successor starts paused;
    // only the sample-accurate successor posted at the voice start asks it
    // (the others take the run's pauses through the pause count, or wait
    // in a held pending action whose resume must start them playing).
    void PostNext(int32_t delaySamples, bool crossFade, uint32_t sequenceID, bool firstPlay, bool pauseWhenDelayed,
                  bool fadesMustAttach, bool startPaused = false);
    // Becomes a user of a fade handed on by the run (fade is cleared when
    // it cannot be held, or is over; fadeOut then follows the fade's
    // present target); true when it is over and was a fade-out.
    bool JoinRunFade(CSndTransition*& fade, bool& fadeOut);
    // Whether a container above the sound forbids seeking this instance.
    bool SeekRefused() const;

    CSndContinuationRef m_list;
    SndPlayHistory m_history;
    CSndAudioNode* m_pInstigator;  // counted
    float m_fTransitionTime = 0.0f;
    uint32_t m_ulNextElementToPlay = 0;
    uint8_t m_eTransitionMode : 4;
    uint8_t m_bIsFirstPlay : 1;
    uint8_t m_bPausedForContinuous : 1;
    uint8_t m_bIsNextPrepared : 1;
};
