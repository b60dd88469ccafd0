// Streams at and past their ends: reads and seeks with counts and offsets of
// 0, negative and huge, on every input stream kind (memory, disc file,
// archive entries plain and compressed, so a stream inside a larger file),
// and the output streams at their limits.
#include "engine/core/heap.h"
#include "engine/file/asyncio.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_async.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_outfile.h"
#include "engine/file/qmstream_sinks.h"
#include "tests/engine/file/pod_disc_fixture.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stream_extremes {

// The 300 bytes every stream of the table reads.
std::string content()
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += (char)(i * 7 + 3);
    return bytes;
}

// Checks one open stream over content() against the result conventions.
void checkLimits(CInStream& in, const char* what)
{
    SCOPED_TRACE(what);
    const std::string bytes = content();
    const int n = (int)bytes.size();
    ASSERT_TRUE(in.ok());
    ASSERT_EQ(0, in.tell());
    EXPECT_EQ(n, in.getLength());

    // Put-backs at the start and out-of-range characters are refused.
    EXPECT_EQ(0, in.ungetChar('a'));
    EXPECT_EQ(0, in.tell());

    // Absolute reads outside the data are the end, and do not move.
    for (int p : {INT_MIN, -1, n, n + 1, INT_MAX})
        EXPECT_EQ(-1, in.getCharAt(p)) << p;
    EXPECT_EQ((unsigned char)bytes[n - 1], in.getCharAt(n - 1));
    EXPECT_EQ(0, in.tell());

    // Counts of 0 and below copy nothing and do not move.
    char buffer[512];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(0, in.read(buffer, 0));
    EXPECT_LE(in.read(buffer, -1), 0);
    EXPECT_LE(in.read(buffer, INT_MIN), 0);
    EXPECT_EQ(0, in.tell());
    EXPECT_EQ(0x5A, (unsigned char)buffer[0]);

    // Seeks: the target must lie in 0..length; a refused one does not move.
    struct SSeek {
        int offset, origin, result, position;
    };
    const SSeek seeks[] = {
        {10, 0, 1, 10},        {-1, 0, 0, 10},       {n, 0, 1, n},         {n + 1, 0, 0, n},
        {INT_MAX, 0, 0, n},    {INT_MIN, 0, 0, n},   {0, 2, 1, n},         {1, 2, 0, n},
        {-n, 2, 1, 0},         {-n - 1, 2, 0, 0},    {INT_MIN, 2, 0, 0},   {INT_MAX, 2, 0, 0},
        {5, 1, 1, 5},          {-6, 1, 0, 5},        {INT_MAX, 1, 0, 5},   {INT_MIN, 1, 0, 5},
        {n - 5, 1, 1, n},      {1, 1, 0, n},         {0, 3, 0, n},         {0, -1, 0, n},
    };
    for (const SSeek& s : seeks) {
        EXPECT_EQ(s.result, in.seek(s.offset, s.origin)) << s.offset << " from " << s.origin;
        EXPECT_EQ(s.position, in.tell()) << s.offset << " from " << s.origin;
    }

    // At the end: every read says so and nothing moves.
    ASSERT_EQ(1, in.seek(0, 2));
    EXPECT_EQ(-1, in.getChar());
    EXPECT_EQ(-1, in.peek());
    EXPECT_EQ(-1, in.read(buffer, 1));
    EXPECT_EQ(-1, in.read(buffer, INT_MAX));
    EXPECT_EQ(1, in.eof());
    EXPECT_EQ(n, in.tell());

    // A huge count from near the end copies only what is left.
    ASSERT_EQ(1, in.seek(-3, 2));
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(3, in.read(buffer, INT_MAX));
    EXPECT_EQ(bytes.substr(n - 3), std::string(buffer, 3));
    EXPECT_EQ(0x5A, (unsigned char)buffer[3]);
    EXPECT_EQ(n, in.tell());

    // A put-back at the end steps back over the last byte.
    EXPECT_EQ(1, in.ungetChar(bytes[n - 1]));
    EXPECT_EQ((unsigned char)bytes[n - 1], in.getChar());
    EXPECT_EQ(0, in.ungetChar(-1));
    EXPECT_EQ(0, in.ungetChar(256));

    // The whole data from the start in one read of a huge count.
    ASSERT_EQ(1, in.seek(0, 0));
    std::vector<char> all(n + 64, 0x5A);
    EXPECT_EQ(n, in.read(all.data(), INT_MAX));
    EXPECT_EQ(bytes, std::string(all.data(), n));
    EXPECT_EQ(0x5A, (unsigned char)all[n]);
}

