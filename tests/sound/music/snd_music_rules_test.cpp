// Music transition rules: reading the 79-byte records, the look-ups by IDs
// and by node chains, the panic rule, and the containers' preparation of
// transition segments.
#include "tests/sound/music/snd_music_item_fixture.h"

namespace {

// Most tests here build a container body from rule records, load it through the fixture, and then
// check either the parsed rules or which rule a look-up returns. In the look-up tests the sync
// type serves as a tag: each rule carries a different value, so the value read back tells which
// rule answered.
class MusicRulesTest : public SndMusicItemFixture {
protected:
    // Segments S1..S4 (IDs 0x201..0x204), no tracks.
    void loadSegments()
    {
        CHircBuilder items;
        for (uint32_t id = 0x201; id <= 0x204; ++id)
            items.item(10, segmentBody(meter(id), 1000.0, {0.0, 1000.0}));
        // ASSERT_EQ returns from the function it stands in, so this helper has to be void, and a
        // failure here ends only the helper, not the test that called it.
        ASSERT_EQ(loadItems(items), SND_Success);
    }
    static SBankMusicRule rule(uint32_t src, uint32_t dest, uint32_t sync)
    {
        // Fields not set here keep the defaults of SBankMusicRule; tests that need fades, jumps or
        // a transition segment fill them in afterwards.
        SBankMusicRule r;
        r.src = src;
        r.dest = dest;
        r.syncType = sync;
        return r;
    }
};

// Wildcard for a rule's source or destination ID. The panic rule carries it on both sides.
const uint32_t kAny = 0xFFFFFFFFu;

TEST_F(MusicRulesTest, LookupByIDsTakesTheLastMatchingRuleElseTheDefault)
{
    const uint32_t A = 0xA1, B = 0xB1, C = 0xC1;
    CTestMusicCntr* c =
        container(8, containerBody(meter(0x210), {rule(kAny, kAny, 0), rule(A, kAny, 1), rule(kAny, B, 2)}));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->RuleCount(), 3u);
    // A to B matches all three rules and the last one wins, giving 2. A to C matches the first
    // two, giving 1. Asking with kAny as the ID does not match a rule that names A or B, so only
    // the default is left.
    struct {
        uint32_t src, dest, sync;
    } cases[] = {{A, B, 2}, {A, C, 1}, {C, C, 0}, {C, B, 2}, {kAny, kAny, 0}};
    for (const auto& t : cases)
        EXPECT_EQ(c->GetTransitionRule(t.src, t.dest).eSrcSyncType, t.sync) << std::hex << t.src << "->" << t.dest;
}

