// Start-up data read out of archives the way the game reads it: the tweak
// file, the message file, dialog databases and packages, plain and
// compressed, with two streams on one archive at once and a second
// start-up after a shut-down.
#include "engine/core/newmsg.h"
#include "engine/core/qmstring.h"
#include "engine/core/textdb.h"
#include "engine/core/vartable.h"
#include "engine/file/package.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/quit_request.h"
#include "file_test_disc.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace archive_flow {

constexpr int kPlain = 0;
constexpr int kLzw = 2;

std::string messageFile(const std::string& key, const std::string& text)
{
    return "Messages\n0\nh\n0\nh\n\"\"\n\"" + key + "\", \"" + text + "\"\n";
}

// Adds an entry stored as `type` says (0 plainly).
void addEntry(CPodBuilder& pod, const std::string& name, const std::string& text, int type)
{
    HostBytes bytes(text.begin(), text.end());
    if (type == kPlain)
        pod.addEntry(name, bytes);
    else
        ASSERT_TRUE(pod.addCompressedEntry(name, bytes, type)) << name;
}

std::vector<std::string> gChunks;
volatile int gQuit = 0;
int gQuitAfter = -1; // the handler asks to quit after this many chunks
std::string gNested; // what the chunk handler read of another file meanwhile

// Reads four bytes of its chunk, then opens another file of the same archive
// and reads it whole, as texture handlers do with their side files.
void nestingHandler(int, const char* name, CInStream& stream)
{
    std::string head;
    for (int i = 0; i < 4; ++i)
        head += (char)stream.getChar();
    gChunks.push_back(std::string(name) + ":" + head);
    if ((int)gChunks.size() == gQuitAfter)
        gQuit = 1;
    CInStreamFile side;
    if (side.open("data\\side.txt", eFileMode_Binary))
        for (int c = side.getChar(); c >= 0; c = side.getChar())
            gNested += (char)c;
}

class ArchiveFlow : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        ourPodSystem.kill();
        setCurrentLanguage(eLanguage_English);
        packageLoadHandlerCount = 0;
        gChunks.clear();
        gNested.clear();
        gQuit = 0;
        gQuitAfter = -1;
    }
    void TearDown() override
    {
        setQuitFlagSource(nullptr);
        packageLoadHandlerCount = 0;
        gGVars->kill();
        gTweakFileInUse = false;
        initMessage(nullptr);
        ourPodSystem.kill();
        setCurrentLanguage(eLanguage_English);
        FileTestDisc::TearDown();
    }

    // The game's archive chain: archives first, then the disc.
    void startFileSystem(const char* pod)
    {
        resetGetFileInfoHooks();
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
        char error[kPodErrorTextSize] = {};
        ASSERT_TRUE(ourPodSystem.mountPodSet(pod, error, false)) << error;
    }
    void addPod(const std::string& name, const CPodBuilder& builder) { addFile(name, builder.build()); }
    void stopFileSystem()
    {
        ourPodSystem.kill();
        resetGetFileInfoHooks();
    }

    std::string readAll(CInStreamFile& file)
    {
        std::string bytes;
        for (int c = file.getChar(); c >= 0; c = file.getChar())
            bytes += (char)c;
        return bytes;
    }
};

} // namespace archive_flow

using namespace archive_flow;

// Every start-up file found in an archive, stored plainly or compressed,
// reads as it would from the disc.
class ArchiveFlowByType : public ArchiveFlow, public ::testing::WithParamInterface<int> {};

TEST_P(ArchiveFlowByType, StartUpFilesReadOutOfAnArchive)
{
    const int type = GetParam();
    CPodBuilder pod;
    addEntry(pod, "data\\tweak.txt", "[Gameplay]\nSpeed = 2.5\n[Other]\nCount = 7\n", type);
    addEntry(pod, "world\\en\\msglist.txt", messageFile("NO_DISC", "Insert the disc."), type);
    addEntry(pod, "world\\en\\lines.txt", "// lines\nhello, Hello there\n#include \"more\"\n", type);
    addEntry(pod, "world\\en\\more.txt", "bye, Good\\\nbye\n", type);
    addPod("DATA.POD", pod);
    // Decoys on the disc: the archive's copies must win.
    addFile("data/tweak.txt", "[Gameplay]\nSpeed = 9\n");
    addFile("world/en/lines.txt", "decoy, wrong\n");
    mountDisc();
    startFileSystem("DATA.POD");

    float speed = 1.0f;
    int count = 0;
    gGVars->insertPersistentFloat("Gameplay", "Speed", &speed, 0.0f, 10.0f, 0.1f, eUnitDimension_None);
    gGVars->insertPersistentInt("Other", "Count", &count, 0, 100, 1);
    gGVars->loadIni();
    EXPECT_TRUE(gTweakFileInUse);
    EXPECT_FLOAT_EQ(2.5f, speed);
    EXPECT_EQ(7, count);

    EXPECT_EQ(1, initMessage("world\\en\\msglist.txt"));
    EXPECT_STREQ("Insert the disc.", messageLookup("NO_DISC"));

    CDialogDatabase lines;
    FastString error;
    ASSERT_TRUE(lines.load("lines.txt", error)) << (const char*)error;
    ASSERT_EQ(2, lines.getCount());
    ASSERT_NE(nullptr, lines.find("HELLO"));
    EXPECT_STREQ("Hello there", lines.find("HELLO")->text);
    ASSERT_NE(nullptr, lines.find("bye"));
    EXPECT_STREQ("Goodbye", lines.find("bye")->text);
}

