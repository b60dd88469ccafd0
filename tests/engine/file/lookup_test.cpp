// File lookup: the hook chain, the disc, the staging area and ".qmz" files.
#include "engine/file/dosio.h"
#include "engine/file/filefinder.h"
#include "engine/file/qmstream_file.h"
#include "file_test_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Lookup = FileTestDisc;

// Builds the 12-byte header of a ".qmz" file: four magic bytes, two 16-bit fields and the 32-bit
// unpacked length, each low byte first. A length of 1000, hex 3E8, becomes E8 03 00 00. Tests pass
// bad field values, or change the bytes afterwards, to get headers that must be refused.
std::vector<uint8_t> qmzHeader(uint16_t zero, uint16_t type, uint32_t length)
{
    std::vector<uint8_t> bytes = {'q', 'm', 'z', 0};
    bytes.push_back(zero & 0xFF);
    bytes.push_back(zero >> 8);
    bytes.push_back(type & 0xFF);
    bytes.push_back(type >> 8);
    for (int i = 0; i < 4; ++i)
        bytes.push_back((length >> (8 * i)) & 0xFF);
    return bytes;
}

// Hooks that record the names they were asked for.
std::vector<std::string> gAsked;
// Declines each request, so the chain goes on to the next hook and the record shows the order of
// asking.
bool recordingHook(SFileInfo* info)
{
    gAsked.push_back(info->name);
    return false;
}
// Claims each request and ends the chain. The two lengths differ on purpose, so a test can see
// which one getFileInfo leaves in place.
bool answeringHook(SFileInfo* info)
{
    gAsked.push_back(std::string("answer:") + info->name);
    info->storedLength = 7;
    info->length = 99;
    info->location = eFileLocation_Pod;
    return true;
}

TEST_F(Lookup, NoHooksFindsDiscFiles)
{
    addFile("data/a.txt", "hello");
    mountDisc();
    SFileInfo info;
    // The directory and name are joined with a backslash and keep their case, yet the lower-case
    // disc file is found.
    info.setName("data", "A.TXT");
    EXPECT_STREQ("data\\A.TXT", info.name);
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(5, info.storedLength);
    EXPECT_EQ(5, info.length);
    EXPECT_EQ(0, info.offset);
    EXPECT_EQ(0, info.compressionType);
    EXPECT_EQ(eFileLocation_Disc, info.location);
    EXPECT_GE(info.physical.entryNum, 0);
    EXPECT_EQ(5, dosFileLength("data", "a.txt"));
    // A missing file has length -1, which keeps it apart from an empty one.
    EXPECT_EQ(-1, dosFileLength("data", "b.txt"));
    EXPECT_EQ(0, getFileTime("data", "a.txt"));
}

TEST_F(Lookup, DotDotComponentsResolveInsideTheDisc)
{
    addFile("a/c.txt", "inside");
    addFile("x", "root x");
    // Files with the same names lie outside the disc folder with other content, so a path that
    // escaped would show up in the text read.
    writeHostFile(outer + "/x", "outside");
    writeHostFile(outer + "/secret.txt", "outside");
    mountDisc();

    SFileInfo info;
    // The disc has no folder "a/b", so the ".." has to be resolved in the text before the disc is
    // searched.
    info.setName(nullptr, "a\\b\\..\\c.txt");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ("a/c.txt", info.physicalPath);

    // Climbing above the root stays at the root.
    info.setName(nullptr, "..\\..\\x");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ("x", info.physicalPath);
    CInStreamFile file;
    ASSERT_TRUE(file.open("..\\..\\x", eFileMode_Binary));
    char text[16] = {};
    file.read(text, sizeof text - 1);
    EXPECT_STREQ("root x", text);

    // Climbing stops at the disc root, which holds no "secret.txt", so these names are found
    // nowhere. The last two do not name a file at all. Both the lookup and the stream must refuse
    // each of them.
    const char* hostile[] = {"..\\secret.txt", "../../secret.txt", "a\\..\\..\\secret.txt",
                             "/secret.txt", "C:\\secret.txt", "..", ""};
    for (const char* name : hostile) {
        info.setName(nullptr, name);
        EXPECT_FALSE(getFileInfo(&info)) << name;
        EXPECT_FALSE(file.open(name, eFileMode_Binary)) << name;
    }
}

