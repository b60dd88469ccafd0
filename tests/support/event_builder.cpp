/*
 * Lays the version, text and filler into one byte vector.
 */
#include "tests/support/event_builder.h"

std::vector<uint8_t> buildEventBinary(const std::string& callText, uint32_t version)
{
    std::vector<uint8_t> bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(version >> shift));
    bytes.insert(bytes.end(), callText.begin(), callText.end());
    // "abc" needs only this zero; "abcd" gets three more to fill 8 bytes.
    bytes.push_back(0);
    while ((bytes.size() - 4) % 4 != 0) bytes.push_back(0);
    return bytes;
}