INSTANTIATE_TEST_SUITE_P(Storage, ArchiveFlowByType, ::testing::Values(kPlain, 1, kLzw, 3, 8, 10));

// A package stored compressed in an archive: its chunks are skipped by
// reading through the decompressor while each handler opens another file of
// the same archive; the package stream carries on where it was.
TEST_F(ArchiveFlow, CompressedPackageWithNestedReadsOfTheSameArchive)
{
    CPkgBuilder package;
    for (int i = 0; i < 6; ++i) {
        HostBytes data(37 + i * 50, 0);
        for (size_t b = 0; b < data.size(); ++b)
            data[b] = (uint8_t)('a' + (b + i) % 26);
        ASSERT_TRUE(package.addChunk("_tst", "chunk" + std::to_string(i), data));
    }
    HostBytes pkg = package.build();
    std::string side(3000, 's');
    for (size_t i = 0; i < side.size(); i += 7)
        side[i] = (char)('0' + i % 10);

    CPodBuilder pod;
    ASSERT_TRUE(pod.addCompressedEntry("package\\level1.pkg", pkg, kLzw));
    addEntry(pod, "data\\side.txt", side, kLzw);
    addPod("PKG.POD", pod);
    mountDisc();
    startFileSystem("PKG.POD");
    addPackageLoadHandler("_tst", nestingHandler);

    ASSERT_TRUE(loadPackage("level1.pkg"));
    ASSERT_EQ(6u, gChunks.size());
    for (int i = 0; i < 6; ++i) {
        std::string head;
        for (int b = 0; b < 4; ++b)
            head += (char)('a' + (b + i) % 26);
        EXPECT_EQ("chunk" + std::to_string(i) + ":" + head, gChunks[i]);
    }
    EXPECT_EQ(6 * side.size(), gNested.size());
    EXPECT_EQ(side, gNested.substr(0, side.size()));
}

// Two streams on two entries of one archive, read in turns, each see their
// own bytes; a stream opened before the archives are dismounted reads on.
TEST_F(ArchiveFlow, InterleavedStreamsAndDismountWhileOpen)
{
    std::string a(5000, 0), b(4000, 0);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = (char)('A' + i % 23);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = (char)('a' + i % 19);
    CPodBuilder pod;
    addEntry(pod, "a.txt", a, kLzw);
    addEntry(pod, "b.txt", b, kPlain);
    addPod("TWO.POD", pod);
    mountDisc();
    startFileSystem("TWO.POD");

    CInStreamFile first, second;
    ASSERT_TRUE(first.open("a.txt", eFileMode_Binary));
    ASSERT_TRUE(second.open("b.txt", eFileMode_Binary));
    std::string gotA, gotB;
    for (int i = 0; i < 3000; ++i) {
        gotA += (char)first.getChar();
        gotB += (char)second.getChar();
    }
    stopFileSystem();
    gotA += readAll(first);
    gotB += readAll(second);
    EXPECT_TRUE(gotA == a);
    EXPECT_TRUE(gotB == b);

    // Once dismounted, the names are gone.
    CInStreamFile after;
    EXPECT_FALSE(after.open("a.txt", eFileMode_Binary));
}

