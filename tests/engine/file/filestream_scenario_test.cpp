// File streams used the way loaders use them: compressed text files read a
// line at a time in text mode (line ends falling on the decoder's buffer
// edges), several files open at once and opened again after closing, and
// output files written in turns, patched and appended to.
#include "engine/core/codec/codec.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_outfile.h"
#include "engine/file/qmstream_text.h"
#include "file_test_disc.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace filestream_scenario {

using FileStreamScenario = FileTestDisc;

// Text whose line ends land on both sides of every 2,048-byte edge of the
// decoder's buffer: a carriage return as the last byte of a buffer with its
// line feed first in the next, lone carriage returns, and bare line feeds.
std::string edgyText(std::vector<std::string>& lines)
{
    std::string text;
    lines.clear();
    for (int block = 1; block <= 6; ++block) {
        const size_t edge = static_cast<size_t>(block) * 2048;
        // One long line that ends with the carriage return at edge - 1.
        std::string line;
        while (text.size() + line.size() + 1 < edge)
            line += static_cast<char>('a' + (text.size() + line.size()) % 26);
        const char* ends[] = {"\r\n", "\r", "\n"};
        text += line + ends[block % 3];
        lines.push_back(line);
        text += "short " + std::to_string(block) + "\r\n";
        lines.push_back("short " + std::to_string(block));
    }
    return text;
}

SFileInfo compressedInfo(const std::string& name, int length, int type)
{
    SFileInfo info;
    info.setName(nullptr, name.c_str());
    EXPECT_TRUE(getLocalFileInfo(&info));
    info.length = length;
    info.compressionType = type;
    return info;
}

// Lines of a text filter up to its end (which it reports through eof: its
// character reads give -2 there).
std::vector<std::string> readLines(CInStream& in)
{
    std::vector<std::string> got;
    char buffer[4096];
    while (in.eof() == 0) {
        int n = in.getLine(buffer, sizeof(buffer));
        EXPECT_GE(n, 0);
        if (n < 0)
            break;
        got.push_back(std::string(buffer, n));
    }
    EXPECT_EQ(in.eof(), 1);
    return got;
}

const ECompressionType kTextTypes[] = {eCompressionType_None,     eCompressionType_LZW,
                                       eCompressionType_RLE,      eCompressionType_DBC,
                                       eCompressionType_Huffman,  eCompressionType_Fibonacci,
                                       eCompressionType_BwtHuffman, eCompressionType_BwtLZW};

TEST_F(FileStreamScenario, CompressedTextFilesReadLineByLineOpenTogetherAndAgain)
{
    std::vector<std::string> lines;
    const std::string text = edgyText(lines);
    for (ECompressionType type : kTextTypes) {
        std::vector<uint8_t> packed;
        ASSERT_TRUE(compressWithEngineCodec(type, std::vector<uint8_t>(text.begin(), text.end()), packed));
        addFile("t" + std::to_string(type) + ".txt", packed);
    }
    mountDisc();
    {
        CCodec* warm = getCompressor(eCompressionType_None, false);
        releaseCodec(warm);
    }
    const int heapBefore = codecHeap.usedBytes;
    // Three files at once (the raw-file pool's size), read in turns, then
    // closed and the next three opened with the same stream objects.
    CInStreamFile files[3];
    const size_t typeCount = sizeof(kTextTypes) / sizeof(kTextTypes[0]);
    for (size_t first = 0; first < typeCount; first += 3) {
        std::vector<std::vector<std::string>> got(3);
        for (size_t k = 0; k < 3 && first + k < typeCount; ++k) {
            const ECompressionType type = kTextTypes[first + k];
            ASSERT_TRUE(files[k].open(compressedInfo("t" + std::to_string(type) + ".txt",
                                                     static_cast<int>(text.size()), type),
                                      eFileMode_Text))
                << type;
        }
        // Alternate one line from each open file.
        for (bool more = true; more;) {
            more = false;
            for (size_t k = 0; k < 3 && first + k < typeCount; ++k) {
                char buffer[4096];
                int n = files[k].getLine(buffer, sizeof(buffer));
                if (n >= 0) {
                    got[k].push_back(std::string(buffer, n));
                    more = true;
                }
            }
        }
        for (size_t k = 0; k < 3 && first + k < typeCount; ++k) {
            SCOPED_TRACE(testing::Message() << "type " << kTextTypes[first + k]);
            EXPECT_EQ(got[k], lines);
            // Back to the start: the same lines again through a text filter.
            ASSERT_EQ(files[k].seek(0, 0), 1);
            CInStreamText filtered(files[k], 0, 4096);
            EXPECT_EQ(readLines(filtered), lines);
            filtered.close();
            files[k].close();
        }
    }
    EXPECT_EQ(codecHeap.usedBytes, heapBefore);
}

