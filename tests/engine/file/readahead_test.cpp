// Asynchronous read slots and the read-ahead stream.
#include "engine/file/asyncio.h"
#include "engine/file/qmstream_async.h"
#include "engine/platform/consolescreen_hooks.h"
#include "file_test_disc.h"
#include "sdk/dvd/control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks disc reads at two levels: numbered slots that each carry one read, and a stream that
// fills the two halves of its buffer in turn. Each test puts generated bytes on the test disc,
// mounts it, looks the file up and compares what arrives with the source bytes. A read is started
// by one call and its result is picked up by a later one, so the tests poll or peek repeatedly and
// treat -1 as no byte available. The fixture brings up the slots after the disc and shuts them
// down before it.
std::string patternBytes(int count)
{
    std::string bytes(count, 0);
    // The i / 509 term breaks the 256-byte period that i * 13 alone would have, so data from the
    // wrong buffer half is noticed. Byte 0 is 0, byte 32768 is 64 and byte 65536 is 128, where i *
    // 13 alone would give 0 for all three.
    for (int i = 0; i < count; ++i)
        bytes[i] = (char)((i * 13 + i / 509) & 0xFF);
    return bytes;
}

class ReadAhead : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        initAsyncIO();
    }
    void TearDown() override
    {
        killAsyncIO();
        FileTestDisc::TearDown();
    }
    SFileInfo lookup(const char* name)
    {
        SFileInfo info;
        info.setName(nullptr, name);
        // ASSERT_TRUE cannot be used here because it returns without a value. A failed lookup is
        // recorded and the info is still returned.
        EXPECT_TRUE(getFileInfo(&info)) << name;
        return info;
    }
};

TEST_F(ReadAhead, SlotsReadAlignedAndUnalignedBytes)
{
    std::string bytes = patternBytes(1000);
    addFile("f.bin", bytes);
    mountDisc();
    SFileInfo info = lookup("f.bin");

    alignas(32) uint8_t aligned[256];
    int id = asyncLoadBegin(info, 64, 100, aligned);
    ASSERT_GT(id, 0);
    EXPECT_EQ(eAsyncRead_Complete, asyncLoadGetStatus(id));
    EXPECT_EQ(0, std::memcmp(aligned, bytes.data() + 64, 100));
    asyncLoadClose(id);
    EXPECT_EQ(eAsyncRead_Free, asyncLoadGetStatus(id));

    // Odd offsets and buffers go through a bounce buffer; only the asked
    // bytes reach the caller.
    std::vector<uint8_t> target(120, 0xEE);
    // Reads file bytes 7 to 106 into target[1] to target[100]. The 0xEE bytes at 0 and 101 are the
    // neighbours that must survive.
    id = asyncLoadBegin(info, 7, 100, target.data() + 1);
    ASSERT_GT(id, 0);
    EXPECT_EQ(eAsyncRead_Complete, asyncLoadGetStatus(id));
    EXPECT_EQ(0, std::memcmp(target.data() + 1, bytes.data() + 7, 100));
    EXPECT_EQ(0xEE, target[0]);
    EXPECT_EQ(0xEE, target[101]);
    asyncLoadClose(id);

    // An entry inside a bigger file: the entry's offset moves the read.
    SFileInfo entry = info;
    // Offset 32 within the entry becomes 3 + 32 = 35 in the file, so an aligned request turns into
    // an unaligned disc position.
    entry.offset = 3;
    entry.storedLength = entry.length = 500;
    id = asyncLoadBegin(entry, 32, 64, aligned);
    ASSERT_GT(id, 0);
    EXPECT_EQ(eAsyncRead_Complete, asyncLoadGetStatus(id));
    EXPECT_EQ(0, std::memcmp(aligned, bytes.data() + 35, 64));
    asyncLoadClose(id);
}

