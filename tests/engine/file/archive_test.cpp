// Disc archives: the builder's layout, mounting, lookup, chains, priorities
// and refusal of damaged archives.
#include "engine/file/pod.h"
#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/core/newmsg.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "file_test_disc.h"
#include "tests/support/damage.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include "engine/core/newmsg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture for tests that build archive images in memory, put them on the test disc and mount them
// through the shared ourPodSystem or a local CPodFile. The order matters: files are added first,
// then mountDisc(), then the archives are mounted, and reading by name through readAll() also
// needs getFileInfoPod hooked in.
class Archive : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        // ourPodSystem is one object shared by the tests, so archives still mounted from an
        // earlier one would answer lookups here and upset the counts from getPodCount().
        ourPodSystem.kill();
        setCurrentLanguage(eLanguage_English);
    }
    void TearDown() override
    {
        // The archives go before the base class takes its own state down, the reverse of the order
        // in SetUp().
        ourPodSystem.kill();
        setCurrentLanguage(eLanguage_English);
        FileTestDisc::TearDown();
    }

    // Builds the whole image now, so later changes to the builder do not reach the file on the
    // disc.
    void addPod(const std::string& name, const CPodBuilder& builder) { addFile(name, builder.build()); }

    // "BIG.POD" of the lookup test names on the disc; returns the queries.
    std::vector<std::string> addLookupTestPod();

    // Mounts one archive alone; returns the error text ("" on success).
    std::string mountError(const char* name)
    {
        // The local CPodFile stays out of ourPodSystem, so calls of this helper leave the shared
        // mount list and its count as they were.
        CPodFile pod;
        char error[kPodErrorTextSize] = {};
        bool mounted = pod.mount(name, error);
        // Holds mount() to its contract both ways: success leaves the text empty, and a refusal
        // must put something in it.
        EXPECT_EQ(mounted, error[0] == 0) << name;
        return error;
    }

    std::string readAll(const char* name)
    {
        CInStreamFile file;
        // A marker text instead of an empty string, so that a name that cannot be opened is told
        // apart from an entry with no bytes.
        if (!file.open(name, eFileMode_Binary))
            return "<not found>";
        std::string bytes;
        // The character stays an int until it is tested, because the end of the stream is a
        // negative value and the cast to char would blur it with data.
        for (int c = file.getChar(); c >= 0; c = file.getChar())
            bytes += (char)c;
        return bytes;
    }
};

// Takes ints so that character and number literals can be mixed in one list without casts; each
// value is cut to a byte as it is copied.
HostBytes hexBytes(std::initializer_list<int> values)
{
    return HostBytes(values.begin(), values.end());
}

// Pins the version 3 layout byte by byte: a 288-byte header, the data, 20-byte directory records,
// then the names. The two data bytes end at 290, which is where the directory starts, stored low
// byte first as 0x22 0x01.
TEST(ArchiveBuilder, MatchesHandWrittenPod3)
{
    CPodBuilder builder;
    builder.header.version = 3;
    builder.header.comment = "c";
    builder.header.priority = 7;
    builder.addEntry("a.txt", "hi");
    // Starting from zeros makes the comparison cover the unused header bytes too: whatever is not
    // set below must come out of the builder as zero.
    HostBytes expected(288, 0);
    expected[0] = 'P', expected[1] = 'O', expected[2] = 'D', expected[3] = '3';
    expected[8] = 'c';
    expected[88] = 1;      // entry count
    expected[100] = 7;     // priority
    expected[264] = 0x22;  // directory at 290 = 0x122
    expected[265] = 0x01;
    expected[272] = 6;     // name table size
    // What follows the header comes to 28 bytes: 2 of data, one record of 20, and 6 for the name
    // with its zero. The whole image is therefore 316 bytes.
    HostBytes tail = hexBytes({
        'h', 'i',                 // data at 288
        0, 0, 0, 0,               // name offset
        2, 0, 0, 0,               // stored size
        0x20, 0x01, 0, 0,         // data offset 288
        0, 0, 0, 0, 0, 0, 0, 0,   // unused
        'a', '.', 't', 'x', 't', 0,
    });
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, builder.build());
}

// Pins the version 5 layout, whose header is 368 bytes and whose records are 28. The entry goes in
// raw, so its sizes and compression type are written as given, although the three bytes are no
// real compressed data.
TEST(ArchiveBuilder, MatchesHandWrittenPod5)
{
    CPodBuilder builder;
    builder.header.version = 5;
    builder.header.nextArchive = "MORE.POD";
    builder.header.trailingCount = 1;
    SPodBuildEntry entry;
    entry.name = "z";
    entry.stored = {9, 8, 7};
    entry.uncompressedSize = 10;
    entry.compressionType = 2;
    builder.addRawEntry(entry);
    HostBytes bytes = builder.build();
    // Header, stored data, one directory record, the name "z" with its zero, and one trailing
    // record of 264 bytes, in that order.
    ASSERT_EQ(368u + 3 + 28 + 2 + 264, bytes.size());
    EXPECT_EQ('5', bytes[3]);
    EXPECT_EQ(std::string("MORE.POD"), std::string((const char*)&bytes[288]));
    EXPECT_EQ(0x73, bytes[264]); // directory at 371
    EXPECT_EQ(0x01, bytes[265]);
    EXPECT_EQ(1, bytes[276]);     // one trailing record
    // The record starts at 368 + 3 = 371. In it, 0x70 0x01 is the data offset 368, followed by the
    // uncompressed size 10 and the compression type 2; the name table then begins at 371 + 28 =
    // 399.
    HostBytes record(bytes.begin() + 371, bytes.begin() + 371 + 28);
    EXPECT_EQ(hexBytes({0, 0, 0, 0, 3, 0, 0, 0, 0x70, 0x01, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0}),
              record);
    EXPECT_EQ('z', bytes[399]);
    EXPECT_EQ(0, bytes[400]);
}

