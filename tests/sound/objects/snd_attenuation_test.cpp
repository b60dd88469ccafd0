// Attenuation sets as banks give them: the builder's bytes, the cone and
// curves they keep, the distance curves' values, the replaced game-parameter
// curves, and bodies that are refused or cut short.
#include "tests/sound/objects/snd_node_fixture.h"

#include "sound/objects/snd_attenuation.h"

#include <cmath>

namespace {

// Checks attenuation sets along two paths. One goes through a bank: the builder's item is loaded,
// the set is looked up in the engine's index, and unloading drops it. The other hands a built body
// straight to a set created for the test, with no bank, which suits second reads and bodies meant
// to fail. Both paths use the builder's bytes, so one test first pins those bytes by hand. A set
// obtained either way carries a reference that the test must release.
const uint32_t kAttSetID = 0xA7;

class SndAttenuationTest : public SndNodeFixture {
protected:
    // A set read from the body; null (and the result) when it fails.
    CSndAttenuation* read(const HostBytes& body, SNDRESULT& result)
    {
        CSndAttenuation* set = CSndAttenuation::Create(kAttSetID);
        // If Create gives null there is nothing to read into, so the result is SND_Fail and the
        // null is returned below.
        result = set ? set->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false) : SND_Fail;
        // A refused set is released here, so callers own a reference only when they get a non-null
        // pointer.
        if (set && result != SND_Success) {
            set->Release();
            return nullptr;
        }
        return set;
    }
    // Takes a reference on the set it finds, so each non-null result needs its own Release.
    CSndAttenuation* lookUp(uint32_t id)
    {
        return static_cast<CSndAttenuation*>(
            SND::SoundEngine::g_pIndex->tables[eSndIndex_Attenuations].GetPtrAndAddRef(id));
    }
};

SBankAttenuation attLinearSet()
{
    SBankAttenuation a;
    a.id = kAttSetID;
    // Slots 0 and 1 both name curve 0, so dry and wet volume share one table. It falls in a
    // straight line from 0 dB at 0 to -20 dB at 100, giving -10 dB at 50.
    a.slots[0] = 0;
    a.slots[1] = 0;
    a.curves = {{0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}}};
    return a;
}

TEST(SndAttenuationBuilder, WritesTheBodyAsTheLayoutGivesIt)
{
    SBankAttenuation a;
    a.id = 0x0102;
    a.coneEnabled = 1;
    a.coneInside = 90.0f;   // 0x42B40000
    a.coneOutside = 180.0f; // 0x43340000
    a.coneVolume = -6.0f;   // 0xC0C00000
    a.coneLPF = 50.0f;      // 0x42480000
    a.slots[0] = 0;
    a.curves = {{2, {{1.0f, -3.0f, 9}}}};
    a.rtpcs = {{0x11, 13, 0x22, {0, {{0.0f, 1.0f, 4}}}}};
    // Multi-byte values go out high byte first: the ID 0x0102 becomes 0, 0, 1, 2. The four slots
    // left unset are written as 0xFF. Point counts take two bytes, and each point takes twelve:
    // two floats and a four-byte interpolation.
    const HostBytes expected = {
        0, 0, 1, 2, 1,                                              // ID, cone on
        0x42, 0xB4, 0, 0, 0x43, 0x34, 0, 0, 0xC0, 0xC0, 0, 0, 0x42, 0x48, 0, 0,
        0, 0xFF, 0xFF, 0xFF, 0xFF, 1,                               // slots, one curve
        2, 0, 1, 0x3F, 0x80, 0, 0, 0xC0, 0x40, 0, 0, 0, 0, 0, 9,     // scaling, 1 point
        0, 1, 0, 0, 0, 0x11, 0, 0, 0, 13, 0, 0, 0, 0x22,             // one RTPC
        0, 0, 1, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 4,
    };
    EXPECT_EQ(CHircBuilder::attenuationBody(a), expected);
}