class StreamExtremes : public PodDiscTest {
protected:
    // content() as a disc file, and as entries of an archive: plain after
    // 5 bytes of another entry (so it starts off the 32-byte grid and other
    // bytes follow it), and compressed.
    void addFilesAndMount()
    {
        const std::string bytes = content();
        addFile("plain.bin", bytes);
        CPodBuilder builder;
        builder.addEntry("before.bin", "12345");
        builder.addEntry("entry.bin", HostBytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(builder.addCompressedEntry("packed.bin", HostBytes(bytes.begin(), bytes.end()), 2));
        builder.addEntry("after.bin", std::string(100, 'z'));
        addFile("E.POD", builder.build());
        mountDisc();
        ASSERT_TRUE(ourPodSystem.mountPodSet("E.POD", nullptr, false));
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
    }
};

TEST_F(StreamExtremes, EveryInputStreamKindKeepsItsEnds)
{
    addFilesAndMount();
    const std::string bytes = content();
    {
        CInStreamMemory memory(bytes.data(), (int)bytes.size());
        checkLimits(memory, "memory");
    }
    {
        CInStreamRawFile raw;
        ASSERT_TRUE(raw.open("plain.bin"));
        checkLimits(raw, "raw disc file");
    }
    for (const char* name : {"plain.bin", "entry.bin"}) {
        CInStreamFile file;
        ASSERT_TRUE(file.open(name, eFileMode_Binary)) << name;
        checkLimits(file, name);
    }
    {
        SFileInfo info;
        info.setName(nullptr, "entry.bin");
        ASSERT_TRUE(getFileInfo(&info));
        CInStreamRawFile raw;
        ASSERT_TRUE(raw.open(info));
        checkLimits(raw, "raw archive entry");
    }
}

// Through the decompressing pipe the same rules hold; among them a put-back
// of a value that is no byte (the end result -1, say) is refused rather than
// stepping back over the last byte.
TEST_F(StreamExtremes, CompressedEntryKeepsItsEnds)
{
    addFilesAndMount();
    CInStreamFile file;
    ASSERT_TRUE(file.open("packed.bin", eFileMode_Binary));
    checkLimits(file, "compressed entry");
}

// A sub-file whose place in its physical file reaches past that file's end
// (a damaged archive directory) is refused when opened; one that ends right
// at the end opens. Nothing of the parent beyond the entry is ever read.
TEST_F(StreamExtremes, EntryPastItsArchiveIsRefusedAtOpen)
{
    addFilesAndMount();
    SFileInfo info;
    info.setName(nullptr, "entry.bin");
    ASSERT_TRUE(getFileInfo(&info));
    SFileInfo physical;
    physical.setName(nullptr, "E.POD");
    ASSERT_TRUE(getLocalFileInfo(&physical));
    const int archiveLength = physical.storedLength;

    struct SCase {
        int offset, storedLength;
        bool opens;
    };
    const SCase cases[] = {
        {archiveLength - 10, 10, true},  {archiveLength - 10, 11, false}, {archiveLength, 0, true},
        {archiveLength + 1, 0, false},   {INT_MAX, 1, false},             {INT_MAX - 5, 10, false},
        {-32, 10, false},                {0, -1, false},                  {0, INT_MAX, false},
    };
    for (const SCase& c : cases) {
        SFileInfo bad = info;
        bad.offset = c.offset;
        bad.storedLength = bad.length = c.storedLength;
        CInStreamRawFile raw;
        EXPECT_EQ(c.opens, raw.open(bad)) << c.offset << "+" << c.storedLength;
        CInStreamFile file;
        EXPECT_EQ(c.opens, file.open(bad, eFileMode_Binary)) << c.offset << "+" << c.storedLength;
        if (c.opens) {
            char buffer[64];
            EXPECT_EQ(c.storedLength ? c.storedLength : -1, file.read(buffer, INT_MAX));
            EXPECT_EQ(-1, file.getChar());
        }
    }
    // Refused opens give their disc records back.
    CInStreamRawFile files[kMaxOpenRawFiles];
    for (CInStreamRawFile& f : files)
        EXPECT_TRUE(f.open("plain.bin"));
}

TEST_F(StreamExtremes, EmptyDataAndClosedStreams)
{
    CInStreamMemory empty(nullptr, 0);
    char c = 0;
    EXPECT_EQ(-2, empty.read(&c, 1));
    EXPECT_EQ(-2, empty.getChar());
    CInStreamMemory zero("x", 0);
    EXPECT_EQ(-1, zero.getChar());
    EXPECT_EQ(-1, zero.read(&c, INT_MAX));
    EXPECT_EQ(1, zero.seek(0, 2));
    EXPECT_EQ(0, zero.seek(1, 0));
    CInStreamMemory negative("xyz", -5);
    EXPECT_EQ(0, negative.getLength());
    EXPECT_EQ(-1, negative.getChar());

    CInStreamFile closed;
    EXPECT_EQ(-2, closed.getChar());
    EXPECT_EQ(-2, closed.read(&c, 1));
    EXPECT_EQ(-2, closed.seek(0, 0));
    EXPECT_EQ(-1, closed.getLength());
    EXPECT_EQ(-1, closed.eof());
    CInStreamRawFile raw;
    EXPECT_EQ(-2, raw.read(&c, 1));
    EXPECT_EQ(0, raw.seek(0, 0));
}

// A fixed memory target takes what fits and then answers -1; counts of 0 and
// below write nothing; a seek never leaves the buffer.
TEST(StreamExtremesOut, FixedMemoryTargetAtItsCapacity)
{
    char target[8];
    std::memset(target, '.', sizeof target);
    COutStreamMemory out(target, 8);
    EXPECT_EQ(0, out.write("abc", 0));
    EXPECT_EQ(0, out.write("abc", -1));
    EXPECT_EQ(0, out.write("abc", INT_MIN));
    EXPECT_EQ(0, out.tell());
    EXPECT_EQ(0, out.seek(9, 0));
    EXPECT_EQ(0, out.seek(-1, 0));
    EXPECT_EQ(0, out.seek(INT_MAX, 1));
    EXPECT_EQ(0, out.seek(1, 2));
    EXPECT_EQ(1, out.seek(0, 2));
    EXPECT_EQ(8, out.tell());
    EXPECT_EQ(-1, out.putChar('x'));
    EXPECT_EQ(-1, out.write("x", 1));
    EXPECT_EQ(1, out.seek(6, 0));
    EXPECT_EQ(2, out.write("0123456789", 10));
    EXPECT_EQ(8, out.getLength());
    EXPECT_EQ("......01", std::string(target, 8));
    CInStreamMemory in;
    EXPECT_FALSE(out.detachToInStreamMemory(in));
}

// A growable target sought far ahead fills the gap with zeros; a target that
// the heap cannot hold is an error, not a wrap-around.
TEST(StreamExtremesOut, GrowableMemoryTargetFarAheadAndPastTheHeap)
{
    COutStreamMemory out;
    EXPECT_EQ(1, out.seek(100000, 0));
    EXPECT_EQ(0, out.putChar('x'));
    EXPECT_EQ(100001, out.getLength());
    EXPECT_EQ(2, out.write("yz", 2));
    CInStreamMemory in;
    ASSERT_TRUE(out.detachToInStreamMemory(in));
    EXPECT_EQ(100003, in.getLength());
    EXPECT_EQ(0, in.getCharAt(0));
    EXPECT_EQ(0, in.getCharAt(99999));
    EXPECT_EQ('x', in.getCharAt(100000));
    EXPECT_EQ('z', in.getCharAt(100002));
    in.close();

    COutStreamMemory huge;
    EXPECT_EQ(0, huge.seek(INT_MAX, 0));
    EXPECT_EQ(0, huge.seek(-1, 0));
    if (huge.seek(INT_MAX / 2, 0) == 1) {
        // Far beyond any heap: the growth fails with -2 and nothing is kept.
        EXPECT_EQ(-2, huge.putChar('x'));
        EXPECT_EQ(-2, huge.write("x", 1));
        EXPECT_EQ(0, huge.getLength());
    }
}

TEST(StreamExtremesOut, CountingSinkAtItsLimits)
{
    struct SCase {
        int limit;
        int writes[3];
        int results[3];
        int length;
    };
    const SCase cases[] = {
        {0, {1, 0, -5}, {-1, 0, 0}, 0},
        {10, {4, INT_MAX, 1}, {4, 6, -1}, 10},
        {-1, {INT_MAX, INT_MAX, 1}, {INT_MAX, 0, 0}, INT_MAX},
        {-1, {INT_MIN, 0, 3}, {0, 0, 3}, 3},
    };
    for (const SCase& c : cases) {
        COutStreamCount out(c.limit);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.results[i], out.write(nullptr, c.writes[i])) << c.limit << " write " << i;
        EXPECT_EQ(c.length, out.getLength()) << c.limit;
        EXPECT_EQ(0, out.seek(-1, 0));
        EXPECT_EQ(0, out.seek(INT_MAX, 1));
    }
    COutStreamCount full(-1);
    ASSERT_EQ(1, full.seek(INT_MAX, 0));
    EXPECT_EQ(-2, full.putChar('x'));
    EXPECT_EQ(INT_MAX, full.tell());
}