TEST_F(ReadAhead, SlotsRunOutAndFailuresReport)
{
    addFile("f.bin", patternBytes(64));
    mountDisc();
    SFileInfo info = lookup("f.bin");
    // One buffer per slot, plus one for the request that must be refused.
    alignas(32) static uint8_t buffers[kMaxAsyncReadSlots + 1][64];
    std::vector<int> ids;
    for (int i = 0; i < kMaxAsyncReadSlots; ++i) {
        ids.push_back(asyncLoadBegin(info, 0, 64, buffers[i]));
        ASSERT_GT(ids.back(), 0);
    }
    // With every slot held, the result is 0, which is not a valid id. Closing the ids afterwards
    // matters: the refusals below must come from the bad entry and the zero length, not from a
    // lack of slots.
    EXPECT_EQ(0, asyncLoadBegin(info, 0, 64, buffers[kMaxAsyncReadSlots]));
    for (int id : ids)
        asyncLoadClose(id);

    SFileInfo noEntry = info;
    noEntry.physical.entryNum = -1;
    EXPECT_EQ(0, asyncLoadBegin(noEntry, 0, 64, buffers[0]));
    EXPECT_EQ(0, asyncLoadBegin(info, 0, 0, buffers[0]));

    // The failure appears in the status, not in the id: the request still gets a slot, and that
    // slot still has to be closed.
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    int id = asyncLoadBegin(info, 0, 64, buffers[0]);
    ASSERT_GT(id, 0);
    EXPECT_EQ(eAsyncRead_Failed, asyncLoadGetStatus(id));
    asyncLoadClose(id);
}

TEST_F(ReadAhead, FirstReadThenSecondHalf)
{
    std::string bytes = patternBytes(100000);
    addFile("long.bin", bytes);
    mountDisc();
    CInStreamFileAsync stream;
    ASSERT_TRUE(stream.open(lookup("long.bin"), 65536, nullptr, 0));
    EXPECT_EQ(0, stream.getLookaheadSize());
    EXPECT_FALSE(stream.isReading());
    // -1 here means no data yet. Bytes are compared as unsigned char so that values of 128 and
    // above cannot turn negative and be mistaken for such a code.
    EXPECT_EQ(-1, stream.peek()); // the first read has only started
    EXPECT_TRUE(stream.isReading());
    EXPECT_EQ((unsigned char)bytes[0], stream.peek());
    // One half of the 65536-byte buffer is ready.
    EXPECT_EQ(32768, stream.getLookaheadSize());
    EXPECT_FALSE(stream.isReading());
    EXPECT_EQ((unsigned char)bytes[0], stream.getChar());
    EXPECT_EQ((unsigned char)bytes[1], stream.peek());
    EXPECT_TRUE(stream.isReading()); // the second half is on its way
    stream.poll();
    // Both halves are loaded and one character has been taken: 65536 - 1.
    EXPECT_EQ(65535, stream.getLookaheadSize());
}

TEST_F(ReadAhead, ReadsTheWholeFileHalfByHalf)
{
    std::string bytes = patternBytes(200000);
    addFile("long.bin", bytes);
    mountDisc();
    alignas(32) static uint8_t buffer[65536];
    CInStreamFileAsync stream;
    ASSERT_TRUE(stream.open(lookup("long.bin"), sizeof buffer, buffer, 4096));
    std::string got;
    char chunk[5000];
    int idle = 0;
    // The idle count limits consecutive empty reads to 1000, so a stream that stops delivering
    // ends the loop instead of hanging the test. Any delivered bytes reset it.
    while (!stream.eof() && idle < 1000) {
        stream.poll();
        int n = stream.read(chunk, sizeof chunk);
        if (n > 0)
            got.append(chunk, n);
        idle = n > 0 ? 0 : idle + 1;
        if (stream.tell() > 32768 && stream.tell() < 32768 + 5000) {
            // Past the first half: the next poll refills it with the bytes
            // that follow the second half.
            stream.poll();
            stream.poll();
            // File bytes 0 to 65535 fill the buffer once, so the next half, starting at 65536,
            // wraps round to the start of the buffer and replaces bytes 0 to 32767.
            EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 65536, 32768));
        }
    }
    EXPECT_EQ(200000u, got.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 200000 bytes.
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(-1, stream.read(chunk, 1));
    EXPECT_EQ(-1, stream.peek());
}

