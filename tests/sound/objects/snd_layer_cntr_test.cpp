// Layer containers: every child plays for one request, the first failure
// stops the rest, and layers add their crossfade to the children's values
// (as a mute ratio) and follow children added and removed.
#include "sound/objects/snd_layer_cntr.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sound/objects/snd_ranseq_fixture.h"
#include "tests/sound/snd_engine_start.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace SND::SoundEngine;

const uint32_t kLyMaster = 0x7B00, kLyCntr = 0x7B10, kLyEmpty = 0x7B11;
// The three IDs must stay consecutive: idOf adds a letter's offset to kLyA and playing takes it
// off again, so 'C' is 0x7B31 + 2 = 0x7B33.
const uint32_t kLyA = 0x7B31, kLyB = 0x7B32, kLyC = 0x7B33;  // sounds
const uint32_t kLyMedia = 0x7B41;
const uint32_t kLyLayer = 0x7B61, kLyFade = 0x7B71;
const float kLyLinear = 4.0f;

// A test calls loadLayers first; the other helpers then look its nodes up by ID. Those that touch
// engine state take the main lock themselves, while direct calls on the container or the instance
// list are locked by the test.
class SndLayerCntrTest : public SndNodeFixture {
protected:
    void TearDown() override
    {
        // Ends the output keeping that loadLayers switched on, before the base fixture takes the
        // engine down.
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    // Sounds A, B, C of 0.1 s, an empty random container E (its plays
    // fail), then the container over the children given by letter.
    void loadLayers(const std::string& letters, const HostVector<SBankLayer>& layers = {})
    {
        CBankBuilder bank(0xB00);
        CHircBuilder items;
        addToneSounds(bank, items, kLyMaster, kLyMedia, kLyA, 3, [](uint32_t i) { return rsTone(3200, 4000); });
        SBankRanSeq empty;
        empty.id = kLyEmpty;
        empty.node.bus = kLyMaster;
        items.ranSeq(empty);
        SBankLayerCntr c;
        c.id = kLyCntr;
        c.node.bus = kLyMaster;
        for (char l : letters)
            c.children.push_back(idOf(l));
        c.layers = layers;
        // The container goes in after the sounds and the empty container it may name as children.
        items.layerCntr(c);
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    // 'E' has to be picked out first: by the letter arithmetic it would become 0x7B35, an ID that
    // no node here has.
    static uint32_t idOf(char letter) { return letter == 'E' ? kLyEmpty : kLyA + uint32_t(letter - 'A'); }
    // The sounds that play now, by letter, in pipeline order.
    static std::string playing()
    {
        std::string s;
        OSLockMutex(&g_csMain);
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            s += char('A' + (p->GetSoundID() - kLyA));
        OSUnlockMutex(&g_csMain);
        // Sorting makes the result independent of the instance list's order, so a test can compare
        // it with a fixed string.
        std::sort(s.begin(), s.end());
        return s;
    }
    // A layer crossfading child A: 0 dB at 0, -96.3 dB (silence) at 100.
    static SBankLayer crossfadeOnA(float defaultValue = 0.0f)
    {
        SBankLayer l;
        l.id = kLyLayer;
        // The default stands in for the parameter until setFade gives it a value.
        l.crossfadeRTPC = kLyFade;
        l.crossfadeDefault = defaultValue;
        l.children = {{kLyA, {{0.0f, 0.0f, uint32_t(kLyLinear)}, {100.0f, kSndMinDB, uint32_t(kLyLinear)}}}};
        return l;
    }
    void setFade(float value)
    {
        OSLockMutex(&g_csMain);
        // A null object sets the value for no object in particular, and the transition time of 0
        // makes it count at once, so a test can read the result straight after.
        g_pRTPCMgr->SetRTPCInternal(kLyFade, value, nullptr, TransParams{0, eSndCurve_Linear});
        OSUnlockMutex(&g_csMain);
    }
    // What child A's walk puts in a mute map for no particular object.
    void muteMapOfA(CSndMuteMap& map)
    {
        // Emptied first, so a map used twice holds just the entries of the latest walk.
        map.Clear();
        SndSoundParams params = {};
        SndPBIModValues offsets = {};
        OSLockMutex(&g_csMain);
        node(kLyA)->GetAudioParameters(params, eSndParamMask_All, map, nullptr, false, offsets, true);
        OSUnlockMutex(&g_csMain);
    }
    // Zero can mean that no curve is bound to A, or that the bound curve gives 0 dB.
    uint32_t muteEntriesOfA()
    {
        CSndMuteMap map;
        muteMapOfA(map);
        return map.Count();
    }
    CSndLayerCntr* container() { return node<CSndLayerCntr>(kLyCntr); }
};

TEST_F(SndLayerCntrTest, APlayStartsEveryChildAndTheFirstFailureStopsTheRest)
{
    // In "AEC" the request fails although A is already playing: a failure holds back the children
    // after it but does not stop those before it.
    struct SCase {
        const char* children;
        SNDRESULT result;
        const char* heard;
    } cases[] = {
        {"ABC", SND_Success, "ABC"},
        {"AEC", SND_Fail, "A"},  // C never starts
        {"EAB", SND_Fail, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.children);
        loadLayers(c.children);
        EXPECT_EQ(sndPlayNode(kLyCntr), c.result);
        EXPECT_EQ(playing(), c.heard);
        ASSERT_EQ(StopAll(), SND_Success);
        // A stop takes some frames to finish, so the instances are given time to end before the
        // bank is unloaded and loaded again with the next children.
        AXControlTick(20);
        ASSERT_EQ(playing(), "");
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndLayerCntrTest, TheCrossfadeCurveGivesTheMuteRatio)
{
    loadLayers("AB", {crossfadeOnA()});
    CSndLayer* layer = container()->Layer(0);
    ASSERT_NE(layer->BoundChild(kLyA), nullptr);
    struct SCase {
        float value;
        bool entry;
        float ratio;
    } cases[] = {
        {0.0f, false, 1.0f},   // 0 dB for every object: no entry
        {-50.0f, false, 1.0f}, // below the first point: its y
        {100.0f, true, 0.0f},  // -96.3 dB
        {500.0f, true, 0.0f},  // past the last point: its y
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        setFade(c.value);
        CSndMuteMap map;
        muteMapOfA(map);
        ASSERT_EQ(map.Count(), c.entry ? 1u : 0u);
        if (c.entry) {
            // The layer's own address is the key, which ties the entry to the layer that made it.
            EXPECT_EQ(map[0].key.identifier, layer);
            EXPECT_EQ(map[0].key.flags, kSndMutedMapGlobal);
            EXPECT_FLOAT_EQ(map[0].ratio, c.ratio);
        }
    }
    // Half way the ratio lies strictly between.
    setFade(50.0f);
    CSndMuteMap map;
    muteMapOfA(map);
    ASSERT_EQ(map.Count(), 1u);
    // Bounds hold whichever scale the curve is interpolated on: half of -96.3 dB is a ratio of
    // about 0.004, half way between the ratios is 0.5.
    EXPECT_GT(map[0].ratio, 0.0f);
    EXPECT_LT(map[0].ratio, 1.0f);
}

TEST_F(SndLayerCntrTest, WithoutAValueTheLayersDefaultCounts)
{
    // The fade is never set here. A default of 100 lands on the curve's silent end, so the single
    // entry with ratio 0 can come only from the default.
    loadLayers("A", {crossfadeOnA(100.0f)});
    CSndMuteMap map;
    muteMapOfA(map);
    ASSERT_EQ(map.Count(), 1u);
    EXPECT_FLOAT_EQ(map[0].ratio, 0.0f);
}

TEST_F(SndLayerCntrTest, ACrossfadeChangeReachesThePlayingInstances)
{
    loadLayers("AB", {crossfadeOnA()});
    ASSERT_EQ(sndPlayNode(kLyCntr), SND_Success);
    AXControlTick(2);
    ASSERT_EQ(playing(), "AB");
    // Nothing ticks between this change and the checks, so the call itself has to bring the new
    // ratio to the instances already playing.
    setFade(100.0f);
    OSLockMutex(&g_csMain);
    for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem) {
        SCOPED_TRACE(p->GetSoundID());
        // A is silenced; B, with no curve, is left alone.
        EXPECT_EQ(p->MuteMapCount(), p->GetSoundID() == kLyA ? 1u : 0u);
        if (p->GetSoundID() == kLyA) {
            EXPECT_LE(p->MutedEffectiveVolume(), kSndMinDB);
        }
    }
    OSUnlockMutex(&g_csMain);
}

TEST_F(SndLayerCntrTest, ACrossfadeCurveThatGivesNoNumberMutesItsChild)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t sCurve = 3;
    // NaN points are bad input directly; the infinite ones become so on the way: +inf plus -inf
    // and inf divided by inf are both NaN.
    struct SCase {
        const char* name;
        HostVector<SBankCurvePoint> points;
        float value;
    } cases[] = {
        {"a point's y is NaN", {{0.0f, nan, uint32_t(kLyLinear)}, {100.0f, kSndMinDB, uint32_t(kLyLinear)}}, 0.0f},
        {"a point's x is NaN", {{nan, 0.0f, uint32_t(kLyLinear)}, {100.0f, kSndMinDB, uint32_t(kLyLinear)}}, 50.0f},
        {"infinite ys", {{0.0f, inf, sCurve}, {100.0f, -inf, sCurve}}, 50.0f},
        {"infinite xs", {{-inf, 0.0f, sCurve}, {inf, -90.0f, sCurve}}, 50.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SBankLayer l = crossfadeOnA();
        l.children[0].points = c.points;
        loadLayers("A", {l});
        setFade(c.value);
        ASSERT_EQ(sndPlayNode(kLyCntr), SND_Success);
        AXControlTick(2);
        OSLockMutex(&g_csMain);
        const CSndPBI* pbi = CSndURenderer::FirstPBI();
        // Values are copied out under the lock and asserted after it, because a failed ASSERT
        // returns at once and would leave the mutex held. With no instance the 0.0f differs from
        // the expected floor.
        const float volume = pbi ? pbi->MutedEffectiveVolume() : 0.0f;
        const float lfe = pbi ? pbi->MutedEffectiveLFE() : 0.0f;
        OSUnlockMutex(&g_csMain);
        ASSERT_NE(pbi, nullptr);
        // Exact equality also rules out a NaN volume, which equals nothing.
        EXPECT_EQ(volume, kSndMinDB);
        EXPECT_EQ(lfe, kSndMinDB);
        ASSERT_EQ(StopAll(), SND_Success);
        AXControlTick(20);
        ASSERT_EQ(unload(), SND_Success);
    }
}

TEST_F(SndLayerCntrTest, ChildrenBindWhenAddedAndLoseTheirCurveWhenRemoved)
{
    // The layer names A before the container holds it.
    loadLayers("B", {crossfadeOnA(100.0f)});
    CSndLayer* layer = container()->Layer(0);
    // The association is kept by ID while A is no child, but it stays unbound and mutes nothing,
    // even with the default at the silent end.
    EXPECT_EQ(layer->AssociationCount(), 1u);
    EXPECT_EQ(layer->BoundChild(kLyA), nullptr);
    EXPECT_EQ(muteEntriesOfA(), 0u);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(container()->AddChild(kLyA), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(layer->BoundChild(kLyA), node(kLyA));
    EXPECT_EQ(muteEntriesOfA(), 1u);
    // Removed and added again: no curve, so no attenuation.
    OSLockMutex(&g_csMain);
    // Removal deletes the association rather than just unbinding it, so the later AddChild finds
    // nothing to bind.
    EXPECT_EQ(container()->RemoveChild(kLyA), SND_Success);
    EXPECT_EQ(layer->AssociationCount(), 0u);
    EXPECT_EQ(node(kLyA)->Syncs().LayerCount(), 0u);
    EXPECT_EQ(container()->AddChild(kLyA), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(muteEntriesOfA(), 0u);
    EXPECT_EQ(layer->UnsetChildAssoc(kLyA), SND_InvalidInstance);
}

TEST_F(SndLayerCntrTest, ALayerCurveAddsToItsChildrensValues)
{
    const uint32_t kVolumeParam = 0x7B72;
    SBankLayer l;
    l.id = kLyLayer;
    l.curves = {{kVolumeParam, 0, 1, 0, {{0.0f, 0.0f, 4}, {10.0f, -10.0f, 4}}}};
    // A is tied to the layer without crossfade points; B is left out and serves as the reference.
    // At 5 the curve from (0, 0) to (10, -10) gives -5, and subtracting B's volume cancels
    // whatever both share.
    l.children = {{kLyA, {}}};
    loadLayers("AB", {l});
    OSLockMutex(&g_csMain);
    g_pRTPCMgr->SetRTPCInternal(kVolumeParam, 5.0f, nullptr, TransParams{0, eSndCurve_Linear});
    SndSoundParams a = {}, b = {};
    SndPBIModValues offsets = {};
    CSndMuteMap map;
    node(kLyA)->GetAudioParameters(a, eSndParamMask_All, map, nullptr, false, offsets, true);
    node(kLyB)->GetAudioParameters(b, eSndParamMask_All, map, nullptr, false, offsets, true);
    OSUnlockMutex(&g_csMain);
    EXPECT_FLOAT_EQ(a.Volume - b.Volume, -5.0f);
}

TEST_F(SndLayerCntrTest, BadBodiesFailWithoutReadingPastThem)
{
    SBankLayerCntr c;
    c.id = kLyCntr;
    SBankLayer l = crossfadeOnA();
    l.children[0].childID = 0x7B99;  // not loaded: kept unbound
    c.layers = {l};
    const HostBytes body = CHircBuilder::layerCntrBody(c);
    OSLockMutex(&g_csMain);
    // Each proper prefix of the body, from no bytes to all but the last, must be refused.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        CSndLayerCntr* node = CSndLayerCntr::Create(0x7BF0);
        ASSERT_NE(node, nullptr);
        // A copy of exactly the cut length, so a read past it leaves the buffer instead of finding
        // the rest of the body.
        HostBytes part(body.begin(), body.begin() + long(cut));
        EXPECT_NE(node->SetInitialValues(part.data(), uint32_t(part.size()), nullptr, false), SND_Success);
        node->Release();
    }
    CSndLayerCntr* node = CSndLayerCntr::Create(0x7BF0);
    // The whole body loads even though its child does not exist, which shows that the failures
    // above came from the cuts.
    EXPECT_EQ(node->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false), SND_Success);
    EXPECT_EQ(node->LayerCount(), 1u);
    node->Release();
    // An association count beyond the body is refused before any room is made.
    HostBytes huge = body;
    // The body ends with one association: two 4-byte fields and two 12-byte points, 32 bytes. The
    // 4-byte association count sits just before, so it starts 36 bytes from the end.
    const size_t at = huge.size() - (4 + 4 + 2 * 12) - 4;
    // Read big-endian, this turns the count from 1 into 0x7F000001.
    huge[at] = 0x7F;
    node = CSndLayerCntr::Create(0x7BF0);
    // SND_Fail itself is required here, where the cuts accept any error.
    EXPECT_EQ(node->SetInitialValues(huge.data(), uint32_t(huge.size()), nullptr, false), SND_Fail);
    node->Release();
    OSUnlockMutex(&g_csMain);
}

}  // namespace