// The entries are added out of order and in mixed case, so the lookups succeed only if mounting
// sorts the directory and both sorting and searching ignore case.
TEST_F(Archive, Pod3FindsNamesIgnoringCase)
{
    CPodBuilder builder;
    builder.header.version = 3;
    builder.addEntry("b.txt", "bee");
    builder.addEntry("A.txt", "ay");
    builder.addEntry("dir\\Sub.dat", "sub");
    addPod("ONE.POD", builder);
    mountDisc();

    char error[kPodErrorTextSize] = {};
    ASSERT_TRUE(ourPodSystem.mountPodSet("one.pod", error, false)) << error;
    // Hooks are asked in the order they were added, so the archive answers before the disc does.
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);

    SFileInfo info;
    info.setName(nullptr, "a.TXT");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(eFileLocation_Pod, info.location);
    // The file on the disc is ONE.POD, but the path keeps the spelling given to mountPodSet().
    EXPECT_STREQ("one.pod", info.physicalPath); // the name as asked for
    EXPECT_EQ(0, info.compressionType);
    EXPECT_EQ(2, info.storedLength);
    EXPECT_EQ(2, info.length);
    EXPECT_EQ("ay", readAll("a.TXT"));
    EXPECT_EQ("bee", readAll("B.txt"));
    EXPECT_EQ("sub", readAll("DIR\\sub.DAT"));
    EXPECT_EQ("<not found>", readAll("c.txt"));

    const CPodFile& pod = *ourPodSystem.getPod(0);
    // The version digit '3' is reported as 300.
    EXPECT_EQ(300, pod.getVersion());
    // Lookup does not turn forward slashes into backslashes, so a caller has to spell the folder
    // separator as the archive does.
    EXPECT_EQ(-1, pod.find("dir/sub.dat")); // names hold backslashes
    EXPECT_EQ(-1, pod.find(nullptr));
}

TEST_F(Archive, ArchiveCopyBeatsDiscAndDiscFillsIn)
{
    CPodBuilder builder;
    builder.addEntry("x.dat", "from pod");
    addPod("P.POD", builder);
    addFile("x.dat", "from disc");
    addFile("y.dat", "disc only");
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("P.POD", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    EXPECT_EQ("from pod", readAll("x.dat"));
    EXPECT_EQ("disc only", readAll("y.dat"));
    // After kill() the archive hook is called directly, because getFileInfo() would go on to the
    // disc hook and still find the disc's x.dat.
    ourPodSystem.kill();
    SFileInfo info;
    info.setName(nullptr, "x.dat");
    EXPECT_FALSE(getFileInfoPod(&info));
}

TEST_F(Archive, CompressedPod4EntryReadsBack)
{
    std::string text;
    // The lines repeat every 13 entries, which gives every codec something to shorten. The text
    // comes to 39,690 bytes, so reading it back is more than a matter of a few characters.
    for (int i = 0; i < 3000; ++i)
        text += "entry line " + std::to_string(i % 13) + "\n";
    HostBytes plain(text.begin(), text.end());
    CPodBuilder builder;
    builder.header.version = 4;
    builder.addEntry("plain.txt", "p");
    for (int type : {1, 2, 3, 8, 10})
        ASSERT_TRUE(builder.addCompressedEntry("c" + std::to_string(type) + ".txt", plain, type)) << type;
    addPod("C.POD", builder);
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("C.POD", nullptr, false));
    // The disc hook is left out here, so whatever is found must have come from the archive.
    addGetFileInfoHook(getFileInfoPod);
    for (int type : {1, 2, 3, 8, 10}) {
        std::string name = "C" + std::to_string(type) + ".TXT";
        SFileInfo info;
        info.setName(nullptr, name.c_str());
        ASSERT_TRUE(getFileInfo(&info)) << name;
        EXPECT_EQ(type, info.compressionType);
        EXPECT_EQ((int)plain.size(), info.length);
        // Different lengths show that the entry really went through a codec; with equal ones,
        // mixing up the stored and the uncompressed size would go unnoticed.
        EXPECT_NE(info.length, info.storedLength);
        EXPECT_TRUE(readAll(name.c_str()) == text) << name;
    }
}

// Mounting one archive of version 5 also mounts the one its header names. The caller asks for
// FIRST.POD alone, and the chain ends at MORE.POD, which names no follower.
TEST_F(Archive, Pod5ChainMountsEveryArchive)
{
    CPodBuilder first, more;
    first.header.version = 5;
    first.header.nextArchive = "MORE.POD";
    first.addEntry("one.txt", "1");
    more.header.version = 5;
    more.addEntry("two.txt", "2");
    addPod("FIRST.POD", first);
    addPod("MORE.POD", more);
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("FIRST.POD", nullptr, false));
    ASSERT_EQ(2, ourPodSystem.getPodCount());
    EXPECT_STREQ("MORE.POD", ourPodSystem.getPod(0)->getNextName());
    EXPECT_STREQ("", ourPodSystem.getPod(1)->getNextName());
    addGetFileInfoHook(getFileInfoPod);
    EXPECT_EQ("1", readAll("one.txt"));
    EXPECT_EQ("2", readAll("two.txt"));
}

