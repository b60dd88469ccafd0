// A scratch folder standing for the console's flash memory: each test gets
// an empty folder (with the title's home directory), default capacity and
// no injected errors, and reads or plants host files by their flash path.
#pragma once

#include "sdk/nand/control.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

class NandScratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.init("nand"));
        outer = scratch.path();
        root = outer + "/flash";
        ::mkdir(root.c_str(), 0755);
        ASSERT_TRUE(NANDControlSetRoot(root.c_str()));
        NANDControlResetCapacity();
        NANDControlClearErrors();
    }
    void TearDown() override
    {
        NANDControlClearErrors();
        NANDControlResetCapacity();
        NANDControlSetRoot(outer.c_str());
        scratch.kill();
    }

    // Host path of a flash path ("/a/b"), or of a name in the home directory.
    std::string host(const std::string& nandPath) const { return root + nandPath; }
    std::string homeFile(const std::string& name) const { return root + NAND_CONTROL_HOME_DIR "/" + name; }

    std::vector<uint8_t> readHost(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool hostExists(const std::string& path) const
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }
    void writeHost(const std::string& path, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    ScratchFolder scratch;
    std::string outer;  // holds the flash folder and files outside it
    std::string root;
};
