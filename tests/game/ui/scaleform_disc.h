// A scratch disc with a "flash" folder and the Flash kit started over small
// blocks, for the kit door's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "engine/file/dosio.h"
#include "game/ui/scaleform.h"
#include "sdk/dvd/control.h"
#include "sdk/flash/control.h"
#include "tests/support/flash_movie_builder.h"
#include "tests/support/scratch_folder.h"

class ScaleformDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.init("flashdisc"));
        root = std::string(scratch.path()) + "/disc";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/flash").c_str(), 0755);
        savedUsePods = gUsePods;
        gUsePods = false;
        resetGetFileInfoHooks();
        GFlashControlReset();
        CScaleformGFx::unloadAssetCache();
    }
    void TearDown() override
    {
        CScaleformGFx::kill();
        CScaleformGFx::unloadAssetCache();
        CScaleformGFx::setAllowInput(true);
        GFlashControlReset();
        gUsePods = savedUsePods;
        DVDControlSetRoot(scratch.path());
        scratch.kill();
    }
    // A file below the disc folder (slash-separated name).
    void addFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(root + "/" + name, std::ios::binary);
        out << bytes;
    }
    void addMovie(const char* name, const HostString& text) { addFile(std::string("flash/") + name, text.c_str()); }
    void removeFile(const std::string& name) { std::remove((root + "/" + name).c_str()); }
    // Lists the folder as the disc; call after adding files.
    void mountDisc() { ASSERT_TRUE(DVDControlSetRoot(root.c_str())); }
    void start(unsigned mem1 = 0x40000, unsigned mem2 = 0x40000) { ASSERT_TRUE(CScaleformGFx::init(mem1, mem2)); }

    ScratchFolder scratch;
    std::string root;
    bool savedUsePods = true;
};
