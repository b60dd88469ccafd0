#include <gtest/gtest.h>
#include <cstdint>

// The program is linked non-PIE: its code and statics sit below 4 GB.
static int sStaticProbe;
static int probeFunction() { return sStaticProbe; }

TEST(AddressModel, CodeAndStaticsAreLow)
{
    EXPECT_LT(reinterpret_cast<uintptr_t>(&sStaticProbe), uintptr_t(1) << 32);
    EXPECT_LT(reinterpret_cast<uintptr_t>(&probeFunction), uintptr_t(1) << 32);
}
