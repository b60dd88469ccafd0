// Listeners and the panning laws: the point pan of a direction in a
// listener's frame, the 2D pan, the spread, and the volumes a 3D sound's
// voice gets from its attenuation set (distance curves, cone, scaling),
// non-spatialised listeners and the start-under-threshold decision.
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"

#include "sound/objects/snd_attenuation.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_registry.h"

#include <cmath>

namespace {

const uint32_t kLisSound = 0x5A1;
const uint32_t kLisSet = 0xA71;
const SndGameObjectID kLisObject = 0x71;

// The pan of a sound at `at` for listener 0 as placed, in dB.
SndSpeakerVolumes panOf(const SndVector& at, float spread = 0.0f)
{
    // Reading the position back, instead of taking the one the test passed in, lets the pan show
    // what SetListenerPosition() made of it, such as a front squared to the top.
    const SndListenerPosition l = CSndListener::GetListenerPosition(0);
    SndVector turned;
    float rotation[3][3];
    // The listener's rotation as SetListenerPosition builds it.
    const SndVector side = SndMath::CrossProduct({l.orientationTop[0], l.orientationTop[1], l.orientationTop[2]},
                                                 {l.orientationFront[0], l.orientationFront[1], l.orientationFront[2]});
    // The rows are side, top and front, so the turned X is how far right the sound lies and the
    // turned Z how far ahead. Top (0, 1, 0) crossed with front (0, 0, 1) gives side (1, 0, 0); for
    // a front of (1, 0, 0) the side is (0, 0, -1).
    const float basis[3][3] = {{side.X, side.Y, side.Z},
                               {l.orientationTop[0], l.orientationTop[1], l.orientationTop[2]},
                               {l.orientationFront[0], l.orientationFront[1], l.orientationFront[2]}};
    SndMath::MatrixMul3by3(CSndListener::m_matRot, basis, rotation);
    CSndListener::TransformSoundPosition({l.position[0], l.position[1], l.position[2]}, at, rotation, &turned);
    SndSIMDSpeakerVolumes out[2];
    // Only X and Z go in, so the sound's height has no part in the pan.
    CSndSpeakerPan::GetSpeakerVolumes(turned.X, turned.Z, 0.0f, spread, out, 1);
    return out[0];
}

TEST(SndSpeakerPan, PointPanAroundAListener)
{
    CSndSpeakerPan::Init();
    CSndListener::Init();
    // m3 is about -3 dB, half the power, which each of two speakers gets when the sound lies
    // midway between them. q marks a speaker expected to be silent.
    const float m3 = 20.0f * log10f(0.70710678f), q = -97.0f;
    // The four volumes are in the order of volumes[0] to volumes[3]. The speakers stand on the
    // diagonals, so (10, 0, 10) lies right on the front right one, which takes the full 0 dB. At
    // the listener there is no direction, and each speaker gets -6 dB, a quarter of the power.
    const struct {
        const char* what;
        SndListenerPosition listener;
        SndVector at;
        float fl, fr, rl, rr;
    } cases[] = {
        {"in front", {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}, {0, 0, 10}, m3, m3, q, q},
        {"behind", {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}, {0, 0, -10}, q, q, m3, m3},
        {"on the right", {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}, {10, 0, 0}, q, m3, q, m3},
        {"on the left", {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}, {-10, 0, 0}, m3, q, m3, q},
        {"front right speaker", {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}, {10, 0, 10}, q, 0.0f, q, q},
        {"at the listener", {{0, 0, 1}, {0, 1, 0}, {5, 0, 5}}, {5, 0, 5}, -6.0f, -6.0f, -6.0f, -6.0f},
        {"a listener facing +X hears +X in front", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {10, 0, 0}, m3, m3, q, q},
        {"a moved listener", {{0, 0, 1}, {0, 1, 0}, {100, 0, 0}}, {100, 0, 30}, m3, m3, q, q},
        // A front that leans on the top is made square to it.
        {"a leaning front", {{0, 0.5f, 1}, {0, 1, 0}, {0, 0, 0}}, {0, 0, 10}, m3, m3, q, q},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CSndListener::SetListenerPosition(0, c.listener), SND_Success);
        const SndSpeakerVolumes v = panOf(c.at);
        const float expected[4] = {c.fl, c.fr, c.rl, c.rr};
        // The exact comparison works because the table holds copies of q itself, not computed
        // values.
        for (int s = 0; s < 4; ++s)
            if (expected[s] == q)  // silent; a direction a rounding off a speaker is quieter still
                EXPECT_LE(v.volumes[s], q + 0.05f) << c.what << " speaker " << s;
            else
                EXPECT_NEAR(v.volumes[s], expected[s], 0.05f) << c.what << " speaker " << s;
    }
    EXPECT_EQ(CSndListener::SetListenerPosition(8, cases[0].listener), SND_InvalidParameter);
    // Listener state is static, so the last case's placement would otherwise carry over into later
    // tests.
    CSndListener::Init();
}