TEST_F(Archive, ChainThatLoopsIsCorrupt)
{
    CPodBuilder a, b, self;
    a.header.version = b.header.version = self.header.version = 5;
    a.header.nextArchive = "B.POD";
    // The link back is in lower case while the archive was mounted as A.POD, so the loop is caught
    // only if names are compared without regard to case.
    b.header.nextArchive = "a.pod";
    self.header.nextArchive = "SELF.POD";
    addPod("A.POD", a);
    addPod("B.POD", b);
    addPod("SELF.POD", self);
    mountDisc();
    char error[kPodErrorTextSize] = {};
    EXPECT_FALSE(ourPodSystem.mountPodSet("A.POD", error, false));
    EXPECT_STREQ("File is corrupt", error);
    // A failed chain is not undone: A.POD and B.POD were mounted before the loop was noticed, and
    // both stay. Callers that want a clean list after a failure have to call kill() themselves.
    EXPECT_EQ(2, ourPodSystem.getPodCount());
    EXPECT_FALSE(ourPodSystem.mountPodSet("SELF.POD", error, false));
    EXPECT_STREQ("File is corrupt", error);
}

TEST_F(Archive, LowerPriorityAnswersFirst)
{
    CPodBuilder five, three;
    five.header.priority = 5;
    five.addEntry("x.dat", "five");
    three.header.priority = 3;
    three.addEntry("x.dat", "three");
    addPod("FIVE.POD", five);
    addPod("THREE.POD", three);
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("FIVE.POD", nullptr, false));
    ASSERT_TRUE(ourPodSystem.mountPodSet("THREE.POD", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    // Until the priorities are enforced, the order of mounting decides, and FIVE.POD came first.
    EXPECT_EQ("five", readAll("x.dat"));
    // Sorts the mounted archives by rising priority number, so 3 comes ahead of 5 and its copy of
    // x.dat answers from then on.
    ourPodSystem.enforceMountPriority();
    EXPECT_EQ("three", readAll("x.dat"));
    EXPECT_EQ(3, ourPodSystem.getPod(0)->getPriority());
}

TEST_F(Archive, EqualPrioritiesKeepMountOrderAndRemountMovesToTheEnd)
{
    const char* names[] = {"P0.POD", "P1.POD", "P2.POD"};
    for (const char* name : names) {
        CPodBuilder builder;
        builder.addEntry("x.dat", name);
        addPod(name, builder);
    }
    mountDisc();
    for (const char* name : names)
        ASSERT_TRUE(ourPodSystem.mountPodSet(name, nullptr, false));
    // Mounting an archive that is already mounted drops the old mount and appends a new one. The
    // names are matched without regard to case, and the new spelling replaces the old, which is
    // why the last path reads "p0.pod" and the count stays 3.
    ASSERT_TRUE(ourPodSystem.mountPodSet("p0.pod", nullptr, false));
    // The priorities are equal, so the sort must be stable; an unstable one could undo the move to
    // the end.
    ourPodSystem.enforceMountPriority();
    ASSERT_EQ(3, ourPodSystem.getPodCount());
    EXPECT_STREQ("P1.POD", ourPodSystem.getPod(0)->getPath());
    EXPECT_STREQ("P2.POD", ourPodSystem.getPod(1)->getPath());
    EXPECT_STREQ("p0.pod", ourPodSystem.getPod(2)->getPath());
}

TEST_F(Archive, DamagedArchivesAreRefused)
{
    CPodBuilder builder;
    builder.addEntry("a.txt", "aaaa");
    builder.addEntry("b.txt", "bb");
    const HostBytes good = builder.build();
    // The directory offset is stored low byte first. Two of its bytes are enough because this
    // image is far smaller than 64 KB.
    const size_t directory = good[264] | (good[265] << 8);
    // Two entries at 28 bytes each put the name table 56 bytes after the start of the directory.
    // It holds "a.txt" and "b.txt" with their zeros, 12 bytes in all.
    const size_t names = directory + 2 * 28;

    // One damaged copy and the error it must give; an empty error means that the copy has to
    // mount.
    struct Case {
        const char* file;
        HostBytes bytes;
        const char* error;
    };
    std::vector<Case> cases;
    // Each edit works on a fresh copy of the good image, so a case shows the effect of one kind of
    // damage alone. The parameter is auto because every lambda passed in has its own type.
    auto damaged = [&](const char* file, auto edit, const char* error) {
        HostBytes bytes = good;
        edit(bytes);
        cases.push_back({file, bytes, error});
    };
    // The untouched copy is the control: it shows that the refusals below come from the edits and
    // not from the image they start from.
    damaged("GOOD.POD", [](HostBytes&) {}, "");
    damaged("DIGIT6.POD", [](HostBytes& b) { b[3] = '6'; }, "File is corrupt");
    damaged("MAGIC.POD", [](HostBytes& b) { b[0] = 'Q'; }, "File is corrupt");
    // Neither this count nor the next can be true of a file this small, so both must be refused
    // before a directory of that size is trusted.
    damaged("COUNT.POD", [](HostBytes& b) { putLE32(b, 88, 10000000); }, "File is corrupt");
    damaged("HUGEDIR.POD", [](HostBytes& b) { putLE32(b, 88, 9999999); }, "File is corrupt");
    // A name table of one byte cannot hold two names, and 513 bytes is one more than two names of
    // 256 would take.
    damaged("NAMES1.POD", [](HostBytes& b) { putLE32(b, 272, 1); }, "File is corrupt");
    damaged("NAMES513.POD", [](HostBytes& b) { putLE32(b, 272, 513); }, "File is corrupt");
    // The last byte of the image is the zero that closes the last name; without it, reading that
    // name would run past the table.
    damaged("NOZERO.POD", [&](HostBytes& b) { b[b.size() - 1] = 'x'; }, "File is corrupt");
    // The table has 12 bytes, numbered 0 to 11, so offset 12 is the first one outside it.
    damaged("NAMEOFF.POD", [&](HostBytes& b) { putLE32(b, directory, 12); }, "File is corrupt");
    // Read as a signed number this offset is -16 and as an unsigned one it is close to 4 GB, so it
    // tests the range check either way.
    damaged("DIRPAST.POD", [&](HostBytes& b) { putLE32(b, 264, 0xFFFFFFF0u); }, "File is corrupt");
    // Leaves 3 of the 12 name bytes, so the header and the directory are whole and only the name
    // table is short.
    damaged("SHORTTBL.POD", [&](HostBytes& b) { b.resize(names + 3); }, "File is corrupt");
    // A file that ends inside its header gets the other message, the one that also allows for a
    // read error.
    damaged("SHORTHDR.POD", [](HostBytes& b) { b.resize(100); }, "I/O Error accessing file, or file is corrupt");
    damaged("TINY.POD", [](HostBytes& b) { b.resize(2); }, "I/O Error accessing file, or file is corrupt");
    for (const Case& c : cases)
        addFile(c.file, c.bytes);
    mountDisc();
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, mountError(c.file)) << c.file;
        char error[kPodErrorTextSize] = {};
        // The same file goes through the shared system as well, which must agree with the single
        // mount on both the result and the text.
        EXPECT_EQ(c.error[0] == 0, ourPodSystem.mountPodSet(c.file, error, false)) << c.file;
        EXPECT_STREQ(c.error, error) << c.file;
    }
    // GOOD.POD alone remains, so a refused archive leaves nothing behind in the mount list.
    EXPECT_EQ(1, ourPodSystem.getPodCount());
    EXPECT_EQ("File not found", mountError("MISSING.POD"));
}

