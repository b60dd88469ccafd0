// CSndRanSeqCntr: the random/sequence container (bank item type 5, node
// category 2). Each play picks one child of its playlist: a random pick
// (weighted or not, standard or shuffle, with a window of recent picks
// that are blocked) or the next child of a sequence (restarting or
// bouncing back at its end).
//
// In step style a play plays one child and ends. In continuous style one
// play becomes a run: the request turns continuous, a continuation list
// records this container's level, and each child's continuous instance
// (CSndContinuousPBI) asks for the next child while it plays and starts it
// by the container's transition mode; the run repeats for its loop count.
//
// The play state lives once for all game objects (global) or per game
// object in a hash table of 31 buckets; a continuous run owns a private
// state in its continuation list item. Any change of a setting or of the
// playlist drops every play state and, once played, stops what the
// container plays. Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_container_base.h"
#include "sound/objects/snd_playlist.h"

// How a continuous run joins one child to the next.
enum SndTransitionMode : uint8_t {
    eSndTransitionMode_Disabled = 0,       // the next starts when the current ends
    eSndTransitionMode_CrossFadeAmp = 1,   // linear cross-fade
    eSndTransitionMode_CrossFadePower = 2, // sine cross-fade
    eSndTransitionMode_Delay = 3,          // the transition time after the current ends
    eSndTransitionMode_SampleAccurate = 4, // on the sample the current ends
    eSndTransitionMode_TriggerRate = 5,    // the transition time after the current started
};

class CSndRanSeqCntr : public CSndContainerBase {
public:
    static const uint32_t kStateBuckets = 31;

    // An empty container of that mode with reference count 1 in the audio
    // node index; null when memory runs out.
    static CSndRanSeqCntr* Create(uint32_t id, SndContainerMode mode);
    ~CSndRanSeqCntr() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_RanSeqCntr; }
    // Body: u32 ID, the node parameter block, then the container's fields,
    // children and playlist. 1; 2 for a body that ends early; 52 when the
    // children cannot be reserved; 35 for an ID listed twice in a random
    // playlist; else the first failure.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // One child (step style) or a run (continuous style): 1, 2 when
    // nothing can be picked, or the child's answer.
    SNDRESULT Play(SndPBIParams& params) override;
    // A continuous instance for a continuous request, else a plain one.
    CSndPBI* CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                       const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                       CSndLimiter* busLimiter) override;
    // The object's play state goes too.
    void Unregister(CSndRegisteredObj* object) override;
    // The transition time is read when needed.
    void SetParamComplexFromRTPCManager(void* subscription, uint32_t paramID, uint32_t rtpcID, float value,
                                        CSndRegisteredObj* object,
                                        const CSndPodArray<CSndRegisteredObj*>* exceptions) override;

    // ---- settings: a change drops every play state ----------------------------------------
    // A new, empty playlist of the mode's kind when it changes: 1; 2 when
    // it cannot be made.
    SNDRESULT Mode(SndContainerMode mode);
    SndContainerMode Mode() const { return SndContainerMode(m_eMode); }
    void Loop(uint16_t count);
    void TransitionTime(float ms, float minMs, float maxMs);
    void AvoidRepeatCount(uint16_t count);
    void TransitionModeSet(uint8_t mode);
    void RandomMode(uint8_t mode);
    void ResetPlayListAtEachPlay(bool on);
    void PingPong(bool on) { m_bIsPingPong = on; }
    void Continuous(bool on);
    void Global(bool on);
    // 1, or the playlist's failure.
    SNDRESULT AddPlaylistItem(uint32_t id, uint8_t weight);

    // ---- selection -------------------------------------------------------------------------
    // Step style: the next child (a reference taken) and its position and
    // ID, or null.
    CSndAudioNode* GetNextToPlay(CSndRegisteredObj* object, uint16_t& position, uint32_t& id);
    // Continuous style, for one run whose state and loop counter are given
    // (the state is made on the first call): the child or null when the
    // run is over or the child is missing.
    CSndAudioNode* GetNextToPlayContinuous(CSndRegisteredObj* object, uint16_t& position, uint32_t& id,
                                           CSndContainerBaseInfo*& state, SndLoop& loop);
    uint8_t TransitionMode() const { return m_eTransitionMode; }
    // Milliseconds: the time plus a draw between the modifiers (drawn only
    // when they differ) plus the game parameter's seconds, at least 0.
    float TransitionTime(CSndRegisteredObj* object);
    uint32_t GetPlaylistLength() const { return m_pPlayList ? m_pPlayList->Length() : 0; }
    const CSndPlayList* PlayList() const { return m_pPlayList; }
    uint16_t LoopCount() const { return m_uLoopCount; }
    bool IsContinuous() const { return m_bIsContinuous; }
    bool HasBeenPlayed() const { return m_bHasBeenPlayed; }
    uint32_t StateCount() const { return m_ulStateCount + (m_pGlobalInfo ? 1 : 0); }

    uint16_t SelectSequentially(CSndSequenceInfo* info, bool& valid, SndLoop* loop);
    uint16_t SelectRandomly(CSndRandomInfo* info, bool& valid, SndLoop* loop);
    SNDRESULT UpdateNormalAvoidRepeat(CSndRandomInfo* info, uint16_t position);
    // The stored state (shared or the object's) takes the run's, one step
    // back, so that the next play starts with the run's last pick.
    void UpdateResetPlayListSetup(const CSndSequenceInfo* run, CSndRegisteredObj* object);
    // The shared state (global) or the object's, made when missing; null
    // when it cannot be made.
    CSndSequenceInfo* GetExistingSequenceInfo(CSndRegisteredObj* object);
    CSndRandomInfo* GetExistingRandomInfo(uint16_t count, CSndRegisteredObj* object);

