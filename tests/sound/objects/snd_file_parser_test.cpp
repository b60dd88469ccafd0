// The media header parser and the marker list: chunks in every order the
// format allows, the errors, and the writer's bytes checked by hand.
#include "sound/objects/snd_file_parser.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_markers.h"
#include "sound/snd_memory.h"
#include "sound/sound_engine.h"
#include "tests/support/rifx_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Writes the most significant byte first, as the length and count fields of these files are read:
// 32000 (0x7D00) becomes 00 00 7D 00.
HostBytes be32Bytes(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The left operand is taken by value, so a chain of + builds one growing buffer and leaves named
// chunks such as fmtChunk's result untouched for reuse.
HostBytes operator+(HostBytes a, const HostBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With pad false an odd payload gets no trailing byte, so a test can decide itself what follows
// the chunk.
HostBytes chunk(const char id[4], const HostBytes& payload, bool pad = true)
{
    HostBytes out;
    rifxAppendChunk(out, id, payload, pad);
    return out;
}

HostBytes fmtChunk()
{
    return chunk("fmt ", rifxPcmFormat(32000, 1));
}

// A count, then 24 bytes for each cue: ID, position and 16 bytes left zero. One cue gives a
// payload of 4 + 24 = 28 bytes.
HostBytes cueChunk(const HostVector<std::pair<uint32_t, uint32_t>>& cues)
{
    HostBytes payload = be32Bytes(uint32_t(cues.size()));
    for (const auto& cue : cues)
        payload = payload + be32Bytes(cue.first) + be32Bytes(cue.second) + HostBytes(16, 0);
    return chunk("cue ", payload);
}

// The + 1 keeps the terminating zero inside the payload, so "A" makes 4 + 2 = 6 bytes.
HostBytes lablChunk(uint32_t cueID, const char* text)
{
    HostBytes payload = be32Bytes(cueID);
    payload.insert(payload.end(), text, text + strlen(text) + 1);
    return chunk("labl", payload);
}

// The loop count sits at offset 28, the sampler data size at 32, and the loop's start at 44 +
// samplerBytes with its end 4 bytes later. Only one loop entry is written whatever `loops` says.
// `cut` drops bytes from the end before the chunk is sized, so its length field stays true and
// only the loop falls short.
HostBytes smplChunk(uint32_t loops, uint32_t samplerBytes, uint32_t start, uint32_t end, uint32_t cut = 0)
{
    HostBytes payload(28, 0);
    payload = payload + be32Bytes(loops) + be32Bytes(samplerBytes) + HostBytes(8, 0) + HostBytes(samplerBytes, 0);
    payload = payload + be32Bytes(start) + be32Bytes(end) + HostBytes(8, 0);
    payload.resize(payload.size() - cut);
    return chunk("smpl", payload);
}

// Tests that check dataOffset rely on the default of 4 bytes and on this chunk being last: the
// samples then start at the media's size minus 4.
HostBytes dataChunk(uint32_t bytes = 4)
{
    return chunk("data", HostBytes(bytes, 0x11));
}

// The loop fields start at 99, a value the loop cases don't expect, so a 0 after the parse shows
// that Parse wrote it.
struct SParsed {
    SNDRESULT result = 0;
    uint32_t loopStart = 99, loopEnd = 99, dataSize = 0, dataOffset = 0;
    SndFileParser::FormatInfo format;
    SndFileParser::SeekInfo seek;
};

class SndFileParserTest : public ::testing::Test {
protected:
    // The heap must exist before the memory manager, and the manager before the pools. A failed
    // ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        sndInitHeap();
        SndMemSettings mem = {4};
        ASSERT_EQ(SND::MemoryMgr::Init(&mem), SND_Success);
        ASSERT_EQ(CSndLEngine::CreateLEnginePools(), SND_Success);
    }
    void TearDown() override
    {
        // The marker list is a member and is destroyed only after TearDown, so its memory must go
        // back here while the memory manager still runs. The rest is undone in the reverse order
        // of SetUp.
        markers.Free();
        CSndLEngine::DestroyLEnginePools();
        SND::MemoryMgr::Term();
        sndKillHeap();
    }
    SParsed parse(const HostBytes& media, bool withMarkers = true)
    {
        // One fixture serves a whole table of cases, so the markers of the previous parse are
        // dropped first. Results in `markers` last only until the next parse.
        markers.Free();
        SParsed p;
        p.result = SndFileParser::Parse(media.data(), uint32_t(media.size()), p.format, withMarkers ? &markers : nullptr,
                                        &p.loopStart, &p.loopEnd, &p.dataSize, &p.dataOffset, &p.seek);
        return p;
    }
    // "(none)" stands for a missing marker; a marker without a label returns its own null, so the
    // two can be told apart.
    const char* label(uint32_t i) const { return markers.Marker(i) ? markers.Marker(i)->strLabel : "(none)"; }

    CSndMarkers markers;
};

TEST_F(SndFileParserTest, WriterBytesMatchTheLayoutByHand)
{
    SRifxMedia media;
    media.samples = {1, -2};
    media.cues = {{7, 1}};
    media.labels = {{7, "A"}};
    media.loop = true;
    media.loopStart = 0;
    media.loopEnd = 1;
    const HostBytes bytes = writeRifx(media);
    // The form's size counts everything after its first 8 bytes: 4 for WAVE, 32 for fmt, 36 for
    // cue, 26 for LIST, 68 for smpl and 12 for data make 178, or 0xB2. In smpl, 0x7A12 is 31250,
    // the length of one sample at 32000 Hz in nanoseconds.
    const uint8_t expected[] = {
        'R', 'I', 'F', 'X', 0, 0, 0, 0xB2, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 0, 0, 0, 24,
        0xFF, 0xFE, 0, 1, 0, 0, 0x7D, 0, 0, 0, 0xFA, 0, 0, 2, 0, 16, 0, 0, 0, 0, 0, 0, 0, 4,
        'c', 'u', 'e', ' ', 0, 0, 0, 28, 0, 0, 0, 1,
        0, 0, 0, 7, 0, 0, 0, 1, 'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
        'L', 'I', 'S', 'T', 0, 0, 0, 18, 'a', 'd', 't', 'l',
        'l', 'a', 'b', 'l', 0, 0, 0, 6, 0, 0, 0, 7, 'A', 0,
        's', 'm', 'p', 'l', 0, 0, 0, 60,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7A, 0x12, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 1, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 4, 0, 1, 0xFF, 0xFE,
    };
    // The sizes must agree before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(bytes.size(), sizeof expected);
    EXPECT_EQ(0, memcmp(bytes.data(), expected, sizeof expected));

    const SParsed p = parse(bytes);
    ASSERT_EQ(p.result, SND_Success);
    EXPECT_EQ(p.format.uSize, 24u);
    EXPECT_EQ(p.loopStart, 0u);
    EXPECT_EQ(p.loopEnd, 1u);
    EXPECT_EQ(p.dataSize, 4u);
    EXPECT_EQ(p.dataOffset, bytes.size() - 4);
    ASSERT_EQ(markers.Count(), 1u);
    EXPECT_EQ(markers.Marker(0)->dwIdentifier, 7u);
    EXPECT_EQ(markers.Marker(0)->dwPosition, 1u);
    EXPECT_STREQ(label(0), "A");
    SndFileParser::MediaFormat format;
    ASSERT_TRUE(SndFileParser::ReadFormat(p.format, SndFileParser::kFormatTagPCM, format));
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.sampleRate, 32000u);
    // The word packs values from the fmt payload above: channel mask 4 from bit 14, 16 bits per
    // sample from bit 8 and block align 2 from bit 3.
    EXPECT_EQ(format.FormatWord(), (4u << 14) | (16u << 8) | (2u << 3));
}