TEST(SndSpeakerPan, SpreadShareThePowerOverTheArc)
{
    CSndSpeakerPan::Init();
    CSndListener::Init();
    // Spread 0 is the point pan; spread 100 spreads the power all round.
    const SndSpeakerVolumes point = panOf({0, 0, 10}), none = panOf({0, 0, 10}, 0.0f);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(point.volumes[s], none.volumes[s]);
    const SndSpeakerVolumes all = panOf({0, 0, 10}, 100.0f);
    float power = 0.0f;
    for (int s = 0; s < 4; ++s) {
        // An even share would be a quarter of the power each, about -6 dB, so -10 dB leaves room
        // for an uneven one while still ruling out a quiet speaker.
        EXPECT_GT(all.volumes[s], -10.0f) << s;
        // Dividing by 10, not 20, turns dB into power, and it is the power that must add up to 1:
        // four speakers at -6 dB give about 4 * 0.25.
        power += powf(10.0f, all.volumes[s] / 10.0f);
    }
    EXPECT_NEAR(power, 1.0f, 0.05f);  // constant power
    // A half spread keeps the rear quieter than the front.
    const SndSpeakerVolumes half = panOf({0, 0, 10}, 50.0f);
    // The sound is straight ahead; 0 and 1 are the front speakers, 2 and 3 the rear ones behind
    // them.
    EXPECT_GT(half.volumes[0], half.volumes[2]);
    EXPECT_GT(half.volumes[1], half.volumes[3]);
}

TEST(SndSpeakerPan, ADirectionThatIsNoNumberIsSilentWithOrWithoutSpread)
{
    // A path vertex of a corrupt bank can put the emitter at no number:
    // no angle can be taken from it, so no spread places it on a speaker.
    CSndSpeakerPan::Init();
    const float nan = std::nanf("");
    const float at[][2] = {{nan, 10.0f}, {10.0f, nan}, {nan, nan}};
    for (const auto& p : at)
        for (float spread : {0.0f, 50.0f, 100.0f})
            for (uint32_t channels : {1u, 2u}) {
                SndSIMDSpeakerVolumes out[2];
                CSndSpeakerPan::GetSpeakerVolumes(p[0], p[1], 0.0f, spread, out, channels);
                // The comparison is exact on purpose. A volume that came out as NaN equals
                // nothing, so it fails here too.
                for (uint32_t c = 0; c < channels; ++c)
                    for (int s = 0; s < 4; ++s)
                        EXPECT_EQ(out[c].volumes[s], CSndSpeakerPan::kSilentdB)
                            << p[0] << "," << p[1] << " spread " << spread << " channel " << c << " speaker " << s;
            }
}

