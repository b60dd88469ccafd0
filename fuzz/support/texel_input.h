// The input of the texture decoding harness: an 11-byte header, the TLUT
// bytes and the texel bytes. Header (big-endian): format (1), level count
// (1), width (2), height (2), TLUT format (1), TLUT entries (2), TLUT byte
// count (2, limited to what follows). The seed writer builds inputs with
// writeTexelInput; the harness splits them with readTexelInput.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstddef>
#include <cstdint>

struct STexelInput {
    uint32_t format = 0, levels = 1, width = 0, height = 0;
    uint32_t tlutFormat = 0, tlutEntries = 0;
    HostBytes tlut;
    HostBytes texels;
};

const size_t kTexelInputHeader = 11;

inline HostBytes writeTexelInput(const STexelInput& in)
{
    HostBytes out = {uint8_t(in.format), uint8_t(in.levels), uint8_t(in.width >> 8), uint8_t(in.width),
                     uint8_t(in.height >> 8), uint8_t(in.height), uint8_t(in.tlutFormat),
                     uint8_t(in.tlutEntries >> 8), uint8_t(in.tlutEntries), uint8_t(in.tlut.size() >> 8),
                     uint8_t(in.tlut.size())};
    out.insert(out.end(), in.tlut.begin(), in.tlut.end());
    out.insert(out.end(), in.texels.begin(), in.texels.end());
    return out;
}

// False when the header is incomplete. The TLUT and texels are copied into
// buffers of their own exact sizes, so a read past either is caught.
inline bool readTexelInput(const uint8_t* data, size_t size, STexelInput& out)
{
    if (size < kTexelInputHeader)
        return false;
    out.format = data[0];
    out.levels = data[1];
    out.width = uint32_t(data[2]) << 8 | data[3];
    out.height = uint32_t(data[4]) << 8 | data[5];
    out.tlutFormat = data[6];
    out.tlutEntries = uint32_t(data[7]) << 8 | data[8];
    size_t tlutBytes = size_t(data[9]) << 8 | data[10];
    size_t rest = size - kTexelInputHeader;
    if (tlutBytes > rest)
        tlutBytes = rest;
    out.tlut.assign(data + kTexelInputHeader, data + kTexelInputHeader + tlutBytes);
    out.texels.assign(data + kTexelInputHeader + tlutBytes, data + size);
    return true;
}
