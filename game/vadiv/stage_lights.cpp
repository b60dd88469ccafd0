// The stage's game light bulbs (see stage_lights.h).
#include "game/vadiv/stage_lights.h"

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/random.h"
#include "engine/render/litebulb_core.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/metronome.h"

#include <cfloat>
#include <new>

// Gives the stage two colour-fading bulbs and one bulb that flashes to the metronome. A script
// call reaches a fading bulb through vSetColor_proxy, which unpacks the frame and stores the
// request in m_oFade; process then advances that fade and writes the bulb's on colour before the
// base class runs. CVadivLight has no script path: its process polls wg_poMetronome and drives the
// on colour and on intensity itself. Both kinds change the bulb only through its on values, so
// their work must come before the base's process to count in the same frame.
template <> int32_t CLiteBulbGame::fileVersion = 1;
template <>
CEntityClassType CLiteBulbGame::registryEntry("CLiteBulbGame", &CLiteBulbGame::CreateFunc, &CLiteBulbGame::fileVersion,
                                              1, &CLiteBulb::registryEntry, sizeof(CLiteBulbGame), nullptr);
template <> int32_t CLiteBulbFastGame::fileVersion = 1;
template <>
CEntityClassType CLiteBulbFastGame::registryEntry("CLiteBulbFastGame", &CLiteBulbFastGame::CreateFunc,
                                                  &CLiteBulbFastGame::fileVersion, 1, &CLiteBulbFast::registryEntry,
                                                  sizeof(CLiteBulbFastGame), nullptr);
int32_t CVadivLight::fileVersion = 1;
CEntityClassType CVadivLight::registryEntry("CVadivLight", &CVadivLight::CreateFunc, &CVadivLight::fileVersion, 1,
                                            &CLiteBulb::registryEntry, sizeof(CVadivLight), nullptr);

namespace {

// The order and types here must match the offsets vSetColor_proxy reads, as the frame is unpacked
// by hand.
const char* const kSetColorDeclaration = "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)";

// Frame: object, red, green, blue, change time.
template <class TBulb> void vSetColor_proxy(void* frame)
{
    // The object sits at offset 0 and the arguments follow in 4-byte steps. Without an object of
    // the right kind the call is dropped.
    TBulb* bulb = veskoFrameObjectOrReport<TBulb>(frame, 0, TBulb::registryEntry.name, "vSetColor");
    if (bulb)
        bulb->vSetColor(veskoFrameInt(frame, 4), veskoFrameInt(frame, 8), veskoFrameInt(frame, 12),
                        veskoFrameFloat(frame, 16));
}

template <class TBulb> void registerGameBulb(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&TBulb::registryEntry);
    TBulb::registryEntry.inheritProperties();
    // The parent's name comes from the class record, so one helper serves bulbs with different
    // bases.
    VeskoVirtualMachine::exportClass(TBulb::registryEntry.name, TBulb::registryEntry.parent->name, -1);
}

}  // namespace

// ---- The colour fade ---------------------------------------------------------------

uint32_t packScriptColor(int32_t red, int32_t green, int32_t blue)
{
    // Each value wraps rather than clamps: 300 becomes 44 and -1 becomes 255. So (255, 128, 0)
    // packs to 0x00FF8000.
    return (uint32_t(red) & 0xFFu) << 16 | (uint32_t(green) & 0xFFu) << 8 | (uint32_t(blue) & 0xFFu);
}

// Leaves m_fChangeTimeLeft as it is, which is why setColor clears it separately.
void SLightColorFade::reset(uint32_t colour)
{
    m_uTargetColor = m_uStartColor = colour;
}

void SLightColorFade::setColor(uint32_t& colour, int32_t red, int32_t green, int32_t blue, float changeTime)
{
    const uint32_t target = packScriptColor(red, green, blue);
    // A change time that is no number is no time: the colour is set at once.
    if (!(changeTime > 0.0f)) {
        // The latest request wins: a change still running would otherwise
        // carry the light off to its older target next frame.
        colour = target;
        reset(target);
        m_fChangeTimeLeft = 0.0f;
        return;
    }
    // Starts from the colour shown now, so a request made in the middle of a fade goes on without
    // a jump.
    m_uStartColor = colour;
    m_uTargetColor = target;
    m_fChangeTimeLeft = changeTime;
}

void SLightColorFade::step(uint32_t& colour, float dt)
{
    // Written as a negated test so that a NaN stops here too; it also keeps zero out of the
    // division below.
    if (!(m_fChangeTimeLeft > 0.0f))
        return;
    if (dt < m_fChangeTimeLeft) {
        // The start colour stays fixed while the divisor shrinks. With 1 s to go and frames of
        // 0.25 s the blends are 0.25, 0.33 and 0.5, and the fourth frame takes the branch below
        // and sets the target.
        colour = lerpARGB(m_uStartColor, m_uTargetColor, dt / m_fChangeTimeLeft);
        m_fChangeTimeLeft -= dt;
    } else {
        colour = m_uTargetColor;
        m_fChangeTimeLeft = 0.0f;
    }
}

