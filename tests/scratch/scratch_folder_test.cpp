/*
 * Checks the life of a scratch folder, from its making below the root named by VADIV_TEST_SCRATCH
 * to its removal with its contents. The first two tests work on folders in the running program,
 * one of them through a child that aborts. The last starts this same executable again on those two
 * tests, with an empty folder as TMPDIR, and counts what is left there. The helpers look at the
 * file system directly, so the results don't rest on ScratchFolder's own word.
 */
#include "tests/support/scratch_folder.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Returns -1 when the folder can't be opened, which keeps a missing folder distinct from an empty
// one (0).
int entryCount(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    ::closedir(dir);
    return count;
}

std::string selfPath()
{
    char self[4096] = {};
    // readlink writes no terminator, so the length it returns sets the string's end.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string();
}

TEST(ScratchFolder, LiesBelowTheProgramsRootAndGoesWithEverythingInItButNotWhatLinksPointAt)
{
    const char* root = std::getenv("VADIV_TEST_SCRATCH");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(std::getenv("TMPDIR"), root);

    ScratchFolder outside;
    ASSERT_TRUE(outside.init("kept"));
    const std::string kept = std::string(outside.path()) + "/kept.txt";
    ASSERT_TRUE(writeHostFile(kept, std::string("keep")));

    // Declared outside the block so the path can still be checked after the folder's destructor
    // has run.
    std::string path;
    {
        ScratchFolder folder;
        ASSERT_TRUE(folder.init("made"));
        path = folder.path();
        EXPECT_EQ(path.compare(0, std::strlen(root) + 1, std::string(root) + "/"), 0) << path;
        EXPECT_EQ(path.substr(path.rfind('/') + 1, 4), "made");
        EXPECT_EQ(entryCount(path), 0);
        ASSERT_EQ(::mkdir((path + "/a").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((path + "/a/b").c_str(), 0755), 0);
        ASSERT_TRUE(writeHostFile(path + "/a/b/file.bin", std::string(5000, 'x')));
        ASSERT_EQ(::symlink(kept.c_str(), (path + "/a/link").c_str()), 0);
        // A removal that followed this link would descend into the other folder and delete
        // kept.txt.
        ASSERT_EQ(::symlink(outside.path(), (path + "/dirlink").c_str()), 0);
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(exists(kept));

    // A second init gives up the first folder.
    ScratchFolder again;
    ASSERT_TRUE(again.init("first"));
    const std::string first = again.path();
    ASSERT_TRUE(again.init("second"));
    EXPECT_FALSE(exists(first));
    again.kill();
    EXPECT_STREQ(again.path(), "");
}

// What a death test's child makes below the root is there for the parent
// to remove: the child dies before its own destructors run.
TEST(ScratchFolderDeathTest, AChildWorksBelowItsParentsRoot)
{
    const std::string root = std::getenv("VADIV_TEST_SCRATCH");
    const int before = entryCount(root);
    // If init fails or the child sees another root, the block ends without aborting and the death
    // test fails.
    EXPECT_DEATH(
        {
            ScratchFolder folder;
            if (folder.init("child") && std::string(std::getenv("VADIV_TEST_SCRATCH")) == root)
                std::abort();
        },
        "");
    EXPECT_EQ(entryCount(root), before + 1);
}

// A whole test program run, death test included, leaves its TMPDIR as it
// found it.
TEST(ScratchRoot, AProgramLeavesNothingBehind)
{
    ScratchFolder tmp;
    ASSERT_TRUE(tmp.init("programtmp"));
    std::string output;
    // Without the inherited variable the new process must set up its own root. The filter leaves
    // out ScratchRoot, or this test would start itself endlessly.
    const std::string command = "env -u VADIV_TEST_SCRATCH TMPDIR='" + std::string(tmp.path()) + "' '" + selfPath() +
                                "' --gtest_filter='ScratchFolder*'";
    ASSERT_EQ(runCommand(command, output), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
    EXPECT_EQ(entryCount(tmp.path()), 0);
}

}  // namespace
