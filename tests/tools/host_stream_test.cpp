// Host files a piece at a time: the engine-stream view of a host file reads
// as a memory stream over the same bytes, the piecewise writer copies files
// and reports failures, and the archive and package builders write the same
// bytes to a file as they build in memory.
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_file.h"
#include "tests/support/host_stream.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Compares each way of working on host files piece by piece with its counterpart in memory. The
// stream over a file is run in step with a memory stream, the writer's output is read back whole,
// and the archive and package builders are fed the same data once from memory and once from files.
// The package reader is then given both kinds of stream, including damaged data. Every file lives
// in a scratch folder made afresh for each test.
class HostStreamFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mScratch.init("hoststream")); }
    std::string path(const char* name) const { return std::string(mScratch.path()) + "/" + name; }
    // A failed read is recorded but does not stop the test, and the caller gets whatever bytes
    // were read.
    HostBytes read(const std::string& file) const
    {
        HostBytes bytes;
        EXPECT_TRUE(readHostFile(file, bytes)) << file;
        return bytes;
    }

    ScratchFolder mScratch;
};

// Every operation, in one sequence, answers as a memory stream over the
// same bytes does.
TEST_F(HostStreamFiles, AHostFileReadsAsAMemoryStream)
{
    HostBytes bytes;
    // The values step by 7 and wrap at 256, and since 7 is odd they repeat only after 256 bytes.
    // Reading from a slightly wrong offset therefore gives different bytes.
    for (int i = 0; i < 300; ++i)
        bytes.push_back((uint8_t)(i * 7));
    ASSERT_TRUE(writeHostFile(path("f.bin"), bytes));
    CInStreamHostFile file;
    HostString error;
    ASSERT_TRUE(file.open(path("f.bin").c_str(), error)) << error;
    CInStreamMemory memory(bytes.data(), (int)bytes.size());
    CInStream* streams[2] = {&file, &memory};

    enum EOp { eGet, eAt, eUnget, ePeek, eRead, eSeek, eTell, eEof, eLength };
    // The steps lean on the edges of the 300 bytes: index 299 is the last valid one, 300 and -1
    // are outside, and a seek to 301 is one past the end. After the seek to 290, the read of 50
    // finds just 10 bytes left and the next read finds none. The seek with origin 3 uses a value
    // beyond the start, current and end origins 0, 1 and 2.
    const struct {
        EOp op;
        int a, b;
    } steps[] = {
        {eGet, 0, 0},    {eGet, 0, 0},   {eAt, 299, 0},  {eAt, 300, 0},   {eAt, -1, 0},   {ePeek, 0, 0},
        {eUnget, 5, 0},  {eGet, 0, 0},   {eRead, 100, 0}, {eTell, 0, 0},  {eSeek, -10, 1}, {eRead, 5, 0},
        {eSeek, 0, 2},   {eEof, 0, 0},   {eRead, 4, 0},  {eGet, 0, 0},    {ePeek, 0, 0},  {eSeek, 301, 0},
        {eSeek, -1, 0},  {eSeek, 290, 0}, {eRead, 50, 0}, {eRead, 1, 0},  {eUnget, 1, 0}, {eGet, 0, 0},
        {eSeek, 1, 3},   {eLength, 0, 0}, {eSeek, 0, 0}, {eRead, 0, 0},   {eUnget, 1, 0}, {eEof, 0, 0},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        int answers[2];
        // Room for the largest read a step asks for.
        uint8_t buffers[2][128] = {};
        for (int s = 0; s < 2; ++s) {
            CInStream& in = *streams[s];
            switch (steps[i].op) {
            case eGet: answers[s] = in.getChar(); break;
            case eAt: answers[s] = in.getCharAt(steps[i].a); break;
            case eUnget: answers[s] = in.ungetChar(steps[i].a); break;
            case ePeek: answers[s] = in.peek(); break;
            case eRead: answers[s] = in.read(buffers[s], steps[i].a); break;
            case eSeek: answers[s] = in.seek(steps[i].a, steps[i].b); break;
            case eTell: answers[s] = in.tell(); break;
            case eEof: answers[s] = in.eof(); break;
            case eLength: answers[s] = in.getLength(); break;
            }
        }
        // The memory stream is the reference. The test does not state what an answer should be,
        // just that both streams give the same one.
        EXPECT_EQ(answers[1], answers[0]) << "step " << i;
        // The whole buffers are compared, not just the count returned, so stray bytes written
        // after a short read would show.
        EXPECT_EQ(0, std::memcmp(buffers[0], buffers[1], sizeof buffers[0])) << "step " << i;
        // Checking the position after every step pins a drift on the step that caused it and not
        // on a later read.
        EXPECT_EQ(memory.tell(), file.tell()) << "step " << i;
    }
    file.close();
    // A closed stream answers -2, which sets it apart from the -1 given at the end of an open one.
    // The null buffer shows that the read returns before it stores anything.
    EXPECT_EQ(-2, file.getChar());
    EXPECT_EQ(-2, file.read(nullptr, 1));
}