// Checks behaviour rather than particular answers: a randomly damaged archive may mount or be
// refused, but a refusal must carry a text, and an archive that mounts must have findable names
// and readable plain entries.
TEST_F(Archive, RandomDamageNeverReadsOutOfBounds)
{
    CPodBuilder builder;
    builder.header.version = 5;
    builder.addEntry("a.txt", "alpha");
    builder.addEntry("dir\\b.txt", "bravo bravo");
    builder.addEntry("c", "");
    const HostBytes good = builder.build();
    // Damage lands in the header fields and in everything after the data.
    std::vector<size_t> spots;
    // These offsets fall in the fields the tests above rely on: the magic and version digit, the
    // entry count at 88, the priority at 100, the directory offset at 264, the name table size at
    // 272, the trailing count at 276 and the next archive's name at 288.
    for (size_t at : {0, 3, 88, 89, 91, 100, 264, 265, 267, 272, 273, 275, 276, 288})
        spots.push_back(at);
    for (size_t at = 368 + 21; at < good.size(); ++at)
        spots.push_back(at);
    // A fixed seed gives the same damage on every run, so a failing F number can be looked into
    // again.
    uint32_t seed = 12345;
    // A linear congruential generator kept in 32 bits. The lowest 8 bits are dropped because in
    // such a generator they repeat after short cycles, which leaves values of 24 bits.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    const int kCases = 200;
    for (int i = 0; i < kCases; ++i) {
        HostBytes bytes = good;
        // Between one and four bytes are written. A write may hit the same spot twice or put back
        // the value already there, so some copies can stay intact.
        int flips = 1 + next() % 4;
        for (int f = 0; f < flips; ++f)
            bytes[spots[next() % spots.size()]] = (uint8_t)next();
        // About one copy in eight is also cut, to any length from zero up to one byte less than
        // the full size.
        if (next() % 8 == 0)
            bytes.resize(next() % bytes.size());
        addFile("F" + std::to_string(i) + ".POD", bytes);
    }
    mountDisc();
    for (int i = 0; i < kCases; ++i) {
        std::string name = "F" + std::to_string(i) + ".POD";
        CPodFile pod;
        char error[kPodErrorTextSize] = {};
        if (!pod.mount(name.c_str(), error)) {
            EXPECT_NE(0, error[0]) << name;
            continue;
        }
        for (int e = 0; e < pod.getEntryCount(); ++e) {
            const fileEntryStruct& entry = pod.getEntry(e);
            // Asks for any match and not for index e, because damage can make two names equal and
            // the search may then settle on the other one.
            EXPECT_GE(pod.find(entry.name), 0) << name; // the sorted directory still finds it
            SFileInfo info;
            // The archive is mounted outside ourPodSystem, so the lookup hook cannot supply this
            // record; it is filled in by hand from the directory entry.
            info.setName(nullptr, entry.name);
            std::strncpy(info.physicalPath, pod.getPath(), kMaxPathLength - 1);
            // strncpy writes no closing zero when the source fills the space, so the last byte is
            // set explicitly.
            info.physicalPath[kMaxPathLength - 1] = 0;
            info.offset = (int32_t)entry.dataOffset;
            info.storedLength = (int32_t)entry.storedSize;
            info.length = (int32_t)entry.uncompressedSize;
            info.compressionType = (int32_t)entry.compressionType;
            info.location = eFileLocation_Pod;
            CInStreamFile file;
            // Entries marked as compressed are left out, since damaged compressed data ends in a
            // fatal report instead of a failed read.
            if (entry.compressionType == 0 && file.open(info, eFileMode_Binary)) {
                char chunk[64];
                // The bytes themselves are not compared, because damage may have moved the offset
                // or the length; what counts is that reading comes to an end.
                while (file.read(chunk, sizeof chunk) > 0) {
                }
            }
        }
    }
}

