// Streamed sources: media read from a file while they play (long sounds and
// the music), through an automatic stream of the stream manager that reads
// ahead in the background.
//
// The source parses the media header from the stream's first buffer (or
// from the head prefetched in the sound's bank) and copies the interleaved
// sample data into a looping ring of kVoiceFrames frames per channel, one
// AX voice per channel, refilling the half the voice has just left. Every
// position is a sample: seeks, loop points, the data's end and a
// sample-accurate stop fall on the sample asked for. Loops
// are made by moving the stream back to the loop start when a buffer
// reaches the loop end; each jump the play position has not yet passed is
// a pending seam. When the stream has no data ready the rest of the half is
// silence, and the play position, from which markers and position reports
// are made, does not move while the voice plays that silence: audio and
// markers are delayed alike. When the data of the last play ends, the voice
// is told to end on its last sample; a stop offset of the instance ends it
// on the sample it names once that sample is in the ring ahead of it. An
// instance that asks for pre-buffering keeps its voice from starting until
// the stream holds its nominal buffering (or the rest of the file). Started
// with a frame offset of any length (the music's look-ahead), the stream
// reads while the pipeline waits and the voice starts on its sample.
//
// Media: PCM (8 or 16 bits) or DSP-ADPCM (one 8-byte frame per channel
// interleaved), one or two channels; the sample data start on a whole frame
// of all channels. DSP-ADPCM is decoded into a 16-bit ring as it is copied
// (the stream can only be entered on a 14-sample frame): a play that starts
// inside a frame decodes it from its start and keeps the samples from the
// one asked for; at a loop seam the decoder takes the media's loop state,
// as a voice looping the media in memory does, so both sound the same.
//
// Created by the pipeline for its instance from the low-level pool; audio
// thread under g_csMain. The stream manager fills the stream's buffers on
// its IO thread; buffers are given back once their data are in the ring.
#pragma once

#include "sound/objects/snd_double_buffer.h"
#include "sound/objects/snd_src_bank.h"
#include "sound/snd_auto_stream.h"

class CSndSrcFileBase : public CSndSrcBaseEx {
public:
    // The voice buffer unit: the ring per channel, and the margin before a
    // loop end inside which a seek at the start begins at the loop start.
    static const uint32_t kVoiceFrames = 1568;
    static const uint32_t kHalfFrames = kVoiceFrames / 2;
    // Stream buffers: at least this many bytes, in multiples of 8.
    static const uint32_t kMinBufferBytes = 6272;
    static const uint32_t kBufferMultiple = 8;
    // Stretches of starvation silence kept apart in the ring (more merge).
    static const uint32_t kMaxGaps = 8;

    CSndSrcFileBase(CSndPBI* ctx, CSndVPLSrcCbxNode* node);
    ~CSndSrcFileBase() override;

    // 1 ready, 63 while the first buffer has not come, 2 no file or a
    // stream that cannot be had or moved, or the header's result.
    SNDRESULT StartStream() override;
    void StopStream() override;
    SNDRESULT StopLooping() override;
    SNDRESULT AcquireVoice(int32_t frameOffset) override;
    // Feeds the ring and reports what the voice plays in this tick: 45,
    // 46 when it had to be given silence, 17 once the last play has ended.
    SNDRESULT GetBuffer(uint32_t frames) override;
    SNDRESULT TimeSkip(uint32_t frames) override;
    bool IsEndNear(uint32_t& frames) override;
    void VirtualOn(SndVirtualQueueBehavior behaviour) override;
    SNDRESULT VirtualOff(SndVirtualQueueBehavior behaviour, bool seek) override;
    SNDRESULT ChangeSourcePosition() override;
    // While set, GetBuffer answers 46 without starting the voice until the
    // stream holds its nominal buffering (or all that is left).
    bool IsPreBuffering() override { return m_bPreBuffering; }
    float GetDuration() override { return DurationMs(m_uSampleCount); }
    float GetDurationNoLoop() override { return DurationNoLoopMs(m_uSampleCount); }