TEST_F(HostStreamFiles, OpeningNamesWhatIsWrong)
{
    ::mkdir(path("dir").c_str(), 0755);
    ASSERT_TRUE(writeHostFile(path("empty.bin"), std::string()));
    CInStreamHostFile file;
    HostString error;
    // A directory has to be refused when it is opened, with its own message, and not later at the
    // first read.
    EXPECT_FALSE(file.open(path("dir").c_str(), error));
    EXPECT_NE(HostString::npos, error.find("is a directory")) << error;
    EXPECT_FALSE(file.open(path("none").c_str(), error));
    EXPECT_NE(HostString::npos, error.find("No such file or directory")) << error;
    EXPECT_FALSE(file.ok());
    // The same object is opened again after two failures, so a failed open must not stop a later
    // one.
    ASSERT_TRUE(file.open(path("empty.bin").c_str(), error));
    EXPECT_EQ(0, file.getLength());
    // An empty file opens normally and is at its end from the start: reads give -1 and eof() is
    // already 1.
    EXPECT_EQ(-1, file.getChar());
    EXPECT_EQ(-1, file.read(nullptr, 1));
    EXPECT_EQ(1, file.eof());
}

TEST_F(HostStreamFiles, TheWriterCopiesFilesAndKeepsTheFirstFailure)
{
    ASSERT_TRUE(writeHostFile(path("part.bin"), std::string("0123456789")));
    CHostFileOut out;
    HostString error;
    ASSERT_TRUE(out.open(path("out.bin").c_str(), error)) << error;
    out.write("ab", 2);
    out.copyFrom(path("part.bin").c_str(), 4);
    // A copy of no bytes adds nothing and is not a failure. The total is then 2 + 4 + 0 + 1 = 7.
    out.copyFrom(path("part.bin").c_str(), 0);
    out.write("z", 1);
    EXPECT_EQ(7u, out.written());
    ASSERT_TRUE(out.finish(error)) << error;
    const HostBytes written = read(path("out.bin"));
    EXPECT_EQ(HostString("ab0123z"), HostString(written.begin(), written.end()));

    // A source shorter than asked, or missing, fails; what follows is not written.
    const struct {
        const char* source;
        const char* message;
    } failures[] = {{"part.bin", "the file got shorter"}, {"none.bin", "No such file or directory"}};
    // Each case asks for 11 bytes, one more than part.bin holds. The write that follows must not
    // replace the first error, because finish() is where the caller learns what went wrong.
    for (const auto& f : failures) {
        // The writer is used again after a failed finish(), so opening it has to clear the earlier
        // error.
        ASSERT_TRUE(out.open(path("out.bin").c_str(), error));
        out.copyFrom(path(f.source).c_str(), 11);
        out.write("after", 5);
        EXPECT_FALSE(out.finish(error)) << f.source;
        EXPECT_NE(HostString::npos, error.find(f.message)) << error;
    }
    EXPECT_FALSE(out.open(path("no/such/dir/out.bin").c_str(), error));
    EXPECT_NE(HostString::npos, error.find("cannot write")) << error;
    // After a failed open there is nothing to finish, and finish() reports failure too, so a
    // caller that checks just the end still notices.
    EXPECT_FALSE(out.finish(error));
}

