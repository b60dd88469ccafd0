// Streamed sources starting: the checks of the file's header, a first
// buffer that comes late, and a seek at the start near a loop end.
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_src_file.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/rifx_writer.h"

#include <memory>

namespace {

// These are bases: instance() adds its bank counter to kSound and kPlaying, so no two instances in
// a test share a sound or playing ID. A source given kNoFile fails to start without opening a
// stream.
const uint32_t kSound = 0x7A01, kPlaying = 0x7A03, kNoFile = 0xFFFFFFFFu;

// Fills frames times channels interleaved samples with a sawtooth that stays within 0 to 3999, so
// it fits 16 bits at any length.
SRifxMedia streamedPcm(uint32_t frames, uint16_t channels = 1)
{
    SRifxMedia media;
    media.channels = channels;
    media.streamed = true;
    media.samples.resize(size_t(frames) * channels);
    for (size_t i = 0; i < media.samples.size(); ++i)
        media.samples[i] = int16_t((i * 37) % 4000);
    return media;
}

// Each test stores media with file(), gets a playable instance of it from instance(), and then
// builds the file source itself on that instance. The instances stay alive until TearDown, and
// work on them is done holding g_csMain.
class SndSrcFileStartTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        mDevice.reset(new CSndMemStreamDevice());
    }
    // The order matters: the instances go first, under the lock, while the device and the engine
    // still exist. The count of live streams is read only after the base fixture is down, so the
    // device object has to outlast it and is released last.
    void TearDown() override
    {
        OSLockMutex(&g_csMain);
        sndDestroyPBIs(mMade);
        OSUnlockMutex(&g_csMain);
        mDevice->uninstall();
        SndNodeFixture::TearDown();
        EXPECT_EQ(mDevice->live, 0);
        mDevice.reset();
    }
    // An instance (loop count `loops`) of a sound streaming file fileID of
    // codec (1 PCM, 5 DSP-ADPCM), its markers reported; null when the bank
    // did not load.
    CSndPBI* instance(uint32_t fileID, int16_t loops, uint32_t codec = 1)
    {
        // Counting up before use gives each call its own bank, source, sound and playing ID, so a
        // loop over cases can load bank after bank while earlier instances still exist.
        ++mBank;
        SBankSource source;
        // The codec sits in the upper 16 bits: PCM gives 0x10001, DSP-ADPCM 0x50001.
        source.pluginID = (codec << 16) | 1;
        source.streamType = 1;
        source.sourceID = 0x7B00 + mBank;
        source.fileID = fileID;
        SBankLoop loop;
        // The count is the number of plays: 1 plays once, 3 plays three times, 0 loops forever.
        loop.count = loops;
        CHircBuilder items;
        items.sound(kSound + mBank, source, SBankNode(), loop);
        if (load(CBankBuilder(0xD00 + mBank).hirc(items).bytes()) != SND_Success)
            return nullptr;
        OSLockMutex(&g_csMain);
        SND::SoundEngine::g_pPlayingMgr->AddPlayingID(kPlaying + mBank, 0, nullptr, onMarker, nullptr,
                                                      SndCallback_Marker, 1);
        CSndPBI* pbi = sndMakeSourcePBI(node<CSndSound>(kSound + mBank), kPlaying + mBank);
        EXPECT_NE(pbi, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so a null instance is only
        // reported here, kept off the list to destroy and left for the caller to check.
        if (pbi)
            mMade.push_back(pbi);
        OSUnlockMutex(&g_csMain);
        return pbi;
    }
    uint32_t file(const HostBytes& bytes)
    {
        mDevice->addFile(++mFile, bytes);
        return mFile;
    }

    // The engine takes a plain function pointer and no cookie is passed, so the markers land in a
    // static list shared by all tests; a test that reads it must clear it first.
    static void onMarker(uint32_t type, void* data)
    {
        if (type == SndCallback_Marker)
            gHeard.push_back(static_cast<const SndMarkerCallbackInfo*>(data)->uIdentifier);
    }
    static HostVector<uint32_t> gHeard;

    std::unique_ptr<CSndMemStreamDevice> mDevice;
    HostVector<CSndPBI*> mMade;
    uint32_t mBank = 0;
    uint32_t mFile = 700;
};

