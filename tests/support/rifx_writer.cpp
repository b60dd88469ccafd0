// RIFX WAVE writer (see rifx_writer.h).
#include "tests/support/rifx_writer.h"

#include "engine/core/byteorder.h"
#include "tests/support/adpcm_builder.h"

#include <cstring>

namespace {

const uint16_t kFormatTagPCM = 0xFFFE;
const uint16_t kFormatTagADPCM = 2;
const uint32_t kAdpcmFrameBytes = 8;
// A DSP-ADPCM frame is one header byte and seven bytes of two 4-bit samples each, hence 14 samples
// in 8 bytes.
const uint32_t kAdpcmFrameSamples = 14;
const size_t kDataAlignment = 32;

void put16(HostBytes& out, uint32_t v)
{
    uint8_t b[2];
    writeBE16(b, uint16_t(v));
    out.insert(out.end(), b, b + 2);
}

void put32(HostBytes& out, uint32_t v)
{
    uint8_t b[4];
    writeBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The division drops an incomplete last frame, and media with no channels count as empty instead
// of dividing by zero.
uint32_t frameCount(const SRifxMedia& media)
{
    return media.channels ? uint32_t(media.samples.size() / media.channels) : 0;
}

// Channel c's samples out of the interleaved ones.
std::vector<int16_t> channelSamples(const SRifxMedia& media, uint32_t c)
{
    std::vector<int16_t> out(frameCount(media));
    // Sample i of channel c sits at i * channels + c: in stereo, sample 3 of channel 1 is element
    // 7.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = media.samples[i * media.channels + c];
    return out;
}

// The common head of both format chunks: tag, channels, rate, byte rate,
// block align, bits, two unread words and the channel mask.
void formatHead(HostBytes& out, uint16_t tag, uint32_t rate, uint16_t channels, uint16_t blockAlign, uint16_t bits)
{
    put16(out, tag);
    put16(out, channels);
    put32(out, rate);
    // For 16-bit stereo at 32000 Hz the block align is 4, so the byte rate is 128000.
    put32(out, rate * blockAlign);
    put16(out, blockAlign);
    put16(out, bits);
    put16(out, 0);
    put16(out, 0);
    put32(out, rifxChannelMask(channels));
}

// The decoder record of one encoded channel: coefficients, gain, the
// initial state, and the state at the loop start.
void decoderRecord(HostBytes& out, const SAdpcmSound& sound, uint32_t loopStart)
{
    for (int16_t coef : sound.coefs)
        put16(out, uint16_t(coef));
    put16(out, 0);  // gain
    // The initial state is the header byte that opens the first frame, followed by two zero
    // history samples, as nothing has been decoded yet.
    put16(out, sound.data.empty() ? 0 : sound.data[0]);
    put16(out, 0);
    put16(out, 0);
    // A decoder that jumps to the loop start needs the header of the frame it lands in and the two
    // samples before it. A loop start of 30 falls in frame 2 (samples 28 to 41), with decoded
    // samples 29 and 28 as history. Whatever falls outside the sound is written as 0.
    const uint32_t frame = loopStart / kAdpcmFrameSamples;
    const uint8_t header = frame < sound.frameHeaders.size() ? sound.frameHeaders[frame] : 0;
    // History comes from the decoded samples, not the source ones, because the coding is lossy and
    // the decoder predicts from its own output.
    const int16_t yn1 = loopStart >= 1 && loopStart - 1 < sound.decoded.size() ? sound.decoded[loopStart - 1] : 0;
    const int16_t yn2 = loopStart >= 2 && loopStart - 2 < sound.decoded.size() ? sound.decoded[loopStart - 2] : 0;
    put16(out, header);
    put16(out, uint16_t(yn1));
    put16(out, uint16_t(yn2));
}

}  // namespace

uint32_t rifxChannelMask(uint16_t channels)
{
    return channels == 2 ? 0x3u : channels == 1 ? 0x4u : (1u << channels) - 1;
}

void rifxAppendChunk(HostBytes& out, const char id[4], const HostBytes& payload, bool pad)
{
    out.insert(out.end(), id, id + 4);
    // The size leaves out the pad byte: a 5-byte payload is recorded as 5 but takes 14 bytes with
    // its header and pad.
    put32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (pad && (payload.size() & 1))
        out.push_back(0);
}

HostBytes rifxForm(const HostBytes& chunks)
{
    HostBytes out = {'R', 'I', 'F', 'X'};
    // The form size counts the "WAVE" tag and the chunks, but not the 8 bytes of "RIFX" and the
    // size itself.
    put32(out, uint32_t(4 + chunks.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

HostBytes rifxPcmFormat(uint32_t sampleRate, uint16_t channels)
{
    HostBytes fmt;
    formatHead(fmt, kFormatTagPCM, sampleRate, channels, uint16_t(2 * channels), 16);
    return fmt;
}

// The format and sample data are built first, then the chunks are joined in file order. The "JUNK"
// padding depends on the length of everything before it, so a new chunk must be appended ahead of
// that calculation.
HostBytes writeRifx(const SRifxMedia& media)
{
    const uint32_t frames = frameCount(media);
    HostBytes fmt, data;
    if (media.codec == SRifxMedia::eCodec_PCM) {
        fmt = rifxPcmFormat(media.sampleRate, media.channels);
        if (media.streamed) {
            for (int16_t sample : media.samples)
                put16(data, uint16_t(sample));
        } else {
            // The interleaved samples are split into one run per channel: L0 R0 L1 R1 becomes L0
            // L1 R0 R1.
            for (uint32_t c = 0; c < media.channels; ++c)
                for (uint32_t i = 0; i < frames; ++i)
                    put16(data, uint16_t(media.samples[size_t(i) * media.channels + c]));
        }
    } else {
        formatHead(fmt, kFormatTagADPCM, media.sampleRate, media.channels, uint16_t(kAdpcmFrameBytes * media.channels),
                   4);
        // The exact length is stored because whole ADPCM frames give it only to the nearest 14
        // samples.
        put32(fmt, frames);
        std::vector<SAdpcmSound> sounds;
        for (uint32_t c = 0; c < media.channels; ++c) {
            sounds.push_back(buildAdpcm(channelSamples(media, c)));
            // Records follow one another in channel order. Without a loop, the loop state is that
            // of sample 0, with zero history.
            decoderRecord(fmt, sounds.back(), media.loop ? media.loopStart : 0);
            if (!media.streamed)
                data.insert(data.end(), sounds.back().data.begin(), sounds.back().data.end());
        }
        // Streamed: frame k of every channel, then frame k + 1.
        const size_t frameCount = sounds.empty() ? 0 : sounds[0].data.size() / kAdpcmFrameBytes;
        // The frame count comes from the first channel, so the others must encode to at least as
        // many bytes; channelSamples gives them all the same length. Stereo comes out as 8 bytes
        // of channel 0, 8 bytes of channel 1, and so on.
        for (size_t k = 0; media.streamed && k < frameCount; ++k)
            for (const SAdpcmSound& sound : sounds)
                data.insert(data.end(), sound.data.begin() + k * kAdpcmFrameBytes,
                            sound.data.begin() + (k + 1) * kAdpcmFrameBytes);
    }

    HostBytes chunks;
    rifxAppendChunk(chunks, "fmt ", fmt);
    if (!media.cues.empty()) {
        HostBytes cue;
        put32(cue, uint32_t(media.cues.size()));
        for (const SRifxCue& point : media.cues) {
            put32(cue, point.id);
            // The position is written twice, as the play-order position here and as the sample
            // offset that ends the record.
            put32(cue, point.position);
            put32(cue, 0x64617461u);  // the chunk the cue lies in: "data"
            put32(cue, 0);            // chunk start
            put32(cue, 0);            // block start
            put32(cue, point.position);
        }
        rifxAppendChunk(chunks, "cue ", cue);
    }
    if (!media.labels.empty()) {
        HostBytes list = {'a', 'd', 't', 'l'};
        for (const SRifxLabel& label : media.labels) {
            HostBytes labl;
            put32(labl, label.cueID);
            labl.insert(labl.end(), label.text.begin(), label.text.end());
            // The terminating zero is part of the chunk size, while the pad byte is not: the text
            // "ab" gives a payload of 4 + 2 + 1 = 7 bytes and then one pad byte.
            labl.push_back(0);
            rifxAppendChunk(list, "labl", labl);
        }
        rifxAppendChunk(chunks, "LIST", list);
    }
    if (media.loop) {
        HostBytes smpl;
        // Of the seven leading words, word 2 is the sample period in nanoseconds (31250 at 32000
        // Hz) and word 3 the MIDI unity note; the rest are zero. A zero rate is replaced by 1 to
        // avoid dividing by zero.
        for (int i = 0; i < 7; ++i)
            put32(smpl, i == 2 ? 1000000000u / (media.sampleRate ? media.sampleRate : 1) : (i == 3 ? 60 : 0));
        put32(smpl, 1);  // loops
        put32(smpl, 0);  // sampler data
        put32(smpl, 0);  // cue ID
        put32(smpl, 0);  // forward loop
        put32(smpl, media.loopStart);
        put32(smpl, media.loopEnd);
        put32(smpl, 0);  // fraction
        put32(smpl, 0);  // play count: forever
        rifxAppendChunk(chunks, "smpl", smpl);
    }
    if (media.codec == SRifxMedia::eCodec_ADPCM || media.streamed) {
        // DSP-ADPCM frames must lie on 8-byte boundaries for the voices,
        // and a stream's data on a whole frame of every channel: a "JUNK"
        // chunk puts the data on a 32-byte boundary.
        const size_t dataAt = 12 + chunks.size() + 8;
        // The added 8 is the header of "data" itself. Streamed PCM without markers has 32 bytes of
        // chunks, so dataAt is 52, 60 % 32 is 28, the pad is 4 and the samples start at 64. The
        // outer remainder turns a pad of 32 into 0, in which case an empty "JUNK" chunk is still
        // written.
        const size_t pad = (kDataAlignment - (dataAt + 8) % kDataAlignment) % kDataAlignment;
        rifxAppendChunk(chunks, "JUNK", HostBytes(pad, 0));
    }
    rifxAppendChunk(chunks, "data", data);
    return rifxForm(chunks);
}
