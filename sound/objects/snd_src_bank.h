// In-memory sources: media that lie whole in memory (a loaded bank, media
// loaded alone, or the caller's data) played in place, one AX voice per
// channel, looping by itself between the loop points.
//
// CSndSrcBaseEx is what in-memory and streamed sources share: the media's
// markers, the loops left (0 forever, 1 the current play is the last, n
// plays left), the position up to which markers were reported, the loop
// points (sample frames, the end inclusive) and the conversion of a seek
// request into a start position. CSndSrcBankBase keeps the media's layout
// (each channel's block after the other) and counts loops and markers from
// the voice's play position, read back once per tick; CSndSrcBankPCM and
// CSndSrcBankADPCM program the voices for 8/16-bit PCM or DSP-ADPCM.
//
// Media of one or two channels; anything else is refused as invalid (7).
// Created by the pipeline for its instance from the low-level pool; audio
// thread under g_csMain.
#pragma once

#include "sound/objects/snd_file_parser.h"
#include "sound/objects/snd_markers.h"
#include "sound/objects/snd_vpl_src.h"

// A float count of frames or samples as u32: 0 below, saturated above.
inline uint32_t sndFramesToU32(double v)
{
    return v <= 0.0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
}

class CSndSrcBaseEx : public CSndVPLSrcNode {
public:
    CSndSrcBaseEx(CSndPBI* ctx, CSndVPLSrcCbxNode* node);
    ~CSndSrcBaseEx() override;

    virtual float GetDurationNoLoop() = 0;
    // Frees the markers.
    void StopStream() override;

    // The start position for the instance's pending seek, folded into the
    // loop region (and the loops left counted down) when it lies past it.
    uint32_t GetSourceOffset();

    const void* PositionKey() const override { return &m_markers; }
    const CSndMarkers& Markers() const { return m_markers; }
    uint16_t LoopsLeft() const { return m_uLoopsLeft; }
    uint32_t Position() const { return m_uPosition; }
    uint32_t LoopStart() const { return m_uLoopStart; }
    uint32_t LoopEnd() const { return m_uLoopEnd; }

protected:
    virtual uint32_t MediaSampleRate() const = 0;
    // Folds offset into the loop region by the loops left (changing them).
    uint32_t FoldIntoLoop(uint32_t offset);
    // The media's length in ms with the instance's loops (0 looping
    // forever), and without them.
    float DurationMs(uint32_t sampleCount) const;
    float DurationNoLoopMs(uint32_t sampleCount) const;
    // With `left` media samples before the voice's data end: true when they
    // end within the frame about to be mixed or the one after (the voice has
    // read two samples ahead), frames getting the output samples from the
    // start of the frame about to be mixed.
    bool EndsWithinNextFrame(uint32_t left, uint32_t& frames);

    CSndMarkers m_markers;
    uint16_t m_uLoopsLeft;
    uint32_t m_uPosition = 0;
    uint32_t m_uLoopStart = 0;
    uint32_t m_uLoopEnd = 0;
};

class CSndSrcBankBase : public CSndSrcBaseEx {
public:
    CSndSrcBankBase(CSndPBI* ctx, CSndVPLSrcCbxNode* node);

    SNDRESULT StopLooping() override;
    SNDRESULT TimeSkip(uint32_t frames) override;
    void VirtualOn(SndVirtualQueueBehavior behaviour) override;
    SNDRESULT VirtualOff(SndVirtualQueueBehavior behaviour, bool seek) override;
    SNDRESULT ChangeSourcePosition() override;
    float GetDuration() override;
    float GetDurationNoLoop() override;
    // Reports the markers the voice passed and counts its loops: 45, or
    // 17 once the last play has ended.
    SNDRESULT GetBuffer(uint32_t frames) override;
    // True when the voice's data end within the next two frames: frames
    // gets the output samples into the next frame at which they end.
    bool IsEndNear(uint32_t& frames) override;