TEST_F(FileStreamScenario, CharacterReadsAcrossBufferEdgesMatchTheTextModeRules)
{
    // getChar, peek and ungetChar mixed as a tokenizer uses them, over the
    // decoder's buffer edges: every carriage return reads as a line feed and
    // a carriage return-line feed pair as one.
    std::vector<std::string> lines;
    const std::string text = edgyText(lines);
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    for (ECompressionType type : {eCompressionType_None, eCompressionType_LZW, eCompressionType_DBC}) {
        std::vector<uint8_t> packed;
        ASSERT_TRUE(compressWithEngineCodec(type, std::vector<uint8_t>(text.begin(), text.end()), packed));
        addFile("c" + std::to_string(type) + ".txt", packed);
    }
    mountDisc();
    for (ECompressionType type : {eCompressionType_None, eCompressionType_LZW, eCompressionType_DBC}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        CInStreamFile file;
        ASSERT_TRUE(file.open(compressedInfo("c" + std::to_string(type) + ".txt", static_cast<int>(text.size()), type),
                              eFileMode_Text));
        std::string got;
        for (int step = 0; step < 100000; ++step) {
            int peeked = file.peek();
            int c = file.getChar();
            ASSERT_EQ(peeked, c) << got.size();
            if (c < 0) {
                EXPECT_EQ(c, -1);
                break;
            }
            got += static_cast<char>(c);
            // Step back and read again now and then, as a scanner does.
            if (step % 5 == 0 && file.ungetChar(c) == 1) {
                ASSERT_EQ(file.getChar(), c) << got.size();
            }
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(file.eof(), 1);
    }
}

std::string hostContents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(FileStreamScenario, OutputFilesWrittenInTurnsPatchedAndAppended)
{
    // A save writer keeps several files open: each gets small and large
    // writes in turns, a header patched afterwards, and one is appended to
    // after closing; a fifth file opens once one of the four is closed.
    const std::string names[] = {outer + "/o0.bin", outer + "/o1.bin", outer + "/o2.bin", outer + "/o3.bin",
                                 outer + "/o4.bin"};
    COutStreamFile files[5];
    std::string expected[5];
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(files[k].open(names[k].c_str(), "wb"));
        ASSERT_EQ(files[k].write("HDR?", 4), 4);
        expected[k] = "HDR?";
    }
    EXPECT_FALSE(files[4].open(names[4].c_str(), "wb"));
    for (int round = 0; round < 40; ++round) {
        for (int k = 0; k < 4; ++k) {
            std::string piece;
            if ((round + k) % 4 == 0)
                piece = std::string(700 + round, static_cast<char>('A' + k));  // beyond the buffer: direct
            else
                piece = "r" + std::to_string(round) + "k" + std::to_string(k) + ";";
            if (round % 3 == 0) {
                for (char c : piece)
                    ASSERT_EQ(files[k].putChar(static_cast<unsigned char>(c)), 0);
            } else {
                ASSERT_EQ(files[k].write(piece.data(), static_cast<int>(piece.size())),
                          static_cast<int>(piece.size()));
            }
            expected[k] += piece;
        }
    }
    for (int k = 0; k < 4; ++k) {
        // Patch the header, then carry on at the end.
        const int end = files[k].tell();
        ASSERT_EQ(end, static_cast<int>(expected[k].size()));
        ASSERT_EQ(files[k].seek(3, 0), 1);
        ASSERT_EQ(files[k].putChar('!'), 0);
        ASSERT_EQ(files[k].seek(end, 0), 1);
        ASSERT_EQ(files[k].printf("end%d", k), 4);
        expected[k][3] = '!';
        expected[k] += "end" + std::to_string(k);
    }
    EXPECT_EQ(files[1].close(), 1);
    ASSERT_TRUE(files[4].open(names[4].c_str(), "wt"));
    EXPECT_EQ(files[4].printf("a\nb\n"), 4);
    expected[4] = "a\r\nb\r\n";
    for (int k : {0, 2, 3, 4})
        EXPECT_EQ(files[k].close(), 1);
    ASSERT_TRUE(files[1].open(names[1].c_str(), "ab"));
    ASSERT_EQ(files[1].write("more", 4), 4);
    EXPECT_EQ(files[1].close(), 1);
    expected[1] += "more";
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(hostContents(names[k]), expected[k]) << k;
}

TEST_F(FileStreamScenario, OpeningAnotherFileMidReadReleasesTheFirstOnesDecoder)
{
    // A loader that gives up on a file part-way opens the next one on the
    // same stream object: the decoder and raw file of the first go back.
    std::vector<std::string> lines;
    const std::string text = edgyText(lines);
    const ECompressionType types[] = {eCompressionType_LZW, eCompressionType_BwtHuffman, eCompressionType_DBC};
    for (ECompressionType type : types) {
        std::vector<uint8_t> packed;
        ASSERT_TRUE(compressWithEngineCodec(type, std::vector<uint8_t>(text.begin(), text.end()), packed));
        addFile("r" + std::to_string(type) + ".txt", packed);
    }
    mountDisc();
    releaseCodec(getCompressor(eCompressionType_None, false));
    const int heapBefore = codecHeap.usedBytes;
    CInStreamFile file;
    CInStreamFile others[2];
    for (int round = 0; round < 12; ++round) {
        const ECompressionType type = types[round % 3];
        SCOPED_TRACE(testing::Message() << "round " << round << " type " << type);
        ASSERT_TRUE(file.open(compressedInfo("r" + std::to_string(type) + ".txt", static_cast<int>(text.size()), type),
                              eFileMode_Binary));
        std::string got(1000 + 997 * round, 0);
        ASSERT_EQ(file.read(&got[0], static_cast<int>(got.size())), static_cast<int>(got.size()));
        EXPECT_EQ(got, text.substr(0, got.size()));
        // The other two raw-file slots stay usable all along.
        ASSERT_TRUE(others[round % 2].open(
            compressedInfo("r" + std::to_string(types[(round + 1) % 3]) + ".txt", static_cast<int>(text.size()),
                           types[(round + 1) % 3]),
            eFileMode_Binary));
        EXPECT_EQ(others[round % 2].getChar(), static_cast<unsigned char>(text[0]));
    }
    file.close();
    others[0].close();
    others[1].close();
    EXPECT_EQ(codecHeap.usedBytes, heapBefore);
}

} // namespace filestream_scenario
