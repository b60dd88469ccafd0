#include "tests/support/userdata_builder.h"

#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/core/strutil.h"

namespace {

void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    writeLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

CUserDataBuilder& CUserDataBuilder::addRaw(uint32_t key, uint32_t type, const std::vector<uint8_t>& value) {
    putLE32(mItems, key);
    putLE32(mItems, type);
    mItems.insert(mItems.end(), value.begin(), value.end());
    ++mCount;
    return *this;
}

CUserDataBuilder& CUserDataBuilder::addInt(const char* name, int32_t value) {
    std::vector<uint8_t> bytes;
    putLE32(bytes, static_cast<uint32_t>(value));
    return addRaw(computeStringHashIgnoreCase(name, 0), 1, bytes);
}

CUserDataBuilder& CUserDataBuilder::addFloat(const char* name, float value) {
    std::vector<uint8_t> bytes;
    putLE32(bytes, floatToBits(value));
    return addRaw(computeStringHashIgnoreCase(name, 0), 2, bytes);
}

CUserDataBuilder& CUserDataBuilder::addText(const char* name, const char* text) {
    std::vector<uint8_t> bytes(text, text + std::strlen(text));
    bytes.push_back(0);
    while (bytes.size() % 4) bytes.push_back(0);
    return addRaw(computeStringHashIgnoreCase(name, 0), 0, bytes);
}

std::vector<uint8_t> CUserDataBuilder::build(uint32_t version) const { return build(version, mCount); }

std::vector<uint8_t> CUserDataBuilder::build(uint32_t version, uint32_t count) const {
    std::vector<uint8_t> out;
    putLE32(out, version);
    putLE32(out, count);
    out.insert(out.end(), mItems.begin(), mItems.end());
    return out;
}