TEST(SndSpeakerPan, TwoDimensionalPan)
{
    const float h = 0.70710678f;
    // The volumes are linear gains here, not dB. x runs from left (0) to right (1) and y from rear
    // (0) to front (1). A mono sound at the centre gets 0.5 on each speaker, whose squares add up
    // to 1. With the panner, stereo at x 0, y 0.5 splits the left channel into h front and h rear
    // and mutes the right one. Without it, left and right go straight to the front speakers,
    // wherever the position is.
    const struct {
        const char* what;
        float x, y;
        bool panner;
        uint32_t mask;
        float left[4], right[4];
    } cases[] = {
        {"mono at the centre", 0.5f, 0.5f, false, 4, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}},
        {"mono front left", 0.0f, 1.0f, false, 4, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {"stereo without the panner", 0.0f, 0.0f, false, 3, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {"stereo on the left", 0.0f, 0.5f, true, 3, {h, 0, h, 0}, {0, 0, 0, 0}},
        {"stereo rear left", 0.0f, 0.0f, true, 3, {0, 0, 1, 0}, {0, 0, 0, 0}},
        {"stereo at the centre", 0.5f, 0.5f, true, 3, {0.5f, 0, 0.5f, 0}, {0, 0.5f, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        SndAudioMix mix;
        CSndSpeakerPan::GetSpeakerVolumes2DPan(c.x, c.y, 0.0f, c.panner, c.mask, mix);
        for (int s = 0; s < 4; ++s) {
            EXPECT_NEAR(mix.channel[0].volumes[s], c.left[s], 1e-6f) << c.what << " " << s;
            EXPECT_NEAR(mix.channel[1].volumes[s], c.right[s], 1e-6f) << c.what << " " << s;
        }
    }
}

// A game-defined 3D sound whose attenuation set is loaded beside it.
class SndListenerTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        // Held through the test body until TearDown; load() lets go of it only around loadItems().
        OSLockMutex(&g_csMain);
        mObject = SND::SoundEngine::g_pRegistryMgr->RegisterObject(kLisObject);
    }
    void TearDown() override
    {
        // The instances in mMade belong to the fixture and were made on mObject, so they are ended
        // and deleted before it is unregistered. Resetting the listeners then clears any scaling
        // or own volumes a test has set.
        for (CSndPBI* pbi : mMade) {
            pbi->Term(false);
            delete pbi;
        }
        CSndListener::Init();
        SND::SoundEngine::g_pRegistryMgr->UnregisterObject(kLisObject);
        OSUnlockMutex(&g_csMain);
        SndNodeFixture::TearDown();
    }
    static SBankAttenuation linear()
    {
        SBankAttenuation a;
        a.id = kLisSet;
        a.slots[0] = a.slots[1] = 0;
        // Slots 0 and 1 both name this one curve. It falls from 0 dB at distance 0 to -20 dB at
        // 100, so 5 units cost 1 dB and a distance of 50 gives -10 dB.
        a.curves = {{0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}}};
        return a;
    }
    // The set is loaded under its own ID, while attenuationID is what the sound asks for. Passing
    // a different ID gives a sound whose set cannot be found.
    void load(const SBankAttenuation& set, uint32_t attenuationID = kLisSet)
    {
        SBankNode block;
        block.positioning.overrideParent = 1;
        block.positioning.is3D = 1;
        block.positioning.type = 3;
        block.positioning.attenuationID = attenuationID;
        block.positioning.spatialized = 1;
        block.positioning.dynamic = 1;
        CHircBuilder items;
        items.attenuation(set).sound(kLisSound, SBankSource(), block);
        // loadItems() runs without the lock that SetUp took. The result is kept and checked only
        // after locking again: an ASSERT in between would return with the mutex released, and
        // TearDown would then unlock one it does not hold.
        OSUnlockMutex(&g_csMain);
        const SNDRESULT loaded = loadItems(items);
        OSLockMutex(&g_csMain);
        ASSERT_EQ(loaded, SND_Success);
    }
    CSndPBI* make()
    {
        CSndPBI* pbi = sndMakeInitialisedPBI(node<CSndSound>(kLisSound), mObject);
        // An ASSERT cannot be used in a function that returns a value, so a failure is only
        // recorded here and the caller gets null.
        EXPECT_NE(pbi, nullptr);
        if (pbi)
            mMade.push_back(pbi);
        return pbi;
    }
    // The default facing points back along Z, so a sound placed ahead of a listener at the origin
    // faces it. The position goes to the object, not the voice, and the next dryOf() on any of its
    // voices picks it up.
    void place(const SndVector& at, const SndVector& facing = {0, 0, -1})
    {
        const SndSoundPosition p = {{at.X, at.Y, at.Z}, {facing.X, facing.Y, facing.Z}};
        ASSERT_EQ(mObject->SetPosition(&p, 1, MultiPositionType_SingleSource, 31), SND_Success);
    }
    // The linear dry volumes of a mono voice, and the low-pass it gets.
    SndSIMDSpeakerVolumes dryOf(CSndPBI* pbi, float* lpf = nullptr, bool mixing = false, SndAudioMix* env = nullptr)
    {
        SndSoundPositioningParams pos = {};
        pbi->GetPositioningParams(&pos);
        // The parameters start at zero on each call, so the LPF read back is just what
        // Get3DVolumes() put there and nothing carries over from an earlier case.
        SndSoundParams params = {0.0f, 0.0f, 0.0f, 0.0f};
        SndAudioMix e, dry;
        float obstruction = 0.0f;
        CSndListener::Get3DVolumes(pbi, params, pos, 4, env ? *env : e, dry, obstruction, mixing);
        if (lpf)
            *lpf = params.LPF;
        // A mono voice uses only the first channel. The gains are linear, so tests convert them
        // with dB() before comparing with curve values.
        return dry.channel[0];
    }
    static float dB(float gain) { return 20.0f * log10f(gain); }

    HostVector<CSndPBI*> mMade;
    CSndRegisteredObj* mObject = nullptr;
};

