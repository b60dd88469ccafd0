// Builder of the binary form of an event command or condition for tests:
// a little-endian 32-bit version, then the call text, its terminating zero
// and zero filler up to a multiple of 4 bytes of the text field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> buildEventBinary(const std::string& callText, uint32_t version = 1);
