// WAV file bytes (see wav_file.h).
#include "tests/support/wav_file.h"

namespace {

// Writes the low bytes first, so 2 bytes of 0x1234 come out as 34 12.
void putLE(HostBytes& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

HostBytes wavFileBytes(const HostVector<int16_t>& samples, uint32_t rate, uint16_t channels)
{
    HostBytes b = {'R', 'I', 'F', 'F'};
    const uint32_t dataBytes = uint32_t(samples.size()) * 2;
    // The RIFF size leaves out its own 8 bytes: the 44 header bytes less 8 make 36.
    putLE(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLE(b, 16, 4);
    putLE(b, 1, 2);
    putLE(b, channels, 2);
    putLE(b, rate, 4);
    // Bytes per second: 32000 Hz mono gives 64000.
    putLE(b, rate * 2u * channels, 4);
    putLE(b, 2u * channels, 2);
    putLE(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLE(b, dataBytes, 4);
    for (int16_t s : samples)
        putLE(b, uint16_t(s), 2);
    return b;
}
