// CSndSoundBase: the base of the nodes that play media (sounds, motion
// sources, music tracks): the loop setting, and the forwarding of the node's
// notifications to the instances that play it. CSndSound: a sound (bank
// item type 2), which plays its CSndSource.
#pragma once

#include "sound/objects/snd_parameter_node.h"
#include "sound/objects/snd_source.h"

// A list of game objects given by its ends: the instances of these objects
// are left out of a notification (NotifParams::pExceptArray and the like).
struct SndGameObjectList {
    CSndRegisteredObj* const* begin;
    CSndRegisteredObj* const* end;
};

class CSndSoundBase : public CSndParameterNode {
public:
    explicit CSndSoundBase(uint32_t id) : CSndParameterNode(id) {}

    // Not enabled: play once; infinite: loop until stopped (count 0);
    // otherwise play count times, with a random modifier from [modMin, modMax].
    void Loop(bool enabled, bool infinite, int16_t count, int16_t modMin, int16_t modMax);
    // The loop count an instance starts with: the loop count plus a fresh
    // draw of the modifier (1: once, 0: forever, n: n times).
    virtual int16_t Loop() const;
    int16_t LoopCount() const { return m_sLoopCount; }

    // The instances that match (null object, playing ID 0: all) play to
    // their end; 2 when the target node does not exist (looked up at the
    // first match only).
    SNDRESULT PlayToEnd(CSndRegisteredObj* object, uint32_t targetNodeID, SndPlayingID playingID) override;
    void ParamNotification(NotifParams& params) override;
    void PositioningChangeNotification(float value, uint32_t paramID, CSndRegisteredObj* object,
                                       void* exceptions) override;
    void RecalcNotification() override;
    // Mutes reach every instance (a node-wide ratio) or the object's (all
    // for none); bypass changes the instances that pass the filter; effect
    // changes every instance.
    void MuteNotification(float ratio, const SndMutedMapItem& item, bool fromBus) override;
    void MuteNotification(float ratio, CSndRegisteredObj* object, const SndMutedMapItem& item,
                          bool prioritize) override;
    void NotifyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* object, void* exceptions) override;
    void UpdateFx(uint32_t slot) override;

    // Relative seeks are clamped to [0, 1], absolute ones raised to 0 ms.
    void SeekSound(CSndRegisteredObj* object, const SeekActionParams& seek);

protected:
    // Whether the instance's game object passes a notification's filter:
    // the target's only; else all but the exceptions (a SndGameObjectList).
    static bool Reaches(const CSndPBI* pbi, CSndRegisteredObj* target, const void* exceptions);
    // Calls visit on every instance of the sound that passes the filter.
    template <class F>
    void ForEachPBI(CSndRegisteredObj* target, const void* exceptions, F visit);
    // Stop, pause, resume, play to end and seek reach the node's own
    // instances; nothing happens while none plays. A master call pauses or
    // resumes the node's transitions first.
    SNDRESULT Execute(ActionParams& params, bool masterCall, const ActionParamsExcept* except);
    // Sets a source from the bank's record: a source plug-in by its ID (its
    // effect object holds its parameters), else the media's description.
    static void SetSourceFromBank(CSndSource& source, const SndBankSourceData& data);
    // The source record at the cursor (CSndBankMgr::LoadSource), the cursor
    // moved past it: 1, or the reader's answer.
    static SNDRESULT ReadSourceRecord(CByteReader& in, SndBankSourceData& data);
    // The node parameter block, then (unless partial) the loop count and its
    // modifier range (i16 each): 1, the block's failure, or 2 when the body
    // ends early.
    SNDRESULT ReadNodeBlockAndLoop(CByteReader& in, bool partial);

    int16_t m_sLoopCount = 1;
};

class CSndSound : public CSndSoundBase {
public:
    // A sound with reference count 1 in the audio node index; null when
    // memory runs out.
    static CSndSound* Create(uint32_t id);
    uint32_t NodeCategory() const override { return eSndNodeCategory_Sound; }
    // Body: u32 ID, the source, the node parameter block, the loop count and
    // its modifier range (i16 each). A partial read takes the source and
    // the node block's effects only and leaves the loop as it was.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Stop, pause, resume, play to end and seek reach the sound's own
    // instances; nothing happens while none plays.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    // Hands the request to the upper renderer (CSndURenderer::Play): 1 when
    // an instance was made, 3 when a limit refused it, 2 when the source is
    // not in memory or the instance could not be made. An instance whose
    // media are not loaded or not mono 16-bit PCM, or that finds no voice
    // free, ends at the next audio frame.
    SNDRESULT Play(SndPBIParams& params) override;
    SNDRESULT RemoveChild(uint32_t) override { return 0; }
    // A further bank reads the body again while the source is not set.
    bool ReadAgainWhenShared() const override;
    // Loads and gives back the source's in-memory media for a prepared event.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;
    bool IsSourceSet() const { return m_source.IsSourceSet() && m_source.SourceType() != eSndSourceType_None; }
    CSndSource& Source() { return m_source; }
    const CSndSource& Source() const { return m_source; }

private:
    explicit CSndSound(uint32_t id) : CSndSoundBase(id) {}
    CSndSource m_source;
};
