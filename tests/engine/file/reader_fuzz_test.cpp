// Seeded fuzzing: truncated and mutated documents are walked with every
// reader operation. The reader must always end, keep its depth in range and
// move forward on every successful read (sanitizer builds catch any
// out-of-bounds access).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/reader.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "tests/engine/file/reader_fixture.h"
#include "tests/support/reader_values.h"

namespace {

// Feeds damaged property documents to the reader and checks its behaviour after each step. One
// generator with a fixed seed both damages the text and picks which reader call handles each item,
// so a failing run repeats exactly. The walk peeks, acts on the kind it sees, and ends at the
// first call that fails or when no item can be handled. The three starting documents cover nesting
// and escapes, carriage returns with loose spacing, and multi-line or empty values.
const char* const kFixtures[] = {
    "<Level>\n"
    "\tversion = 3\n"
    "\tname = \"  Disco \\\"Floor\\\" \"\n"
    "\t<Actors>\n"
    "\t\tcount = 2\n"
    "\t\t<Actor0>\n"
    "\t\t\tpos = 1.5, -2, 3\n"
    "\t\t\tangles = 90, 0, -45\n"
    "\t\t\tnote = <\n"
    "\t\t\t\tfirst line\n"
    "\t\t\t\t\"\"\n"
    "\t\t\t\tsays a\\=b\\t\\<\\>\n"
    "\t\t\t>\n"
    "\t\t</Actor0>\n"
    "\t\t<Actor1/>\n"
    "\t\t\tflag = 1\n"
    "\t\t\t<Extra>\n"
    "\t\t\t\t<Deeper>\n"
    "\t\t\t\t\ty = -2\n"
    "\t\t\t\t</Deeper>\n"
    "\t\t\t</Extra>\n"
    "\t\t</Actor1>\n"
    "\t</Actors>\n"
    "</Level>\n",

    "a=1\r\nb   =   2.5\r\nc junk = x\r\n<B>\r\nd =\r\n\r\n  \"\"\r\n</B>\r\n",

    "<V>\nv = <\n\t\" lead\"\n\n\ttrail>\nw = <>\n<W/>\n</W>\n</V>\n",
};

// Bytes that steer the item and value syntax, tried more often than others.
const char kSyntax[] = "<>/=\"\\\n\r\t t ";

// A small linear congruential generator. The sequence depends on nothing but the seed, so it is
// the same on every platform.
class CRandom {
public:
    explicit CRandom(uint32_t seed) : mState(seed) {}
    uint32_t next()
    {
        // Unsigned arithmetic wraps at 32 bits by definition. Seed 7 gives state 3429651764, and
        // dropping the low 8 bits, which repeat soonest in such a generator, returns 13397077.
        mState = mState * 1103515245u + 12345u;
        return (mState >> 8) & 0xFFFFFF;
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without dividing by zero or advancing the state.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }

private:
    uint32_t mState;
};

std::string mutate(std::string text, CRandom& random)
{
    const int edits = 1 + (int)random.below(3);
    for (int e = 0; e < edits; ++e) {
        // May equal the size, which is valid for inserting, cutting and taking a span. The cases
        // that index or erase check for it first.
        const uint32_t at = random.below((uint32_t)text.size() + 1);
        // Two times in three the byte comes from kSyntax; the - 1 leaves out its terminator.
        const char byte =
            random.below(3) ? kSyntax[random.below(sizeof kSyntax - 1)] : (char)random.below(256);
        switch (random.below(6)) {
        case 0:
            if (at < text.size())
                text[at] = byte;
            break;
        case 1:
            text.insert(text.begin() + at, byte);
            break;
        case 2:
            if (at < text.size())
                text.erase(at, 1 + random.below(8));
            break;
        case 3:
            // Cutting the text short; rarer, it ends the walk early.
            if (random.below(3) == 0)
                text.resize(at);
            break;
        case 4: {
            // Repeat a span, which makes long items, lines and nests.
            const uint32_t length = random.below(64);
            std::string span = text.substr(at, length);
            // Up to 79 copies of at most 63 bytes, enough to exceed the 2048-character line limit
            // or the 16-level depth limit.
            for (uint32_t n = random.below(80); n > 0; --n)
                text.insert(at, span);
            break;
        }
        default:
            if (at < text.size())
                text[at] = (char)random.below(256);
            break;
        }
    }
    return text;
}

// Walks a document as an entity reader would, mixing in skips and the
// typed property readers. Returns the number of calls made.
int walk(CReaderOver& over, CRandom& random)
{
    CReader& reader = over.reader();
    int calls = 0;
    for (int step = 0; step < 20000; ++step) {
        DynamicString tag, error;
        const int before = over.position();
        const int kind = reader.peek(tag, error);
        // Peeking must leave the position alone, because the progress check below measures from
        // it.
        EXPECT_EQ(over.position(), before);
        EXPECT_GE(kind, -3);
        EXPECT_LE(kind, 4);
        bool ok = false;
        switch (kind) {
        case CReader::eTagKind_BlockStart:
            // Enters the block seven times in eight and skips it otherwise. Passing the peeked tag
            // as the name avoids a mismatch.
            ok = random.below(8) ? reader.beginBlock(tag, error) : reader.skip(error);
            break;
        case CReader::eTagKind_BlockEnd:
            // With no block open, a stray end tag ends the walk without calling endBlock.
            ok = reader.getDepth() > 0 && reader.endBlock(error);
            break;
        case CReader::eTagKind_Property:
            switch (random.below(4)) {
            case 0: {
                int value;
                // A value that is not a number is an expected outcome and the walk goes on. The
                // property must still have been consumed, which the position check confirms.
                ok = reader.read_int(tag, &value, error) || error == "Failed to parse input string";
                break;
            }
            case 1: {
                CVector value;
                ok = reader.read_CVector(tag, &value, error) || error == "Invalid vector" ||
                     error == "Failed to read from input stream";
                break;
            }
            default: {
                CInStream* value = reader.beginProperty(error);
                ok = value != nullptr;
                if (ok) {
                    // However much of the value was read, endProperty has to bring the reader to
                    // the next item.
                    readValueWithEveryType(*value);
                    ok = reader.endProperty(error);
                }
                break;
            }
            }
            break;
        default:
            break;
        }
        ++calls;
        EXPECT_GE(reader.getDepth(), 0);
        EXPECT_LE(reader.getDepth(), CRWBase::kMaxDepth);
        // Called on every step, with or without a problem, so that finding the line is exercised
        // on damaged text too.
        const int line = reader.getErrorLine();
        EXPECT_GE(line, 0);
        if (!ok) {
            // A failed endBlock leaves the block open; the caller gives up.
            if (reader.getDepth() > 0 && random.below(2))
                reader.endBlock(error);
            return calls;
        }
        // Strict progress is what guarantees an end: each successful step uses up at least one
        // byte of a finite document.
        EXPECT_GT(over.position(), before) << "a successful read must consume text";
        if (over.position() <= before)
            return calls;
    }
    ADD_FAILURE() << "walk did not end";
    return calls;
}

TEST(ReaderFuzz, EveryTruncationOfTheFixtures)
{
    CRandom random(7);
    for (const char* fixture : kFixtures) {
        const std::string text(fixture);
        // The bound includes the full length, so each intact document is walked as well as every
        // shorter prefix, down to the empty one.
        for (size_t length = 0; length <= text.size(); ++length) {
            CReaderOver over(text.substr(0, length));
            walk(over, random);
        }
    }
}

TEST(ReaderFuzz, MutatedFixtures)
{
    CRandom random(0x5EED1234u);
    for (int round = 0; round < 10000; ++round) {
        const char* fixture = kFixtures[random.below(sizeof kFixtures / sizeof kFixtures[0])];
        CReaderOver over(mutate(fixture, random));
        walk(over, random);
        // Stops at the first bad round and names it. The fixed seed makes the same round fail
        // again on the next run.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            break;
        }
    }
}

} // namespace
