// Blocks: entering and leaving, nesting, skipping unread content, the depth
// limit, and a whole document walked the way entity readers walk it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/reader.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "tests/engine/file/reader_fixture.h"

namespace {

// Walks property text through the reader: blocks are entered and left as a stack, and the
// properties between them are read by name or as value streams. Peeking names the next item
// without consuming it, which lets a caller choose between a property, a nested block and a block
// end. Leaving a block skips whatever was not read in it, so callers may stop early. The remaining
// tests use small documents to pin down skipping, name mismatches, truncated data and the limit of
// 16 open blocks. This document mixes quoted, vector and multi-line values with content that is
// deliberately left unread.
const char kLevel[] =
    "<Level>\n"
    "\tversion = 3\n"
    "\tname = \"  Disco Floor \"\n"
    "\t<Actors>\n"
    "\t\tcount = 2\n"
    "\t\t<Actor0>\n"
    "\t\t\tclass = CProp\n"
    "\t\t\tpos = 1.5, -2, 3\n"
    "\t\t\tangles = 90, 0, -45\n"
    "\t\t\tnote = <\n"
    "\t\t\t\tfirst line\n"
    "\t\t\t\t\"\"\n"
    "\t\t\t\tsays a\\=b\n"
    "\t\t\t>\n"
    "\t\t</Actor0>\n"
    "\t\t<Actor1/>\n"
    "\t\t\tclass = CLight\n"
    "\t\t\t<Extra>\n"
    "\t\t\t\tx = 1\n"
    "\t\t\t\t<Deeper>\n"
    "\t\t\t\t\ty = 2\n"
    "\t\t\t\t</Deeper>\n"
    "\t\t\t</Extra>\n"
    "\t\t</Actor1>\n"
    "\t</Actors>\n"
    "\tunread = 1\n"
    "\t<UnreadBlock>\n"
    "\t\tz = 3\n"
    "\t</UnreadBlock>\n"
    "</Level>\n"
    "<Trailer>\n"
    "</Trailer>\n";

TEST(ReaderBlocks, WalksANestedDocument)
{
    CReaderOver r(kLevel);
    CReader& reader = r.reader();
    DynamicString error, tag;

    // Block names match without regard to case: "level" accepts <Level> and leaves the error
    // empty.
    ASSERT_TRUE(reader.beginBlock("level", error));
    EXPECT_STREQ(reader.getBlockName(0), "Level");
    int version = 0;
    ASSERT_TRUE(reader.read_int("version", &version, error));
    EXPECT_EQ(version, 3);
    DynamicString name;
    ASSERT_TRUE(reader.read_String("name", &name, error));
    // The quotes are dropped, but the spaces inside them are kept.
    EXPECT_STREQ((const char*)name, "  Disco Floor ");

    ASSERT_TRUE(reader.beginBlock("Actors", error));
    int count = 0;
    ASSERT_TRUE(reader.read_int("count", &count, error));
    ASSERT_EQ(count, 2);

    // Actor0: an entity reader's loop over whatever comes next.
    ASSERT_TRUE(reader.beginBlock("Actor0", error));
    // Level, Actors and Actor0 are open.
    EXPECT_EQ(reader.getDepth(), 3);
    std::vector<std::string> seen;
    CVector pos(0, 0, 0);
    CEulerAngles angles(0, 0, 0);
    std::string note;
    for (;;) {
        int kind = reader.peek(tag, error);
        // 4 is a property. The </Actor0> line gives another kind and ends the loop, and is left
        // for endBlock to consume.
        if (kind != 4)
            break;
        seen.push_back((const char*)tag);
        // The returned stream holds the decoded value. It must be closed with endProperty before
        // the next item is looked at, as the reader allows one value stream at a time.
        CInStream* value = reader.beginProperty(error);
        ASSERT_NE(value, nullptr) << (const char*)error;
        if (tag == "pos")
            ASSERT_TRUE(CRWBase::readText_CVector(*value, &pos, error));
        else if (tag == "angles")
            ASSERT_TRUE(CRWBase::readText_CEulerAngles(*value, &angles, error, false));
        else if (tag == "note")
            note = readAll(*value);
        // Also reached for "class", whose value no branch reads; closing the property discards the
        // unread text.
        ASSERT_TRUE(reader.endProperty(error));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"class", "pos", "angles", "note"}));
    EXPECT_EQ(pos.x, 1.5f);
    EXPECT_EQ(pos.y, -2.0f);
    EXPECT_EQ(pos.z, 3.0f);
    // The text is in degrees and the fields are in radians, so 90 becomes about 1.5708. The three
    // numbers fill heading, pitch and bank in that order.
    EXPECT_EQ(angles.heading, 90.0f * 0.017453292f);
    EXPECT_EQ(angles.pitch, 0.0f);
    EXPECT_EQ(angles.bank, -45.0f * 0.017453292f);
    // Indentation is removed from each line, a line holding just \"\" becomes an empty line, and
    // the escaped equals sign loses its backslash.
    EXPECT_EQ(note, "first line\n\nsays a=b");
    ASSERT_TRUE(reader.endBlock(error));
    EXPECT_EQ(reader.getDepth(), 2);

    // Actor1: read one property, leave the nested blocks to endBlock.
    ASSERT_TRUE(reader.beginBlock("Actor1", error));
    char className[16];
    // The limit of 15 leaves the last byte of the array for the terminator.
    ASSERT_TRUE(reader.read_cstring("class", className, 15, error));
    EXPECT_STREQ(className, "CLight");
    // Passes over Extra and the Deeper block inside it, so the depth drops by just one.
    ASSERT_TRUE(reader.endBlock(error)) << (const char*)error;
    EXPECT_EQ(reader.getDepth(), 2);

    ASSERT_TRUE(reader.endBlock(error));
    // The rest of Level is skipped by its endBlock.
    ASSERT_TRUE(reader.endBlock(error));
    EXPECT_EQ(reader.getDepth(), 0);
    // 2 is a block start. Reaching Trailer shows that the unread property and UnreadBlock were
    // skipped and nothing beyond </Level> was taken.
    EXPECT_EQ(reader.peek(tag, error), 2);
    EXPECT_STREQ((const char*)tag, "Trailer");
    EXPECT_STREQ((const char*)error, "");
}