// ---- The game bulbs ----------------------------------------------------------------

template <class TBulb> CEntity* TLiteBulbGame<TBulb>::CreateFunc()
{
    // Yields null when memory runs out instead of throwing, so the caller has to check.
    return new (std::nothrow) TLiteBulbGame<TBulb>;
}

template <class TBulb> void TLiteBulbGame<TBulb>::initClass(CEntityClassTypeRegistry* registry)
{
    registerGameBulb<TLiteBulbGame<TBulb>>(registry);
    VeskoVirtualMachine::exportNativeFunction(registryEntry.name, kSetColorDeclaration,
                                              vSetColor_proxy<TLiteBulbGame<TBulb>>);
}

template <class TBulb> TLiteBulbGame<TBulb>::TLiteBulbGame()
{
    // The stage follows the song wherever the camera is (as the dancers do).
    this->actorFlags |= kActorFlagAlwaysProcess;
    m_oFade.reset(this->bulb.onRGB);
}

template <class TBulb> TLiteBulbGame<TBulb>::~TLiteBulbGame() {}

template <class TBulb> void TLiteBulbGame<TBulb>::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    TBulb::createNetworkEntity(mode, templateEntity);
}

template <class TBulb> bool TLiteBulbGame<TBulb>::setup(String& error, CStrList& warnings)
{
    if (!TBulb::setup(error, warnings))
        return false;
    // Taken again because the base's set-up may have changed the on colour since the constructor
    // read it.
    m_oFade.reset(this->bulb.onRGB);
    return true;
}

template <class TBulb> void TLiteBulbGame<TBulb>::process(float dt)
{
    m_oFade.step(this->bulb.onRGB, dt);
    TBulb::process(dt);
}

template <class TBulb>
void TLiteBulbGame<TBulb>::vSetColor(int32_t red, int32_t green, int32_t blue, float changeTime)
{
    m_oFade.setColor(this->bulb.onRGB, red, green, blue, changeTime);
}

// The header's extern templates stop other files from generating this code, so it has to be made
// here, after all the member definitions above.
template class TLiteBulbGame<CLiteBulb>;
template class TLiteBulbGame<CLiteBulbFast>;

// ---- CVadivLight -------------------------------------------------------------------

CEntity* CVadivLight::CreateFunc()
{
    return new (std::nothrow) CVadivLight;
}

void CVadivLight::initClass(CEntityClassTypeRegistry* registry)
{
    registerGameBulb<CVadivLight>(registry);
}

CVadivLight::CVadivLight()
    : m_fFlash(1.0f), m_fFlashDecay(0.0f), m_auColor{0x00FF0000u, 0x0000FF00u, 0x000000FFu}
{
    actorFlags |= kActorFlagAlwaysProcess;
}

CVadivLight::~CVadivLight() {}

void CVadivLight::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CLiteBulb::createNetworkEntity(mode, templateEntity);
}

bool CVadivLight::setup(String& error, CStrList& warnings)
{
    if (!CLiteBulb::setup(error, warnings))
        return false;
    // Cleared after the base's set-up, so that a flag set there does not survive.
    actorFlags &= ~uint32_t(kActorFlagCollidable);
    return true;
}

void CVadivLight::process(float dt)
{
    const CMetronome* metronome = wg_poMetronome;
    // Without a metronome no new flash starts, but one already running still fades below.
    if (metronome && metronome->m_bOnBeat && metronome->m_nBeat == 0) {
        // The bounds 0 and 2 are the table's first and last index. The previous colour is not
        // excluded, so two measures may share one.
        bulb.onRGB = m_auColor[iRand(0, kColorCount - 1)];
        m_fFlash = kFlashIntensity;
        // Without a beat length the flash is over by the next frame.
        m_fFlashDecay = metronome->m_fBeatLength > 0.0f ? 1.0f / metronome->m_fBeatLength : FLT_MAX;
    }
    // A flash of 1 means rest, and the intensity is then left alone. With a beat of 0.5 s the
    // decay is 2 per second, so a flash of 2 is at 1.8 after 0.1 s and back at 1 after 0.5 s.
    if (m_fFlash > 1.0f) {
        const float flash = m_fFlash - m_fFlashDecay * dt;
        // The clamp makes the last step write exactly 1, after which this block is skipped until
        // the next flash.
        m_fFlash = flash > 1.0f ? flash : 1.0f;
        bulb.onIntensity = m_fFlash;
    }
    CLiteBulb::process(dt);
}