TEST_F(Lookup, NamesAtTheLengthLimitAndBeyond)
{
    // The longest name that fits is found; a longer one is found nowhere,
    // not even as the file its first characters name.
    const int longest = kMaxPathLength - 1;
    // With the two characters of "d\" in front, this name fills kMaxPathLength - 1 exactly.
    const std::string stem(longest - 2, 'a');
    addFile("d/" + stem, "at the limit");
    // The two files differ in size, 12 and 11 bytes, so the size shows which one was found. If a
    // name one character too long were cut, it would wrongly give 12 instead of -1.
    addFile("d/" + std::string(longest - 3, 'a'), "one shorter");
    mountDisc();
    auto sizeOf = [](const char* directory, const std::string& name) {
        SFileInfo info;
        info.setName(directory, name.c_str());
        return getFileInfo(&info) ? info.storedLength : -1;
    };
    // The length limit applies to the joined path, so the cases pass the directory both separately
    // and as part of the name.
    struct Case {
        const char* directory;
        std::string name;
        int size;
    } cases[] = {
        {nullptr, "d\\" + stem, 12},
        {"d", stem, 12},
        {nullptr, "d\\" + std::string(longest - 3, 'a'), 11},
        {nullptr, "d\\" + stem + "b", -1},
        {"d", stem + "b", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, sizeOf(c.directory, c.name)) << c.name.size();
}

TEST_F(Lookup, HookChainOrder)
{
    addFile("x.dat", "disc");
    mountDisc();
    // The record is a global that outlives a single test, so it is emptied before use.
    gAsked.clear();
    // Hooks are asked in the order they were added. The second one answers, so the disc lookup
    // behind it is not reached, although it could find the file.
    addGetFileInfoHook(recordingHook);
    addGetFileInfoHook(answeringHook);
    addGetFileInfoHook(getLocalFileInfo);
    SFileInfo info;
    info.setName(nullptr, "x.dat");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ((std::vector<std::string>{"x.dat", "answer:x.dat"}), gAsked);
    EXPECT_EQ(eFileLocation_Pod, info.location);
    EXPECT_EQ(7, info.length); // uncompressed: the length is the stored length

    removeGetFileInfoHook(answeringHook);
    removeGetFileInfoHook(answeringHook); // absent: ignored
    // Removal closes the gap and keeps the order, so getLocalFileInfo moves from place 2 to place
    // 1.
    EXPECT_EQ(2, getFileInfoHookCount);
    EXPECT_EQ(recordingHook, getFileInfoHookList[0]);
    EXPECT_EQ(getLocalFileInfo, getFileInfoHookList[1]);
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(eFileLocation_Disc, info.location);
    EXPECT_EQ(4, info.length);
}

TEST_F(Lookup, SixthHookIsFatal)
{
    // The list has a fixed size; once it is full, another hook ends the program instead of being
    // dropped.
    for (int i = 0; i < kMaxGetFileInfoHooks; ++i)
        addGetFileInfoHook(recordingHook);
    EXPECT_DEATH(addGetFileInfoHook(recordingHook), "addGetFileInfoHook - too many!");
}

TEST_F(Lookup, StagingAreaOrder)
{
    addFile("editdata/staging/wiicommon/world/x.lvl", "common");
    addFile("world/x.lvl", "disc");
    mountDisc();

    // The staging lookup asks the disc under both staging names in turn.
    SFileInfo info;
    info.setName("world", "x.lvl");
    ASSERT_TRUE(getStagingAreaFileInfo(&info));
    // The lookup tries names under the staging folders but gives the caller's name back. Only
    // physicalPath shows where the file was found.
    EXPECT_STREQ("world\\x.lvl", info.name);
    EXPECT_STREQ("editdata/staging/wiicommon/world/x.lvl", info.physicalPath);

    addGetFileInfoHook(getStagingAreaFileInfo);
    addGetFileInfoHook(getLocalFileInfo);
    info.setName(nullptr, "world\\x.lvl");
    // The staging hook comes first in the chain, so its copy wins over the plain disc file of the
    // same name.
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ("editdata/staging/wiicommon/world/x.lvl", info.physicalPath);
    info.setName(nullptr, "world\\other.lvl");
    EXPECT_FALSE(getFileInfo(&info));
    // The name is also restored when no hook finds the file.
    EXPECT_STREQ("world\\other.lvl", info.name);
}

TEST_F(Lookup, StagingPlatformFolderWinsAndFlagIsRestored)
{
    addFile("editdata/staging/wii/world/x.lvl", "platform");
    addFile("editdata/staging/wiicommon/world/x.lvl", "common");
    mountDisc();
    // Set beforehand to show that the staging lookup still reaches the disc and afterwards puts
    // back the value it found, not simply false.
    gShouldNotHitTheDisk = true;
    SFileInfo info;
    info.setName(nullptr, "world\\x.lvl");
    ASSERT_TRUE(getStagingAreaFileInfo(&info));
    EXPECT_STREQ("editdata/staging/wii/world/x.lvl", info.physicalPath);
    EXPECT_TRUE(gShouldNotHitTheDisk);
    gShouldNotHitTheDisk = false;
}

TEST_F(Lookup, StagingPathTooLongIsFatal)
{
    mountDisc();
    SFileInfo info;
    // The name is accepted on its own but no longer fits behind the staging folder, and that is
    // fatal rather than cut short.
    std::string name(240, 'n');
    info.setName(nullptr, name.c_str());
    EXPECT_DEATH(getStagingAreaFileInfo(&info), "Tried to copy too many characters");
}

TEST_F(Lookup, QMZHeaderChecks)
{
    // Twelve header bytes and 40 bytes of filler. The lookup reports sizes from the header and the
    // file length, so the filler need not be valid packed data.
    std::vector<uint8_t> good = qmzHeader(0, 2, 1000);
    good.resize(good.size() + 40, 0xAB);
    addFile("good.bin.qmz", good);
    // This file and the next three each break one rule: a first field that is not zero, a wrong
    // magic byte, fewer than 12 bytes, and a type of 200.
    std::vector<uint8_t> nonZero = qmzHeader(1, 2, 1000);
    nonZero.resize(nonZero.size() + 40, 0xAB);
    addFile("nonzero.bin.qmz", nonZero);
    std::vector<uint8_t> magic = qmzHeader(0, 2, 1000);
    magic[2] = 'x';
    addFile("magic.bin.qmz", magic);
    addFile("short.bin.qmz", std::string("qmz\0\0\0", 6));
    addFile("badtype.bin.qmz", qmzHeader(0, 200, 10));
    mountDisc();

    SFileInfo info;
    info.setName(nullptr, "good.bin");
    ASSERT_TRUE(getQMZFileInfo(&info, getLocalFileInfo));
    EXPECT_STREQ("good.bin", info.name);
    EXPECT_EQ(2, info.compressionType);
    EXPECT_EQ(1000, info.length);
    // The file has 52 bytes, and the 12 of the header are left out of the stored length and
    // skipped through the offset.
    EXPECT_EQ(40, info.storedLength);
    EXPECT_EQ(12, info.offset);

    for (const char* name : {"nonzero.bin", "magic.bin", "short.bin", "badtype.bin", "missing.bin"}) {
        info.setName(nullptr, name);
        EXPECT_FALSE(getQMZFileInfo(&info, getLocalFileInfo)) << name;
        // A refused file leaves the name as the caller set it, without the added ending.
        EXPECT_STREQ(name, info.name);
    }
    // The ending would make this 256 characters. The lookup must return false here, where the
    // staging lookup ends the program.
    std::string longName(252, 'q');
    info.setName(nullptr, longName.c_str());
    EXPECT_FALSE(getQMZFileInfo(&info, getLocalFileInfo));
}

TEST_F(Lookup, CompressedStagingLooksForQMZFirst)
{
    // Type 0 stores the four bytes as they are, so the packed and unpacked lengths are both 4.
    std::vector<uint8_t> qmz = qmzHeader(0, 0, 4);
    for (char c : std::string("abcd"))
        qmz.push_back(c);
    addFile("editdata/staging/wii/t.txt.qmz", qmz);
    addFile("editdata/staging/wii/t.txt", "plain");
    mountDisc();
    // With this flag set, the ".qmz" file is preferred although the plain file lies beside it. The
    // flag is global and is cleared again at the end.
    gCompressedStagingArea = true;
    SFileInfo info;
    info.setName(nullptr, "t.txt");
    ASSERT_TRUE(getStagingAreaFileInfo(&info));
    EXPECT_STREQ("editdata/staging/wii/t.txt.qmz", info.physicalPath);
    EXPECT_EQ(12, info.offset);
    EXPECT_EQ(4, info.storedLength);
    gCompressedStagingArea = false;
}

TEST_F(Lookup, StagingMarker)
{
    mountDisc();
    EXPECT_FALSE(checkUseStagingArea());
    // The marker counts by being there, since its content is empty. The disc is mounted again so
    // that the new file is part of it.
    addFile("STAGING.YES", "");
    mountDisc();
    EXPECT_TRUE(checkUseStagingArea());
}

TEST_F(Lookup, FileFinderWalksWildcards)
{
    addFile("flash/a.swf", "1");
    addFile("flash/b.SWF", "2");
    addFile("flash/c.gfx", "3");
    // Lies one folder deeper and must not turn up, because the search does not descend into
    // subfolders.
    addFile("flash/sub/d.swf", "4");
    addFile("art/t.tex", "5");
    addFile("art/u.txt", "6");
    mountDisc();

    CFileFinder finder;
    // The comparison does not depend on the order of the matches, but a file reported twice would
    // still make it fail.
    std::multiset<std::string> found;
    // Opening already stands on the first match, so the body uses it before next is called. The
    // folder that does not exist contributes nothing and does not end the walk with an error.
    for (bool more = finder.open("flash\\*.swf, *.gfx; art\\*.tex; nothere\\*.*"); more; more = finder.next())
        found.insert(std::string(finder.getDirectory()) + finder.getName());
    EXPECT_EQ((std::multiset<std::string>{"flash/a.swf", "flash/b.SWF", "flash/c.gfx", "art/t.tex"}), found);
    // The finder closes itself when the matches run out, and asking for another one after that is
    // fatal.
    EXPECT_FALSE(finder.isOpen());
    EXPECT_DEATH(finder.next(), "CFileFinder::open - search not opened!");

    EXPECT_FALSE(finder.open("*.none"));
    // The same finder can be opened again after a finished walk and after a search without
    // matches.
    EXPECT_TRUE(finder.open("art\\u.*"));
    EXPECT_STREQ("u.txt", finder.getName());
}

} // namespace
