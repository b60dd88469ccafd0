// CSndSrcPhysModel: the source of a sound whose samples a source plug-in
// renders while it plays (source type 2). The custom effect named by the
// sound's source ID says which registered plug-in and gives its parameter
// object; the source clones the parameters, creates the plug-in and lets it
// render straight into a two-half ring of 1568 frames per channel that the
// AX voices loop over: each time voice 0 crosses into one half, the plug-in
// fills the other. A plug-in that reports no more data (17) leaves the rest
// of that half silent; the voice plays to its end and stops, and the next
// GetBuffer answers 17. A stop offset counts from the frame about to be
// mixed, the lead-in silence of a voice started part way into a frame
// first, as for media in memory; a stop past the ring's wrap waits until
// the voice can take it.
//
// One channel (mask 4) or two (mask 3) of 16-bit or 8-bit PCM; any other
// format the plug-in asks for fails the start. Allocated from the low-level
// pool with its plug-in, parameters, context and ring; audio thread under
// g_csMain.
#pragma once

#include "sound/objects/snd_double_buffer.h"
#include "sound/objects/snd_vpl_src.h"

class CSndSourceFXContext;

class CSndSrcPhysModel : public CSndVPLSrcNode {
public:
    static const uint32_t kRingFrames = 1568;  // two halves of 784
    static const uint32_t kHalfFrames = kRingFrames / 2;
    static const uint32_t kPluginRate = 32000;
    static const uint32_t kMotionRate = 83;

    CSndSrcPhysModel(CSndPBI* ctx, CSndVPLSrcCbxNode* node);
    ~CSndSrcPhysModel() override;

    SNDRESULT StartStream() override;
    void StopStream() override {}
    SNDRESULT AcquireVoice(int32_t frameOffset) override;
    SNDRESULT GetBuffer(uint32_t frames) override;
    SNDRESULT TimeSkip(uint32_t frames) override;
    void VirtualOn(SndVirtualQueueBehavior behaviour) override;
    SNDRESULT VirtualOff(SndVirtualQueueBehavior, bool) override { return SND_Success; }
    SNDRESULT ChangeSourcePosition() override;
    float GetDuration() override;
    SNDRESULT StopLooping() override;
    void* GetPluginParam() override { return m_pParams; }

    SND::ISndSourcePlugin* Plugin() const { return m_pPlugin; }
    const SND::SndAudioFormat& Format() const { return m_format; }
    SNDRESULT LastResult() const { return m_eLastResult; }

protected:
    // Renders `request` frames at the ring's write offset; the frames the
    // plug-in made valid.
    uint32_t Render(uint32_t request);

    CSndDoubleBuffer m_ring;

private:
    // Undoes a start that failed part way: 2.
    SNDRESULT FailStart(class CSndFxBase* effect);
    void TermPlugin();
    uint32_t BytesPerSample() const { return ((m_format.uChannelWord >> 8) & 0x3F) / 8; }
    uint16_t VoiceFormat() const { return BytesPerSample() == 2 ? AX_FORMAT_PCM16 : AX_FORMAT_PCM8; }
    // Voice addresses of ring frames (channel 0) and the channel stride.
    uint32_t RingAddr(uint32_t frame) const;
    uint32_t Stride() const;
    // Follows voice 0 on the timeline of ring frames it has read.
    void TrackVoice();
    // Takes the instance's stop offset (unmixed: the voices were started in
    // this call and AX has read nothing yet) and places a stop not placed
    // yet once the voice can take it.
    void TakeStop(bool unmixed);
    void PlaceStop(bool unmixed);

    SND::ISndPluginParam* m_pParams = nullptr;
    SND::ISndSourcePlugin* m_pPlugin = nullptr;
    CSndSourceFXContext* m_pContext = nullptr;
    SND::SndAudioFormat m_format = {0, 0};
    SNDRESULT m_eLastResult = SND_NoDataReady;
    bool m_bStarted = false;  // the voices were started on the ring
    // Samples of silence the voice plays before the ring (0: none).
    uint32_t m_uLead = 0;
    // Where voice 0 reads on the sound's timeline: ring frames read over
    // all passes, the lead-in silence before 0; its ring frame last seen.
    int64_t m_iTimeline = 0;
    uint32_t m_uRingFrame = 0;
    bool m_bInRing = false;
    // The last timeline frame to play, of a stop the voice cannot take yet.
    int64_t m_iStopAt = 0;
    bool m_bStopPending = false;
};