// Orders of cue and label chunks, and what each leaves in the list.
TEST_F(SndFileParserTest, LabelsReachOnlyTheirCues)
{
    struct SCase {
        const char* name;
        HostBytes chunks;
        uint32_t count;
        const char* label0;  // null: no label
        const char* label1;
    };
    const HostBytes twoCues = cueChunk({{1, 10}, {2, 20}});
    // Labels are matched by cue ID, not by order, and only against cues already read; an early
    // label is not kept for later. A cue chunk with count 0 still counts as the first one, so the
    // cue table after it adds nothing.
    const SCase cases[] = {
        {"labels after the cues", twoCues + lablChunk(2, "two") + lablChunk(1, "one"), 2, "one", "two"},
        {"a label before the cues", lablChunk(1, "early") + twoCues, 2, nullptr, nullptr},
        {"a label for no cue", twoCues + lablChunk(9, "nobody"), 2, nullptr, nullptr},
        {"a later label replaces", twoCues + lablChunk(1, "a") + lablChunk(1, "b"), 2, "b", nullptr},
        {"labels inside a list", twoCues + chunk("LIST", HostBytes{'a', 'd', 't', 'l'} + lablChunk(2, "in")), 2,
         nullptr, "in"},
        {"a label too short for its cue ID", twoCues + chunk("labl", HostBytes{0, 0}), 2, nullptr, nullptr},
        {"cue count 0", cueChunk({}), 0, nullptr, nullptr},
        {"a second cue chunk is ignored", cueChunk({}) + cueChunk({{1, 5}}), 0, nullptr, nullptr},
        {"a label with no list read", lablChunk(1, "x"), 0, nullptr, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SParsed p = parse(rifxForm(fmtChunk() + c.chunks + dataChunk()));
        ASSERT_EQ(p.result, SND_Success);
        ASSERT_EQ(markers.Count(), c.count);
        // An empty list has no marker to look at, so the checks below would dereference null.
        if (c.count == 0) {
            EXPECT_EQ(markers.Markers(), nullptr);
            continue;
        }
        EXPECT_EQ(markers.Marker(0)->dwPosition, 10u);
        EXPECT_EQ(markers.Marker(1)->dwPosition, 20u);
        const char* labels[2] = {c.label0, c.label1};
        for (uint32_t i = 0; i < 2; ++i) {
            if (labels[i])
                EXPECT_STREQ(label(i), labels[i]);
            else
                EXPECT_EQ(markers.Marker(i)->strLabel, nullptr);
        }
    }
}

TEST_F(SndFileParserTest, OddChunksArePaddedOnlyByAZero)
{
    // An odd chunk followed by a zero: the zero is its pad. Followed by
    // the next chunk's first byte: no pad.
    const HostBytes odd = chunk("junk", HostBytes{1, 2, 3}, false);
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padded" : "not padded");
        // With the pad the data chunk starts at 12 + 32 + 11 + 1 = 56, without it at 55. The
        // parser can tell them apart because a chunk ID starts with a letter, here 'd', and not
        // with a zero.
        const HostBytes media = rifxForm(fmtChunk() + odd + (pad ? HostBytes{0} : HostBytes{}) + dataChunk());
        const SParsed p = parse(media);
        ASSERT_EQ(p.result, SND_Success);
        EXPECT_EQ(p.dataOffset, media.size() - 4);
    }
    // An odd chunk at the very end: no byte to skip, and no data chunk.
    EXPECT_EQ(parse(rifxForm(fmtChunk() + odd)).result, SND_InvalidFile);
}

