// CSndFeedbackNode: the motion source (bank item type 17), a sound whose
// sources each target one kind of motion device (a company ID and a device
// ID) with a volume offset of their own. Its instances play on the motion
// pipeline, and only while a motion device manager exists: without one a
// play does nothing and succeeds.
//
// Audio thread, or the bank thread under g_csMain.
#pragma once

#include "sound/objects/snd_sound.h"

class CSndFeedbackNode : public CSndSoundBase {
public:
    static const uint32_t kSourcesGrowBy = 8;
    // Motion samples per output sample: a frame offset at 32 kHz becomes
    // one in motion samples.
    static const uint32_t kMotionRateDivisor = 48;

    // One source: the media and the motion device it targets.
    class SrcInfo : public CSndSource {
    public:
        uint16_t m_companyID = 0;
        uint16_t m_deviceID = 0;
        float m_fVolumeOffset = 0.0f;  // dB
    };

    // A motion source with reference count 1 in the audio node index; null
    // when memory runs out.
    static CSndFeedbackNode* Create(uint32_t id);
    ~CSndFeedbackNode() override;
    uint32_t NodeCategory() const override { return eSndNodeCategory_FeedbackNode; }

    // Body: u32 ID, u32 source count, per source (u16 company ID, u16
    // device ID, f32 volume offset, the source record), the node parameter
    // block, u16 loop count, i16 i16 loop range. A source ID met again keeps
    // its source and takes the new offset. A partial read stops after the
    // node block's effects. 1; 2 when the body ends early or a source
    // cannot be made; the source reader's own failure.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // A further bank always reads the sources again.
    bool ReadAgainWhenShared() const override { return true; }

    // Marks the request for the motion pipeline, counts its frame offset in
    // motion samples and, when a motion device manager exists, plays each
    // source whose device is active. 1, also when nothing plays.
    SNDRESULT Play(SndPBIParams& params) override;
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    SNDRESULT RemoveChild(uint32_t) override { return 0; }

    // Tells every instance playing the source the change of its offset
    // (as a volume change), then stores it; nothing for an unknown ID.
    void SetSourceVolumeOffset(uint32_t sourceID, float offset);
    // The offset of one of this node's sources (0 for another source).
    float GetSourceVolumeOffset(const CSndSource* source) const;

    // 2 without a motion bus (own, inherited or the master motion bus).
    // Else fills the record's device and bus at its first call, sets the
    // motion volume to the node's effective one and the pitch to 0, and
    // lets the motion bus add its part.
    SNDRESULT GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source, CSndRegisteredObj* object,
                                    bool collect) override;
    // The parameter node's values without the output bus.
    SNDRESULT GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                 CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets,
                                 bool followBus) override;

    // Prepares every source: the last failure, else 1.
    SNDRESULT PrepareData() override;
    void UnPrepareData() override;

    uint32_t SourceCount() const { return m_sources.Count(); }
    const SrcInfo* Source(uint32_t i) const { return m_sources[i].info; }

private:
    explicit CSndFeedbackNode(uint32_t id) : CSndSoundBase(id) {}
    SrcInfo* FindSource(uint32_t sourceID) const;

    struct SSource {
        uint32_t id;
        SrcInfo* info;
    };
    CSndPodArray<SSource> m_sources{kSourcesGrowBy};
};
