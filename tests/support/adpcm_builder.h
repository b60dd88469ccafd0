// Builds DSP-ADPCM sample data (big-endian 8-byte frames: a predictor/scale
// header byte and 14 four-bit samples) from 16-bit samples, for AX voices.
//
// Each frame takes the predictor and scale whose decoded frame lies nearest
// the input; the decoder state the encoder ends with is what a conforming
// decoder reaches, so a test can compare decoded output exactly.
#pragma once

#include <cstdint>
#include <vector>

struct SAdpcmSound {
    int16_t coefs[16];               // eight predictor pairs, signed 4.11
    std::vector<uint8_t> data;       // frames
    std::vector<int16_t> decoded;    // what the frames decode to
    uint32_t endNibble = 0;          // nibble address of the last sample
    // Decoder state at a frame start, by frame: header, yn1, yn2 before it.
    std::vector<uint8_t> frameHeaders;
    std::vector<int16_t> frameYn1, frameYn2;
};

// The coefficient pairs the builder uses.
void adpcmDefaultCoefs(int16_t coefs[16]);
// Encodes the samples (padded with silence to whole frames).
SAdpcmSound buildAdpcm(const std::vector<int16_t>& samples);
// Nibble address of sample n (header nibbles skipped).
uint32_t adpcmNibbleOfSample(uint32_t n);
// 16-bit PCM as AX reads it: big-endian samples.
std::vector<uint8_t> pcm16BigEndian(const std::vector<int16_t>& samples);
