// Output file stream: buffering, text mode, seeking and the buffer pool.
#include "engine/file/qmstream_outfile.h"
#include "file_test_disc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The output file stream is checked here against real host files in the fixture's outer folder. A
// test writes through the stream, closes it so that buffered bytes reach the file, and reads the
// result back through an independent standard stream. Streams share a limited pool, so at most
// four can be open at once. A failed open returns false, whereas a failed constructor or a '+'
// mode ends the program.
class FileStreamOutFile : public FileTestDisc {
protected:
    std::string path(const char* name) const { return outer + "/" + name; }
    static std::string contents(const std::string& file)
    {
        // Binary mode keeps carriage returns visible to the comparisons. A file that cannot be
        // opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::string& dir = outer;
};

TEST_F(FileStreamOutFile, WritesBufferedAndDirect)
{
    std::string file = path("a.bin");
    COutStreamFile out;
    ASSERT_TRUE(out.open(file.c_str(), "wb"));
    EXPECT_EQ(0, out.putChar('A'));
    // The lone 'A' comes before this large block, so it must reach the file first even if it is
    // still buffered.
    std::string big(1000, 'x');
    EXPECT_EQ(1000, out.write(big.data(), 1000));
    EXPECT_EQ(1001, out.tell());
    EXPECT_EQ(4, out.printf("%d", 1234));
    EXPECT_EQ(1, out.close());
    EXPECT_EQ("A" + big + "1234", contents(file));
    EXPECT_EQ(-2, out.putChar('a'));
    EXPECT_EQ(-1, out.tell());
}

TEST_F(FileStreamOutFile, SeekRewritesEarlierBytes)
{
    std::string file = path("b.bin");
    COutStreamFile out(file.c_str(), "w");
    out.write("abcdef", 6);
    EXPECT_EQ(1, out.seek(2, 0));
    out.putChar('X');
    // The write at 2 left the position at 3, so one further is 4 and 'Y' replaces 'e'.
    EXPECT_EQ(1, out.seek(1, 1));
    out.putChar('Y');
    // Seeking from the end is refused here, unlike in the memory streams.
    EXPECT_EQ(0, out.seek(0, 2));
    EXPECT_EQ(0, out.seek(-10, 1));
    out.close();
    EXPECT_EQ("abXdYf", contents(file));
}

TEST_F(FileStreamOutFile, TextModeWritesCarriageReturns)
{
    std::string file = path("c.txt");
    COutStreamFile out;
    ASSERT_TRUE(out.open(dir.c_str(), "c.txt", "wt"));
    out.printf("one\ntwo\n");
    out.close();
    EXPECT_EQ("one\r\ntwo\r\n", contents(file));
}

TEST_F(FileStreamOutFile, AppendModeAddsToTheEnd)
{
    std::string file = path("d.txt");
    {
        COutStreamFile out(file.c_str(), "w");
        out.write("abc", 3);
    }
    COutStreamFile out(file.c_str(), "a");
    // Append mode starts at the existing length, before anything is written.
    EXPECT_EQ(3, out.tell());
    out.write("de", 2);
    out.close();
    EXPECT_EQ("abcde", contents(file));
}

TEST_F(FileStreamOutFile, FifthOpenFileFailsQuietly)
{
    COutStreamFile files[5];
    for (int i = 0; i < 4; ++i) {
        std::string name = path(("f" + std::to_string(i)).c_str());
        EXPECT_TRUE(files[i].open(name.c_str(), "w")) << i;
    }
    std::string fifth = path("f4");
    EXPECT_FALSE(files[4].open(fifth.c_str(), "w"));
    EXPECT_FALSE(files[4].isOpen());
    // Closing one stream frees its place in the pool, so the open that just failed now succeeds.
    files[0].close();
    EXPECT_TRUE(files[4].open(fifth.c_str(), "w"));
}

TEST_F(FileStreamOutFile, UnwritableNameFails)
{
    COutStreamFile out;
    std::string name = path("missing/dir/x.txt");
    EXPECT_FALSE(out.open(name.c_str(), "w"));
    EXPECT_EQ(-2, out.write("x", 1));
}

TEST_F(FileStreamOutFile, PlusModeIsFatal)
{
    std::string file = path("e.txt");
    EXPECT_DEATH(
        {
            COutStreamFile out;
            out.open(file.c_str(), "r+");
        },
        "Sorry, '\\+' mode specifier not supported");
}

TEST_F(FileStreamOutFile, ConstructorFailureIsFatal)
{
    std::string name = path("missing/x.txt");
    // A constructor has no result to return, so the failure that open reports as false is fatal
    // here.
    EXPECT_DEATH({ COutStreamFile out(name.c_str(), "w"); }, "Can't open '.*missing/x.txt' for writing");
}

} // namespace