TEST(ReaderBlocks, EndBlockConsumesUnreadPropertiesAndBlocks)
{
    CReaderOver r("<A>\n\tp = 1\n\tq = 2\n\tr = 3\n\t<N>\n\t\ts = 4\n\t</N>\n</A>\nafter = 9\n");
    DynamicString error;
    ASSERT_TRUE(r.reader().beginBlock("A", error));
    ASSERT_TRUE(r.reader().endBlock(error));
    int after = 0;
    // Reading "after" succeeds only if endBlock stopped directly behind </A>, not at the inner
    // </N>.
    EXPECT_TRUE(r.reader().read_int("after", &after, error));
    EXPECT_EQ(after, 9);
}

TEST(ReaderBlocks, SkipConsumesAWholeBlockAndKeepsTheDepth)
{
    CReaderOver r("<Outer>\n\t<A>\n\t\tp = 1\n\t\tq = 2\n\t\t<N>\n\t\t</N>\n\t</A>\n\tafter = 9\n</Outer>\n");
    DynamicString error;
    ASSERT_TRUE(r.reader().beginBlock("Outer", error));
    ASSERT_TRUE(r.reader().skip(error));
    // The skipped blocks are gone from the stack again. Index 0 is the outermost block, and an
    // index at or beyond the depth gives an empty name.
    EXPECT_EQ(r.reader().getDepth(), 1);
    EXPECT_STREQ(r.reader().getBlockName(0), "Outer");
    EXPECT_STREQ(r.reader().getBlockName(1), "");
    int after = 0;
    EXPECT_TRUE(r.reader().read_int("after", &after, error));
    EXPECT_EQ(after, 9);
    // A property is skipped on its own.
    CReaderOver p("x = 1\ny = 2\n");
    ASSERT_TRUE(p.reader().skip(error));
    EXPECT_TRUE(p.reader().read_int("y", &after, error));
    EXPECT_EQ(after, 2);
    EXPECT_STREQ((const char*)error, "");
}

TEST(ReaderBlocks, SkipAcceptsTheEndOfDataInsideTheBlock)
{
    CReaderOver r("<A>\n\tp = 1\n\t<B>\n\t\tq = 2\n");
    DynamicString error;
    // Neither A nor B is closed, yet skip succeeds and leaves no block open. endBlock is stricter
    // and reports the end of the file.
    EXPECT_TRUE(r.reader().skip(error));
    EXPECT_STREQ((const char*)error, "");
    EXPECT_EQ(r.reader().getDepth(), 0);
}

TEST(ReaderBlocks, SkipRefusesBlockEndsAndTheEnd)
{
    // A block end, no data at all and a line without a tag are refused with the same message.
    for (const char* document : {"</A>\n", "", "=\n"}) {
        CReaderOver r(document);
        DynamicString error;
        EXPECT_FALSE(r.reader().skip(error));
        EXPECT_STREQ((const char*)error, "Next item is neither a block start nor a property");
    }
}

