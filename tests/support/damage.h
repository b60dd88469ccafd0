// Damaged copies of a file fixture for cut and flip tests: the fixture cut
// at every length below its own, then the whole fixture with each byte
// flipped (every bit inverted) in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDamagedCopy {
    bool cut;    // cut to `at` bytes; otherwise byte `at` is flipped
    size_t at;
    std::vector<uint8_t> bytes;

    std::string describe() const;
};

std::vector<SDamagedCopy> damagedCopies(const std::vector<uint8_t>& fixture);
