// Archives and packages with directories and chunks at and past their
// limits: entries that overlap, point past the archive or repeat a name;
// chunks of size 0, "negative" and past the file; packages nested in
// chunks; handlers that read too little, too much or seek about.
#include "engine/core/byteorder.h"
#include "engine/file/package.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/file/pod_disc_fixture.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace container_extremes {

// ---------------------------------------------------------------------------
// Archives

class ArchiveExtremes : public PodDiscTest {
protected:
    // The bytes of a logical file, "<no open>" when it does not open.
    std::string readAll(const char* name)
    {
        CInStreamFile file;
        if (!file.open(name, eFileMode_Binary))
            return "<no open>";
        std::string bytes;
        char buffer[64];
        for (int n = file.read(buffer, sizeof buffer); n > 0; n = file.read(buffer, sizeof buffer))
            bytes.append(buffer, n);
        return bytes;
    }
};

// Rewrites one POD4 directory record's stored size and data offset.
void patchEntry(HostBytes& pod, int index, uint32_t storedSize, uint32_t dataOffset)
{
    const uint32_t directory = readLE32(pod.data() + CPodBuilder::kDirectoryAt);
    uint8_t* record = pod.data() + directory + index * CPodBuilder::directoryRecordSize(4);
    writeLE32(record + 4, storedSize);
    writeLE32(record + 8, dataOffset);
    writeLE32(record + 12, storedSize);
}

TEST_F(ArchiveExtremes, DirectoryEntriesOverlappingPastTheEndAndRepeated)
{
    std::string a;
    for (int i = 0; i < 100; ++i)
        a += (char)('A' + i % 26);
    CPodBuilder builder;
    builder.addEntry("a.bin", a);         // 0
    builder.addEntry("overlap.bin", "x"); // 1: the second half of a.bin
    builder.addEntry("past.bin", "x");    // 2: runs 5 bytes past the end
    builder.addEntry("atend.bin", "x");   // 3: size 0 right at the end
    builder.addEntry("far.bin", "x");     // 4: offset near 4 GB
    builder.addEntry("huge.bin", "x");    // 5: size near 4 GB
    builder.addEntry("dup.bin", "first");
    builder.addEntry("DUP.BIN", "second");
    HostBytes pod = builder.build();
    const uint32_t size = (uint32_t)pod.size();
    const uint32_t aOffset = CPodBuilder::kHeaderSize;
    patchEntry(pod, 1, 50, aOffset + 50);
    patchEntry(pod, 2, 10, size - 5);
    patchEntry(pod, 3, 0, size);
    patchEntry(pod, 4, 16, 0xFFFFFFF0u);
    patchEntry(pod, 5, 0xFFFFFFF0u, aOffset);
    addFile("X.POD", pod);
    mountDisc();
    char error[kPodErrorTextSize] = {};
    ASSERT_TRUE(ourPodSystem.mountPodSet("X.POD", error, false)) << error;
    addGetFileInfoHook(getFileInfoPod);

    EXPECT_EQ(a, readAll("a.bin"));
    EXPECT_EQ(a.substr(50), readAll("overlap.bin"));
    EXPECT_EQ("", readAll("atend.bin"));
    // Entries whose bytes lie outside the archive are found but do not open.
    for (const char* name : {"past.bin", "far.bin", "huge.bin"}) {
        SFileInfo info;
        info.setName(nullptr, name);
        EXPECT_TRUE(getFileInfo(&info)) << name;
        EXPECT_EQ("<no open>", readAll(name)) << name;
    }
    // A repeated name answers with one entry, the same every time.
    const std::string dup = readAll("Dup.bin");
    EXPECT_TRUE(dup == "first" || dup == "second") << dup;
    EXPECT_EQ(dup, readAll("dup.bin"));
    EXPECT_EQ(dup, readAll("DUP.BIN"));
    // The refused opens gave their disc records back.
    CInStreamFile files[kMaxOpenRawFiles];
    for (CInStreamFile& f : files)
        EXPECT_TRUE(f.open("a.bin", eFileMode_Binary));
}

// ---------------------------------------------------------------------------
// Packages

struct SCall {
    std::string name;
    int position; // of the stream when the handler was called
};
std::vector<SCall> gCalls;
std::vector<std::string> gInnerResults; // message of each nested load ("" ok)
int gReadBytes = 0;                     // bytes the reading handler reads

void recordingHandler(int, const char* name, CInStream& stream)
{
    gCalls.push_back(SCall{name, stream.tell()});
}

void readingHandler(int, const char* name, CInStream& stream)
{
    gCalls.push_back(SCall{name, stream.tell()});
    char buffer[256];
    for (int left = gReadBytes; left > 0;) {
        int n = stream.read(buffer, left < (int)sizeof buffer ? left : (int)sizeof buffer);
        if (n <= 0)
            break;
        left -= n;
    }
}

// Reads its chunk data as a package of its own.
void nestingHandler(int, const char* name, CInStream& stream)
{
    gCalls.push_back(SCall{name, stream.tell()});
    char message[kPackageMessageSize];
    bool ok = loadPackage(stream, message);
    gInnerResults.push_back(ok ? "" : message);
}

// Reads part of its data, then seeks back to the start of the stream.
void rewindingHandler(int, const char* name, CInStream& stream)
{
    gCalls.push_back(SCall{name, stream.tell()});
    stream.getChar();
    stream.seek(0, 0);
}