// A small archive cut at every byte and with each byte flipped in turn:
// every copy mounts, or is refused with the archive's error; the stored
// entries of what mounts read back through the file layer. (Damaged
// compressed data ends in the codec's fatal report, which the fuzz harness
// of archives takes as an answer.)
TEST_F(Archive, EveryCutAndFlipMountsOrIsRefusedWithItsError)
{
    CPodBuilder builder;
    builder.header.version = 4;
    builder.addEntry("a.txt", "alpha");
    ASSERT_TRUE(builder.addCompressedEntry("dir\\b.txt", HostBytes(40, 'b'), 2));
    const HostVector<SDamagedCopy> copies = damagedCopies(builder.build());
    for (size_t i = 0; i < copies.size(); ++i)
        addFile("D" + std::to_string(i) + ".POD", copies[i].bytes);
    mountDisc();
    addGetFileInfoHook(getFileInfoPod);
    int refused = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        const std::string name = "D" + std::to_string(i) + ".POD";
        char error[kPodErrorTextSize] = {};
        // Each copy starts from an empty list, so getPod(0) below is this copy and the limit on
        // mounted archives is not reached.
        ourPodSystem.kill();
        if (!ourPodSystem.mountPodSet(name.c_str(), error, false)) {
            ++refused;
            EXPECT_TRUE(std::string(error) == "File is corrupt" ||
                        std::string(error) == "I/O Error accessing file, or file is corrupt")
                << copies[i].describe() << ": " << error;
            continue;
        }
        const CPodFile& pod = *ourPodSystem.getPod(0);
        for (int e = 0; e < pod.getEntryCount(); ++e)
            if (pod.getEntry(e).compressionType == 0)
                readAll(pod.getEntry(e).name);
    }
    ourPodSystem.kill();
    // Guards against a hollow pass: if damage went unnoticed and nearly every copy mounted, the
    // loop above would find nothing to object to.
    EXPECT_GT(refused, (int)copies.size() / 4);
}

TEST_F(Archive, HundredAndFirstArchiveFails)
{
    // The bound is inclusive, so the disc holds one archive more than the system can mount.
    for (int i = 0; i <= kMaxMountedPods; ++i) {
        CPodBuilder builder;
        builder.addEntry("n.txt", std::to_string(i));
        addPod("N" + std::to_string(i) + ".POD", builder);
    }
    mountDisc();
    for (int i = 0; i < kMaxMountedPods; ++i)
        ASSERT_TRUE(ourPodSystem.mountPodSet(("N" + std::to_string(i) + ".POD").c_str(), nullptr, false));
    char error[kPodErrorTextSize] = {};
    // The file is on the disc and sound, so the refusal is about the number of mounts. The name is
    // written out for a limit of 100 and has to change along with kMaxMountedPods.
    EXPECT_FALSE(ourPodSystem.mountPodSet("N100.POD", error, false));
    EXPECT_STREQ("Too many PODs already mounted", error);
    EXPECT_EQ(kMaxMountedPods, ourPodSystem.getPodCount());
}