TEST(ReaderBlocks, EndBlockAtTheEndOfDataFails)
{
    CReaderOver r("<A>\n\tp = 1\n");
    DynamicString error;
    ASSERT_TRUE(r.reader().beginBlock("A", error));
    EXPECT_FALSE(r.reader().endBlock(error));
    EXPECT_STREQ((const char*)error, "End of file");
}

TEST(ReaderBlocks, NameMismatchIsReportedButEntered)
{
    CReaderOver same("<level>\n</level>\n");
    DynamicString error;
    EXPECT_TRUE(same.reader().beginBlock("Level", error));
    EXPECT_STREQ((const char*)error, "");

    CReaderOver other("<Other>\n</Other>\n");
    // A wrong name fills in the error but still returns true with the block open. A caller that
    // needs the right block has to check the error as well as the result.
    EXPECT_TRUE(other.reader().beginBlock("Level", error));
    EXPECT_STREQ((const char*)error, "Expected block 'Level' but found block 'Other'");
    EXPECT_EQ(other.reader().getDepth(), 1);
    EXPECT_STREQ(other.reader().getBlockName(0), "Other");
}

TEST(ReaderBlocks, BlockEndNameIsNotCompared)
{
    CReaderOver r("<A>\n</B>\nx = 1\n");
    DynamicString error;
    ASSERT_TRUE(r.reader().beginBlock("A", error));
    // </B> closes A, because an end tag closes the innermost open block whatever its name is.
    EXPECT_TRUE(r.reader().endBlock(error));
    EXPECT_STREQ((const char*)error, "");
}

TEST(ReaderBlocks, BeginBlockOnOtherItemsFails)
{
    struct {
        const char* document;
        const char* error;
    } cases[] = {
        {"x = 1\n", "Expected block start but instead found 'x'"},
        {"</A>\n", "Expected block start but instead found 'A'"},
        {"", "End of file"},
        {"<A B>\n", "Invalid character in tag (A B)."},
    };
    for (const auto& c : cases) {
        CReaderOver r(c.document);
        DynamicString error;
        // A null name accepts any block, so these failures come from the item itself. None of them
        // changes the depth.
        EXPECT_FALSE(r.reader().beginBlock(nullptr, error)) << c.document;
        EXPECT_STREQ((const char*)error, c.error);
        EXPECT_EQ(r.reader().getDepth(), 0);
    }
}

TEST(ReaderBlocks, SixteenLevelsNestAndASeventeenthIsRefused)
{
    std::string document;
    for (int i = 0; i < 17; ++i)
        document += "<L" + std::to_string(i) + ">\n";
    document += "x = 1\n";
    for (int i = 16; i >= 0; --i)
        document += "</L" + std::to_string(i) + ">\n";
    CReaderOver r(document);
    DynamicString error;
    // Opens L0 to L15. The refused start of L16 must leave the stack as it was, with L15 still at
    // index 15.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(r.reader().beginBlock(nullptr, error)) << i;
    EXPECT_EQ(r.reader().getDepth(), 16);
    EXPECT_STREQ(r.reader().getBlockName(15), "L15");
    EXPECT_FALSE(r.reader().beginBlock(nullptr, error));
    EXPECT_STREQ((const char*)error, "Hierarchy is too deep. Please reconsider organization.");
    EXPECT_EQ(r.reader().getDepth(), 16);

    // Skipping a block nested too deep fails instead of recursing on.
    CReaderOver s(document);
    EXPECT_FALSE(s.reader().skip(error));
    EXPECT_STREQ((const char*)error, "Hierarchy is too deep. Please reconsider organization.");
}

TEST(ReaderBlocks, EndBlockWithNoOpenBlockFails)
{
    CReaderOver r("</A>\n");
    DynamicString error;
    // The depth is zero, so the end tag has nothing to close and the call fails.
    EXPECT_FALSE(r.reader().endBlock(error));
    EXPECT_STREQ((const char*)error, "No block to close");
    EXPECT_EQ(r.reader().getDepth(), 0);
}

TEST(ReaderBlocks, ThousandsOfNestedStartsNeverOverflow)
{
    std::string document;
    for (int i = 0; i < 5000; ++i)
        document += "<a>";
    CReaderOver r(document);
    DynamicString error;
    EXPECT_FALSE(r.reader().skip(error));
    // A fresh reader, since the failed skip stopped partway through the first. Here one block is
    // entered, and endBlock meets the depth limit while skipping the starts nested in it.
    CReaderOver e(document);
    ASSERT_TRUE(e.reader().beginBlock(nullptr, error));
    EXPECT_FALSE(e.reader().endBlock(error));
    EXPECT_LE(e.reader().getDepth(), CRWBase::kMaxDepth);
}

} // namespace
