// Builds ".qmz" compressed files in memory, for tests and for the qmztool
// program, and reads their header back.
//
// Layout, little-endian: the characters "qmz" and a zero byte, u16 0, u16
// compression type, u32 uncompressed length, then the compressed bytes. The
// builder keeps its own copy of the layout so that it cannot share a
// misreading with the engine's reader; it is checked against hand-written
// bytes.
#pragma once

#include "tests/support/byte_view.h"

#include <cstdint>

struct SQmzHeader {
    uint16_t reserved = 0;      // must be 0
    uint16_t compressionType = 0;
    uint32_t length = 0;        // uncompressed
};

constexpr int kQmzHeaderSize = 12;

// The 12 header bytes.
HostBytes buildQmzHeader(const SQmzHeader& header);
// A whole file: the header followed by the plain bytes compressed with the
// engine's codec of the type (0 stores them plainly). False when the type is
// out of range or the codec fails.
bool buildQmz(int compressionType, SBytesIn plain, HostBytes& out);

// Checks and reads the header; false with a reason when the file is shorter
// than the header, the magic is wrong or the reserved field is not 0.
bool readQmzHeader(SBytesIn bytes, SQmzHeader& header, HostString& error);
