// A scratch disc folder for file-layer tests: files are written first, then
// the folder becomes the disc (the disc lists its folder once, when set).
#pragma once

#include "engine/file/dosio.h"
#include "sdk/dvd/control.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

class FileTestDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.init("filedisc"));
        outer = scratch.path();
        root = outer + "/disc";
        ::mkdir(root.c_str(), 0755);
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        gCompressedStagingArea = false;
    }
    void TearDown() override
    {
        resetGetFileInfoHooks();
        DVDControlSetRoot(outer.c_str());
        scratch.kill();
    }

    // Writes a file below the disc folder (slash-separated relative name).
    void addFile(const std::string& name, const std::string& bytes) { writeHostFile(root + "/" + name, bytes); }
    // Any byte container (std::vector, host memory).
    template <class Bytes, class = decltype(std::declval<const Bytes&>().data())>
    void addFile(const std::string& name, const Bytes& bytes)
    {
        addFile(name, std::string(bytes.begin(), bytes.end()));
    }
    void writeHostFile(const std::string& path, const std::string& bytes)
    {
        for (size_t i = outer.size() + 1; i < path.size(); ++i)
            if (path[i] == '/')
                ::mkdir(path.substr(0, i).c_str(), 0755);
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // Lists the folder as the disc; call after adding files.
    void mountDisc() { ASSERT_TRUE(DVDControlSetRoot(root.c_str())); }

    ScratchFolder scratch;
    std::string outer; // holds the disc folder and files outside it
    std::string root;
};