TEST_F(SndListenerTest, TheDryCurveAttenuatesBySoundDistance)
{
    load(linear());
    CSndPBI* pbi = make();
    // Unattenuated: the same place without the set's effect (distance 0
    // gives the curve's 0 dB, and the direction is the same).
    place({0, 0, 1e-3f});
    // The sound is a hair ahead of the listener and not on it, since at distance 0 there is no
    // direction and the pan would feed all four speakers. The curve costs only 0.0002 dB at this
    // distance.
    const SndSIMDSpeakerVolumes near = dryOf(pbi);
    const struct {
        float z, listenerScaling, objectScaling, dBBelow;
    } cases[] = {
        {50.0f, 1.0f, 1.0f, -10.0f},
        {150.0f, 1.0f, 1.0f, -20.0f},   // past the curve's last point
        {100.0f, 2.0f, 1.0f, -10.0f},   // the listener sees 50
        {100.0f, 1.0f, 2.0f, -10.0f},   // so does the object's own scaling
        {25.0f, 1.0f, 1.0f, -5.0f},
    };
    for (const auto& c : cases) {
        // Both factors are set in each case, so that one row's scaling does not linger into the
        // next.
        CSndListener::SetScalingFactor(0, c.listenerScaling);
        mObject->scalingFactor = c.objectScaling;
        place({0, 0, c.z});
        // Both places lie straight ahead, so the pan is the same in each, and subtracting the two
        // levels in dB leaves only the curve's part.
        const SndSIMDSpeakerVolumes far = dryOf(pbi);
        for (int s = 0; s < 2; ++s)  // the front speakers carry it
            EXPECT_NEAR(dB(far.volumes[s]) - dB(near.volumes[s]), c.dBBelow, 0.5f) << c.z << " " << s;
        // A gain of 1e-4 is -80 dB, so the rear speakers are as good as silent.
        EXPECT_LT(far.volumes[2], 1e-4f);
    }
    mObject->scalingFactor = 1.0f;
}

TEST_F(SndListenerTest, TheConeLowersTheDryVolumeAndRaisesTheLowPassOutsideIt)
{
    SBankAttenuation set = linear();
    set.coneEnabled = 1;
    // The cone angles are full angles, so the half-angles that matter are 45 and 90 degrees from
    // the facing direction.
    set.coneInside = 90.0f;
    set.coneOutside = 180.0f;
    set.coneVolume = -12.0f;
    set.coneLPF = 40.0f;
    load(set);
    CSndPBI* pbi = make();
    // The volume and low-pass move evenly from one half-angle to the other. The fourth facing is
    // 67.5 degrees off the listener, midway between 45 and 90, and gets half of -12 dB and half of
    // 40. The last one is 30 degrees off, inside the cone, and is left alone.
    const struct {
        const char* what;
        SndVector facing;
        float dBBelow, lpf;
    } cases[] = {
        {"facing the listener", {0, 0, -1}, 0.0f, 0.0f},
        {"facing away", {0, 0, 1}, -12.0f, 40.0f},
        {"sideways: at the outside half-angle", {1, 0, 0}, -12.0f, 40.0f},
        {"half way between the half-angles", {0.9238795f, 0, -0.3826834f}, -6.0f, 20.0f},
        {"within the inside half-angle", {0.5f, 0, -0.8660254f}, 0.0f, 0.0f},
    };
    place({0, 0, 10}, {0, 0, -1});
    // The reference is taken at the same distance of 10, so the curve's 2 dB cancel out and only
    // the effect of the cone is left.
    const SndSIMDSpeakerVolumes facing = dryOf(pbi);
    for (const auto& c : cases) {
        place({0, 0, 10}, c.facing);
        float lpf = 0.0f;
        const SndSIMDSpeakerVolumes v = dryOf(pbi, &lpf);
        EXPECT_NEAR(dB(v.volumes[0]) - dB(facing.volumes[0]), c.dBBelow, 0.5f) << c.what;
        EXPECT_NEAR(lpf, c.lpf, 0.5f) << c.what;
    }
}

