// Random/sequence containers over four short sounds in a bank built in
// memory, for the tests of their orders and of continuous runs heard in
// the mix: which children new instances play, and where tones start.
#pragma once

#include "sound/objects/snd_continuous_pbi.h"
#include "sound/objects/snd_ranseq.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_thread.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/snd_engine_start.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

const uint32_t kRsMaster = 0x7100, kRsCntr = 0x7200, kRsOuter = 0x7201, kRsEmpty = 0x7202;
const uint32_t kRsSoundA = 0x7301;  // A, B, C, D: 0x7301..0x7304; the broken sound 0x7309
const uint32_t kRsBroken = 0x7309;
const uint32_t kRsMediaA = 0x7401;

// A tone of that many samples at that level: constant (dc) or alternating
// every sample.
inline HostVector<int16_t> rsTone(size_t samples, int16_t level, bool alternating = false)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = alternating && (i % 2) ? int16_t(-level) : level;
    return s;
}

// A master bus and `count` tone sounds on it: sound firstSound + i plays
// media firstMedia + i, the tone `tone(i)` makes.
template <class MakeTone>
void addToneSounds(CBankBuilder& bank, CHircBuilder& items, uint32_t master, uint32_t firstMedia,
                   uint32_t firstSound, uint32_t count, MakeTone tone)
{
    HostVector<SBankMedia> media;
    for (uint32_t i = 0; i < count; ++i)
        media.push_back({firstMedia + i, bankRifxWave(tone(i))});
    bank.media(media);
    items.bus(master);
    for (uint32_t i = 0; i < count; ++i) {
        SBankSource source;
        source.sourceID = firstMedia + i;
        items.sound(firstSound + i, source, master);
    }
}

struct SRsSounds {
    size_t samples[4] = {960, 960, 960, 960};
    int16_t level[4] = {4000, 4000, 4000, 4000};
    bool alternating[4] = {false, false, false, false};
};

class SndRanSeqFixture : public SndNodeFixture {
protected:
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    // Sounds A-D (and a sound whose media is not in the bank), then the
    // container over the children given by letter.
    void loadContainer(SBankRanSeq c, const std::string& letters, const SRsSounds& sounds = SRsSounds(),
                       const std::vector<uint8_t>& weights = {})
    {
        CBankBuilder bank(0xB00);
        HostVector<SBankMedia> media;
        for (int i = 0; i < 4; ++i)
            media.push_back({kRsMediaA + uint32_t(i),
                             bankRifxWave(rsTone(sounds.samples[i], sounds.level[i], sounds.alternating[i]))});
        bank.media(media);
        CHircBuilder items;
        items.bus(kRsMaster);
        for (int i = 0; i < 4; ++i) {
            SBankSource source;
            source.sourceID = kRsMediaA + uint32_t(i);
            items.sound(kRsSoundA + uint32_t(i), source, kRsMaster);
        }
        SBankSource missing;
        missing.sourceID = 0x7499;
        items.sound(kRsBroken, missing, kRsMaster);
        c.id = c.id ? c.id : kRsCntr;
        c.node.bus = kRsMaster;
        for (size_t i = 0; i < letters.size(); ++i) {
            const uint32_t id = idOf(letters[i]);
            if (std::find(c.children.begin(), c.children.end(), id) == c.children.end())
                c.children.push_back(id);
            c.playlist.push_back({id, i < weights.size() ? weights[i] : uint8_t(50)});
        }
        mExtra(items);
        items.ranSeq(c);
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    static uint32_t idOf(char letter)
    {
        return letter == 'X' ? kRsBroken : letter == 'E' ? kRsEmpty : kRsSoundA + uint32_t(letter - 'A');
    }
    static char letterOf(uint32_t id) { return id == kRsBroken ? 'X' : char('A' + (id - kRsSoundA)); }

    // The children that new instances play, frame by frame, until nothing
    // plays (or frames run out).
    std::string heardOrder(uint32_t node = kRsCntr, uint32_t maxFrames = 400)
    {
        std::string order;
        EXPECT_EQ(sndPlayNode(node), SND_Success);
        uint32_t seen = 0;
        bool any = false;
        for (uint32_t f = 0; f < maxFrames; ++f) {
            OSLockMutex(&g_csMain);
            std::vector<std::pair<uint32_t, uint32_t>> fresh;
            for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
                if (!any || p->PipelineID() > seen)
                    fresh.push_back({p->PipelineID(), p->GetSoundID()});
            const bool idle = !CSndURenderer::FirstPBI() && SND::SoundEngine::g_pAudioMgr->GetPendingCount() == 0;
            OSUnlockMutex(&g_csMain);
            std::sort(fresh.begin(), fresh.end());
            for (auto& p : fresh) {
                order += letterOf(p.second);
                seen = p.first;
                any = true;
            }
            if (idle && f > 0)
                break;
            AXControlTick(1);
        }
        return order;
    }
    // Step style: the child of each of n plays.
    std::string stepOrder(int n)
    {
        std::string order;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(sndPlayNode(kRsCntr), SND_Success);
            OSLockMutex(&g_csMain);
            uint32_t newest = 0, id = 0;
            for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
                if (p->PipelineID() >= newest)
                    newest = p->PipelineID(), id = p->GetSoundID();
            OSUnlockMutex(&g_csMain);
            order += letterOf(id);
            AXControlTick(12);  // the 960-sample sounds end
        }
        return order;
    }
    // Items written before the container.
    std::function<void(CHircBuilder&)> mExtra = [](CHircBuilder&) {};
};

