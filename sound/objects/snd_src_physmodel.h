// CSndSrcPhysModel: the source of a sound whose samples a source plug-in
// renders while it plays (source type 2). The custom effect named by the
// sound's source ID says which registered plug-in and gives its parameter
// object; the source clones the parameters, creates the plug-in and lets it
// render straight into a two-half ring of 1568 frames per channel that the
// AX voices loop over: each time voice 0 crosses into one half, the plug-in
// fills the other. A plug-in that reports no more data (17) leaves the rest
// of that half silent; the voice plays to its end and stops, and the next
// GetBuffer answers 17.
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

    SND::ISndPluginParam* m_pParams = nullptr;
    SND::ISndSourcePlugin* m_pPlugin = nullptr;
    CSndSourceFXContext* m_pContext = nullptr;
    SND::SndAudioFormat m_format = {0, 0};
    SNDRESULT m_eLastResult = SND_NoDataReady;
    bool m_bStarted = false;  // the voices were started on the ring
};