TEST_F(Archive, NameLongerThanAPathIsNotFoundAsItsFirstCharacters)
{
    // The longest name that fits in a path buffer together with its zero.
    const std::string longest(kMaxPathLength - 1, 'n');
    CPodBuilder builder;
    builder.addEntry(longest, "stored");
    addPod("LONG.POD", builder);
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("LONG.POD", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    EXPECT_EQ("stored", readAll(longest.c_str()));
    // Cut to the length of a buffer, both names would equal the stored one and find it by mistake;
    // an overlong name has to count as absent.
    for (const std::string& name : {longest + "x", longest + "nnnnnnnn"})
        EXPECT_EQ("<not found>", readAll(name.c_str())) << name.size();
}

TEST_F(Archive, HashedArchiveFindsByHashAndSkipsWildcards)
{
    CPodBuilder hashed, named;
    hashed.addEntry("flash\\menu.swf", "m");
    hashed.addEntry("flash\\hud.swf", "h");
    named.addEntry("flash\\a.swf", "a");
    named.addEntry("flash\\b.gfx", "b");
    named.addEntry("art\\t.tex", "t");
    addPod("H.POD", hashed);
    addPod("N.POD", named);
    mountDisc();
    // The last argument mounts the archive as hashed, so that find() compares hashes that ignore
    // case instead of names.
    ASSERT_TRUE(ourPodSystem.mountPodSet("H.POD", nullptr, true));
    ASSERT_TRUE(ourPodSystem.mountPodSet("N.POD", nullptr, false));
    EXPECT_TRUE(ourPodSystem.getPod(0)->isHashed());
    EXPECT_GE(ourPodSystem.getPod(0)->find("FLASH\\MENU.SWF"), 0);
    EXPECT_EQ(-1, ourPodSystem.getPod(0)->find("flash\\other.swf"));
    addGetFileInfoHook(getFileInfoPod);
    EXPECT_EQ("h", readAll("flash\\HUD.swf"));

    SPodFileSearch search;
    std::vector<std::string> found;
    // The search record carries the position from one call to the next. H.POD also holds .swf
    // files under flash, but wildcard searches pass over hashed archives, so every hit must come
    // from N.POD.
    for (bool more = ourPodSystem.findFirstFile("flash\\*.swf, *.gfx; art\\*", &search); more;
         more = ourPodSystem.findNextFile(&search)) {
        found.push_back(search.info.name);
        EXPECT_STREQ("N.POD", search.info.physicalPath);
    }
    // The hits follow the order of the patterns: the art entry would sort ahead of the flash ones,
    // yet comes last because its pattern does.
    EXPECT_EQ((std::vector<std::string>{"flash\\a.swf", "flash\\b.gfx", "art\\t.tex"}), found);
    // When the search runs out it clears the name, so no stale hit is left in the record.
    EXPECT_STREQ("", search.info.name);
}

// Names for the lookup tests: 3,000 spread over folders, equal names in
// different case (three and two of them), and names around and past the
// length the index holds in its records (39 bytes and the zero), a long one
// twice.
std::vector<std::string> lookupTestNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        char name[64];
        // For example, 24 gives "Level01\\Part_0024.TEX": 24 % 23 is 1, and multiples of 3 get the
        // upper-case extension.
        std::snprintf(name, sizeof name, "Level%02d\\Part_%04d.%s", i % 23, i, i % 3 ? "dat" : "TEX");
        names.push_back(name);
    }
    names.push_back("dup\\Same.dat");
    names.push_back("DUP\\same.DAT");
    names.push_back("Dup\\SAME.dat");
    names.push_back("pair.bin");
    names.push_back("PAIR.BIN");
    // The finished name is one character longer than the listed number: 38 gives 34 letters, the
    // digit 8 and ".Lng", 39 in all, while 39 gives 40. The list thus has names on both sides of
    // the 39 bytes held in a record.
    for (size_t length : {38u, 39u, 40u, 41u, 90u, 255u})
        names.push_back(std::string(length - 4, 'n') + std::to_string(length % 10) + ".Lng");
    // 86 letters and "0.lng" make 91 characters, equal but for case to the name built from 90
    // above. The pair forces a choice between duplicates too long to be held in a record.
    names.push_back(std::string(86, 'N') + "0.lng");
    return names;
}

// Each name, the name in flipped case, and an absent name next to it.
std::vector<std::string> lookupTestQueries(const std::vector<std::string>& names)
{
    std::vector<std::string> queries;
    for (const std::string& name : names) {
        queries.push_back(name);
        std::string flipped = name;
        // The casts to unsigned char are needed because the ctype functions are undefined for
        // negative values other than EOF. Digits, dots and backslashes come through unchanged.
        for (char& c : flipped)
            c = (char)(std::isupper((unsigned char)c) ? std::tolower((unsigned char)c) : std::toupper((unsigned char)c));
        queries.push_back(flipped);
        queries.push_back(name + "x");  // absent
    }
    queries.push_back("");
    return queries;
}

// Every query finds the entry a binary search over the sorted directory
// finds, and the hook's lookup answers with that entry's fields.
void expectSortedSearchAnswers(const CPodFile& pod, const std::vector<std::string>& queries)
{
    // The binary search below is the reference, and find() and findEntry() are held to it. It must
    // walk the directory just as the lookup without an index would, or the two could settle on
    // different duplicates.
    const bool hashed = pod.isHashed();
    for (const std::string& query : queries) {
        // Hashes are compared as signed numbers, so one with its top bit set counts as negative
        // and sorts first; an unsigned comparison would turn into the wrong half.
        int32_t hash = (int32_t)computeStringHashIgnoreCase(query.c_str(), 0);
        int low = 0, high = pod.getEntryCount() - 1, expected = -1;
        while (low <= high) {
            // Rounding down decides which of several equal names is met first. With two equal
            // entries at 0 and 1 the middle is 0, so 0 is the expected answer, and another way of
            // halving would change it.
            int middle = low + (high - low) / 2;
            const fileEntryStruct& entry = pod.getEntry(middle);
            int order = hashed ? (hash < (int32_t)entry.hash ? -1 : hash > (int32_t)entry.hash ? 1 : 0)
                               : __zel_stricmp(query.c_str(), entry.name);
            if (order == 0) {
                expected = middle;
                break;
            }
            if (order < 0)
                high = middle - 1;
            else
                low = middle + 1;
        }
        // Demands the very same index, not just some entry with an equal name.
        ASSERT_EQ(expected, pod.find(query.c_str())) << query << (hashed ? " hashed" : "");
        fileEntryStruct found = {};
        // findEntry() gets the key worked out beforehand by podNameKey(), so this also checks that
        // the key and the name lead to the same entry.
        ASSERT_EQ(expected >= 0, pod.findEntry(query.c_str(), CPodFile::podNameKey(query.c_str()), found))
            << query;
        if (expected >= 0) {
            const fileEntryStruct& entry = pod.getEntry(expected);
            EXPECT_EQ(entry.storedSize, found.storedSize) << query;
            EXPECT_EQ(entry.dataOffset, found.dataOffset) << query;
            EXPECT_EQ(entry.uncompressedSize, found.uncompressedSize) << query;
            EXPECT_EQ(entry.compressionType, found.compressionType) << query;
        }
    }
}