// The read-ahead stream never blocks, so it is driven with polls; at its
// ends it answers as every stream does, whatever the counts, offsets and
// minimum read-ahead it is given.
TEST_F(StreamExtremes, ReadAheadStreamKeepsItsEnds)
{
    addFilesAndMount();
    initAsyncIO();
    const std::string bytes = content();
    const int n = (int)bytes.size();
    for (const char* name : {"plain.bin", "entry.bin"}) {
        for (int minimumAhead : {INT_MIN, -1, 0, 64, INT_MAX}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(minimumAhead));
            SFileInfo info;
            info.setName(nullptr, name);
            ASSERT_TRUE(getFileInfo(&info));
            CInStreamFileAsync in;
            ASSERT_TRUE(in.open(info, 128, nullptr, minimumAhead));
            char buffer[512];
            std::memset(buffer, 0x5A, sizeof buffer);
            EXPECT_EQ(0, in.read(buffer, 0));
            EXPECT_EQ(0, in.read(buffer, INT_MIN));
            EXPECT_EQ(0, in.tell());
            EXPECT_EQ(0, in.seek(-1, 0));
            EXPECT_EQ(0, in.seek(n + 1, 0));
            EXPECT_EQ(0, in.seek(INT_MAX, 1));
            EXPECT_EQ(0, in.seek(INT_MIN, 2));
            EXPECT_EQ(0, in.tell());
            std::string got;
            for (int guard = 0; guard < 1000 && (int)got.size() < n; ++guard) {
                in.poll();
                int r = in.read(buffer, INT_MAX);
                if (r > 0)
                    got.append(buffer, r);
            }
            EXPECT_EQ(bytes, got);
            EXPECT_EQ(-1, in.read(buffer, INT_MAX));
            EXPECT_EQ(-1, in.peek());
            EXPECT_EQ(1, in.eof());
            EXPECT_EQ(0, in.ungetChar('a'));
            ASSERT_EQ(1, in.seek(-1, 2));
            int c = -1;
            for (int guard = 0; guard < 100 && c < 0; ++guard)
                c = in.getChar();
            EXPECT_EQ((unsigned char)bytes[n - 1], c);
            EXPECT_EQ(n, in.tell());
        }
    }
    killAsyncIO();
}