private:
    explicit CSndRanSeqCntr(uint32_t id);
    SndPlaylistRules Rules() const;
    // A fresh random state for the playlist, weights set; null when
    // memory runs out.
    CSndRandomInfo* NewRandomInfo(uint16_t count, CSndRegisteredObj* object) const;
    // The object's stored state or null (never made here).
    CSndContainerBaseInfo* FindInfo(CSndRegisteredObj* object) const;
    // Stores a new state for the object (or as the shared one); false when
    // the object cannot be told about it.
    bool InsertInfo(CSndRegisteredObj* object, CSndContainerBaseInfo* info);
    void DestroyAllInfo();
    // Every state goes; once played, what the container plays stops.
    void SettingChanged();
    CSndAudioNode* LookUpChild(uint32_t position, uint16_t& outPosition, uint32_t& outID) const;
    SNDRESULT PlayContinuous(SndPBIParams& params);
    SNDRESULT _PlayContinuous(SndPBIParams& params);
    // The request continues with the next item of its list: 1 for 3.
    SNDRESULT ContinueAlternate(SndPBIParams& params);

    CSndPlayList* m_pPlayList = nullptr;
    CSndContainerBaseInfo* m_states[kStateBuckets] = {};
    uint32_t m_ulStateCount = 0;
    CSndContainerBaseInfo* m_pGlobalInfo = nullptr;
    float m_fTransitionTime = 0.0f;
    float m_fTransitionTimeModMin = 0.0f;
    float m_fTransitionTimeModMax = 0.0f;
    uint16_t m_wAvoidRepeatCount = 0;
    uint8_t m_eTransitionMode : 4;
    uint8_t m_eRandomMode : 2;
    uint8_t m_eMode : 3;
    uint8_t m_bIsUsingWeight : 1;
    uint8_t m_bResetPlayListAtEachPlay : 1;
    uint8_t m_bIsPingPong : 1;
    uint8_t m_bIsContinuous : 1;
    uint8_t m_bIsGlobal : 1;
    uint16_t m_uLoopCount = 1;
    uint8_t m_bHasBeenPlayed = 0;
};