TEST_F(SndAttenuationTest, ABankSetKeepsItsConeAndItsCurvesAndGivesTheMaximumDistance)
{
    SBankAttenuation a = attLinearSet();
    a.coneEnabled = 1;
    a.coneInside = 90.0f;
    a.coneOutside = 360.0f;
    a.coneVolume = -12.0f;
    a.coneLPF = 40.0f;
    ASSERT_EQ(loadItems(CHircBuilder().attenuation(a)), SND_Success);
    CSndAttenuation* set = lookUp(kAttSetID);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->m_bConeEnabled);
    // The set keeps half the angle, in radians: 90 degrees become 45, which is 0.7853982.
    EXPECT_NEAR(set->m_coneInsideHalfAngle, 0.7853982f, 1e-6f);
    EXPECT_EQ(set->m_coneOutsideHalfAngle, 0.0f);  // 360 degrees reduce to 0
    EXPECT_EQ(set->m_coneOutsideVolume, -12.0f);
    EXPECT_EQ(set->m_coneLPF, 40.0f);
    const CSndConversionTable* dry = set->GetCurve(eSndAttenuationCurve_DryVolume);
    ASSERT_NE(dry, nullptr);
    EXPECT_EQ(set->GetCurve(eSndAttenuationCurve_WetVolume), dry);
    EXPECT_EQ(set->GetCurve(eSndAttenuationCurve_LPF), nullptr);
    // Distances outside the points hold the nearest end's value: 150 gives -20 dB and -5 gives 0
    // dB.
    const struct {
        float distance, dB;
    } cases[] = {{50.0f, -10.0f}, {150.0f, -20.0f}, {-5.0f, 0.0f}, {0.0f, 0.0f}, {100.0f, -20.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(dry->Convert(c.distance), c.dB, 1e-5f) << c.distance;
    float distance = 0.0f;
    EXPECT_TRUE(set->GetMaxDistance(distance));
    EXPECT_EQ(distance, 100.0f);
    // The reference from lookUp has to go before the unload, or the set would outlive the bank's
    // own reference.
    set->Release();
    ASSERT_EQ(unload(), SND_Success);
    EXPECT_EQ(lookUp(kAttSetID), nullptr);  // the bank's reference was the last
}

TEST_F(SndAttenuationTest, OnePointCurvesAndSetsWithoutADryCurve)
{
    SBankAttenuation a;
    a.slots[3] = 0;
    a.curves = {{0, {{10.0f, 70.0f, 4}}}};
    SNDRESULT result;
    CSndAttenuation* set = read(CHircBuilder::attenuationBody(a), result);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetCurve(eSndAttenuationCurve_LPF)->Convert(-100.0f), 70.0f);
    EXPECT_EQ(set->GetCurve(eSndAttenuationCurve_LPF)->Convert(1e6f), 70.0f);
    float distance = 0.0f;
    // The maximum distance comes from the dry curve, so the LPF curve's point at 10 does not
    // count.
    EXPECT_FALSE(set->GetMaxDistance(distance));
    EXPECT_EQ(set->GetCurve(eSndAttenuationCurve_DryVolume), nullptr);
    EXPECT_EQ(set->GetCurve(7), nullptr);
    set->Release();
}

TEST_F(SndAttenuationTest, ASecondReadReplacesTheRTPCOfTheSameParameterAndCurve)
{
    SBankAttenuation a;
    a.rtpcs = {{0x11, 13, 0x22, {0, {{0.0f, 1.0f, 4}}}}, {0x12, 14, 0x22, {0, {{0.0f, 2.0f, 4}}}}};
    SNDRESULT result;
    CSndAttenuation* set = read(CHircBuilder::attenuationBody(a), result);
    ASSERT_NE(set, nullptr);
    // Parameter 13 on curve 0x22 matches the first entry though the game parameter differs, so
    // that entry is dropped and the new one goes last. The entry for parameter 14 stays, although
    // this body does not mention it.
    a.rtpcs = {{0x33, 13, 0x22, {0, {{0.0f, 5.0f, 4}, {1.0f, 6.0f, 4}}}}};
    const HostBytes again = CHircBuilder::attenuationBody(a);
    ASSERT_EQ(set->SetInitialValues(again.data(), uint32_t(again.size()), nullptr, false), SND_Success);
    ASSERT_EQ(set->m_rtpcCount, 2u);
    EXPECT_EQ(set->m_rtpcs[0].paramID, 14u);  // later entries move down
    EXPECT_EQ(set->m_rtpcs[1].rtpcID, 0x33u);
    EXPECT_EQ(set->m_rtpcs[1].curve.count, 2u);
    set->Release();
}

TEST_F(SndAttenuationTest, RefusedBodies)
{
    SBankAttenuation six = attLinearSet();
    six.curves.resize(6, six.curves[0]);
    SBankAttenuation empty;
    SBankAttenuation noPoints = attLinearSet();
    // The curve itself is still counted, so this body fails on its empty point list, with a
    // different result from a set that has no curves at all.
    noPoints.curves[0].points.clear();
    SBankAttenuation rtpcNoPoints;
    rtpcNoPoints.rtpcs = {{1, 13, 2, {}}};
    const struct {
        const char* what;
        SBankAttenuation set;
        SNDRESULT result;
    } cases[] = {
        {"six curves", six, SND_Fail},
        {"no curves nor RTPCs", empty, SND_Fail},
        {"a curve without points", noPoints, SND_InvalidParameter},
        {"an RTPC without points", rtpcNoPoints, SND_InvalidParameter},
    };
    for (const auto& c : cases) {
        SNDRESULT result;
        EXPECT_EQ(read(CHircBuilder::attenuationBody(c.set), result), nullptr) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST_F(SndAttenuationTest, EveryCutBodyIsRefusedWithoutReadingPastIt)
{
    // Cone, curve and RTPC are all present, so the cuts fall inside every section. The whole body
    // is 83 bytes; a cut at 54 ends cleanly after the curve, yet is refused because the RTPC count
    // is missing.
    SBankAttenuation a = attLinearSet();
    a.coneEnabled = 1;
    a.rtpcs = {{1, 13, 2, {0, {{0.0f, 1.0f, 4}}}}};
    const HostBytes whole = CHircBuilder::attenuationBody(a);
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so a read past it shows under the sanitizer.
        HostBytes cut(whole.begin(), whole.begin() + n);
        SNDRESULT result;
        EXPECT_EQ(read(cut, result), nullptr) << n;
        EXPECT_EQ(result, SND_InvalidFile) << n;
    }
}

}  // namespace