    uint32_t SampleCount() const { return m_uSampleCount; }
    uint32_t ChannelSize() const { return m_uChannelSize; }
    const uint8_t* DataStart() const { return m_pDataStart; }
    const SndFileParser::MediaFormat& Format() const { return m_format; }
    bool IsVoiceStarted() const { return m_bVoiceStarted; }

protected:
    uint32_t MediaSampleRate() const override { return m_format.sampleRate; }
    // Parses the media into the markers and loop points and reads the
    // format of tag formatTag: 2 without media, 7 invalid media.
    SNDRESULT ParseMedia(uint16_t formatTag);
    // The loop and size checks of both codecs after the codec's own, and
    // the pending seek: 1, or 2.
    SNDRESULT FinishStart();
    // Reports markers up to p, counts a loop when the voice went back, and
    // tells the end: 45, or 17.
    SNDRESULT UpdateSource(uint32_t p);
    // Applies the pending seek: 2 when it lands past the end.
    SNDRESULT TakeSeek();
    // Submits [start, sample count - 1], ending there when this is the
    // last play, after `lead` samples of silence when lead is not 0.
    void SubmitStart(uint32_t lead);
    // Submits the loop region when the voice still loops.
    void SubmitLoop();
    void StopLoopingAXImpl();
    // The voice control's callback once the voice entered the media.
    static void SetLoopingAX(CSndVoicePlaybackCtrl* ctrl);
    // Channel 0's sample frame under the voice, or the reported position
    // while the voice is elsewhere (the lead-in silence).
    uint32_t VoiceSample() const;
    // Stops the voices s media samples into the frame about to be mixed.
    void TakeStopOffset(uint32_t s);

    // Voice addresses of sample frames of data (channel 0's), and back; the
    // distance between two channels' data in address units; the voice
    // format.
    virtual uint32_t SampleToAddr(const uint8_t* data, uint32_t sample) const = 0;
    virtual uint32_t AddrToSample(const uint8_t* data, uint32_t address) const = 0;
    uint32_t AddrToSample(uint32_t address) const { return AddrToSample(m_pDataStart, address); }
    virtual uint32_t Stride() const = 0;
    virtual uint16_t VoiceFormat() const = 0;
    // Before the loop region is submitted: the voices' state at the jump.
    virtual void PrepareLoopJump() {}

    uint32_t m_uChannelSize = 0;
    const uint8_t* m_pDataStart = nullptr;
    uint32_t m_uSampleCount = 0;
    uint32_t m_uMediaSize = 0;
    uint32_t m_uDataSize = 0;
    uint32_t m_uDataOffset = 0;
    // Samples of silence the voice plays before the media (0: none).
    uint32_t m_uLead = 0;
    SndFileParser::MediaFormat m_format;
    bool m_bVoiceStarted = false;
    // The voices were started in this frame: AX has not mixed them yet.
    bool m_bVoiceUnmixed = false;
};

class CSndSrcBankPCM : public CSndSrcBankBase {
public:
    CSndSrcBankPCM(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcBankBase(ctx, node) {}

    SNDRESULT StartStream() override;
    SNDRESULT AcquireVoice(int32_t frameOffset) override;

    uint16_t BytesPerSample() const { return m_uBytesPerSample; }

protected:
    bool Is16Bit() const { return m_format.bitsPerSample == 16; }
    uint32_t SampleToAddr(const uint8_t* data, uint32_t sample) const override;
    uint32_t AddrToSample(const uint8_t* data, uint32_t address) const override;
    uint32_t Stride() const override;
    uint16_t VoiceFormat() const override;

    uint16_t m_uBytesPerSample = 0;
};

class CSndSrcBankADPCM : public CSndSrcBankBase {
public:
    // A channel's decoder record: coefficients, gain, initial and loop
    // state.
    struct DecoderRecord {
        int16_t coefs[16];
        uint16_t gain;
        uint16_t predScale;
        int16_t yn1;
        int16_t yn2;
        uint16_t loopPredScale;
        int16_t loopYn1;
        int16_t loopYn2;
    };

    CSndSrcBankADPCM(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcBankBase(ctx, node) {}

    SNDRESULT StartStream() override;
    SNDRESULT AcquireVoice(int32_t frameOffset) override;

    const DecoderRecord& Decoder(uint32_t channel) const { return m_decoder[channel < 2 ? channel : 0]; }
    // A decoder record as the format chunk holds it (46 big-endian bytes).
    static void ReadDecoder(const uint8_t* record, DecoderRecord& out);
    // Gives the voice the record's coefficients with the decoder state
    // (predictor/scale and history) and loop state given.
    static void SetVoiceDecoder(AXVPB* voice, const DecoderRecord& record, uint16_t predScale, int16_t yn1,
                                int16_t yn2, const AXPBADPCMLOOP& loop);

protected:
    uint32_t SampleToAddr(const uint8_t* data, uint32_t sample) const override;
    uint32_t AddrToSample(const uint8_t* data, uint32_t address) const override;
    uint32_t Stride() const override { return m_uChannelSize * 2; }
    uint16_t VoiceFormat() const override { return AX_FORMAT_ADPCM; }
    void PrepareLoopJump() override;

    DecoderRecord m_decoder[2] = {};
};
