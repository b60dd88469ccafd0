// Builds user data list blocks (little-endian): version, count, then each
// item's key, type and value (a text as its characters, a zero and zero
// padding to a multiple of 4 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CUserDataBuilder {
public:
    // Items are keyed by the engine's case-insensitive name hash.
    CUserDataBuilder& addInt(const char* name, int32_t value);
    CUserDataBuilder& addFloat(const char* name, float value);
    CUserDataBuilder& addText(const char* name, const char* text);
    // An item with a raw key and type and the given value bytes.
    CUserDataBuilder& addRaw(uint32_t key, uint32_t type, const std::vector<uint8_t>& value);

    // The block; version and count default to 1 and the number of items.
    std::vector<uint8_t> build(uint32_t version = 1) const;
    std::vector<uint8_t> build(uint32_t version, uint32_t count) const;

private:
    std::vector<uint8_t> mItems;
    uint32_t mCount = 0;
};
