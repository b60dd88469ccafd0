// Entry point of every test program: tests run in the deterministic mode.
#include "engine/platform/deterministic.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setDeterministicMode(true);
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; the thread-safe style re-runs the program so that
    // engine threads of the parent never leak into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