TEST_F(MusicRulesTest, ContainerWithoutRulesAnswersThePanicRule)
{
    CTestMusicCntr* c = container(8, containerBody(meter(0x211)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->RuleCount(), 0u);
    const SndMusicTransitionRule& byIDs = c->GetTransitionRule(1, 2);
    // Addresses are compared, not fields: both look-ups must hand back the one shared panic rule
    // rather than an equal copy.
    EXPECT_EQ(&byIDs, &CSndMusicTransAware::GetPanicTransitionRule());
    // Starts as true so that the check below proves the look-up cleared it.
    bool playlist = true;
    const SndMusicTransitionRule& byNodes = c->GetTransitionRule(c, 1, nullptr, 2, nullptr, playlist);
    EXPECT_EQ(&byNodes, &byIDs);
    EXPECT_FALSE(playlist);
}

TEST_F(MusicRulesTest, PanicRuleLeavesAtTheExitCueAndEntersAtTheEntryCue)
{
    const SndMusicTransitionRule& p = CSndMusicTransAware::GetPanicTransitionRule();
    EXPECT_EQ(p.srcID, kAny);
    EXPECT_EQ(p.destID, kAny);
    EXPECT_EQ(p.eSrcSyncType, uint32_t(SndSyncType_ExitMarker));
    EXPECT_EQ(p.bSrcPlayPostExit, 1u);
    EXPECT_EQ(p.srcFade.transitionTime, 0);
    EXPECT_EQ(p.srcFade.iFadeOffset, 0);
    EXPECT_EQ(p.srcFade.eFadeCurve, 0u);
    EXPECT_EQ(p.destRule.fadeParams.transitionTime, 0);
    EXPECT_EQ(p.destRule.fadeParams.iFadeOffset, 0);
    EXPECT_EQ(p.destRule.eEntryType, uint32_t(SndEntryType_EntryMarker));
    EXPECT_EQ(p.destRule.bPlayPreEntry, 0u);
    EXPECT_EQ(p.destRule.uJumpToID, 0u);
    EXPECT_EQ(p.destRule.uCueFilterID, 0u);
    EXPECT_EQ(p.pTransObj, nullptr);
}

TEST_F(MusicRulesTest, RecordFieldsAreMaskedAndOffsetsBecomeMusicTime)
{
    SBankMusicRule full = rule(0x11, 0x22, 0x27);  // sync: low 5 bits only (7)
    full.srcFade = {300, 4, -100};
    // 0xFE has every bit but bit 0 set, so the parsed flag must be 0; any test for non-zero would
    // wrongly give 1.
    full.playPostExit = 0xFE;  // bit 0 only
    full.destFade = {150, 2, 25};
    full.cueFilter = 0x33;
    full.jumpTo = 0x44;
    full.entryType = 0xFFFB;  // low 3 bits: 3
    full.playPreEntry = 3;
    full.hasTransSegment = 1;
    full.transSegment = 0x55;
    full.transFadeIn = {10, 1, 1};
    full.transFadeOut = {20, 3, -2};
    full.transPreEntry = 1;
    full.transPostExit = 2;
    SBankMusicRule ignored = rule(1, 2, 3);
    ignored.hasTransSegment = 0;  // the fields after it are read but not kept
    ignored.transSegment = 0x66;
    ignored.transFadeIn = {99, 9, 9};
    CTestMusicCntr* c = container(9, containerBody(meter(0x212), {full, ignored}));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->RuleCount(), 2u);

    const SndMusicTransitionRule& r = c->Rule(0);
    EXPECT_EQ(r.srcID, 0x11u);
    EXPECT_EQ(r.destID, 0x22u);
    EXPECT_EQ(r.eSrcSyncType, 7u);
    EXPECT_EQ(r.bSrcPlayPostExit, 0u);
    EXPECT_EQ(r.srcFade.transitionTime, 300);
    EXPECT_EQ(r.srcFade.eFadeCurve, 4u);
    // Fade offsets are scaled by 32 samples per millisecond, sign kept: -100 becomes -3200.
    // Transition times stay as they are in the record, so 300 remains 300.
    EXPECT_EQ(r.srcFade.iFadeOffset, -3200);
    EXPECT_EQ(r.destRule.fadeParams.transitionTime, 150);
    EXPECT_EQ(r.destRule.fadeParams.eFadeCurve, 2u);
    EXPECT_EQ(r.destRule.fadeParams.iFadeOffset, 800);
    EXPECT_EQ(r.destRule.uCueFilterID, 0x33u);
    EXPECT_EQ(r.destRule.uJumpToID, 0x44u);
    EXPECT_EQ(r.destRule.eEntryType, 3u);
    EXPECT_EQ(r.destRule.bPlayPreEntry, 1u);
    ASSERT_NE(r.pTransObj, nullptr);
    EXPECT_EQ(r.pTransObj->segmentID, 0x55u);
    EXPECT_EQ(r.pTransObj->fadeInParams.transitionTime, 10);
    EXPECT_EQ(r.pTransObj->fadeInParams.eFadeCurve, 1u);
    EXPECT_EQ(r.pTransObj->fadeInParams.iFadeOffset, 32);
    EXPECT_EQ(r.pTransObj->fadeOutParams.transitionTime, 20);
    EXPECT_EQ(r.pTransObj->fadeOutParams.eFadeCurve, 3u);
    EXPECT_EQ(r.pTransObj->fadeOutParams.iFadeOffset, -64);
    EXPECT_EQ(r.pTransObj->bPlayPreEntry, 1u);
    // The record holds 2, whose bit 0 is clear, while the pre-entry value 3 set on the destination
    // side gives 1.
    EXPECT_EQ(r.pTransObj->bPlayPostExit, 0u);

    // Without the segment flag no transition object exists, even though the record names segment
    // 0x66. Callers must test the pointer before using it.
    EXPECT_EQ(c->Rule(1).pTransObj, nullptr);
}

TEST_F(MusicRulesTest, RuleRecordIs79Bytes)
{
    HostBytes b;
    bankMusicRules(b, {SBankMusicRule(), SBankMusicRule()});
    // Four bytes precede the records, so two records make 162 bytes.
    EXPECT_EQ(b.size(), 4u + 2u * 79u);
}

