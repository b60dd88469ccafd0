// Writes RIFX WAVE media as the sound sources read it: big-endian chunks
// "fmt " (PCM, format tag 0xFFFE, or DSP-ADPCM, format tag 2 with one
// decoder record per channel), optionally "cue ", a "LIST" of "labl"
// chunks and a one-loop "smpl", then "data". Each channel's samples lie in
// one block after the other (16-bit PCM, or DSP-ADPCM frames). DSP-ADPCM
// data start at a multiple of 32 bytes from the media's start (a "JUNK"
// chunk before "data"): media placed on an 8-byte boundary then have every
// frame on the 8-byte boundary the voices need. Streamed media interleave
// the channels instead (see SRifxMedia::streamed).
//
// Shared by rifxtool, the bank builder's media and the tests.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SRifxCue {
    uint32_t id = 0;
    uint32_t position = 0;  // sample frames from the data start
};

struct SRifxLabel {
    uint32_t cueID = 0;
    HostString text;
};

struct SRifxMedia {
    enum ECodec { eCodec_PCM, eCodec_ADPCM };
    ECodec codec = eCodec_PCM;
    uint32_t sampleRate = 32000;
    uint16_t channels = 1;
    HostVector<int16_t> samples;  // interleaved by channel
    HostVector<SRifxCue> cues;
    HostVector<SRifxLabel> labels;
    bool loop = false;
    uint32_t loopStart = 0;  // sample frames, the end inclusive
    uint32_t loopEnd = 0;
    // Streamed layout: the channels interleaved (a sample frame of every
    // channel, or one DSP-ADPCM frame of each), the data on a multiple of
    // 32 bytes from the start.
    bool streamed = false;
};

// Channel mask of a channel count: front centre for mono, front left and
// right for stereo.
uint32_t rifxChannelMask(uint16_t channels);
// The media's bytes. Cue, label and sampler chunks are written only when
// the media has cues, labels or a loop.
HostBytes writeRifx(const SRifxMedia& media);
// Chunk builder for hand-made layouts: appends id, size and payload, and
// one zero pad byte after an odd payload when pad is true.
void rifxAppendChunk(HostBytes& out, const char id[4], const HostBytes& payload, bool pad = true);
// "RIFX", the form size (the bytes after it) and "WAVE" around chunks.
HostBytes rifxForm(const HostBytes& chunks);
// The format chunk's payload of 16-bit PCM media.
HostBytes rifxPcmFormat(uint32_t sampleRate, uint16_t channels);