// Opening, reading to the end and closing every kind of stream many times
// over, as level after level does, gives back all its memory and records.
TEST_F(StreamExtremes, ManyOpensGiveEverythingBack)
{
    addFilesAndMount();
    auto cycle = [](const char* name) {
        CInStreamFile file;
        if (!file.open(name, eFileMode_Binary))
            return -1;
        char buffer[100];
        int total = 0;
        for (int n = file.read(buffer, sizeof buffer); n > 0; n = file.read(buffer, sizeof buffer))
            total += n;
        return total;
    };
    for (const char* name : {"plain.bin", "entry.bin", "packed.bin", "missing.bin"})
        cycle(name); // first use may set up lasting tables
    const int used1 = gOurHeap.usedBytes;
    const int used2 = gOurMem2Heap.usedBytes;
    for (int i = 0; i < 500; ++i) {
        for (const char* name : {"plain.bin", "entry.bin", "packed.bin"})
            ASSERT_EQ(300, cycle(name)) << name << " " << i;
        ASSERT_EQ(-1, cycle("missing.bin"));
        COutStreamMemory out;
        for (int k = 0; k < 300; ++k)
            out.putChar((unsigned char)k);
        CInStreamMemory in;
        out.detachToInStreamMemory(in);
    }
    EXPECT_EQ(used1, gOurHeap.usedBytes);
    EXPECT_EQ(used2, gOurMem2Heap.usedBytes);
    CInStreamRawFile files[kMaxOpenRawFiles];
    for (CInStreamRawFile& f : files)
        EXPECT_TRUE(f.open("plain.bin"));
}