    uint32_t SampleCount() const { return m_uSampleCount; }
    uint32_t DataOffset() const { return m_uDataOffset; }
    uint32_t StreamPosition() const { return m_uStreamPosition; }
    uint16_t Seams() const { return m_uSeams; }
    bool IsEndReached() const { return m_bEndReached; }
    bool IsUsingPrefetch() const { return m_bHeldIsHead; }
    // Frames of silence the voice was given for want of data.
    uint32_t StarvedFrames() const { return m_uStarvedFrames; }
    const SndFileParser::MediaFormat& Format() const { return m_format; }
    SND::StreamMgr::ISndAutoStream* Stream() const { return m_pStream; }

protected:
    // ---- the codec's part ------------------------------------------------------
    // Parses the media header at the head of the file: the markers, loop
    // points, format, data offset and sample count; 1, the parser's result,
    // 7 for media this source cannot play, 2 for unusable loop points.
    virtual SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size, int16_t loopCount) = 0;
    // Bytes per millisecond the voice consumes.
    virtual float GetThroughput() const = 0;
    // Bytes of data before the frame holding sample frame s; remainder: s's
    // place in that frame.
    virtual uint32_t SampleOffsetToFileOffset(uint32_t sample, uint32_t& remainder) const = 0;
    // Whole sample frames in that many bytes.
    virtual uint32_t BytesToSampleOffset(uint32_t bytes) const = 0;
    // Sample frames the data come in: 1 for PCM, 14 for DSP-ADPCM.
    virtual uint32_t FrameUnit() const = 0;
    // Bytes per sample in the ring: 1 for 8-bit PCM, else 2.
    virtual uint32_t RingSampleBytes() const = 0;
    // Copies frames of interleaved data into every channel's ring from
    // ringFrame on; from points at the unit holding the first, which is
    // sample sub of that unit.
    virtual void Deinterleave(const uint8_t* from, uint32_t sub, uint32_t frames, uint32_t ringFrame) = 0;
    // How the data that come next begin: the play's first sample, a sample
    // the stream was moved to, or the loop start after a seam.
    enum ERestart { eRestart_None, eRestart_Start, eRestart_Seek, eRestart_Seam };
    virtual void OnDataRestart(ERestart kind) { (void)kind; }

    uint16_t VoiceFormat() const { return RingSampleBytes() == 2 ? AX_FORMAT_PCM16 : AX_FORMAT_PCM8; }
    // Bytes of one channel's ring, and the voice addresses of its frames.
    uint32_t RingChannelBytes() const { return kVoiceFrames * RingSampleBytes(); }
    uint32_t RingAddr(uint32_t frame) const;
    uint32_t RingFrameOfAddr(uint32_t address) const;
    // A voice address as a physical byte address.
    uint32_t AddrToByte(uint32_t address) const { return address * RingSampleBytes(); }

    // ---- shared by the codecs --------------------------------------------------------
    uint32_t MediaSampleRate() const override { return m_format.sampleRate; }
    // Parses into the markers and loop points and reads a format of tag.
    SNDRESULT ParseMedia(const uint8_t* buffer, uint32_t size, uint16_t tag, SndFileParser::MediaFormat& format);
    // After the codec's own: the loop checks, the format given to the
    // instance, the stream's heuristics.
    SNDRESULT FinishHeader(int16_t loopCount);
    // Start and end (exclusive) of the loop region in file bytes.
    void LoopRegion(uint32_t& start, uint32_t& end) const;
    uint32_t HeaderFrames() const { return BytesToSampleOffset(m_uDataOffset); }
    uint32_t Stride() const;

    // ---- the stream side -------------------------------------------------------------
    SNDRESULT ProcessFirstBuffer();
    SNDRESULT StartFromHead();
    SNDRESULT StartAtSeek();
    // Takes a buffer's frames, cut at the end of the play; at a loop end
    // moves the stream back to the loop start.
    SNDRESULT ProcessStreamBuffer(const uint8_t* buffer, uint32_t size);
    // A stream buffer as it comes: its size and start need not fall on a
    // unit (a stereo DSP-ADPCM frame pair spans 16 bytes, buffers come in
    // multiples of 8); a unit cut by a buffer's end is joined with the
    // next buffer's start before it is taken.
    SNDRESULT TakeStreamBuffer(const uint8_t* buffer, uint32_t size);
    // The whole units of buffer; the bytes of a cut last unit are kept.
    SNDRESULT TakeWholeUnits(const uint8_t* buffer, uint32_t size);
    // The stream reads on from file byte real: the stream position of the
    // first whole unit from there; the bytes before it are dropped.
    void SetStreamStart(uint32_t real);
    // 45 frames to copy, 46 none ready, 17 the last play's data are done,
    // 2 the stream failed.
    SNDRESULT FetchData();
    void ReleaseHeld();
    void UpdateStreamLoopHeuristic();
    // The stream moved to sample frame offset and started: 1, or 2.
    SNDRESULT Reposition(uint32_t offset);
    // The sample frame after the current play: the loop end + 1, or the
    // sample count on the last play.
    uint32_t PlayEnd() const { return m_uLoopsLeft == 1 ? m_uSampleCount : m_uLoopEnd + 1; }
    // Stops the stream, drops what it held and the ring: the source keeps
    // time from its position alone until it is repositioned.
    void EnterVirtual();

    // ---- the voice side --------------------------------------------------------------
    SNDRESULT Feed();
    // Copies count frames into the ring at the write cursor (silence where
    // data are missing or done).
    SNDRESULT Fill(uint32_t count);
    void SilenceRing(uint32_t ringFrame, uint32_t frames);
    // Ends the voice on the last sample once it will reach it before the
    // ring's end.
    void TryApplyEnd(uint32_t current);
    // The timeline frame the voice stands on at ring frame current.
    uint64_t VoiceTimeline(uint32_t current) const;
    // Takes the instance's stop offset while the voice runs: the voice is
    // to stop after timeline frame m_uStopAt.
    void TakeStopOffset(uint32_t current);
    // Ends the voice on m_uStopAt once that frame is in the ring ahead of
    // it without a wrap (at once when the voice is already past it).
    void TryApplyStop(uint32_t current);
    // 1 enough is buffered (or no more will come), 46 still waiting.
    SNDRESULT CheckPreBuffering();
    // Frames of the timeline [from, from + n) that are media, not silence.
    uint32_t MediaFramesPlayed(uint64_t from, uint32_t n);
    // Moves the play position by n media frames, reporting the markers
    // passed; wraps at pending seams (virtual: while plays are left). 17 at
    // the end of the last play (virtual only), else 45.
    SNDRESULT AdvancePosition(uint32_t n, bool keepingTime);
    void ReportPosition();

    SND::StreamMgr::ISndAutoStream* m_pStream = nullptr;
    SndFileParser::MediaFormat m_format;
    uint32_t m_uSampleCount = 0;
    uint32_t m_uDataOffset = 0;
    uint32_t m_uDataSize = 0;
    const uint8_t* m_pNextData = nullptr;
    uint32_t m_uFramesLeft = 0;
    uint32_t m_uStreamPosition = 0;
    uint32_t m_uSkip = 0;
    uint32_t m_uNextSub = 0;  // the sample of m_pNextData's unit the data go on at
    ERestart m_eRestart = eRestart_None;
    uint16_t m_uSeams = 0;
    uint16_t m_uBlockAlign = 0;
    bool m_bEndReached = false;
    bool m_bWaitingFirst = false;
    bool m_bLoopSeam = false;
    bool m_bHolding = false;
    bool m_bHeldIsHead = false;
    bool m_bNeedReposition = false;
    bool m_bCutShort = false;  // the file ended before its media's end
    // A unit cut by a buffer's end: its first bytes, kept for the next
    // buffer; the rest of the held buffer after the unit was joined; bytes
    // of a unit begun before the stream's start, still to drop.
    uint8_t m_carry[16] = {};
    uint32_t m_uCarryBytes = 0;
    const uint8_t* m_pRest = nullptr;
    uint32_t m_uRestSize = 0;
    uint32_t m_uDropBytes = 0;

    CSndDoubleBuffer m_ring;
    struct SGap {
        uint64_t at;
        uint32_t frames;
    };
    SGap m_gaps[kMaxGaps] = {};
    uint32_t m_uGapCount = 0;
    uint64_t m_uWritten = 0;  // timeline frames written (media and silence)
    uint64_t m_uPlayed = 0;   // timeline frames the voice was given time for
    uint32_t m_uCursor = 0;   // ring frame the next write goes to
    uint32_t m_uEndFrame = 0; // ring frame of the last sample
    uint32_t m_uStarvedFrames = 0;
    bool m_bPrimed = false;
    bool m_bVoiceStarted = false;
    bool m_bDataDone = false;
    bool m_bEndPending = false;
    uint64_t m_uEndTimeline = 0;  // timeline frame of the last sample, once known
    // A sample-accurate stop: the last timeline frame heard, and whether it
    // waits for the ring or was given to the voice.
    uint64_t m_uStopAt = 0;
    bool m_bStopPending = false;
    bool m_bStopApplied = false;
    bool m_bPreBuffering = false;
};

