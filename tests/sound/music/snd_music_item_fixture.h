// The sound engine with its music engine, as the program brings them up,
// loading banks of music items built in memory; and a small music container
// for the tests of what music containers share (rules, stingers and grids
// inherited from above), made directly under the main lock.
#pragma once

#include "engine/core/byteorder.h"
#include "sound/music/snd_music_engine.h"
#include "sound/music/snd_music_segment.h"
#include "sound/music/snd_music_track.h"
#include "sound/snd_audio_thread.h"
#include "tests/sound/objects/snd_node_fixture.h"

// A music container of a chosen category (8 playlist, 9 switch) that holds
// segments and other music containers; its body is the music block and the
// rules.
class CTestMusicCntr : public CSndMusicTransAware {
public:
    static CTestMusicCntr* Create(uint32_t id, uint32_t category)
    {
        CTestMusicCntr* node = new CTestMusicCntr(id, category);
        return node ? sndEnterIndex(node, eSndIndex_AudioNodes) : nullptr;
    }
    uint32_t NodeCategory() const override { return mCategory; }
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial) override
    {
        CByteReader in(body, size);
        return SetMusicTransNodeParams(in, partial);
    }
    SNDRESULT CanAddChild(CSndAudioNode* child) override
    {
        const uint32_t c = child->NodeCategory();
        if (c != eSndNodeCategory_MusicSegment && c != eSndNodeCategory_MusicRanSeqCntr &&
            c != eSndNodeCategory_MusicSwitchCntr)
            return SND_WrongChildType;
        return CommonChildChecks(child);
    }
    SNDRESULT Play(SndPBIParams&) override { return SND_NotAvailableToPlay; }
    CSndMatrixAwareCtx* CreateContext(CSndMusicCtx*, CSndRegisteredObj*, UserParams&, CSndSegmentBucket*&) override
    {
        return nullptr;
    }

private:
    CTestMusicCntr(uint32_t id, uint32_t category) : CSndMusicTransAware(id), mCategory(category) {}
    uint32_t mCategory;
};

class SndMusicItemFixture : public SndNodeFixture {
protected:
    // The music engine starts after the sound engine, as the game's sound
    // layer starts it, and stops before it.
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);
    }
    void TearDown() override
    {
        for (CSndIndexable* node : mMade)
            releaseLocked(node);
        SND::MusicEngine::Term();
        SndNodeFixture::TearDown();
    }
    static void releaseLocked(CSndIndexable* node)
    {
        OSLockMutex(&g_csMain);
        node->Release();
        OSUnlockMutex(&g_csMain);
    }
    // A test container read from the body (music block, rules); null when
    // the body did not read (result in `result`). The test holds it until
    // it ends.
    CTestMusicCntr* container(uint32_t category, const HostBytes& body, SNDRESULT* result = nullptr)
    {
        OSLockMutex(&g_csMain);
        CTestMusicCntr* node = CTestMusicCntr::Create(readBE32(body.data()), category);
        SNDRESULT r = node ? node->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false) : SND_Fail;
        OSUnlockMutex(&g_csMain);
        if (result)
            *result = r;
        if (node && r != SND_Success) {
            releaseLocked(node);
            return nullptr;
        }
        if (node)
            mMade.push_back(node);
        return node;
    }
    static HostBytes containerBody(const SBankMusicNode& music, const HostVector<SBankMusicRule>& rules = {})
    {
        HostBytes b;
        bankMusicNodeBlock(b, music);
        bankMusicRules(b, rules);
        return b;
    }
    // The music block of a node with a 4/4 meter at the tempo, grid period
    // 2000 ms.
    static SBankMusicNode meter(uint32_t id, float tempo = 120.0f)
    {
        SBankMusicNode m;
        m.id = id;
        m.gridPeriodMs = 2000.0;
        m.tempo = tempo;
        m.beatsPerBar = 4;
        m.beatValue = 4;
        m.ownMeter = 1;
        return m;
    }
    // A segment with cues at the positions (ms).
    static HostBytes segmentBody(const SBankMusicNode& music, double durationMs, const HostVector<double>& cuesMs)
    {
        SBankMusicSegment s;
        s.music = music;
        s.durationMs = durationMs;
        uint32_t cueID = 1;
        for (double ms : cuesMs)
            s.cues.push_back({cueID++, ms});
        return bankMusicSegmentBody(s);
    }
    CSndMusicSegment* segment(uint32_t id) { return node<CSndMusicSegment>(id); }
    CSndMusicTrack* track(uint32_t id) { return node<CSndMusicTrack>(id); }

    HostVector<CSndIndexable*> mMade;
};

// Music time of a whole number of samples, as bank milliseconds.
inline double samplesToMs(int32_t samples)
{
    return samples / 32.0;
}
