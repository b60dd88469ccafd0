// Colour tracks: evaluation once through and looping, the text form through
// the property value table, and the binary record.
#include "engine/file/qmstream_memory.h"
#include "engine/file/rwbase.h"
#include "engine/file/rwvalues.h"
#include "engine/render/colour_track.h"
#include "engine/render/render_services.h"
#include "tests/support/wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks a colour track's evaluation and its text and binary forms against values worked out by
// hand. setKeys empties a track before it fills it, so one track can serve several key sets; each
// key lists time, alpha, red, green and blue. The evaluation tests compare blended channels at
// chosen times. The text tests feed in-memory streams to the loaders, and the binary tests take
// their records from buildColourTrack, whose own layout is pinned by the last test.
void setKeys(CKeyFramedARGB& track, std::initializer_list<CKeyFramedARGB::SKeyFrame> keys)
{
    track.keys.n(0);
    for (const auto& k : keys)
        *track.keys.add() = k;
}

TEST(ColourTrackTest, OnceThroughHoldsAtTheEnds)
{
    CKeyFramedARGB track;
    setKeys(track, {{1.0f, 1, 0, 0, 0}, {3.0f, 0, 1, 0.5f, 0}});
    // Each row is a time with the alpha and red expected there. Time 2.5 lies 0.75 of the way from
    // the key at 1 to the key at 3, so alpha falls to 0.25 and red rises to 0.75.
    const struct {
        float t, a, r;
    } cases[] = {{-5.0f, 1, 0}, {1.0f, 1, 0}, {2.0f, 0.5f, 0.5f}, {2.5f, 0.25f, 0.75f}, {3.0f, 0, 1}, {9.0f, 0, 1}};
    for (const auto& c : cases) {
        const SColourARGB colour = track.computeLoopOnce(c.t);
        EXPECT_FLOAT_EQ(c.a, colour.a) << c.t;
        EXPECT_FLOAT_EQ(c.r, colour.r) << c.t;
    }
}

TEST(ColourTrackTest, LoopWrapsFromLastKeyIntoFirst)
{
    CKeyFramedARGB track;
    setKeys(track, {{1.0f, 1, 0, 0, 0}, {3.0f, 0, 1, 0, 0}});
    // t' = 0.5: the key at 3 blends into the key at 1 with u = 0.5.
    SColourARGB colour = track.computeLoop(3.5f);
    EXPECT_FLOAT_EQ(0.5f, colour.a);
    EXPECT_FLOAT_EQ(0.5f, colour.r);
    // The loop's period is the last key's time, 3, so 5 wraps to 2, midway between the keys at 1
    // and 3.
    colour = track.computeLoop(5.0f);  // t' = 2
    EXPECT_FLOAT_EQ(0.5f, colour.a);
    // With a first key at time 0, the wrap point shows the last key (u = 0).
    setKeys(track, {{0.0f, 0.2f, 0, 0, 0}, {2.0f, 0.6f, 0, 0, 0}});
    EXPECT_FLOAT_EQ(0.6f, track.computeLoop(4.0f).a);
    // The period is now 2: time 5 wraps to 1, halfway from 0.2 to 0.6.
    EXPECT_FLOAT_EQ(0.4f, track.computeLoop(5.0f).a);
}

// Must match the writer's spacing and number format exactly, since the round trip compares the
// output with this text byte for byte.
const char kText[] =
    "// CKeyFramedARGB version\n1\nType\n2\nCount\n2\nData {\n0, 1, 0.5, 0.25, 0\n1.5, 0, 1, 1, 1\n} Data\n";

TEST(ColourTrackTest, TextFormRoundTripsThroughThePropertyTable)
{
    installRenderServices();
    CKeyFramedARGB track;
    FastString error;
    CInStreamMemory in(kText, (int)std::strlen(kText));
    ASSERT_TRUE(CRWBase::readText_CKeyFramedARGB(in, &track, error)) << (const char*)error;
    EXPECT_EQ(2, track.type);
    ASSERT_EQ(2, track.keys.n());
    EXPECT_EQ(0.25f, track.keys[0].green);
    EXPECT_EQ(1.5f, track.keys[1].time);
    // Each key adds 20 bytes, five four-byte floats, to a fixed 48: 88 bytes for two keys.
    EXPECT_EQ(48 + 2 * 20, track.getMemorySizeInBytes());

    COutStreamMemory out;
    ASSERT_TRUE(CRWBase::writeText_CKeyFramedARGB(out, &track, error));
    EXPECT_EQ(std::string(kText), std::string((const char*)out.getBuffer(), out.getLength()));
}

TEST(ColourTrackTest, MalformedTextIsRefused)
{
    // In order: no version number, an unsupported version, a negative count, a huge count with a
    // single row behind it, and a row with three of its five values.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"// c\nnone\n", "Corrupt CKeyFramedARGB"},
        {"// c\n2\nType\n0\n", "Invalid CKeyFramedARGB version number 2"},
        {"// c\n1\nType\n0\nCount\n-3\nData {\n", "Corrupt CKeyFramedARGB"},
        {"// c\n1\nType\n0\nCount\n2000000000\nData {\n1, 2, 3, 4, 5\n", "Corrupt CKeyFramedARGB"},
        {"// c\n1\nType\n0\nCount\n1\nData {\n1, 2, 3\n} Data\n", "Corrupt CKeyFramedARGB"},
    };
    for (const auto& c : cases) {
        CKeyFramedARGB track;
        FastString error;
        CInStreamMemory in(c.text, (int)std::strlen(c.text));
        EXPECT_FALSE(track.loadText(in, error)) << c.text;
        EXPECT_STREQ(c.message, error) << c.text;
        EXPECT_EQ(0, track.keys.n());
    }
}

bool loadTrack(const HostBytes& bytes, CKeyFramedARGB& track)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return track.loadBinary(in);
}

TEST(ColourTrackTest, BinaryRecord)
{
    SColourTrackBuild build;
    build.type = 1;
    build.keys = {{0.0f, 1, 2, 3, 4}, {2.0f, 5, 6, 7, 8}};
    CKeyFramedARGB track;
    ASSERT_TRUE(loadTrack(buildColourTrack(build), track));
    EXPECT_EQ(1, track.type);
    ASSERT_EQ(2, track.keys.n());
    EXPECT_EQ(8.0f, track.keys[1].blue);

    // Losing one byte damages only the last key's blue, yet the whole load fails, and the two keys
    // left in the track by the earlier load are gone too.
    HostBytes cut = buildColourTrack(build);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(loadTrack(cut, track));
    EXPECT_EQ(0, track.keys.n());

    build.version = 3;
    // A wrong version ends the process instead of returning false, so the load runs in the death
    // test's child process.
    EXPECT_DEATH(loadTrack(buildColourTrack(build), track), "Wrong CKeyFramedARGB binary version");
}

TEST(ColourTrackTest, BuilderMatchesHandWrittenBytes)
{
    SColourTrackBuild build;
    build.type = 2;
    build.keys = {{0.5f, 1, 0, 0, 0}};
    // Little-endian: 12 bytes of version, type and key count, then 20 for the key, where 0.5 is 00
    // 00 00 3F and 1 is 00 00 80 3F.
    const uint8_t expected[] = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const HostBytes bytes = buildColourTrack(build);
    // Stops the test on a size mismatch, so memcmp can't read past the built record.
    ASSERT_EQ(sizeof expected, bytes.size());
    EXPECT_EQ(0, std::memcmp(expected, bytes.data(), sizeof expected));
}

}  // namespace
