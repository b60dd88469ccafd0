// SndFileParser: walks the big-endian RIFF-style header ("RIFX") that every
// in-memory or streamed media starts with, once, when its source starts.
//
// It finds the format chunk, the optional loop (first "smpl" loop) and cue
// points with their labels (into a CSndMarkers), and the start and size of
// the sample data. Parsing ends at the "data" chunk, so cue, label and loop
// chunks must precede it; the data chunk itself may run past the buffer (a
// stream's first buffer holds only the head of its data). Every other read
// stays inside the buffer: a chunk that claims more than the buffer holds,
// a cue table or a loop record past its chunk gives 7.
#pragma once

#include "sound/snd_types.h"

#include <cstdint>

class CSndMarkers;

namespace SndFileParser {

// The format chunk: its size and payload, inside the parsed buffer.
struct FormatInfo {
    uint32_t uSize = 0;
    const uint8_t* pData = nullptr;
};

// A seek chunk: recorded, read by no source.
struct SeekInfo {
    uint32_t uSize = 0;
    const uint8_t* pData = nullptr;
};

// Chunk and form words.
const uint32_t kTagRIFX = 0x52494658u;  // "RIFX"
const uint32_t kTagWAVE = 0x57415645u;  // "WAVE"
const uint32_t kTagXWMA = 0x58574D41u;  // "XWMA"
const uint32_t kTagFmt = 0x666D7420u;   // "fmt "
const uint32_t kTagCue = 0x63756520u;   // "cue "
const uint32_t kTagList = 0x4C495354u;  // "LIST"
const uint32_t kTagLabl = 0x6C61626Cu;  // "labl"
const uint32_t kTagSmpl = 0x736D706Cu;  // "smpl"
const uint32_t kTagSeek = 0x7365656Bu;  // "seek"
const uint32_t kTagData = 0x64617461u;  // "data"

// Format tags of the media the sources play.
const uint16_t kFormatTagPCM = 0xFFFE;
const uint16_t kFormatTagADPCM = 2;

// Layout of the records the parser reads.
const uint32_t kCueRecordBytes = 24;
const uint32_t kSmplLoopCountAt = 28;
const uint32_t kSmplSamplerSizeAt = 32;
const uint32_t kSmplLoopStartAt = 44;  // + sampler-data size
const uint32_t kSmplLoopEndAt = 48;    // + sampler-data size

// What the sources read of a format chunk.
struct MediaFormat {
    uint16_t formatTag = 0;
    uint32_t channels = 0;  // bits of the channel mask
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t channelMask = 0;
    uint32_t sampleCount = 0;  // DSP-ADPCM: sample frames per channel
    const uint8_t* decoders = nullptr;  // DSP-ADPCM: one record per channel

    // The format word of SND::SndAudioFormat: channel mask, bits per
    // sample, block align, from the most significant bit down.
    uint32_t FormatWord() const;
};
const uint32_t kPcmFormatBytes = 24;
const uint32_t kAdpcmSampleCountAt = 24;
const uint32_t kAdpcmDecodersAt = 28;
const uint32_t kAdpcmDecoderBytes = 46;
const uint32_t kMaxChannels = 2;

// Reads a format chunk of tag `tag` (kFormatTagPCM or kFormatTagADPCM);
// false when the chunk has another tag, is too short for its fields, or
// describes media the sources cannot play: no channel or more than two, a
// sample rate of 0, PCM samples other than 8 or 16 bits.
bool ReadFormat(const FormatInfo& format, uint16_t tag, MediaFormat& out);

// 1 success, 31 null buffer or size 0, 7 invalid media, 52 no memory for
// the marker array. markers may be null (no markers read); seek must not
// be. Loop start and end are 0 unless a "smpl" chunk with loops sets them.
SNDRESULT Parse(const void* buffer, uint32_t size, FormatInfo& format, CSndMarkers* markers, uint32_t* loopStart,
                uint32_t* loopEnd, uint32_t* dataSize, uint32_t* dataOffset, SeekInfo* seek);

}  // namespace SndFileParser