std::vector<std::string> Archive::addLookupTestPod()
{
    const std::vector<std::string> names = lookupTestNames();
    CPodBuilder builder;
    // Each entry holds its own number as text, at least one byte, so the data offsets differ and
    // picking the wrong duplicate shows up in the compared fields.
    for (size_t i = 0; i < names.size(); ++i)
        builder.addEntry(names[i], std::to_string(i));
    addPod("BIG.POD", builder);
    // Mounts the disc as well, so a test that needs more files has to add them before calling
    // this.
    mountDisc();
    return lookupTestQueries(names);
}

// The lookup index must answer exactly as a binary search over the sorted
// directory does, names spelled in any case, duplicate names included (the
// search settles on one of them), for named and hashed archives alike.
TEST_F(Archive, IndexedLookupAnswersAsTheSortedDirectory)
{
    const std::vector<std::string> queries = addLookupTestPod();
    for (bool hashed : {false, true}) {
        CPodFile pod;
        // Set before mount(), because the mode decides whether the directory is ordered by hash or
        // by name.
        pod.setHashed(hashed);
        ASSERT_TRUE(pod.mount("BIG.POD", nullptr));
        expectSortedSearchAnswers(pod, queries);
    }
}

// With the heap too short for the index, but not for the directory and the
// names, the archive mounts and lookups binary-search with the same answers.
TEST_F(Archive, LookupWithoutMemoryForTheIndexAnswersTheSame)
{
    const std::vector<std::string> queries = addLookupTestPod();
    for (bool hashed : {false, true}) {
        // Take every block of the heap, then give back three holes of
        // 192 KB apart: room for the file window (128 KB), the directory
        // (about 96 KB) and the names, none for the index (about 270 KB).
        const int kHole = 192 << 10;
        HostVector<void*> taken;
        // Goes from large blocks to small ones: the big size takes most of the heap, and the
        // smaller ones fill the leftovers until not even 64 bytes can be had.
        for (int size : {kHole, 4096, 64})
            while (void* block = ourMalloc2(size))
                taken.push_back(block);
        // The holes below are blocks 3, 6 and 9, so block 10 must exist to bound the last one.
        ASSERT_GT(taken.size(), 10u);
        // Two blocks stay taken between one hole and the next, so the freed spaces cannot merge
        // into one large enough for the index.
        for (int hole : {3, 6, 9}) {
            ourFree2(taken[hole]);
            // Cleared so that the loop giving the blocks back does not free this one a second
            // time.
            taken[hole] = nullptr;
        }
        const int largest = getLargestAvailableMemoryBlockOnMem2(0);
        CPodFile pod;
        pod.setHashed(hashed);
        // The result is kept and checked later, since an assertion failing here would return with
        // the heap still full and upset the tests after it.
        const bool mounted = pod.mount("BIG.POD", nullptr);
        for (void* block : taken)
            ourFree2(block);
        // Confirms that the setup worked: had there been a free block of 270 KB, the index could
        // have been built and the fallback search would not have been tested.
        EXPECT_LT(largest, 270 << 10);
        ASSERT_TRUE(mounted) << (hashed ? "hashed" : "named");
        expectSortedSearchAnswers(pod, queries);
    }
}

TEST_F(Archive, MemoryReport)
{
    CPodBuilder builder;
    builder.addEntry("abc", "1");
    builder.addEntry("de", "2");
    addPod("R.POD", builder);
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("R.POD", nullptr, false));
    int size = ourPodSystem.getPod(0)->getMemoryUsage();
    // Besides the object itself, each entry counts 20 bytes, and the names count 4 for "abc" and 3
    // for "de", zeros included: 47 bytes in all.
    EXPECT_EQ((int)sizeof(CPodFile) + 2 * 20 + 4 + 3, size);

    char buffer[512] = {};
    // The stream is given one byte less than the buffer, so the text stays closed by a zero
    // however much is written.
    COutStreamMemory out(buffer, sizeof buffer - 1);
    ourPodSystem.getMemoryUsageReport(out, false);
    char expected[128];
    std::snprintf(expected, sizeof expected, "1 PODs, 2 files, %.1fK\n", size / 1024.0);
    EXPECT_STREQ(expected, buffer);

    COutStreamMemory detailed(buffer, sizeof buffer - 1);
    // The buffer is used again, so it is cleared to keep the first report from showing behind the
    // second.
    std::fill(buffer, buffer + sizeof buffer, 0);
    ourPodSystem.getMemoryUsageReport(detailed, true);
    char line[128];
    std::snprintf(line, sizeof line, "%-20s %6d files %7.1fK\n", "R.POD", 2, size / 1024.0);
    std::string lines = line;
    // With a single archive mounted, the total repeats that archive's figures under another name.
    std::snprintf(line, sizeof line, "%-20s %6d files %7.1fK\n", "TOTAL", 2, size / 1024.0);
    lines += line;
    EXPECT_EQ(lines, buffer);
}

