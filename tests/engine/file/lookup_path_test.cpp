// Path string helpers: splitting, merging, wildcard lists and normalising.
#include "engine/file/file_path_manip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These tests cover path helpers that work on the text alone and never look at a file. Results go
// into caller buffers of kMaxPathLength characters, or the path is edited in place, which is why
// tables of constant inputs are first copied with copyPath. Most helpers accept both slashes as
// separators, and overlong input is cut to fit. This struct pairs a path with the four parts
// expected from splitting it.
struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

TEST(LookupPath, SplitFilenameParts)
{
    // The parts keep their punctuation, so joining them gives the path back. The last dot of the
    // file name starts the extension, as in "name.tar" and ".gz", while the dot in "dir.v2"
    // belongs to the directory.
    const SplitCase cases[] = {
        {"C:dir\\sub\\name.tar.gz", "C:", "dir\\sub\\", "name.tar", ".gz"},
        {"world/levels/a.lvl", "", "world/levels/", "a", ".lvl"},
        {"plain", "", "", "plain", ""},
        {"dir.v2\\file", "", "dir.v2\\", "file", ""},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        char drive[kMaxPathLength], dir[kMaxPathLength], name[kMaxPathLength], ext[kMaxPathLength];
        splitFilename(c.path, drive, dir, name, ext);
        EXPECT_STREQ(c.drive, drive) << c.path;
        EXPECT_STREQ(c.directory, dir) << c.path;
        EXPECT_STREQ(c.name, name) << c.path;
        EXPECT_STREQ(c.extension, ext) << c.path;
    }
    // Null outputs are skipped.
    char name[kMaxPathLength];
    splitFilename("a\\b.c", nullptr, nullptr, name, nullptr);
    EXPECT_STREQ("b", name);
}

TEST(LookupPath, MergeFilenameAddsSeparatorsOnlyWhereMissing)
{
    char out[kMaxPathLength];
    mergeFilename(out, "C", "dir", "name", "txt");
    EXPECT_STREQ("C:dir\\name.txt", out);
    mergeFilename(out, "C:", "dir\\", "name", ".txt");
    EXPECT_STREQ("C:dir\\name.txt", out);
    // A forward slash does not count as an existing separator here, so a backslash is added after
    // it.
    mergeFilename(out, nullptr, "dir/", "name", nullptr);
    EXPECT_STREQ("dir/\\name", out);
    // Empty parts bring no punctuation of their own, just as null ones do not.
    mergeFilename(out, "", "", "name", "");
    EXPECT_STREQ("name", out);
}

TEST(LookupPath, ChangeAndRemoveExtension)
{
    char path[kMaxPathLength] = "world\\x.lvl";
    changeExtension(path, "sec");
    EXPECT_STREQ("world\\x.sec", path);
    removeExtension(path);
    EXPECT_STREQ("world\\x", path);
}

TEST(LookupPath, SplitRelFilename)
{
    char dir[kMaxPathLength], name[kMaxPathLength], ext[kMaxPathLength];
    // The path is cut after the named directory "data", and the name keeps the folders below it.
    splitRelFilename("\\game\\data\\world\\a.lvl", "data", nullptr, dir, name, ext);
    EXPECT_STREQ("\\game\\data\\", dir);
    EXPECT_STREQ("world\\a", name);
    EXPECT_STREQ(".lvl", ext);
    // With no directory to cut at, the directory result is empty and the whole relative path stays
    // in the name.
    splitRelFilename("world\\a.lvl", nullptr, nullptr, dir, name, ext);
    EXPECT_STREQ("", dir);
    EXPECT_STREQ("world\\a", name);
}

TEST(LookupPath, RemoveLeadingDirectory)
{
    // Matching ignores case, treats both slashes alike and does not need a slash at the end of the
    // directory. It takes whole components, so "world" does not match "worlds", and an empty
    // directory removes nothing.
    struct Case {
        const char* path;
        const char* directory;
        bool removed;
        const char* result;
    } cases[] = {
        {"World/levels/a", "world\\", true, "levels/a"},
        {"world\\levels", "WORLD", true, "levels"},
        {"world", "world/", true, ""},
        {"worlds\\a", "world", false, "worlds\\a"},
        {"a\\b", "", false, "a\\b"},
    };
    for (const Case& c : cases) {
        char path[kMaxPathLength];
        copyPath(path, c.path);
        EXPECT_EQ(c.removed, removeLeadingDirectory(path, c.directory)) << c.path;
        EXPECT_STREQ(c.result, path) << c.path;
    }
    EXPECT_FALSE(removeLeadingDirectory(nullptr, "a"));
}

