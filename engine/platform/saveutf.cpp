// Latin-1 to UTF-8 and UTF-8 to UTF-16 for the save banner's titles.
#include "engine/platform/saveutf.h"

#include <cstdint>

namespace {

char sUTF8Buffer[kUTF8BufferSize];

// Bytes following a lead byte.
int trailingBytes(unsigned char lead)
{
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// What the accumulated lead and trail marker bits add up to, by trail count.
const uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                      0x03C82080u, 0xFA082080u, 0x82082080u};

}  // namespace

char* convertAsciiStringToUTF8String(const char* text)
{
    int out = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        const unsigned char c = *p;
        const int need = c < 0x80 ? 1 : 2;
        if (out + need > kUTF8BufferSize - 1)
            break;
        if (c < 0x80) {
            sUTF8Buffer[out++] = char(c);
        } else {
            sUTF8Buffer[out++] = char(0xC0 | (c >> 6));
            sUTF8Buffer[out++] = char(0x80 | (c & 0x3F));
        }
    }
    sUTF8Buffer[out] = 0;
    return sUTF8Buffer;
}

bool IsLegalUTF8(const unsigned char* source, int length)
{
    if (length < 1 || length > 4)
        return false;
    const unsigned char* p = source + length;
    unsigned char a;
    switch (length) {
    case 4:
        a = *--p;
        if (a < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        a = *--p;
        if (a < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        a = *--p;
        if (a > 0xBF)
            return false;
        switch (*source) {
        case 0xE0: if (a < 0xA0) return false; break;
        case 0xED: if (a > 0x9F) return false; break;
        case 0xF0: if (a < 0x90) return false; break;
        case 0xF4: if (a > 0x8F) return false; break;
        default: if (a < 0x80) return false;
        }
        [[fallthrough]];
    case 1:
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    return *source <= 0xF4;
}

unsigned short ConvertUTF8toUTF16(const unsigned char*& p)
{
    const int extra = trailingBytes(*p);
    // A sequence cut short by the terminator is illegal; checking first keeps
    // the legality test from reading past the end of the text.
    for (int i = 1; i <= extra; ++i)
        if (p[i] == 0)
            return 'A';
    if (!IsLegalUTF8(p, extra + 1))
        return 'A';
    uint32_t value = 0;
    for (int i = 0; i <= extra; ++i) {
        value += *p++;
        if (i < extra)
            value <<= 6;
    }
    value -= kOffsetsFromUTF8[extra];
    return static_cast<unsigned short>(value);
}