TEST_F(Archive, DefaultSetWithTestArchive)
{
    const char* names[] = {"TEST.POD", "WIIPKGEN.POD", "WIIPKGART.POD", "WIIENSND.POD", "WIISET.POD",
                           "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"};
    for (const char* name : names) {
        CPodBuilder builder;
        builder.addEntry("x.txt", name);
        addPod(name, builder);
    }
    mountDisc();
    ourPodSystem.init();
    std::vector<std::string> mounted;
    for (int i = 0; i < ourPodSystem.getPodCount(); ++i)
        mounted.push_back(ourPodSystem.getPod(i)->getPath());
    // With TEST.POD on the disc, init() leaves out both WIIPKG archives although they are there,
    // and mounts WIIART.POD. The builders share one priority, so the list shows the order of
    // mounting.
    EXPECT_EQ((std::vector<std::string>{"TEST.POD", "WIIENSND.POD", "WIISET.POD", "WIIART.POD", "WIIMODEL.POD",
                                        "WIILANGUAGE.POD", "WIICOMMON.POD"}),
              mounted);
}

TEST_F(Archive, DefaultSetWithPackageArtSkipsArt)
{
    const char* names[] = {"WIIPKGFR.POD", "WIIPKGART.POD", "WIIENSND.POD", "WIISET.POD", "WIIMODEL.POD",
                           "WIILANGUAGE.POD", "WIICOMMON.POD", "WIIMUSND.POD"};
    for (const char* name : names) {
        CPodBuilder builder;
        // The fourth letter is 'C' in WIICOMMON.POD and in no other name of the list, so that
        // archive alone gets the lower number.
        builder.header.priority = name[3] == 'C' ? 1 : 10; // COMMON first after ordering
        builder.addEntry("x.txt", name);
        addPod(name, builder);
    }
    mountDisc();
    // The language has to be set before init(), which takes the package archive's name from it,
    // here WIIPKGFR.POD.
    setCurrentLanguage(eLanguage_French);
    ourPodSystem.init();
    std::vector<std::string> mounted;
    for (int i = 0; i < ourPodSystem.getPodCount(); ++i)
        mounted.push_back(ourPodSystem.getPod(i)->getPath());
    // WIICOMMON.POD, last in the set above, comes first, which shows that init() enforces the
    // priorities when it is done. WIIART.POD is not on the disc, and with the package art mounted
    // its absence is no error.
    EXPECT_EQ((std::vector<std::string>{"WIICOMMON.POD", "WIIPKGFR.POD", "WIIPKGART.POD", "WIIENSND.POD",
                                        "WIIMUSND.POD", "WIISET.POD", "WIIMODEL.POD", "WIILANGUAGE.POD"}),
              mounted);
}

TEST_F(Archive, MissingRequiredArchiveIsFatal)
{
    // WIIENSND.POD is missing too, but it comes before the art archive in the set and is passed
    // over in silence; the report must name WIIART.POD.
    const char* names[] = {"TEST.POD", "WIISET.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"};
    for (const char* name : names) {
        CPodBuilder builder;
        // Archives without entries are enough, since only mounting is tested.
        addPod(name, builder);
    }
    mountDisc();
    // EXPECT_DEATH runs the statement in a child process, so the archives mounted before the fatal
    // error do not appear in this one.
    EXPECT_DEATH(ourPodSystem.init(), "Can't mount WIIART.POD: File not found");
}

// Mount errors pass through the message table: a French message file turns
// them into French, in the fatal "Can't mount" report too.
TEST_F(Archive, MountErrorsComeFromTheMessageFile)
{
    // The English text is itself the key of the table, so an error keeps its English wording when
    // no translation is loaded.
    addFile("world/fr/msglist.txt", "Message list\n0\nDouble byte\n0\nFont\n\"\"\n"
                                    "\"File is corrupt\", \"Le fichier est corrompu\"\n"
                                    "\"File not found\", \"Fichier introuvable\"\n");
    // At 48 bytes the file is shorter than a header, yet the expected error is the one for
    // corruption. The test thus relies on the magic being judged before a short header is
    // reported.
    addFile("JUNK.POD", "QOD4 and nothing else that looks like an archive");
    const char* names[] = {"TEST.POD", "WIISET.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"};
    for (const char* name : names)
        addPod(name, CPodBuilder());
    mountDisc();
    ASSERT_EQ(1, initMessage("world\\fr\\msglist.txt"));
    EXPECT_EQ("Le fichier est corrompu", mountError("JUNK.POD"));
    EXPECT_EQ("Fichier introuvable", mountError("NONE.POD"));
    EXPECT_DEATH(ourPodSystem.init(), "Can't mount WIIART.POD: Fichier introuvable");
    // Drops the French table, after which the same failure reads in English again. The steps of
    // this fixture's TearDown() do not touch the table, so without this line the French texts
    // could reach later tests.
    initMessage(nullptr);
    EXPECT_EQ("File not found", mountError("NONE.POD"));
}

} // namespace
