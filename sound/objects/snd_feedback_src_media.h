// CSndFeedbackSrcMedia: the source of a motion instance whose samples are
// 8- or 16-bit PCM media in memory. Like the plug-in motion source it takes
// no AX voice: each motion step it reads the media at its play position
// into the shared motion buffer (CSndFeedbackSrcGen::s_fBuffer, one area
// of the step's frames per channel, f32 of full scale 1.0), one motion
// frame being 48 output samples; the position moves as a virtual voice of
// the media would (pitch, loops and markers), and the media's end ends the
// instance after its last frames were mixed.
//
// Media of other codecs, and streamed media, have no motion source (the
// play fails). Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_src_bank.h"

class CSndFeedbackSrcMedia : public CSndSrcBankPCM {
public:
    // Output samples per motion frame.
    static const uint32_t kOutputPerFrame = 48;

    CSndFeedbackSrcMedia(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcBankPCM(ctx, node) {}

    bool IsVirtual() override { return m_bVirtual; }
    // No AX voice: 1.
    SNDRESULT AcquireVoice(int32_t) override { return SND_Success; }
    void VirtualOn(SndVirtualQueueBehavior behaviour) override;
    SNDRESULT VirtualOff(SndVirtualQueueBehavior behaviour, bool seek) override;
    SNDRESULT ChangeSourcePosition() override { return TakeSeek(); }
    bool IsEndNear(uint32_t&) override { return false; }
    // Reads `frames` frames (at most the buffer's) from the position: 45,
    // or 17 once the media's last play has ended or a stop offset came.
    SNDRESULT GetBuffer(uint32_t frames) override;
    bool IsFeedbackSource() const override { return true; }

private:
    // Channel c's sample at the position, of full scale 1.0.
    float SampleAt(uint32_t channel) const;

    bool m_bVirtual = false;
    bool m_bEnded = false;
};
