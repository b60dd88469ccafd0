// Damaged copies of a file fixture for cut and flip tests: the fixture cut
// at every length below its own, then the whole fixture with each byte
// flipped (every bit inverted) in turn.
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/byte_view.h"

#include <cstddef>
#include <cstdint>

struct SDamagedCopy {
    bool cut;    // cut to `at` bytes; otherwise byte `at` is flipped
    size_t at;
    HostBytes bytes;

    HostString describe() const;
};

HostVector<SDamagedCopy> damagedCopies(SBytesIn fixture);