class PackageExtremes : public ::testing::Test {
protected:
    void SetUp() override
    {
        packageLoadHandlerCount = 0;
        gCalls.clear();
        gInnerResults.clear();
        gReadBytes = 0;
        addPackageLoadHandler("_rec", recordingHandler);
        addPackageLoadHandler("_red", readingHandler);
        addPackageLoadHandler("nest", nestingHandler);
        addPackageLoadHandler("_rew", rewindingHandler);
    }
    void TearDown() override { packageLoadHandlerCount = 0; }

    // Loads bytes from `lead` bytes into a memory stream; the message.
    std::string load(const HostBytes& bytes, bool expectOk, int lead = 0)
    {
        HostBytes data(lead, 0xEE);
        data.insert(data.end(), bytes.begin(), bytes.end());
        CInStreamMemory stream(data.data(), (int)data.size());
        stream.seek(lead, 0);
        char message[kPackageMessageSize];
        EXPECT_EQ(expectOk, loadPackage(stream, message)) << message;
        return message;
    }
};

// Chunk sizes whose rounding passes 2 GB or that read as negative numbers
// end at the end of the data with the damage message; none loops.
TEST_F(PackageExtremes, ChunkSizesBeyondTheFile)
{
    for (uint32_t size : {0x7FFFFFE1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFE0u, 0xFFFFFFFFu}) {
        gCalls.clear();
        HostBytes bytes = CPkgBuilder::header(CPkgBuilder::kMagic, CPkgBuilder::tagNumber("_rec"), size, "big");
        bytes.resize(bytes.size() + 64, 0);
        CPkgBuilder end;
        HostBytes tail = end.build();
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        EXPECT_EQ("I/O error or file is corrupt", load(bytes, false)) << size;
        EXPECT_EQ(1u, gCalls.size()) << size;
    }
}

// A run of empty chunks: each header follows the last 96 bytes on, with the
// handlers at their data, and a package that starts inside a stream counts
// its alignment from there.
TEST_F(PackageExtremes, EmptyChunksAndAPackageInsideAStream)
{
    CPkgBuilder builder;
    for (int i = 0; i < 40; ++i)
        builder.addChunk("_rec", "e" + std::to_string(i), "");
    builder.addChunk("_rec", "last", "z");
    for (int lead : {0, 7}) {
        gCalls.clear();
        EXPECT_EQ("", load(builder.build(), true, lead)) << lead;
        ASSERT_EQ(41u, gCalls.size()) << lead;
        for (int i = 0; i < 41; ++i)
            EXPECT_EQ(lead + 96 * (i + 1), gCalls[i].position) << lead << " " << i;
    }
}

// A handler that reads past its chunk is not corrected: the loader then
// finds no header where it looks and says so; one that reads the whole rest
// of the file leaves the loader at the end.
TEST_F(PackageExtremes, HandlersThatReadTooMuch)
{
    CPkgBuilder builder;
    builder.addChunk("_red", "greedy", std::string(40, 'g'));
    builder.addChunk("_rec", "next", "n");
    struct SCase {
        int reads;
        const char* message;
        size_t calls;
    };
    const SCase cases[] = {
        {40, "", 2},  // its data
        {64, "", 2},  // data and padding
        {65, "File is corrupt - magic value mismatch in chunk head", 1},
        {100000, "I/O error or file is corrupt", 1},
    };
    for (const SCase& c : cases) {
        gCalls.clear();
        gReadBytes = c.reads;
        EXPECT_EQ(c.message, load(builder.build(), c.message[0] == 0)) << c.reads;
        EXPECT_EQ(c.calls, gCalls.size()) << c.reads;
    }
}

// A handler that seeks back to the start of the stream: skipping reads
// forward from wherever it left the stream, so the next chunk is found.
TEST_F(PackageExtremes, HandlerThatRewindsTheStream)
{
    CPkgBuilder builder;
    builder.addChunk("_rew", "rewind", std::string(70, 'r'));
    builder.addChunk("_rec", "next", "n");
    EXPECT_EQ("", load(builder.build(), true));
    ASSERT_EQ(2u, gCalls.size());
    EXPECT_EQ("next", gCalls[1].name);
    EXPECT_EQ(96 + 96 + 96, gCalls[1].position);
}

// Packages nested three deep inside chunks load whole, and the outer load
// goes on after each; a damaged inner package fails only its own load.
TEST_F(PackageExtremes, PackagesNestedInChunks)
{
    CPkgBuilder inner;
    inner.addChunk("_rec", "leaf", "1");
    CPkgBuilder middle;
    middle.addChunk("nest", "inner", inner.build());
    middle.addChunk("_rec", "middle-after", "2");
    CPkgBuilder outer;
    outer.addChunk("nest", "middle", middle.build());
    HostBytes broken = inner.build();
    broken[0] ^= 0xFF;
    outer.addChunk("nest", "broken", broken);
    outer.addChunk("_rec", "outer-after", "3");

    EXPECT_EQ("", load(outer.build(), true));
    std::vector<std::string> names;
    for (const SCall& c : gCalls)
        names.push_back(c.name);
    EXPECT_EQ((std::vector<std::string>{"middle", "inner", "leaf", "middle-after", "broken", "outer-after"}),
              names);
    EXPECT_EQ((std::vector<std::string>{"", "", "File is corrupt - magic value mismatch in chunk head"}), gInnerResults);
}

} // namespace container_extremes
