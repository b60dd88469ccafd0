// CSndVoicePlaybackCtrl: the AX voices of one playing source (one mono voice
// per media channel) moved over the media data. It submits a region of
// samples to the voices, chains the next region by its loop address so the
// voice continues without a gap, ends or re-arms looping, stops at an exact
// sample and reports the play position. Addresses are AX voice addresses of
// channel 0 (16-bit PCM samples, 8-bit PCM bytes, DSP-ADPCM nibbles);
// channel c's data lies channel stride units further.
//
// The sources call it on the audio thread with interrupts disabled, so the
// AX frame never takes a half-written set of addresses; where AX already
// updates a voice's address block in this frame, the changes are written
// straight into that block so that they ride with the update.
#pragma once

#include "sdk/ax/ax.h"
#include "sound/snd_plugin.h"

#include <cstdint>

class CSndVoicePlaybackCtrl {
public:
    typedef void (*SubmitCallback)(CSndVoicePlaybackCtrl* ctrl);
    static const uint32_t kMaxChannels = 2;
    // Within this many address units of a pending region's end, the voice is
    // taken to have run out of data when the region was not entered.
    static const uint32_t kPendingMargin = 384;
    // A running voice has read the pair of samples it interpolates between:
    // its address stands this many samples past the next one it plays.
    // Sample-accurate stops count from the sample heard next.
    static const uint32_t kReadAhead = 2;

    enum : uint8_t {
        kFlag_Kept = 0x01,            // belongs to the source; kept by the constructor
        kFlag_StopAccurate = 0x04,    // a sample-accurate stop was asked for
        kFlag_LastRegion = 0x08,      // the last region submitted ends the sound
        kFlag_Pending = 0x10,         // a submission waits for the voice to reach it
        kFlag_ChannelShift = 5,       // bits 5 to 7: the channel count
    };

    CSndVoicePlaybackCtrl();
    virtual ~CSndVoicePlaybackCtrl() {}

    // The channel count: the bits of the media's channel mask (at most 2).
    void CacheMediaFormat(const SND::SndAudioFormat& format) { CacheMediaFormat(format.GetChannelMask()); }
    void CacheMediaFormat(uint32_t channelMask);
    uint32_t ChannelCount() const { return uint32_t(m_uFlags >> kFlag_ChannelShift); }
    uint8_t Flags() const { return m_uFlags; }
    AXVPB* Voice(uint32_t channel) const { return channel < kMaxChannels ? m_pVoice[channel] : nullptr; }

    // Submits [start, end] (end inclusive) of channel 0; last: the sound ends
    // with this region. The first submission sets the voices up looping on
    // it; later ones chain.
    void SubmitData(uint32_t start, uint32_t end, uint32_t channelStride, bool last, SubmitCallback callback,
                    uint16_t format)
    {
        (this->*m_pSubmit)(start, end, channelStride, last, callback, format);
    }
    void SetupVoice(uint32_t start, uint32_t end, uint32_t channelStride, bool last, SubmitCallback callback,
                    uint16_t format);
    void ChangeInputAddresses(uint32_t start, uint32_t end, uint32_t channelStride, bool last,
                              SubmitCallback callback, uint16_t format);
    // Follows voice 0 and completes a pending submission once the voice has
    // entered its region; false when the voice has run past its data.
    bool ProcessSubmitCallback();
    // Voice 0 has read the last sample of the sound's last region and plays
    // out the samples it read ahead; AX stops it on its own. Past the end
    // of any other region a voice is starved instead.
    bool IsPlayingOutLastRegion() const;

    void StopLoopingAX(uint32_t address, uint32_t channelStride, bool now);
    void GetLoopingAX(uint32_t& loopAddress, uint32_t& endAddress, uint32_t& channelStride) const;
    // Ends playback after the sample at stopAddress (at least minAddress).
    void StopSampleAccurate(uint32_t stopAddress, uint32_t minAddress, uint32_t channelStride);

    void StartPlayback();
    void StopPlayback();
    void ResetPlayback();
    uint32_t GetCurPosition() const;

    // Voice addresses of sample offsets in media data (which lies in MEM1 or
    // MEM2), and the cached pointers of voice addresses.
    static uint32_t PCMSampleOffsetToVoiceAddr(const uint8_t* data, uint32_t sampleOffset, bool is16Bit);
    static uint8_t* PCMVoiceToAbsoluteCachedAddr(uint32_t address, bool is16Bit);
    static uint32_t ADPCMSampleOffsetToVoiceAddr(const uint8_t* data, uint32_t sampleOffset);
    static uint8_t* ADPCMVoiceToAbsoluteCachedAddr(uint32_t address);

protected:
    typedef void (CSndVoicePlaybackCtrl::*SubmitFunction)(uint32_t, uint32_t, uint32_t, bool, SubmitCallback,
                                                          uint16_t);
    // Sets one address word of a voice: straight into its parameter block
    // when AX updates the block this frame anyway, else through AX.
    static void SetLoopAddr(AXVPB* voice, uint32_t address);
    static void SetEndAddr(AXVPB* voice, uint32_t address);
    static void SetLoop(AXVPB* voice, uint16_t looping);
    void SetFlag(uint8_t flag, bool on) { m_uFlags = on ? uint8_t(m_uFlags | flag) : uint8_t(m_uFlags & ~flag); }
    void CallPending();

    AXVPB* m_pVoice[kMaxChannels];
    SubmitFunction m_pSubmit;
    SubmitCallback m_pPendingCallback;
    uint32_t m_uPendingEnd;
    uint32_t m_uPendingStride;
    uint32_t m_uReferenceAddress;
    uint8_t m_uFlags;
};
