// The --png output: every displayed picture gets its file, whichever of the
// writer threads writes it, and a fault names the lowest picture that could
// not be written. A program of its own: the output, once started, follows
// the stream for the rest of the process.
#include "sdk/gx/rast/rast_image.h"
#include "sdk/gx/rast/rast_output.h"
#include "tests/sdk/gx_rast/rast_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using rasttest::clearEfb;

HostString scratchFolder()
{
    char name[] = "/tmp/vadiv_png_output_XXXXXX";
    const char* made = mkdtemp(name);
    return made ? HostString(made) : HostString();
}

HostString framePath(const HostString& folder, u32 picture)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", picture);
    return folder + name;
}

// Pictures each cleared to a colour of their own, then a picture whose
// file is in the way of folders named as pictures 9 and 5: both fail, and
// the fault names picture 5 however the writers share them out.
TEST(PngOutput, EveryPictureHasItsFileAndTheLowestFaultIsKept)
{
    const HostString folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(0, mkdir(framePath(folder, 9).c_str(), 0777));
    ASSERT_EQ(0, mkdir(framePath(folder, 5).c_str(), 0777));
    GXControlReset();
    HostString error;
    ASSERT_TRUE(rastStartPngOutput(folder.c_str(), {}, error)) << error;
    pixelProjection();
    pixelVertexFormat();
    const u32 kPictures = 24;
    for (u32 i = 0; i < kPictures; ++i)
        clearEfb(0x10000000u * (i % 16) + 0x00200000u * i + 0xFF);
    const HostString fault = rastPngOutputFault();
    EXPECT_EQ(framePath(folder, 5), fault.substr(0, framePath(folder, 5).size())) << fault;
    // Each file holds what its picture showed: the colour the copy before
    // it cleared to (the first shows the start-up's black).
    for (u32 i = 0; i < kPictures; ++i) {
        if (i == 5 || i == 9)
            continue;
        SRastImage image;
        ASSERT_TRUE(rastReadPng(framePath(folder, i).c_str(), image, error)) << i << ": " << error;
        ASSERT_EQ(640, image.width);
        const u32 before = i ? 0x10000000u * ((i - 1) % 16) + 0x00200000u * (i - 1) : 0;
        EXPECT_EQ(before >> 8, image.rgba[320 * 640 + 320] >> 8) << "picture " << i;
    }
    for (u32 i = 0; i < kPictures; ++i)
        (i == 5 || i == 9) ? rmdir(framePath(folder, i).c_str()) : unlink(framePath(folder, i).c_str());
    EXPECT_EQ(0, rmdir(folder.c_str()));
}

}  // namespace