class CSndSrcFilePCM : public CSndSrcFileBase {
public:
    CSndSrcFilePCM(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcFileBase(ctx, node) {}

protected:
    SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size, int16_t loopCount) override;
    float GetThroughput() const override;
    uint32_t SampleOffsetToFileOffset(uint32_t sample, uint32_t& remainder) const override;
    uint32_t BytesToSampleOffset(uint32_t bytes) const override;
    uint32_t FrameUnit() const override { return 1; }
    uint32_t RingSampleBytes() const override { return m_uBytesPerSample; }
    void Deinterleave(const uint8_t* from, uint32_t sub, uint32_t frames, uint32_t ringFrame) override;

    uint32_t m_uBytesPerSample = 2;
};

class CSndSrcFileADPCM : public CSndSrcFileBase {
public:
    CSndSrcFileADPCM(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcFileBase(ctx, node) {}

    const CSndSrcBankADPCM::DecoderRecord& Decoder(uint32_t channel) const
    {
        return m_decoder[channel < 2 ? channel : 0];
    }

protected:
    SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size, int16_t loopCount) override;
    float GetThroughput() const override;
    uint32_t SampleOffsetToFileOffset(uint32_t sample, uint32_t& remainder) const override;
    uint32_t BytesToSampleOffset(uint32_t bytes) const override;
    uint32_t FrameUnit() const override;
    uint32_t RingSampleBytes() const override { return 2; }
    void Deinterleave(const uint8_t* from, uint32_t sub, uint32_t frames, uint32_t ringFrame) override;
    void OnDataRestart(ERestart kind) override;

    CSndSrcBankADPCM::DecoderRecord m_decoder[2] = {};
    // Each channel's decoder: predictor/scale and history. keepHeader: the
    // current frame's header is not read (the loop state gave it); warmUp:
    // the frame is decoded from its start up to the first sample kept.
    struct SDecoder {
        uint16_t predScale;
        int16_t yn1, yn2;
    };
    SDecoder m_state[2] = {};
    bool m_bKeepHeader = false;
    bool m_bWarmUp = false;
};