TEST_F(SndFileParserTest, LoopsComeFromTheFirstSamplerLoopInsideItsChunk)
{
    struct SCase {
        const char* name;
        HostBytes smpl;
        SNDRESULT result;
        uint32_t start, end;
    };
    // With 6 bytes of sampler data the start is read at 50 and the end at 54. Cutting 12 of 60
    // bytes leaves 48, which holds the start but not the end. The size 0xFFFFFFF0 plus 44 wraps to
    // 28 in 32 bits, which would look inside the chunk, so the bounds check must not rely on that
    // sum.
    const SCase cases[] = {
        {"one loop", smplChunk(1, 0, 100, 499), SND_Success, 100, 499},
        {"after sampler data", smplChunk(2, 6, 7, 8), SND_Success, 7, 8},
        {"no loop", smplChunk(0, 0, 100, 499), SND_Success, 0, 0},
        {"loop end past its chunk", smplChunk(1, 0, 100, 499, 12), SND_InvalidFile, 0, 0},
        {"sampler data past its chunk",
         chunk("smpl", HostBytes(28, 0) + be32Bytes(1) + be32Bytes(0xFFFFFFF0u) + HostBytes(24, 0)), SND_InvalidFile,
         0, 0},
        {"no loop count", chunk("smpl", HostBytes(20, 0)), SND_InvalidFile, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SParsed p = parse(rifxForm(fmtChunk() + c.smpl + dataChunk()));
        EXPECT_EQ(p.result, c.result);
        // Checked for failed parses too: the loop points must come back as 0 and not keep the 99
        // they started with.
        EXPECT_EQ(p.loopStart, c.start);
        EXPECT_EQ(p.loopEnd, c.end);
    }
}

TEST_F(SndFileParserTest, RefusesWhatIsNotMediaItCanRead)
{
    const HostBytes fmt = fmtChunk();
    HostBytes littleEndian = rifxForm(fmt + dataChunk());
    // Only the fourth letter changes, from RIFX to RIFF; the sizes stay big-endian, so the refusal
    // comes from the ID.
    littleEndian[3] = 'F';
    HostBytes xwma = rifxForm(fmt + dataChunk());
    memcpy(xwma.data() + 8, "XWMA", 4);
    HostBytes avi = rifxForm(fmt + dataChunk());
    memcpy(avi.data() + 8, "AVI ", 4);
    // A chunk that claims more bytes than follow it.
    const HostBytes longChunk = rifxForm(fmt + HostBytes{'j', 'u', 'n', 'k'} + be32Bytes(100) + HostBytes(4, 0));
    struct SCase {
        const char* name;
        HostBytes media;
        SNDRESULT result;
    };
    // The cue table claims two cues, 52 bytes, in a chunk of 28. Order matters as well: cues or
    // data ahead of the format are refused although each chunk is well formed.
    const SCase cases[] = {
        {"little-endian RIFF", littleEndian, SND_InvalidFile},
        {"XWMA form", xwma, SND_Success},
        {"another form", avi, SND_InvalidFile},
        {"head only", HostBytes(littleEndian.begin(), littleEndian.begin() + 11), SND_InvalidFile},
        {"no data chunk", rifxForm(fmt), SND_InvalidFile},
        {"data before the format", rifxForm(dataChunk() + fmt), SND_InvalidFile},
        {"cues before the format", rifxForm(cueChunk({{1, 1}}) + fmt + dataChunk()), SND_InvalidFile},
        {"a chunk past the end", longChunk, SND_InvalidFile},
        {"a truncated chunk head", rifxForm(fmt + HostBytes{'d', 'a', 't'}), SND_InvalidFile},
        {"a cue table past its chunk", rifxForm(fmt + chunk("cue ", be32Bytes(2) + HostBytes(24, 0)) + dataChunk()),
         SND_InvalidFile},
        {"a list without its type", rifxForm(fmt + chunk("LIST", HostBytes{1, 2}) + dataChunk()), SND_InvalidFile},
        {"data running past the buffer", rifxForm(fmt + chunk("data", HostBytes(8, 0))), SND_Success},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostBytes media = c.media;
        // The data chunk claims 8 bytes and keeps 2. Unlike the junk chunk above it is accepted,
        // so a caller can't take dataOffset + dataSize to lie inside the buffer.
        if (strcmp(c.name, "data running past the buffer") == 0)
            media.resize(media.size() - 6);
        EXPECT_EQ(parse(media).result, c.result);
    }
    SndFileParser::FormatInfo format;
    SndFileParser::SeekInfo seek;
    // A null buffer or a size of 0 is a caller's error and gets its own code, apart from
    // SND_InvalidFile for bad contents.
    EXPECT_EQ(SndFileParser::Parse(nullptr, 8, format, nullptr, nullptr, nullptr, nullptr, nullptr, &seek),
              SND_InvalidParameter);
    EXPECT_EQ(SndFileParser::Parse(fmt.data(), 0, format, nullptr, nullptr, nullptr, nullptr, nullptr, &seek),
              SND_InvalidParameter);
}

TEST_F(SndFileParserTest, WithoutAListCuesAreSkippedAndSeekIsRecorded)
{
    const HostBytes media =
        rifxForm(fmtChunk() + cueChunk({{1, 5}}) + chunk("seek", HostBytes{9, 9, 9, 9}) + dataChunk());
    const SParsed p = parse(media, false);
    ASSERT_EQ(p.result, SND_Success);
    EXPECT_EQ(markers.Count(), 0u);
    EXPECT_EQ(p.seek.uSize, 4u);
    ASSERT_NE(p.seek.pData, nullptr);
    EXPECT_EQ(p.seek.pData[0], 9);
}

TEST_F(SndFileParserTest, FormatsTheSourcesCannotPlayAreRefused)
{
    struct SCase {
        const char* name;
        uint32_t mask;
        uint16_t blockAlign, bits;
        uint32_t rate;
        bool ok;
    };
    // The channel count written in the header stays 1 in each row; the mask decides, with one bit
    // per channel. Block align must equal channels times bytes per sample: stereo 8-bit gives 2 *
    // 1 = 2. Three channels with 6 bytes agree, so that row fails on the channel count alone.
    const SCase cases[] = {
        {"mono 16-bit", 0x4, 2, 16, 32000, true},
        {"stereo 8-bit", 0x3, 2, 8, 22050, true},
        {"three channels", 0x7, 6, 16, 32000, false},
        {"no channel", 0x0, 2, 16, 32000, false},
        {"rate 0", 0x4, 2, 16, 0, false},
        {"block align 0", 0x4, 0, 16, 32000, false},
        {"bits and block disagree", 0x4, 1, 16, 32000, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostBytes fmt = rifxPcmFormat(c.rate, 1);
        // Big-endian fields of the format block: block align at 12, bits per sample at 14, channel
        // mask at 20.
        fmt[12] = uint8_t(c.blockAlign >> 8), fmt[13] = uint8_t(c.blockAlign);
        fmt[14] = uint8_t(c.bits >> 8), fmt[15] = uint8_t(c.bits);
        const HostBytes mask = be32Bytes(c.mask);
        std::copy(mask.begin(), mask.end(), fmt.begin() + 20);
        SndFileParser::FormatInfo info = {uint32_t(fmt.size()), fmt.data()};
        SndFileParser::MediaFormat format;
        EXPECT_EQ(SndFileParser::ReadFormat(info, SndFileParser::kFormatTagPCM, format), c.ok);
        EXPECT_FALSE(SndFileParser::ReadFormat(info, SndFileParser::kFormatTagADPCM, format));
        // One byte short of the 24-byte format block, so even the rows that passed above must
        // fail.
        info.uSize = 23;
        EXPECT_FALSE(SndFileParser::ReadFormat(info, SndFileParser::kFormatTagPCM, format));
    }
}

TEST_F(SndFileParserTest, ClosestMarkerKeepsTheFirstOfEqualDistances)
{
    ASSERT_EQ(markers.Allocate(3), SND_Success);
    const uint32_t positions[] = {100, 300, 0xFFFFFFF0u};
    for (uint32_t i = 0; i < 3; ++i)
        markers.Marker(i)->dwPosition = positions[i];
    // 200 lies 100 from both 100 and 300, and the earlier marker wins.
    EXPECT_EQ(markers.GetClosestMarker(200)->dwPosition, 100u);
    EXPECT_EQ(markers.GetClosestMarker(260)->dwPosition, 300u);
    // The distance is a signed 32-bit difference: 4 from the last marker.
    EXPECT_EQ(markers.GetClosestMarker(4)->dwPosition, 0xFFFFFFF0u);
    markers.Free();
    EXPECT_EQ(markers.GetClosestMarker(5), nullptr);
    // Setting a label without an allocated list must return an error and not touch memory.
    EXPECT_EQ(markers.SetLabel(0, "x", 1), SND_InsufficientMemory);
}

TEST(SndMarkersRate, PlaybackRateFollowsThePitchTheVoicePlays)
{
    // The rate given to the play position is the voice's: the pitch held
    // to +-2400 cents, and a pitch that is no number (a corrupt bank's
    // random range) at the low end, as the voice plays it.
    const struct {
        float cents;
        float rate;
    } cases[] = {{0.0f, 1.0f},       {1200.0f, 2.0f},  {-1200.0f, 0.5f}, {3600.0f, 4.0f},
                 {-1e5f, 0.25f},     {INFINITY, 4.0f}, {-INFINITY, 0.25f}, {NAN, 0.25f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CSndMarkers::PlaybackRate(c.cents), c.rate) << c.cents;
}

}  // namespace
