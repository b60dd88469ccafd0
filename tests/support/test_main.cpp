// Entry point of every test program: tests run in the deterministic mode,
// with their scratch (and the flash stand-in's folder) below one folder that
// goes when the program ends.
#include "engine/platform/deterministic.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!initScratchRoot()) {
        std::perror("cannot make the scratch folder");
        return 1;
    }
    // The flash-storage stand-in's default folder (and that of every program
    // a test runs) lies below the root too: a game started by a test writes
    // its save there, never into the user's own flash folder.
    if (const char* root = std::getenv("TMPDIR"))
        setenv("XDG_DATA_HOME", root, 1);
    setDeterministicMode(true);
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; the thread-safe style re-runs the program so that
    // engine threads of the parent never leak into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int result = RUN_ALL_TESTS();
    killScratchRoot();
    return result;
}
