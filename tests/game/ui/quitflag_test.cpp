// The menus' quit flag reaches the foundation: once it is set, package
// loading stops before reading anything.
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/quit_request.h"
#include "game/ui/quitflag.h"

#include <gtest/gtest.h>

namespace {

TEST(QuitFlag, StopsPackageLoading)
{
    EXPECT_EQ(0, gQuitFlag);
    EXPECT_FALSE(isQuitRequested());
    gQuitFlag = 1;
    EXPECT_TRUE(isQuitRequested());

    const unsigned char junk[100] = {1, 2, 3};
    CInStreamMemory stream(junk, sizeof junk);
    char message[kPackageMessageSize];
    EXPECT_TRUE(loadPackage(stream, message));
    EXPECT_EQ(0, stream.tell());
    gQuitFlag = 0;
    EXPECT_FALSE(isQuitRequested());
}

} // namespace