HostVector<uint32_t> SndSrcFileStartTest::gHeard;

TEST_F(SndSrcFileStartTest, TheHeaderIsCheckedBeforeTheSoundPlays)
{
    HostBytes threeChannels = writeRifx(streamedPcm(4000));
    // Skips the 12-byte RIFX header and the 8-byte chunk header; byte 23 of the format is the low
    // byte of the big-endian channel mask, and 0x07 sets three bits.
    threeChannels[12 + 8 + 23] = 0x07;  // channel mask: three channels
    // DSP-ADPCM packs 14 samples into a frame, and 4004 is exactly 286 of them.
    SRifxMedia adpcm = streamedPcm(4004, 2);
    adpcm.codec = SRifxMedia::eCodec_ADPCM;
    HostBytes adpcmCount = writeRifx(adpcm);
    adpcmCount[12 + 8 + 3] = 3;  // the channel count field says three
    SRifxMedia loopPast = streamedPcm(4000);
    // The loop end is the last frame played, so with frames 0 to 3999 an end of 4000 is one too
    // many.
    loopPast.loop = true, loopPast.loopStart = 0, loopPast.loopEnd = 4000;
    SRifxMedia shortLoop = streamedPcm(4000);
    shortLoop.loop = true, shortLoop.loopStart = 0, shortLoop.loopEnd = 200;
    // Stereo 16-bit data two bytes off a whole frame.
    HostBytes chunks;
    rifxAppendChunk(chunks, "fmt ", rifxPcmFormat(32000, 2));
    // With its header this chunk takes 10 bytes, which moves the data off the 4-byte stereo frame.
    // The 16000 data bytes are themselves whole frames, so only the offset is wrong.
    rifxAppendChunk(chunks, "JUNK", HostBytes(2, 0));
    rifxAppendChunk(chunks, "data", HostBytes(16000, 0));
    const HostBytes offFrame = rifxForm(chunks);
    // A data chunk claiming almost 4 GB: its frames cannot be counted.
    HostBytes huge = writeRifx(streamedPcm(4000));
    // The samples are the last 8000 bytes, and the four bytes before them are the data chunk's
    // size field.
    for (size_t i = huge.size() - 8000 - 4; i < huge.size() - 8000; ++i)
        huge[i] = 0xFF;
    HostBytes notRifx = writeRifx(streamedPcm(4000));
    notRifx[3] = 'F';
    struct SCase {
        const char* name;
        HostBytes bytes;
        // Picks the codec named in the bank and the source class, not the codec of the media, so
        // the two can disagree.
        bool isAdpcm;
        int16_t loops;
        SNDRESULT result;
        uint32_t sampleCount;
    };
    const SCase cases[] = {
        {"mono PCM", writeRifx(streamedPcm(4000)), false, 1, SND_Success, 4000},
        {"stereo DSP-ADPCM", writeRifx(adpcm), true, 1, SND_Success, 4004},
        {"three channels", threeChannels, false, 1, SND_InvalidFile, 0},
        {"a channel count that is not the mask's", adpcmCount, true, 1, SND_InvalidFile, 0},
        {"PCM media in a DSP-ADPCM source", writeRifx(streamedPcm(4000)), true, 1, SND_InvalidFile, 0},
        {"a loop ending past the data", writeRifx(loopPast), false, 0, SND_InvalidFile, 0},
        {"a loop under 384 samples that loops", writeRifx(shortLoop), false, 2, SND_Fail, 0},
        {"the same loop played once", writeRifx(shortLoop), false, 1, SND_Success, 4000},
        {"data off a whole frame", offFrame, false, 1, SND_InvalidFile, 0},
        {"not RIFX", notRifx, false, 1, SND_InvalidFile, 0},
        {"a data size past 32 bits", huge, false, 1, SND_InvalidFile, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSndPBI* pbi = instance(file(c.bytes), c.loops, c.isAdpcm ? 5 : 1);
        // Checked before the lock is taken, because a failed ASSERT returns at once and would
        // leave g_csMain held.
        ASSERT_NE(pbi, nullptr);
        OSLockMutex(&g_csMain);
        CSndSrcFilePCM pcmSource(pbi, nullptr);
        CSndSrcFileADPCM adpcmSource(pbi, nullptr);
        CSndSrcFileBase& source = c.isAdpcm ? static_cast<CSndSrcFileBase&>(adpcmSource) : pcmSource;
        EXPECT_EQ(source.StartStream(), c.result);
        if (c.result == SND_Success) {
            EXPECT_EQ(source.SampleCount(), c.sampleCount);
            EXPECT_EQ(source.DataOffset() % 32, 0u);
            EXPECT_EQ(pbi->SampleRate(), 32000u);
            EXPECT_EQ(source.Stream()->GetNominalBuffering(), 2 * mDevice->bufferSize);
        }
        // Refused starts are stopped too, so the live count after the loop covers streams opened
        // before the header was rejected.
        source.StopStream();
        EXPECT_EQ(source.Stream(), nullptr);
        OSUnlockMutex(&g_csMain);
    }
    EXPECT_EQ(mDevice->live, 0) << "StopStream destroys the stream";
}

TEST_F(SndSrcFileStartTest, WithoutAFileOrItsFirstBufferTheSourceCannotStartYet)
{
    CSndPBI* none = instance(kNoFile, 1);
    ASSERT_NE(none, nullptr);
    const uint32_t id = file(writeRifx(streamedPcm(4000)));
    CSndPBI* late = instance(id, 1);
    ASSERT_NE(late, nullptr);
    OSLockMutex(&g_csMain);
    CSndSrcFilePCM noFile(none, nullptr);
    EXPECT_EQ(noFile.StartStream(), SND_Fail);
    EXPECT_EQ(mDevice->opened, 0);
    CSndSrcFilePCM waiting(late, nullptr);
    // Two requests go without a buffer, so two starts answer not ready and the third succeeds on
    // the same stream.
    mDevice->starve = 2;
    EXPECT_EQ(waiting.StartStream(), SND_FormatNotReady);
    EXPECT_EQ(waiting.StartStream(), SND_FormatNotReady);
    EXPECT_EQ(waiting.StartStream(), SND_Success);
    EXPECT_EQ(waiting.SampleCount(), 4000u);
    EXPECT_EQ(mDevice->opened, 1) << "one stream, asked again for its first buffer";
    waiting.StopStream();
    OSUnlockMutex(&g_csMain);
}

TEST_F(SndSrcFileStartTest, ASeekWithin1568FramesOfALoopEndStartsAtTheLoopStart)
{
    // 12000 frames at 32 kHz (one frame a 32nd of a millisecond) looping
    // over [1000, 9999].
    SRifxMedia media = streamedPcm(12000);
    media.loop = true, media.loopStart = 1000, media.loopEnd = 9999;
    const uint32_t id = file(writeRifx(media));
    struct SCase {
        const char* name;
        int32_t ms;
        int16_t loops;
        uint32_t position;
        uint16_t loopsLeft;
        int32_t laterBy;  // output frames
    };
    // At 32 frames a millisecond, 281 ms is frame 8992. Frames 8992 to 9999 are 1008, under the
    // limit, so the source starts at 1000 with one loop used and the sound is delayed by 1008
    // frames. 250 ms is frame 8000, with 2000 frames left, and stays.
    const SCase cases[] = {
        {"1008 frames before the loop end", 281, 3, 1000, 2, 1008},
        {"looping forever", 281, 0, 1000, 0, 1008},
        {"2000 frames before it", 250, 3, 8000, 3, 0},
        {"on the last play, where no loop follows", 350, 1, 11200, 1, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSndPBI* pbi = instance(id, c.loops);
        ASSERT_NE(pbi, nullptr);
        OSLockMutex(&g_csMain);
        pbi->SeekTimeAbsolute(c.ms, false);
        // Read after the seek, so the difference below is only what StartStream adds.
        const int32_t offsetBefore = pbi->FrameOffset();
        CSndSrcFilePCM source(pbi, nullptr);
        EXPECT_EQ(source.StartStream(), SND_Success);
        EXPECT_EQ(source.Position(), c.position);
        EXPECT_EQ(source.LoopsLeft(), c.loopsLeft);
        EXPECT_EQ(pbi->FrameOffset() - offsetBefore, c.laterBy);
        EXPECT_FALSE(pbi->IsSeekPending());
        // The stream reads on from the block that holds the position.
        EXPECT_EQ(source.StreamPosition() * 2 % mDevice->blockSize, 0u);
        // StreamPosition counts 16-bit samples from the start of the file, hence the data offset
        // in bytes is halved.
        EXPECT_LE(source.StreamPosition(), source.DataOffset() / 2 + c.position);
        source.StopStream();
        OSUnlockMutex(&g_csMain);
    }
}

// Without a voice the source keeps time from its position alone: its
// stream stops, the loops and markers are counted as the voice would have
// played them, and the stream comes back where the position stands.
TEST_F(SndSrcFileStartTest, AVirtualVoiceKeepsTimeAndItsStreamComesBackAtItsPosition)
{
    // Two plays of 960 frames, markers at the start, inside and on the
    // last sample (heard on the last play only).
    SRifxMedia media = streamedPcm(960);
    media.cues = {{1, 0}, {2, 500}, {3, 959}};
    CSndPBI* pbi = instance(file(writeRifx(media)), 2);
    ASSERT_NE(pbi, nullptr);
    gHeard.clear();
    OSLockMutex(&g_csMain);
    CSndSrcFilePCM source(pbi, nullptr);
    ASSERT_EQ(source.StartStream(), SND_Success);
    source.VirtualOn(SndVirtualQueueBehavior(1));
    uint32_t ticks = 0;
    SNDRESULT r = SND_DataReady;
    // The cap of 100 ends the loop if the source never reports its end.
    while (r != SND_NoMoreData && ticks < 100) {
        r = source.TimeSkip(AX_FRAME_SAMPLES);
        ++ticks;
        if (ticks == 12) {
            // Back from 1152 frames in: 192 into the second play.
            EXPECT_EQ(source.Position(), 192u);
            EXPECT_EQ(source.LoopsLeft(), 1u);
            const int seeks = mDevice->seeks;
            EXPECT_EQ(source.VirtualOff(SndVirtualQueueBehavior(1), false), SND_Success);
            EXPECT_EQ(mDevice->seeks, seeks + 1);
            // The remainder applies to 192 * 2 alone: the stream resumes at a block start, and the
            // 384 bytes' rest within a block makes up the distance to the position.
            EXPECT_EQ(source.StreamPosition() * 2 + 192 * 2 % mDevice->blockSize,
                      source.DataOffset() + 192u * 2);
            source.VirtualOn(SndVirtualQueueBehavior(1));
        }
    }
    // 1920 frames at 96 a tick; the brief return of the voice at tick 12 costs no time.
    EXPECT_EQ(ticks, 20u);
    source.StopStream();
    OSUnlockMutex(&g_csMain);
    // Counted from the start, the markers fall at frames 0, 500, 960, 1460 and 1919; marker 3 at
    // 959 is passed over because another play follows.
    const HostVector<uint32_t> expected = {1, 2, 1, 2, 3};
    EXPECT_EQ(gHeard, expected);
}

}  // namespace
