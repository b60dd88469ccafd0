// CSndFeedbackSrcGen: the source of a motion instance whose samples a
// source plug-in renders. It takes no AX voice: each motion step the
// plug-in renders the step's frames, which the source turns into f32
// samples in the shared buffer s_fBuffer (one area of the step's frames
// per channel) for the device manager to mix into the players' devices.
// The plug-in, its parameters and its format come from CSndSrcPhysModel's
// start; a plug-in that reports no more data (17) ends the instance.
//
// Audio thread under g_csMain.
#pragma once

#include "sound/objects/snd_src_physmodel.h"

class CSndFeedbackSrcGen : public CSndSrcPhysModel {
public:
    // Frames per channel s_fBuffer holds; a longer request renders this many.
    static const uint32_t kMaxFrames = 16;
    static float s_fBuffer[2 * kMaxFrames];

    CSndFeedbackSrcGen(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcPhysModel(ctx, node) {}

    bool IsVirtual() override { return m_bVirtual; }
    // No AX voice: 1.
    SNDRESULT AcquireVoice(int32_t) override { return SND_Success; }
    void VirtualOn(SndVirtualQueueBehavior behaviour) override;
    SNDRESULT VirtualOff(SndVirtualQueueBehavior, bool) override;
    // Renders `frames` frames (at most kMaxFrames) into s_fBuffer, the rest
    // of them silent: the plug-in's result (43 when it left it unchanged),
    // 2 without a plug-in, 17 once the plug-in ended or a stop offset came.
    SNDRESULT GetBuffer(uint32_t frames) override;
    bool IsFeedbackSource() const override { return true; }

private:
    bool m_bVirtual = false;
};