TEST_F(ReadAhead, ShortFileTakesOneReadAndSeekBackStaysBuffered)
{
    std::string bytes = patternBytes(1000);
    addFile("short.bin", bytes);
    mountDisc();
    CInStreamFileAsync stream;
    ASSERT_TRUE(stream.open(lookup("short.bin"), 4096, nullptr, 0));
    EXPECT_EQ(1000, stream.getLength());
    stream.poll();
    stream.poll();
    EXPECT_FALSE(stream.isReading());
    std::string got(1000, 0);
    // The file fits in one 2048-byte half, so a single read brings it in. Asking for 5000 bytes
    // returns the 1000 that exist.
    EXPECT_EQ(1000, stream.read(&got[0], 5000));
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(1, stream.eof());
    EXPECT_FALSE(stream.isReading());

    EXPECT_EQ(1, stream.seek(10, 0));
    EXPECT_FALSE(stream.isReading()); // still buffered: no new read
    EXPECT_EQ((unsigned char)bytes[10], stream.getChar());
    // Origin 2 counts from the end, so -1 lands on byte 999. A position past the end and an
    // unknown origin are both refused with 0.
    EXPECT_EQ(1, stream.seek(-1, 2));
    EXPECT_EQ((unsigned char)bytes[999], stream.getChar());
    EXPECT_EQ(0, stream.seek(1, 2));
    EXPECT_EQ(0, stream.seek(0, 5));
}

TEST_F(ReadAhead, RefusedOpensAndFatalUses)
{
    addFile("f.bin", patternBytes(100));
    mountDisc();
    SFileInfo info = lookup("f.bin");
    CInStreamFileAsync stream;
    EXPECT_FALSE(stream.ok());
    // An unopened stream answers -2, distinct from the -1 that an open stream gives when it has no
    // byte.
    EXPECT_EQ(-2, stream.peek());
    EXPECT_EQ(-1, stream.eof());
    EXPECT_EQ(-1, stream.getLength());
    EXPECT_FALSE(stream.open(info, 100, nullptr, 0));
    EXPECT_FALSE(stream.open(info, 0, nullptr, 0));
    // The spare byte leaves 128 usable bytes after buffer + 1, so the refusal is due to alignment
    // and not to size.
    alignas(32) static uint8_t buffer[129];
    EXPECT_FALSE(stream.open(info, 128, buffer + 1, 0));
    SFileInfo compressed = info;
    compressed.compressionType = 2;
    EXPECT_FALSE(stream.open(compressed, 128, nullptr, 0));
    // The same object opens normally after the refusals. EXPECT_DEATH then runs its statement in a
    // child process, so this process carries on.
    ASSERT_TRUE(stream.open(info, 128, buffer, 0));
    EXPECT_DEATH(stream.getCharAt(0), "CInStreamFileAsync does not support getCharAt");
}

TEST_F(ReadAhead, FailedReadIsFatal)
{
    addFile("f.bin", patternBytes(100));
    mountDisc();
    CInStreamFileAsync stream;
    ASSERT_TRUE(stream.open(lookup("f.bin"), 128, nullptr, 0));
    // Set after the open so that it hits the stream's first read. The peek starts that read and
    // still returns -1; the failure becomes fatal at the next poll.
    DVDControlFailReads(1, DVD_STATE_FATAL_ERROR);
    EXPECT_EQ(-1, stream.peek());
    EXPECT_DEATH(stream.poll(), "Error with async read request from 'f.bin' in 'f.bin'");
}

} // namespace