// The builders' piecewise writers: entries of host files and of memory,
// mixed, give the bytes build() gives for the same data in memory.
TEST_F(HostStreamFiles, BuildersWriteTheBytesTheyBuild)
{
    const std::string big(70000, 'b');
    ASSERT_TRUE(writeHostFile(path("big.bin"), big));
    ASSERT_TRUE(writeHostFile(path("odd.bin"), std::string("odd")));
    // The same entries are written in each archive version from 3 to 5, with the version added to
    // any failure message.
    for (int version = 3; version <= 5; ++version) {
        SCOPED_TRACE(version);
        CPodBuilder inMemory, fromFiles;
        for (CPodBuilder* b : {&inMemory, &fromFiles}) {
            b->header.version = version;
            b->header.comment = "both";
            b->header.trailingCount = 2;
        }
        inMemory.addEntry("BIG.BIN", big);
        inMemory.addEntry("mem.txt", "memory");
        inMemory.addEntry("ODD", "odd");
        // The size is given by the caller when the entry is added, and must match the file when it
        // is copied, since the writer fails on a source that turns out shorter.
        fromFiles.addFileEntry("BIG.BIN", path("big.bin").c_str(), big.size());
        fromFiles.addEntry("mem.txt", "memory");
        fromFiles.addFileEntry("ODD", path("odd.bin").c_str(), 3);
        HostString error;
        ASSERT_TRUE(fromFiles.writeTo(path("a.pod").c_str(), error)) << error;
        const HostBytes built = inMemory.build();
        EXPECT_TRUE(built == read(path("a.pod")));
        EXPECT_EQ(built.size(), fromFiles.size());
        // An archive held wholly in memory goes through the piecewise writer too, so writeTo() is
        // checked for both kinds of entry.
        ASSERT_TRUE(inMemory.writeTo(path("b.pod").c_str(), error)) << error;
        EXPECT_TRUE(built == read(path("b.pod")));
    }

    CPkgBuilder inMemory, fromFiles;
    inMemory.addChunk("_big", "big", big);
    inMemory.addChunk("1tex", "t", "tex");
    inMemory.addChunk("_odd", "odd", "odd");
    fromFiles.addFileChunk("_big", "big", path("big.bin").c_str(), big.size());
    fromFiles.addChunk("1tex", "t", "tex");
    fromFiles.addFileChunk("_odd", "odd", path("odd.bin").c_str(), 3);
    // An 84-character name is too long and the chunk is refused. The byte comparison below also
    // proves that the refused chunk left nothing behind in the package.
    EXPECT_FALSE(fromFiles.addFileChunk("long", std::string(84, 'n'), path("odd.bin").c_str(), 3));
    HostString error;
    ASSERT_TRUE(fromFiles.writeTo(path("a.pkg").c_str(), error)) << error;
    const HostBytes built = inMemory.build();
    EXPECT_TRUE(built == read(path("a.pkg")));
    EXPECT_EQ(built.size(), fromFiles.size());

    // The chunk list reads the same from the file as from memory, whole or damaged.
    const HostBytes cuts[] = {built, HostBytes(built.begin(), built.begin() + 100),
                              HostBytes(built.begin(), built.begin() + 70100), inMemory.build(false)};
    for (size_t i = 0; i < sizeof cuts / sizeof cuts[0]; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(writeHostFile(path("cut.pkg"), cuts[i]));
        CInStreamHostFile file;
        ASSERT_TRUE(file.open(path("cut.pkg").c_str(), error));
        HostVector<SPkgListedChunk> fromFile, fromBytes;
        HostString fileError, bytesError;
        // The two results must be equal but need not be true, because damaged packages are
        // expected to fail in the same way from both sources.
        EXPECT_EQ(readPackageChunks(cuts[i], fromBytes, bytesError), readPackageChunks(file, fromFile, fileError));
        EXPECT_EQ(bytesError, fileError);
        // Stops here if the counts differ, since the loop uses one index for both lists. The lists
        // are compared after failures as well, so chunks found before the damage must agree.
        ASSERT_EQ(fromBytes.size(), fromFile.size());
        for (size_t c = 0; c < fromBytes.size(); ++c) {
            EXPECT_EQ(fromBytes[c].offset, fromFile[c].offset);
            EXPECT_EQ(fromBytes[c].tag, fromFile[c].tag);
            EXPECT_EQ(fromBytes[c].name, fromFile[c].name);
            EXPECT_EQ(fromBytes[c].size, fromFile[c].size);
        }
    }
}

} // namespace
