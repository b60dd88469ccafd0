// The two action classes that banks do not create: the continuous play
// (type 0x5011), with which continuous containers start the next item of
// a sequence as a delayed action, and the un-duck (type 0x50100), with which
// a bus ends one of its duckings once the duck's release delay has passed.
//
// Both are made by the sound objects library, indexed like every action
// when their ID is not 0, and run on the audio thread under g_csMain.
// A continuous play carries its container's state to the node it plays:
// the instigating container (referenced), the positions in the nested
// containers, the state to start in and whether it is the first play. It
// holds no continuation list of its own, so a break aimed at it always
// removes it.
#pragma once

#include "sound/snd_action.h"

class CSndActionPlayAndContinue : public CSndActionPlay {
public:
    // Indexed when id is not 0; null when memory runs out.
    static CSndActionPlayAndContinue* Create(SndActionType type, uint32_t id);
    ~CSndActionPlayAndContinue() override;

    // Plays the target as a continuous play: 15 when it is missing, else
    // the node's answer.
    SNDRESULT Execute(SndPendingAction* instance) override;
    void GetHistArray(SndPlayHistory& history) const override { history = m_history; }

    void SetHistory(const SndPlayHistory& history);
    // The container that asks for the play, with a reference taken (the old
    // one's dropped); null for none.
    void SetInstigator(CSndAudioNode* node);
    CSndAudioNode* Instigator() const { return m_pInstigator; }
    void SetInitialPlaybackState(uint32_t state) { m_uInitialState = state; }
    void SetFirstPlay(bool first) { m_bFirstPlay = first; }
    // Whether a break aimed at element removes the delayed instance (true),
    // or leaves it to play the next item of a container outside the element.
    bool BreakToNode(uint32_t element, CSndRegisteredObj* object, SndPendingAction* instance);

protected:
    using CSndActionPlay::CSndActionPlay;

private:
    CSndAudioNode* m_pInstigator = nullptr;
    SndPlayHistory m_history = {};
    uint32_t m_uInitialState = 0;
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