namespace {

// While another thread is loading, only that thread shows disc screens: a
// read the drive holds stays in progress here, without waiting.
TEST_F(ReadAhead, HeldReadStaysInProgressWhileAnotherThreadHandlesDiscErrors)
{
    static int loadingThread;
    // The address of a local static stands for a thread other than the one running the test. Being
    // static, it needs no capture in the lambda.
    gConsoleScreenHooks.loadingThread = [] { return (void*)&loadingThread; };
    std::string bytes = patternBytes(100);
    addFile("f.bin", bytes);
    mountDisc();
    CInStreamFileAsync stream;
    ASSERT_TRUE(stream.open(lookup("f.bin"), 128, nullptr, 0));
    DVDControlSetDriveStatus(DVD_STATE_NO_DISK);
    EXPECT_EQ(-1, stream.peek());
    stream.poll();
    EXPECT_TRUE(stream.isReading());
    EXPECT_EQ(-1, stream.peek()); // no data yet, and no waiting
    // Once the drive is released, one poll is enough to pick up the waiting read.
    DVDControlSetDriveStatus(DVD_STATE_END);
    stream.poll();
    EXPECT_EQ((unsigned char)bytes[0], stream.peek());
    // The hook is global, so it is cleared for the tests that run after this one.
    gConsoleScreenHooks.loadingThread = nullptr;
}

} // namespace

// A reader that jumps about: pieces, a seek back before both halves, a seek
// forward past them, then close and reopen on another buffer size. Every
// byte delivered must be the file's byte at that position.
TEST_F(ReadAhead, SeeksBackAndForthAndReopens)
{
    std::string bytes = patternBytes(50007);
    addFile("jumpy.bin", bytes);
    mountDisc();
    CInStreamFileAsync stream;
    // Gathers up to count bytes, polling before each read and giving up after the given number of
    // tries. The position is taken before the read, because that is where the delivered bytes
    // start in the file.
    auto readAt = [&](int count, int tries = 100) {
        std::string got;
        char chunk[3000];
        for (int i = 0; i < tries && (int)got.size() < count; ++i) {
            stream.poll();
            const int start = stream.tell();
            // The explicit int is needed because count is an int and sizeof gives a size_t, which
            // std::min cannot deduce together.
            int n = stream.read(chunk, std::min<int>(count - (int)got.size(), sizeof chunk));
            if (n > 0) {
                EXPECT_EQ(0, std::memcmp(chunk, bytes.data() + start, n)) << "at " << start;
                got.append(chunk, n);
            }
        }
        return (int)got.size();
    };
    // The second pass reopens the same stream with halves of 576 bytes instead of 2048.
    for (int bufferSize : {4096, 1152}) {
        SCOPED_TRACE(bufferSize);
        ASSERT_TRUE(stream.open(lookup("jumpy.bin"), bufferSize, nullptr, 100));
        EXPECT_EQ(5000, readAt(5000));
        ASSERT_EQ(1, stream.seek(777, 0)); // before both halves
        EXPECT_EQ(2500, readAt(2500));
        // 777 + 2500.
        EXPECT_EQ(3277, stream.tell());
        ASSERT_EQ(1, stream.seek(40001, 0)); // far past them
        EXPECT_EQ(3000, readAt(3000));
        ASSERT_EQ(1, stream.seek(-10, 1));
        EXPECT_EQ(10, readAt(10));
        ASSERT_EQ(1, stream.seek(-5, 2));
        // Five bytes remain before the end, so the request for ten runs through its tries and
        // returns 5.
        EXPECT_EQ(5, readAt(10));
        EXPECT_EQ(1, stream.eof());
        char past;
        EXPECT_EQ(-1, stream.read(&past, 1));
        ASSERT_EQ(1, stream.seek(0, 0));
        // The seek may need a new read, so the first peeks can return -1. The lambda retries up to
        // ten times.
        EXPECT_EQ((unsigned char)bytes[0], [&] {
            int c = -1;
            for (int i = 0; i < 10 && c < 0; ++i)
                c = stream.peek();
            return c;
        }());
        // Closing with a read in flight leaves no read slot behind.
        stream.seek(30000, 0);
        stream.close();
        EXPECT_EQ(-2, stream.peek());
    }
    // Claims every slot at once. If the stream had kept one after closing, a request here would
    // return 0.
    int ids[kMaxAsyncReadSlots];
    SFileInfo info = lookup("jumpy.bin");
    alignas(32) static uint8_t block[kMaxAsyncReadSlots][32];
    for (int i = 0; i < kMaxAsyncReadSlots; ++i)
        EXPECT_GT(ids[i] = asyncLoadBegin(info, 0, 32, block[i]), 0) << i;
    for (int id : ids)
        asyncLoadClose(id);
}
