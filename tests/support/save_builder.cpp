#include "tests/support/save_builder.h"

#include <cstring>

namespace {

void putBE32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

void putText(std::vector<uint8_t>& out, size_t at, size_t size, const std::string& text)
{
    for (size_t i = 0; i < text.size() && i + 1 < size; ++i)
        out[at + i] = uint8_t(text[i]);
}

}  // namespace

uint32_t saveCrc(const uint8_t* data, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> buildSaveHeader(const SSaveHeaderFields& f)
{
    std::vector<uint8_t> h(2560, 0);
    putText(h, 0, 32, f.title);
    putText(h, 32, 32, f.subtitle);
    for (size_t i = 0; i < f.icon.size() && i < 2048; ++i)
        h[64 + i] = f.icon[i];
    putBE32(h, 2112, f.length);
    putBE32(h, 2116, f.time);
    putText(h, 2120, 128, f.description);
    putBE32(h, 2248, saveCrc(h.data(), 2248));
    return h;
}

std::vector<uint8_t> buildSaveFile(const SSaveHeaderFields& fields, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out = buildSaveHeader(fields);
    out.insert(out.end(), data.begin(), data.end());
    out.resize((out.size() + 31) / 32 * 32, 0);
    return out;
}

std::vector<uint8_t> buildTgaTexture(const std::vector<STgaBlock>& blocks, size_t gap)
{
    std::vector<uint8_t> out(38, 0);
    out[0] = 20;  // identifier length
    out[2] = 2;   // uncompressed true-colour
    putBE32(out, 34, uint32_t(38 + gap));
    out.resize(38 + gap, 0xEE);
    for (const STgaBlock& b : blocks) {
        size_t at = out.size();
        out.resize(at + 12 + b.data.size(), 0);
        std::memcpy(out.data() + at, b.tag.data(), b.tag.size() < 8 ? b.tag.size() : 8);
        putBE32(out, at + 8, uint32_t(12 + b.data.size()));
        if (!b.data.empty())
            std::memcpy(out.data() + at + 12, b.data.data(), b.data.size());
    }
    return out;
}
