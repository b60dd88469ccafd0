// The two action classes that banks do not create: the continuous play
// (type 0x5011), with which continuous containers start the next item of
// a sequence as a delayed action, and the un-duck (type 0x50100), with which
// a bus ends one of its duckings once the duck's release delay has passed.
//
// Both are made by the sound objects library, indexed like every action
// when their ID is not 0, and run on the audio thread under g_csMain.
// A continuous play carries its run to the node it plays: the continuation
// list (a counted reference), the instigating container (referenced), the
// positions in the nested containers, the state to start in, whether it is
// the first play, the sample-accurate chain and the pause count; for a
// cross-fade, the instance it fades out (forgotten when that instance ends
// first) and the fade's time and curve.
#pragma once

#include "sound/snd_action.h"
#include "sound/snd_transition.h"

class CSndActionPlayAndContinue : public CSndActionPlay {
public:
    // Indexed when id is not 0; takes a reference on the list (may be
    // null); null when memory runs out.
    static CSndActionPlayAndContinue* Create(SndActionType type, uint32_t id, CSndContinuationList* list = nullptr);
    ~CSndActionPlayAndContinue() override;

    // Fades the fade-back instance out, then plays the target as a
    // continuous play (with a fade-in of the fade-back's time): 15 when
    // it is missing, else the node's answer.
    SNDRESULT Execute(SndPendingAction* instance) override;
    void GetHistArray(SndPlayHistory& history) const override { history = m_history; }

    void SetHistory(const SndPlayHistory& history);
    // The container that asks for the play, with a reference taken (the old
    // one's dropped); null for none.
    void SetInstigator(CSndAudioNode* node);
    CSndAudioNode* Instigator() const { return m_pInstigator; }
    void SetInitialPlaybackState(uint32_t state) { m_uInitialState = state; }
    void SetFirstPlay(bool first) { m_bFirstPlay = first; }
    void SetIsFirstPlay(bool first) { m_bFirstPlay = first; }
    // The continuous-sequence ID a sample-accurate successor shares.
    void SetSAInfo(uint32_t sequenceID) { m_ulSequenceID = sequenceID; }
    void StartAsPaused() { m_uInitialState = 1; }
    void SetPauseCount(uint32_t count) { m_ulPauseCount = count; }
    uint32_t PauseCount() const { return m_ulPauseCount; }
    // The instance a cross-fade stops when the action runs, over ms along
    // the curve; the next node fades in the same way.
    void SetFadeBack(CSndPBI* pbi, int32_t ms, SndCurveInterpolation curve);
    // The run's play/stop and pause/resume fades with their fade-out flags:
    // the action becomes their user in place of any it held. 1 (also for
    // none), or the transition manager's refusal (the fade is not held).
    SNDRESULT SetPlayStopTransition(CSndTransition* transition, bool fadingOut);
    SNDRESULT SetPauseResumeTransition(CSndTransition* transition, bool fadingOut);
    // The run's path and the node that owns it, kept as a potential user
    // until the action goes (null: none).
    void SetPathInfo(const SndPathInfo& path);
    CSndTransition* PlayStopTransition() const { return m_playStop.transition; }
    CSndTransition* PauseResumeTransition() const { return m_pauseResume.transition; }
    // The instance ends before the action runs: nothing to fade out.
    void UnsetFadeBack(const CSndPBI* pbi);
    CSndPBI* FadeBack() const { return m_pFadeBack; }
    CSndContinuationList* ContinuationList() const { return m_pContList; }
    // Whether a break aimed at element removes the delayed instance (true),
    // or leaves it to play the next item of a container outside the element.
    bool BreakToNode(uint32_t element, CSndRegisteredObj* object, SndPendingAction* instance);

protected:
    using CSndActionPlay::CSndActionPlay;

private:
    // A fade the action holds for the next instance.
    struct SFadeHold : ITransitionable {
        CSndActionPlayAndContinue* owner = nullptr;
        CSndTransition* transition = nullptr;
        bool fadingOut = false;
        bool playStop = false;
        // The fade ended before the next instance joined it.
        void TransUpdateValue(TransitionTargets target, float value, bool finished) override;
        SNDRESULT Hold(CSndTransition* fade, bool fadeOut);
        void Drop();
    };
    SFadeHold m_playStop;
    SFadeHold m_pauseResume;
    SndPathInfo m_pathInfo = {nullptr, 0};
    CSndAudioNode* m_pInstigator = nullptr;
    CSndContinuationList* m_pContList = nullptr;
    CSndPBI* m_pFadeBack = nullptr;
    int32_t m_iFadeBackMs = 0;
    SndCurveInterpolation m_eFadeBackCurve = 4;
    SndPlayHistory m_history = {};
    uint32_t m_uInitialState = 0;
    uint32_t m_ulSequenceID = 0;
    uint32_t m_ulPauseCount = 0;
    bool m_bFirstPlay = true;
};

class CSndActionDuck : public CSndAction {
public:
    // Indexed when id is not 0; null when memory runs out.
    static CSndActionDuck* Create(SndActionType type, uint32_t id);
    // Ends one ducking of the target bus; nothing when it is missing. 1.
    SNDRESULT Execute(SndPendingAction* instance) override;

protected:
    using CSndAction::CSndAction;
};