// A host output file written up to the last position a stream can name
// (2 GB - 1, a sparse file): bytes that would lie beyond it are refused as
// errors instead of wrapping the position round to a negative number.
TEST_F(StreamExtremes, OutputFileAtTheLastPosition)
{
    const std::string path = outer + "/far.bin";
    COutStreamFile out;
    ASSERT_TRUE(out.open(path.c_str(), "wb"));
    EXPECT_EQ(0, out.write("ab", 0));
    EXPECT_EQ(0, out.write("ab", INT_MIN));
    EXPECT_EQ(0, out.seek(-1, 0));
    EXPECT_EQ(0, out.seek(0, 2));
    ASSERT_EQ(1, out.seek(INT_MAX - 4, 0));
    EXPECT_EQ(3, out.write("abc", 3));
    EXPECT_EQ(-2, out.write("defgh", 5));
    EXPECT_EQ(INT_MAX - 1, out.tell());
    EXPECT_EQ(0, out.putChar('d'));
    EXPECT_EQ(-2, out.putChar('e'));
    EXPECT_EQ(INT_MAX, out.tell());
    EXPECT_EQ(0, out.seek(1, 1));
    EXPECT_EQ(1, out.close());

    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, in);
    ASSERT_EQ(0, fseeko(in, 0, SEEK_END));
    EXPECT_EQ((off_t)INT_MAX, ftello(in));
    ASSERT_EQ(0, fseeko(in, (off_t)INT_MAX - 4, SEEK_SET));
    char tail[8] = {};
    EXPECT_EQ(4u, std::fread(tail, 1, sizeof tail, in));
    EXPECT_EQ("abcd", std::string(tail, 4));
    std::fclose(in);
    std::remove(path.c_str());
}

} // namespace stream_extremes
