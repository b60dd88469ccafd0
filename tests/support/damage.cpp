/*
 * Makes two copies per fixture byte, all the cuts before all the flips, and lets each copy put its
 * damage into words.
 */
#include "tests/support/damage.h"

#include <cstdio>

HostString SDamagedCopy::describe() const
{
    char text[48];
    std::snprintf(text, sizeof text, "%s %zu", cut ? "cut to" : "flipped byte", at);
    return text;
}

HostVector<SDamagedCopy> damagedCopies(SBytesIn fixture)
{
    HostVector<SDamagedCopy> copies;
    copies.reserve(fixture.size * 2);
    // Starts with the empty copy and stops one byte short, so the whole fixture is never among the
    // cuts.
    for (size_t length = 0; length < fixture.size; ++length)
        copies.push_back({true, length, HostBytes(fixture.data, fixture.data + length)});
    for (size_t at = 0; at < fixture.size; ++at) {
        SDamagedCopy copy{false, at, fixture.copy()};
        copy.bytes[at] = uint8_t(~copy.bytes[at]);
        copies.push_back(copy);
    }
    return copies;
}
