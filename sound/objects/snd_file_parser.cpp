// SndFileParser (see snd_file_parser.h).
#include "sound/objects/snd_file_parser.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_markers.h"

namespace SndFileParser {

namespace {

const uint32_t kChunkHeadBytes = 8;
const uint32_t kFormHeadBytes = 12;
const uint32_t kListTypeBytes = 4;
const uint32_t kLablIdBytes = 4;

// Reads a cue chunk into the markers: IDs and positions, labels null.
SNDRESULT readCues(const uint8_t* body, uint32_t size, CSndMarkers& markers)
{
    if (size < 4)
        return SND_InvalidFile;
    const uint32_t count = readBE32(body);
    if (uint64_t(count) * kCueRecordBytes > size - 4)
        return SND_InvalidFile;
    if (count == 0) {
        markers.Free();
        return SND_Success;
    }
    if (markers.Allocate(count) != SND_Success)
        return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = body + 4 + i * kCueRecordBytes;
        SndAudioMarker* marker = markers.Marker(i);
        marker->dwIdentifier = readBE32(record);
        marker->dwPosition = readBE32(record + 4);
        marker->strLabel = nullptr;
    }
    return SND_Success;
}

// Gives the label to the first marker with its cue ID; a label chunk too
// short to hold a cue ID is dropped, and so is a label without memory.
void readLabel(const uint8_t* body, uint32_t size, CSndMarkers& markers)
{
    if (size < kLablIdBytes)
        return;
    const uint32_t cueID = readBE32(body);
    for (uint32_t i = 0; i < markers.Count(); ++i) {
        if (markers.Marker(i)->dwIdentifier != cueID)
            continue;
        markers.SetLabel(i, reinterpret_cast<const char*>(body + kLablIdBytes), size - kLablIdBytes);
        return;
    }
}

// The first loop of a sampler chunk, when it has loops; 7 when the chunk
// is too short for the fields it names.
SNDRESULT readLoop(const uint8_t* body, uint32_t size, uint32_t* loopStart, uint32_t* loopEnd)
{
    if (size < kSmplSamplerSizeAt + 4)
        return SND_InvalidFile;
    const uint32_t loops = readBE32(body + kSmplLoopCountAt);
    if (loops == 0)
        return SND_Success;
    const uint64_t samplerBytes = readBE32(body + kSmplSamplerSizeAt);
    if (kSmplLoopEndAt + samplerBytes + 4 > size)
        return SND_InvalidFile;
    if (loopStart)
        *loopStart = readBE32(body + kSmplLoopStartAt + samplerBytes);
    if (loopEnd)
        *loopEnd = readBE32(body + kSmplLoopEndAt + samplerBytes);
    return SND_Success;
}

}  // namespace

uint32_t MediaFormat::FormatWord() const
{
    return (channelMask << 14) | (uint32_t(bitsPerSample & 0x3F) << 8) | (uint32_t(blockAlign & 0x1F) << 3);
}

bool ReadFormat(const FormatInfo& format, uint16_t tag, MediaFormat& out)
{
    out = MediaFormat();
    const uint8_t* p = format.pData;
    if (!p || format.uSize < kPcmFormatBytes || readBE16(p) != tag)
        return false;
    out.formatTag = tag;
    out.sampleRate = readBE32(p + 4);
    out.blockAlign = readBE16(p + 12);
    out.bitsPerSample = readBE16(p + 14);
    // The channel mask is 18 bits wide in the format word.
    out.channelMask = readBE32(p + 20) & 0x3FFFFu;
    out.channels = uint32_t(__builtin_popcount(out.channelMask));
    if (out.channels == 0 || out.channels > kMaxChannels || out.sampleRate == 0)
        return false;
    if (tag == kFormatTagPCM) {
        const uint32_t bytes = out.blockAlign / out.channels;
        return (out.bitsPerSample == 16 || out.bitsPerSample == 8) && bytes * 8 == out.bitsPerSample &&
               bytes * out.channels == out.blockAlign;
    }
    if (format.uSize < kAdpcmDecodersAt + kAdpcmDecoderBytes * out.channels)
        return false;
    out.sampleCount = readBE32(p + kAdpcmSampleCountAt);
    out.decoders = p + kAdpcmDecodersAt;
    return true;
}

SNDRESULT Parse(const void* buffer, uint32_t size, FormatInfo& format, CSndMarkers* markers, uint32_t* loopStart,
                uint32_t* loopEnd, uint32_t* dataSize, uint32_t* dataOffset, SeekInfo* seek)
{
    if (!buffer || size == 0)
        return SND_InvalidParameter;
    if (loopStart)
        *loopStart = 0;
    if (loopEnd)
        *loopEnd = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (size < kFormHeadBytes || readBE32(bytes) != kTagRIFX)
        return SND_InvalidFile;
    const uint32_t form = readBE32(bytes + 8);
    if (form != kTagWAVE && form != kTagXWMA)
        return SND_InvalidFile;

    bool haveFormat = false;
    bool haveCues = false;
    uint32_t pos = kFormHeadBytes;
    for (;;) {
        if (size - pos < kChunkHeadBytes)
            return SND_InvalidFile;  // no data chunk
        const uint32_t id = readBE32(bytes + pos);
        const uint32_t chunkSize = readBE32(bytes + pos + 4);
        pos += kChunkHeadBytes;
        const uint8_t* body = bytes + pos;
        if (id == kTagData) {
            if (!haveFormat)
                return SND_InvalidFile;
            if (dataSize)
                *dataSize = chunkSize;
            if (dataOffset)
                *dataOffset = pos;
            return SND_Success;
        }
        if (chunkSize > size - pos)
            return SND_InvalidFile;
        switch (id) {
        case kTagFmt:
            if (!haveFormat) {
                format.uSize = chunkSize;
                format.pData = body;
                haveFormat = true;
            }
            break;
        case kTagCue:
            if (!haveFormat)
                return SND_InvalidFile;
            if (!haveCues && markers) {
                const SNDRESULT result = readCues(body, chunkSize, *markers);
                if (result != SND_Success)
                    return result;
                haveCues = true;
            }
            break;
        case kTagList:
            // Only the list type is consumed: the chunks inside the list
            // follow as if they stood at the top level.
            if (chunkSize < kListTypeBytes)
                return SND_InvalidFile;
            pos += kListTypeBytes;
            continue;
        case kTagLabl:
            if (haveCues)
                readLabel(body, chunkSize, *markers);
            break;
        case kTagSmpl: {
            const SNDRESULT result = readLoop(body, chunkSize, loopStart, loopEnd);
            if (result != SND_Success)
                return result;
            break;
        }
        case kTagSeek:
            if (seek) {
                seek->uSize = chunkSize;
                seek->pData = body;
            }
            break;
        default:
            break;
        }
        pos += chunkSize;
        // An odd chunk is padded with one zero byte; a non-zero byte after
        // it starts the next chunk.
        if ((chunkSize & 1) && pos < size && bytes[pos] == 0)
            ++pos;
    }
}

}  // namespace SndFileParser
