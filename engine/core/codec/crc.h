// CRC-32 checksums: polynomial 0x04C11DB7, most significant bit first, no
// reflection, initial value 0 and no final XOR.
//
// This is not the CRC-32 of zip files (which reflects its bits and starts
// and ends with all ones); it is the engine's own, used for level checksums.
#pragma once

#include <cstdint>

// Adds `length` bytes to a running checksum and returns the new value.
uint32_t crcUpdate(uint32_t value, const void* data, int length);

class CCrcCalc {
public:
    CCrcCalc() : value(0) {}

    // Adds every byte of the string and then its terminating zero byte.
    void calcString(const char* text);
    // Adds the four bytes of the integer, least significant first.
    void calcInt(int number);

    uint32_t value;  // the running checksum
};