TEST_F(MusicRulesTest, LookupByNodesMatchesAncestorsBelowTheOwner)
{
    // owner O (switch) > P (playlist) > S1, O > Q (switch) > S2; S3 sits
    // directly below O.
    loadSegments();
    SBankMusicNode p = meter(0x220);
    p.children = {0x201};
    SBankMusicNode q = meter(0x221);
    q.children = {0x202};
    ASSERT_NE(container(8, containerBody(p, {SBankMusicRule()})), nullptr);
    ASSERT_NE(container(9, containerBody(q, {SBankMusicRule()})), nullptr);
    SBankMusicNode o = meter(0x222);
    o.children = {0x220, 0x221, 0x203};
    // The rule for 0x222 names the owner itself and stands last. If the owner counted as an
    // ancestor, that rule would win for every destination below it and each case would answer 4.
    CTestMusicCntr* owner = container(
        9, containerBody(o, {rule(kAny, kAny, 0), rule(0x220, kAny, 1), rule(kAny, 0x220, 2), rule(kAny, 0x221, 3),
                             rule(kAny, 0x222, 4)}));
    ASSERT_NE(owner, nullptr);
    CSndAudioNode* s1 = segment(0x201);
    CSndAudioNode* s2 = segment(0x202);
    CSndAudioNode* s3 = segment(0x203);

    struct SCase {
        const char* what;
        CSndAudioNode* src;
        CSndAudioNode* dest;
        uint32_t sync;
        bool playlist;
    } cases[] = {
        {"destination through a playlist", s3, s1, 2, true},
        {"destination through a switch", s3, s2, 3, false},
        {"source through the playlist", s1, s3, 1, false},
        {"the owner itself is not on the chain", s3, s3, 0, false},
    };
    for (const SCase& c : cases) {
        // Seeded with the opposite of the expected value, so a look-up that leaves the flag
        // untouched fails the case.
        bool playlist = !c.playlist;
        const SndMusicTransitionRule& r = owner->GetTransitionRule(owner, c.src->key, c.src, c.dest->key, c.dest, playlist);
        EXPECT_EQ(r.eSrcSyncType, c.sync) << c.what;
        EXPECT_EQ(playlist, c.playlist) << c.what;
    }
    // The same source rule does not match by IDs alone.
    EXPECT_EQ(owner->GetTransitionRule(0x201, 0x203).eSrcSyncType, 0u);
    // A destination matched by its own ID (or any) is no playlist.
    bool playlist = true;
    // S1 lies below 0x220, so the source rule with sync 1 matches too, but the later destination
    // rule wins with 2. The flag is false although 0x220 is a playlist, because the destination
    // was not reached through it.
    EXPECT_EQ(owner->GetTransitionRule(owner, 0x201, s1, 0x220, nullptr, playlist).eSrcSyncType, 2u);
    EXPECT_FALSE(playlist);
}

TEST_F(MusicRulesTest, ContainerBodyCutInsideTheRulesFails)
{
    const HostBytes body = containerBody(meter(0x230), {rule(kAny, kAny, 0), rule(1, 2, 3)});
    SNDRESULT result = SND_Success;
    // Cuts of 1 and 40 bytes leave the last record incomplete, 79 removes it whole, and 80 also
    // takes a byte of the record before. Even the cut on a record boundary must fail, since fewer
    // records remain than the body announces.
    for (size_t cut : {size_t(1), size_t(40), size_t(79), size_t(80)}) {
        HostBytes shorter(body.begin(), body.end() - ptrdiff_t(cut));
        EXPECT_EQ(container(8, shorter, &result), nullptr) << cut;
        EXPECT_EQ(result, SND_Fail) << cut;
    }
}

TEST_F(MusicRulesTest, RulesThatMemoryCannotHoldFailTheContainer)
{
    // More rules than the engine's default pool (1 MB here) can hold while
    // they are read: the container would move otherwise than its bank
    // says, so it does not load.
    HostVector<SBankMusicRule> many(14000, rule(kAny, kAny, 0));
    SNDRESULT result = SND_Success;
    // At 79 bytes a record, 14000 rules take 1,106,000 bytes, more than the 1,048,576 of a 1 MB
    // pool.
    EXPECT_EQ(container(8, containerBody(meter(0x231), many), &result), nullptr);
    EXPECT_EQ(result, SND_InsufficientMemory);
    // A container that failed to load must not stay findable by its ID.
    EXPECT_EQ(node(0x231), nullptr);
}

TEST_F(MusicRulesTest, PreparationTakesTransitionSegmentsAndUndoesOnFailure)
{
    loadSegments();
    SBankMusicRule toS1 = rule(kAny, kAny, 0);
    toS1.hasTransSegment = 1;
    toS1.transSegment = 0x201;
    // Segment 0x2FF is never loaded. The container still loads, because the segment is only needed
    // at preparation, which is where the failure is expected.
    SBankMusicRule toMissing = rule(1, 2, 0);
    toMissing.hasTransSegment = 1;
    toMissing.transSegment = 0x2FF;
    SBankMusicNode good = meter(0x240);
    good.stingers = {{7, 0x202, 2, 0, 0}};
    SBankMusicNode bad = meter(0x241);
    bad.stingers = {{7, 0x202, 2, 0, 0}};
    CTestMusicCntr* ok = container(8, containerBody(good, {toS1}));
    CTestMusicCntr* failing = container(8, containerBody(bad, {toS1, toMissing}));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(failing, nullptr);
    // The counts are taken after both containers have loaded, so later differences come from
    // preparation alone.
    const int32_t s1Refs = segment(0x201)->refCount, s2Refs = segment(0x202)->refCount;

    // The main lock is held around both PrepareData and UnPrepareData calls.
    OSLockMutex(&g_csMain);
    EXPECT_EQ(ok->PrepareData(), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_GT(segment(0x201)->refCount, s1Refs);
    // S2 is named only by the stinger, so its raised count shows that preparation takes stinger
    // segments as well as those of the rules.
    EXPECT_GT(segment(0x202)->refCount, s2Refs);
    OSLockMutex(&g_csMain);
    // The first container gives its references back before the second is tried. Only then do
    // counts equal to the starting values prove both the release and the undoing of the failed
    // preparation.
    ok->UnPrepareData();
    EXPECT_EQ(failing->PrepareData(), SND_Fail);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(segment(0x201)->refCount, s1Refs);
    EXPECT_EQ(segment(0x202)->refCount, s2Refs);
}

}  // namespace
