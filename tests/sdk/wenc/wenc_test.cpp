// The speaker encoder: what the decoder rebuilds of a tone, streams that
// continue across calls or start over, odd counts, bad arguments, and the
// 6 kHz WAV of a stream.
#include "sdk/wenc/control.h"
#include "sdk/wenc/wenc.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a sine rounded to whole samples. hz * i / WENC_SAMPLE_RATE is the number of cycles so
// far, so 500 Hz at 6000 samples a second repeats after 12 samples. The amplitude has to stay
// within 32767 to fit an s16.
std::vector<s16> tone(int count, double hz, double amplitude)
{
    std::vector<s16> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = s16(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / WENC_SAMPLE_RATE)));
    return out;
}

// Encodes pcm in packets of chunk samples, with one WENCInfo carrying the state from call to call.
// Two samples share a byte, so chunk has to be positive and, unless one packet holds everything,
// even: an odd packet is padded by half a byte, which would decode as an extra sample in
// mid-stream.
std::vector<u8> encode(const std::vector<s16>& pcm, int chunk)
{
    WENCInfo info = {};
    std::vector<u8> out;
    for (size_t at = 0; at < pcm.size(); at += size_t(chunk)) {
        const int n = int(std::min(pcm.size() - at, size_t(chunk)));
        std::vector<u8> packet(size_t(n + 1) / 2);
        const s32 bytes = WENCGetEncodeData(&info, at ? WENC_FLAG_CONT : WENC_FLAG_FIRST, pcm.data() + at, n, packet.data());
        EXPECT_EQ(bytes, (n + 1) / 2);
        out.insert(out.end(), packet.begin(), packet.begin() + bytes);
    }
    return out;
}

std::vector<s16> decode(const std::vector<u8>& bytes)
{
    WENCControlDecoder decoder;
    WENCControlDecodeInit(&decoder);
    // Two samples come out of each byte, so a stream made from an odd count decodes to one sample
    // more than went in.
    std::vector<s16> out(bytes.size() * 2);
    EXPECT_EQ(WENCControlDecode(&decoder, bytes.data(), u32(bytes.size()), out.data()), out.size());
    return out;
}

TEST(WENC, ATonePacketByPacketDecodesCloseToTheTone)
{
    const std::vector<s16> pcm = tone(6000, 500.0, 12000.0);
    const std::vector<u8> bytes = encode(pcm, 40);
    ASSERT_EQ(bytes.size(), 3000u);  // 150 packets of 20 bytes
    const std::vector<s16> heard = decode(bytes);
    double signal = 0, noise = 0;
    // The 120 samples left out are the first three packets, or 20 ms.
    for (size_t i = 120; i < pcm.size(); ++i) {  // after the step has adapted
        signal += double(pcm[i]) * pcm[i];
        noise += double(pcm[i] - heard[i]) * (pcm[i] - heard[i]);
    }
    // 20 dB means that the tone carries more than 100 times the energy of the error.
    EXPECT_GT(10.0 * std::log10(signal / noise), 20.0);
    // The same samples in one call give the same stream.
    EXPECT_EQ(encode(pcm, 6000), bytes);
}

TEST(WENC, TheFirstFlagStartsTheStreamOver)
{
    const std::vector<s16> pcm = tone(40, 700.0, 20000.0);
    WENCInfo info = {};
    u8 first[20], again[20], warm[20];
    WENCGetEncodeData(&info, WENC_FLAG_FIRST, pcm.data(), 40, first);
    // Encoding the same samples from an adapted state gives other bytes, so the match of the third
    // call must come from the flag and not from the samples alone.
    WENCGetEncodeData(&info, WENC_FLAG_CONT, pcm.data(), 40, warm);
    WENCGetEncodeData(&info, WENC_FLAG_FIRST, pcm.data(), 40, again);
    EXPECT_EQ(std::memcmp(first, again, 20), 0);
    EXPECT_NE(std::memcmp(first, warm, 20), 0);
}

TEST(WENC, OddCountsAndBadArguments)
{
    WENCInfo info = {};
    const s16 pcm[3] = {30000, -30000, 30000};
    // Filled with ones so that a zero low half in the second byte can only come from the encoder:
    // the third sample takes the high half and the low half is padding.
    u8 out[2] = {0xFF, 0xFF};
    EXPECT_EQ(WENCGetEncodeData(&info, WENC_FLAG_FIRST, pcm, 3, out), 2);
    EXPECT_EQ(out[1] & 0x0F, 0);
    EXPECT_EQ(WENCGetEncodeData(nullptr, WENC_FLAG_FIRST, pcm, 3, out), 0);
    EXPECT_EQ(WENCGetEncodeData(&info, WENC_FLAG_FIRST, nullptr, 3, out), 0);
    EXPECT_EQ(WENCGetEncodeData(&info, WENC_FLAG_FIRST, pcm, 3, nullptr), 0);
    EXPECT_EQ(WENCGetEncodeData(&info, WENC_FLAG_FIRST, pcm, -1, out), 0);
    // A state full of garbage continues from a sane step.
    std::memset(info.data, 0xAB, sizeof info.data);
    EXPECT_EQ(WENCGetEncodeData(&info, WENC_FLAG_CONT, pcm, 3, out), 2);
    // Any bytes decode to samples in range.
    std::vector<u8> noise(4096);
    // The multiplication scatters the byte values, giving noise-like input that is the same on
    // every run.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = u8((i * 2654435761u) >> 13);
    std::vector<s16> heard = decode(noise);
    EXPECT_EQ(heard.size(), 8192u);
    WENCControlDecoder decoder;
    WENCControlDecodeInit(&decoder);
    EXPECT_EQ(WENCControlDecode(&decoder, nullptr, 4, heard.data()), 0u);
}

TEST(WENC, TheWavIsMonoAtSixKilohertz)
{
    char path[] = "/tmp/wenc_testXXXXXX";
    // mkstemp replaces the X characters in place, so path has to be a writable array. It also
    // creates and opens the file; only the name is needed, so the descriptor is closed before the
    // writer uses the path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::vector<s16> pcm = tone(600, 1000.0, 8000.0);
    ASSERT_TRUE(WENCControlWriteWav(path, pcm.data(), u32(pcm.size())));
    SF_INFO info = {};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 6000);
    EXPECT_EQ(info.channels, 1);
    std::vector<s16> back(600);
    EXPECT_EQ(sf_readf_short(file, back.data(), 600), 600);
    sf_close(file);
    unlink(path);
    // The samples are 16-bit on both sides of the file, so an exact match can be expected.
    EXPECT_EQ(back, pcm);
    EXPECT_FALSE(WENCControlWriteWav("/nonexistent-dir/x.wav", pcm.data(), 1));
}

}  // namespace