// Shut-down and a second start-up in another language with a new archive
// set: nothing of the first run's archives, messages or tweaks lingers.
TEST_F(ArchiveFlow, SecondStartUpInAnotherLanguage)
{
    CPodBuilder english, french;
    addEntry(english, "world\\en\\msglist.txt", messageFile("HELLO", "Hello"), kPlain);
    addEntry(english, "data\\tweak.txt", "[Gameplay]\nSpeed = 2\n", kPlain);
    addEntry(english, "only\\english.txt", "en", kPlain);
    addEntry(french, "world\\fr\\msglist.txt", messageFile("HELLO", "Bonjour"), kLzw);
    addEntry(french, "data\\tweak.txt", "[Gameplay]\nSpeed = 3\n", kLzw);
    addPod("EN.POD", english);
    addPod("FR.POD", french);
    mountDisc();

    float speed = 1.0f;
    for (int run = 0; run < 2; ++run) {
        const bool fr = run == 1;
        setCurrentLanguage(fr ? eLanguage_French : eLanguage_English);
        startFileSystem(fr ? "FR.POD" : "EN.POD");
        gGVars->insertPersistentFloat("Gameplay", "Speed", &speed, 0.0f, 10.0f, 0.1f, eUnitDimension_None);
        gGVars->loadIni();
        char name[64];
        std::snprintf(name, sizeof name, "world\\%s\\msglist.txt", getLanguageCode(getCurrentLanguage()));
        EXPECT_EQ(1, initMessage(name)) << run;
        EXPECT_STREQ(fr ? "Bonjour" : "Hello", messageLookup("HELLO"));
        EXPECT_FLOAT_EQ(fr ? 3.0f : 2.0f, speed);
        EXPECT_EQ(1, ourPodSystem.getPodCount());
        SFileInfo info;
        info.setName(nullptr, "only\\english.txt");
        EXPECT_EQ(!fr, getFileInfo(&info)) << run;

        gGVars->kill();
        stopFileSystem();
    }
}

// The player quits while a compressed package loads: the load stops after
// the chunk in hand and reports no error; with the quit withdrawn (back to
// the menu) the same package loads whole, and the archive's files still
// open and read.
TEST_F(ArchiveFlow, QuitDuringAPackageThenLoadAgain)
{
    CPkgBuilder package;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(package.addChunk("_tst", "c" + std::to_string(i), HostBytes(70 + i, (uint8_t)('a' + i))));
    CPodBuilder pod;
    ASSERT_TRUE(pod.addCompressedEntry("package\\level.pkg", package.build(), kLzw));
    addEntry(pod, "data\\side.txt", "side", kPlain);
    addPod("Q.POD", pod);
    mountDisc();
    startFileSystem("Q.POD");
    addPackageLoadHandler("_tst", nestingHandler);
    setQuitFlagSource(&gQuit);

    gQuitAfter = 2;
    EXPECT_TRUE(loadPackage("level.pkg"));
    EXPECT_EQ((std::vector<std::string>{"c0:aaaa", "c1:bbbb"}), gChunks);

    gQuit = 0;
    gQuitAfter = -1;
    gChunks.clear();
    for (int again = 0; again < 3; ++again) {
        EXPECT_TRUE(loadPackage("level.pkg"));
        ASSERT_EQ(5u * (again + 1), gChunks.size());
        EXPECT_EQ("c4:eeee", gChunks.back());
    }
    // Every handler call (2 before the quit, 15 after) read the side file whole.
    EXPECT_EQ(17u * 4, gNested.size());
}

// Failed mounts, refused dialog databases and missing packages, many times
// over, give back every file they opened: afterwards the three files the
// file layer can hold open at once still open together.
TEST_F(ArchiveFlow, FailuresGiveBackTheirOpenFiles)
{
    CPodBuilder good;
    addEntry(good, "a.txt", "a", kPlain);
    addEntry(good, "b.txt", "b", kLzw);
    addEntry(good, "world\\en\\bad.txt", "tag without comma\n", kPlain);
    addEntry(good, "world\\en\\cont.txt", "tag, ends\\\n", kLzw);
    addPod("GOOD.POD", good);
    HostBytes corrupt = good.build();
    corrupt[3] = '6'; // version digit
    addFile("CORRUPT.POD", corrupt);
    HostBytes cut = good.build();
    cut.resize(200);  // header cut short
    addFile("CUT.POD", cut);
    addFile("c.txt", "c");
    mountDisc();
    startFileSystem("GOOD.POD");

    for (int round = 0; round < 50; ++round) {
        char error[kPodErrorTextSize] = {};
        EXPECT_FALSE(ourPodSystem.mountPodSet("CORRUPT.POD", error, false));
        EXPECT_STREQ("File is corrupt", error);
        EXPECT_FALSE(ourPodSystem.mountPodSet("CUT.POD", error, false));
        CDialogDatabase db;
        FastString message;
        EXPECT_FALSE(db.load("bad", message));
        EXPECT_FALSE(db.load("cont", message));
        EXPECT_FALSE(loadPackage("missing.pkg"));
        EXPECT_EQ(-1, dosFileLength(nullptr, "missing.txt"));
    }
    EXPECT_EQ(1, ourPodSystem.getPodCount());

    CInStreamFile a, b, c;
    ASSERT_TRUE(a.open("a.txt", eFileMode_Binary));
    ASSERT_TRUE(b.open("b.txt", eFileMode_Binary));
    ASSERT_TRUE(c.open("c.txt", eFileMode_Binary));
    EXPECT_EQ("a", readAll(a));
    EXPECT_EQ("b", readAll(b));
    EXPECT_EQ("c", readAll(c));
}
