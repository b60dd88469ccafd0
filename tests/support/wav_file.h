// A little-endian 16-bit PCM WAV file, the input the data tools read
// through libsndfile.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

// The file's bytes: samples interleaved by channel.
HostBytes wavFileBytes(const HostVector<int16_t>& samples, uint32_t rate, uint16_t channels = 1);