TEST_F(SndListenerTest, AListenerThatIsNotSpatialisedUsesItsOwnVolumes)
{
    load(linear());
    CSndPBI* pbi = make();
    SndSpeakerVolumes own = {{0.0f, -6.0f, -12.0f, -97.0f}};
    ASSERT_EQ(CSndListener::SetListenerSpatialization(0, false, &own), SND_Success);
    EXPECT_EQ(CSndListener::SetListenerSpatialization(9, false, &own), SND_InvalidParameter);
    // Ahead, left and behind must all give the same volumes, which shows that the direction no
    // longer counts. The tiny distance keeps the curve near 0 dB.
    for (const SndVector& at : {SndVector{0, 0, 0.001f}, SndVector{-0.001f, 0, 0}, SndVector{0, 0, -0.001f}}) {
        place(at);
        const SndSIMDSpeakerVolumes v = dryOf(pbi);
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR(dB(v.volumes[s]), own.volumes[s], 0.2f) << s;
        // The -97 dB speaker is a gain of about 1.4e-5, so it is checked against a ceiling instead
        // of in dB.
        EXPECT_LT(v.volumes[3], 1e-4f);
    }
}

TEST_F(SndListenerTest, AMissingSetLeavesTheVolumeAndAFarSoundStartsUnderTheThreshold)
{
    SBankAttenuation steep = linear();
    // The end of the curve drops to -120 dB, so if this set were applied by mistake, the sound at
    // 500 would be far quieter than the near one.
    steep.curves[0].points[1].y = -120.0f;
    load(steep, kLisSet + 1);  // the sound names a set that is not loaded
    CSndPBI* pbi = make();
    place({0, 0, 1e-3f});
    const SndSIMDSpeakerVolumes near = dryOf(pbi);
    place({0, 0, 500.0f});
    const SndSIMDSpeakerVolumes far = dryOf(pbi);
    EXPECT_NEAR(far.volumes[0], near.volumes[0], 1e-4f);
    SndSoundParams params = {0.0f, 0.0f, 0.0f, 0.0f};
    // With no set found, nothing lowers the voice, so even at a distance of 500 it does not start
    // under the threshold.
    EXPECT_FALSE(CSndListener::IsInitiallyUnderThreshold(pbi, params));
}

TEST_F(SndListenerTest, ASoundBeyondItsCurvesSilenceStartsUnderTheThreshold)
{
    SBankAttenuation steep = linear();
    // The curve now falls 1.2 dB per unit down to -120 dB at 100, and holds that level beyond, so
    // 500 is as quiet as 100.
    steep.curves[0].points[1].y = -120.0f;
    load(steep);
    CSndPBI* pbi = make();
    SndSoundParams params = {0.0f, 0.0f, 0.0f, 0.0f};
    place({0, 0, 500.0f});
    EXPECT_TRUE(CSndListener::IsInitiallyUnderThreshold(pbi, params));
    // At distance 5 the curve takes off only 6 dB, which leaves the voice above the threshold.
    place({0, 0, 5.0f});
    EXPECT_FALSE(CSndListener::IsInitiallyUnderThreshold(pbi, params));
}

}  // namespace