TEST(LookupPath, AppendPath)
{
    char out[kMaxPathLength];
    appendPath("editData\\staging", "WII", out);
    EXPECT_STREQ("editData\\staging\\WII", out);
    appendPath("C:base/", "x.txt", out);
    EXPECT_STREQ("C:base/x.txt", out);
    // A second path that starts at the root drops the first path's folders but keeps its drive.
    appendPath("C:base", "\\x.txt", out);
    EXPECT_STREQ("C:\\x.txt", out);
    // A second path with its own drive, or with two leading backslashes as below, replaces the
    // first path entirely.
    appendPath("C:base", "D:x.txt", out);
    EXPECT_STREQ("D:x.txt", out);
    appendPath("base", "\\\\server\\x", out);
    EXPECT_STREQ("\\\\server\\x", out);
    appendPath("", "x.txt", out);
    EXPECT_STREQ("x.txt", out);
}

TEST(LookupPath, ParseNextWildcard)
{
    char item[kMaxPathLength];
    // The start value is no separator, so the first check passes only if the call has written one.
    char separator = 'z';
    // Blanks around an item are trimmed, and the returned pointer is where the next call
    // continues. After the last item the pointer is null and the separator 0.
    const char* rest = parseNextWildcard("  a*.x  , b ;c", item, &separator);
    EXPECT_STREQ("a*.x", item);
    EXPECT_EQ(',', separator);
    rest = parseNextWildcard(rest, item, &separator);
    EXPECT_STREQ("b", item);
    EXPECT_EQ(';', separator);
    rest = parseNextWildcard(rest, item, &separator);
    EXPECT_STREQ("c", item);
    EXPECT_EQ(0, separator);
    EXPECT_EQ(nullptr, rest);
}

TEST(LookupPath, WildcardListGroups)
{
    // A comma continues a group, whose later items take over the directory of the first, so
    // "*.gfx" becomes "flash\*.gfx". A semicolon starts a new group with its own directory.
    const char* list = "flash\\*.swf, *.gfx; art\\*.tex";
    const char* expected[] = {"flash\\*.swf", "flash\\*.gfx", "art\\*.tex"};
    char out[kMaxPathLength];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(getFileWildcardList(list, i, out)) << i;
        EXPECT_STREQ(expected[i], out);
    }
    // An index past the last item also clears the output, so no earlier result is left in it.
    EXPECT_FALSE(getFileWildcardList(list, 3, out));
    EXPECT_STREQ("", out);
    // Empty items are skipped and do not count.
    ASSERT_TRUE(getFileWildcardList(";;a\\*.x,,b.y", 1, out));
    EXPECT_STREQ("a\\b.y", out);
}

TEST(LookupPath, RelativeTokens)
{
    // A ".." removes the component before it, and climbing further than the start stops at a
    // single slash. A leading "./" loses only its dot. Dots inside a name, as in "a..b", are
    // ordinary characters.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/b/../c.txt", "a/c.txt"},
        {"a\\b\\..\\c.txt", "a\\c.txt"},
        {"a/./b", "a/b"},
        {"./a", "/a"},
        {"../../x", "/x"},
        {"a/../../x", "/x"},
        {"/a/../x", "/x"},
        {"a/b/..", "a/"},
        {"..", "/"},
        {"plain.txt", "plain.txt"},
        {"a..b/c", "a..b/c"},
    };
    for (const Case& c : cases) {
        char path[kMaxPathLength];
        copyPath(path, c.in);
        handleRelativePathTokens(path);
        EXPECT_STREQ(c.out, path) << c.in;
    }
}

TEST(LookupPath, RelativeTokensKeepANameThatFillsTheBuffer)
{
    // One character of the buffer is kept for the terminator, so each input below fills it
    // exactly. In the fourth row the five characters "x/../" disappear and the rest must survive
    // whole.
    const int longest = kMaxPathLength - 1;
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {std::string(longest, 'b'), std::string(longest, 'b')},
        {"d/" + std::string(longest - 2, 'a'), "d/" + std::string(longest - 2, 'a')},
        {"d\\" + std::string(longest - 2, 'a'), "d\\" + std::string(longest - 2, 'a')},
        {"x/../" + std::string(longest - 5, 'c'), std::string(longest - 5, 'c')},
        {"d/" + std::string(longest - 3, 'a') + "/", "d/" + std::string(longest - 3, 'a') + "/"},
    };
    for (const Case& c : cases) {
        // Guards the table itself: a row of another length would no longer test the full buffer.
        ASSERT_EQ(longest, (int)c.in.size());
        char path[kMaxPathLength];
        copyPath(path, c.in.c_str());
        handleRelativePathTokens(path);
        EXPECT_EQ(c.out, std::string(path)) << c.in;
    }
}

TEST(LookupPath, LongInputsStayBounded)
{
    std::string longName(600, 'a');
    char out[kMaxPathLength];
    // Two names of 600 characters cannot fit, and the result is cut to leave room for the
    // terminator.
    appendPath(longName.c_str(), longName.c_str(), out);
    EXPECT_EQ(kMaxPathLength - 1, (int)std::string(out).size());
    char name[kMaxPathLength];
    splitFilename(longName.c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(kMaxPathLength - 1, (int)std::string(name).size());
}

} // namespace
