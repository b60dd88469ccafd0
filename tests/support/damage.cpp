#include "tests/support/damage.h"

std::string SDamagedCopy::describe() const
{
    return (cut ? "cut to " : "flipped byte ") + std::to_string(at);
}

std::vector<SDamagedCopy> damagedCopies(const std::vector<uint8_t>& fixture)
{
    std::vector<SDamagedCopy> copies;
    copies.reserve(fixture.size() * 2);
    for (size_t length = 0; length < fixture.size(); ++length)
        copies.push_back({true, length, std::vector<uint8_t>(fixture.begin(), fixture.begin() + length)});
    for (size_t at = 0; at < fixture.size(); ++at) {
        SDamagedCopy copy{false, at, fixture};
        copy.bytes[at] = uint8_t(~copy.bytes[at]);
        copies.push_back(copy);
    }
    return copies;
}
