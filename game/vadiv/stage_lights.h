// The stage's game light bulbs.
//
// CLiteBulbGame and CLiteBulbFastGame are the engine's two light bulbs with
// one script method, "void vSetColor(int nColorR, int nColorG, int nColorB,
// float fChangeTime)": the light's colour (the bulb's on colour) becomes the
// new one at once, or fades to it over the change time. The fade of a frame
// blends from the colour at the time of the call by dt / the time left, so it
// eases in and lands on the target exactly when the time runs out.
//
// CVadivLight is a light bulb that dances to the metronome: on the first beat
// of every measure it takes red, green or blue at random and doubles its
// intensity, then falls back linearly to intensity 1 within one beat.
//
// All three run before the bulb's own process (which turns the colour and
// intensity into this frame's light), and like the song's dancers they are
// processed wherever the camera is. Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/litebulb.h"
#include "engine/render/litebulbfast.h"

class CEntityClassTypeRegistry;

// The colour fade both game bulbs share: the time left and the two colours,
// both the bulb's colour until a fade starts.
struct SLightColorFade {
    float m_fChangeTimeLeft = 0.0f;
    uint32_t m_uTargetColor = 0;
    uint32_t m_uStartColor = 0;

    // Forgets any fade; both colours become the bulb's.
    void reset(uint32_t colour);
    // The script's request: red, green and blue from the low byte of each,
    // alpha 0. A change time of 0 or less sets the colour at once and ends
    // a change that still runs.
    void setColor(uint32_t& colour, int32_t red, int32_t green, int32_t blue, float changeTime);
    // One frame of the fade, if one runs.
    void step(uint32_t& colour, float dt);
};

// The colour vSetColor packs: 0x00RRGGBB of each value's low byte.
uint32_t packScriptColor(int32_t red, int32_t green, int32_t blue);

// A game light bulb on an engine bulb class: CLiteBulbGame on CLiteBulb,
// CLiteBulbFastGame on CLiteBulbFast. Each has its own class record
// ("CLiteBulbGame", "CLiteBulbFastGame", file version 1) and script class
// derived from its base's.
template <class TBulb> class TLiteBulbGame : public TBulb {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers the class (after its base) and exports vSetColor.
    static void initClass(CEntityClassTypeRegistry* registry);

    TLiteBulbGame();
    ~TLiteBulbGame() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    void vSetColor(int32_t red, int32_t green, int32_t blue, float changeTime);

    SLightColorFade m_oFade;
};

using CLiteBulbGame = TLiteBulbGame<CLiteBulb>;
using CLiteBulbFastGame = TLiteBulbGame<CLiteBulbFast>;
// Each class's record and version (stage_lights.cpp), and its code, made
// there once.
template <> int32_t CLiteBulbGame::fileVersion;
template <> CEntityClassType CLiteBulbGame::registryEntry;
template <> int32_t CLiteBulbFastGame::fileVersion;
template <> CEntityClassType CLiteBulbFastGame::registryEntry;
extern template class TLiteBulbGame<CLiteBulb>;
extern template class TLiteBulbGame<CLiteBulbFast>;

class CVadivLight : public CLiteBulb {
public:
    static constexpr int kColorCount = 3;
    // Intensity of the flash on a measure's first beat.
    static constexpr float kFlashIntensity = 2.0f;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CVadivLight" (after CLiteBulb); no script methods.
    static void initClass(CEntityClassTypeRegistry* registry);

    CVadivLight();
    ~CVadivLight() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // The bulb's set-up; the light is never collided with.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    float m_fFlash;
    float m_fFlashDecay;  // intensity lost per second
    uint32_t m_auColor[kColorCount];
};
