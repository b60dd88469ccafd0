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

int32_t CLiteBulbGame::fileVersion = 1;
CEntityClassType CLiteBulbGame::registryEntry("CLiteBulbGame", &CLiteBulbGame::CreateFunc,
                                              &CLiteBulbGame::fileVersion, 1, &CLiteBulb::registryEntry,
                                              sizeof(CLiteBulbGame), nullptr);
int32_t CLiteBulbFastGame::fileVersion = 1;
CEntityClassType CLiteBulbFastGame::registryEntry("CLiteBulbFastGame", &CLiteBulbFastGame::CreateFunc,
                                                  &CLiteBulbFastGame::fileVersion, 1, &CLiteBulbFast::registryEntry,
                                                  sizeof(CLiteBulbFastGame), nullptr);
int32_t CVadivLight::fileVersion = 1;
CEntityClassType CVadivLight::registryEntry("CVadivLight", &CVadivLight::CreateFunc, &CVadivLight::fileVersion, 1,
                                            &CLiteBulb::registryEntry, sizeof(CVadivLight), nullptr);

namespace {

const char* const kSetColorDeclaration = "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)";

// Frame: object, red, green, blue, change time.
template <class TBulb> void vSetColor_proxy(void* frame)
{
    TBulb* bulb = veskoFrameObjectOrReport<TBulb>(frame, 0, TBulb::registryEntry.name, "vSetColor");
    if (bulb)
        bulb->vSetColor(veskoFrameInt(frame, 4), veskoFrameInt(frame, 8), veskoFrameInt(frame, 12),
                        veskoFrameFloat(frame, 16));
}

template <class TBulb> void registerGameBulb(CEntityClassTypeRegistry* registry, const char* baseName)
{
    if (registry)
        registry->registerEntityClassType(&TBulb::registryEntry);
    TBulb::registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass(TBulb::registryEntry.name, baseName, -1);
}

}  // namespace

// ---- The colour fade ---------------------------------------------------------------

uint32_t packScriptColor(int32_t red, int32_t green, int32_t blue)
{
    return (uint32_t(red) & 0xFFu) << 16 | (uint32_t(green) & 0xFFu) << 8 | (uint32_t(blue) & 0xFFu);
}

void SLightColorFade::reset(uint32_t colour)
{
    m_uTargetColor = m_uStartColor = colour;
}

void SLightColorFade::setColor(uint32_t& colour, int32_t red, int32_t green, int32_t blue, float changeTime)
{
    const uint32_t target = packScriptColor(red, green, blue);
    if (changeTime <= 0.0f) {
        colour = target;
        return;
    }
    m_uStartColor = colour;
    m_uTargetColor = target;
    m_fChangeTimeLeft = changeTime;
}

void SLightColorFade::step(uint32_t& colour, float dt)
{
    if (!(m_fChangeTimeLeft > 0.0f))
        return;
    if (dt < m_fChangeTimeLeft) {
        colour = lerpARGB(m_uStartColor, m_uTargetColor, dt / m_fChangeTimeLeft);
        m_fChangeTimeLeft -= dt;
    } else {
        colour = m_uTargetColor;
        m_fChangeTimeLeft = 0.0f;
    }
}

// ---- CLiteBulbGame -----------------------------------------------------------------

CEntity* CLiteBulbGame::CreateFunc()
{
    return new (std::nothrow) CLiteBulbGame;
}

void CLiteBulbGame::initClass(CEntityClassTypeRegistry* registry)
{
    registerGameBulb<CLiteBulbGame>(registry, "CLiteBulb");
    VeskoVirtualMachine::exportNativeFunction("CLiteBulbGame", kSetColorDeclaration, vSetColor_proxy<CLiteBulbGame>);
}

CLiteBulbGame::CLiteBulbGame()
{
    m_oFade.reset(bulb.onRGB);
}

CLiteBulbGame::~CLiteBulbGame() {}

void CLiteBulbGame::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CLiteBulb::createNetworkEntity(mode, templateEntity);
}

bool CLiteBulbGame::setup(String& error, CStrList& warnings)
{
    if (!CLiteBulb::setup(error, warnings))
        return false;
    m_oFade.reset(bulb.onRGB);
    return true;
}

void CLiteBulbGame::process(float dt)
{
    m_oFade.step(bulb.onRGB, dt);
    CLiteBulb::process(dt);
}

void CLiteBulbGame::vSetColor(int32_t red, int32_t green, int32_t blue, float changeTime)
{
    m_oFade.setColor(bulb.onRGB, red, green, blue, changeTime);
}

// ---- CLiteBulbFastGame -------------------------------------------------------------

CEntity* CLiteBulbFastGame::CreateFunc()
{
    return new (std::nothrow) CLiteBulbFastGame;
}

void CLiteBulbFastGame::initClass(CEntityClassTypeRegistry* registry)
{
    registerGameBulb<CLiteBulbFastGame>(registry, "CLiteBulbFast");
    VeskoVirtualMachine::exportNativeFunction("CLiteBulbFastGame", kSetColorDeclaration,
                                              vSetColor_proxy<CLiteBulbFastGame>);
}

CLiteBulbFastGame::CLiteBulbFastGame()
{
    m_oFade.reset(bulb.onRGB);
}

CLiteBulbFastGame::~CLiteBulbFastGame() {}

void CLiteBulbFastGame::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CLiteBulbFast::createNetworkEntity(mode, templateEntity);
}

bool CLiteBulbFastGame::setup(String& error, CStrList& warnings)
{
    if (!CLiteBulbFast::setup(error, warnings))
        return false;
    m_oFade.reset(bulb.onRGB);
    return true;
}

void CLiteBulbFastGame::process(float dt)
{
    m_oFade.step(bulb.onRGB, dt);
    CLiteBulbFast::process(dt);
}

void CLiteBulbFastGame::vSetColor(int32_t red, int32_t green, int32_t blue, float changeTime)
{
    m_oFade.setColor(bulb.onRGB, red, green, blue, changeTime);
}

// ---- CVadivLight -------------------------------------------------------------------

CEntity* CVadivLight::CreateFunc()
{
    return new (std::nothrow) CVadivLight;
}

void CVadivLight::initClass(CEntityClassTypeRegistry* registry)
{
    registerGameBulb<CVadivLight>(registry, "CLiteBulb");
}

CVadivLight::CVadivLight()
    : m_fFlash(1.0f), m_fFlashDecay(0.0f), m_auColor{0x00FF0000u, 0x0000FF00u, 0x000000FFu}
{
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
    actorFlags &= ~uint32_t(kActorFlagCollidable);
    return true;
}

void CVadivLight::process(float dt)
{
    const CMetronome* metronome = wg_poMetronome;
    if (metronome && metronome->m_bOnBeat && metronome->m_nBeat == 0) {
        bulb.onRGB = m_auColor[iRand(0, kColorCount - 1)];
        m_fFlash = kFlashIntensity;
        // Without a beat length the flash is over by the next frame.
        m_fFlashDecay = metronome->m_fBeatLength > 0.0f ? 1.0f / metronome->m_fBeatLength : FLT_MAX;
    }
    if (m_fFlash > 1.0f) {
        const float flash = m_fFlash - m_fFlashDecay * dt;
        m_fFlash = flash > 1.0f ? flash : 1.0f;
        bulb.onIntensity = m_fFlash;
    }
    CLiteBulb::process(dt);
}
