// CVolLite: a placed light shaft drawn from the actor's origin along its
// local z axis by the renderer's beam effect, with a lens flare at its
// source, an optional second beam of drifting dust, an optional dynamic
// spot light along the shaft, a strobe that switches it on and off at
// random intervals, scripted fades and dimming while the sky flashes with
// lightning. Its look comes from presets (colour, diameter, length) or from
// custom values.
//
// A light with nothing to animate is not processed; scripts make it busy
// again. A fade-out ends with the light disabled. Drawing goes through one
// node whose callback draws from a copy of both beam descriptions in the
// display list's arena. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/render/beam_effect.h"
#include "engine/render/texture.h"

class CDisplayList;
class CEntityClassTypeRegistry;
struct SDisplayListCallbackInfo;

enum EVolLiteType {
    eVolLite_BeamAndFlare = 0,
    eVolLite_FlareOnly = 1,
    eVolLite_BeamOnly = 2,
};

enum EVolLiteDust {
    eVolLiteDust_None = 0,
    eVolLiteDust_Always = 1,
    eVolLiteDust_WhenStirred = 2,
};

enum EVolLiteFade {
    eVolLiteFade_None = 0,
    eVolLiteFade_In = 1,
    eVolLiteFade_Out = 2,
};

class CVolLite : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (part of initClass).
    static void exportScript();

    static constexpr int kProcessPriority = 40;
    // Levels stored below this class version name the dust by "addDust".
    static constexpr int kAddDustLastVersion = 4;

    // What a node carries.
    struct SRenderData {
        CVolLite* light;
        SBeam beam;
        SBeam dustBeam;
        int32_t type;
        int32_t shaftShape;
        int32_t useCustomFlareColor;
        int32_t flareR, flareG, flareB;
        int32_t strobeFlash;
        bool dustRuns;
        float dustAngle[2];
        float dustOffset[2];
        textureStruct squareTex;
        textureStruct dustTex;
    };

    CVolLite();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // "addDust" of an old level sets the dust type; the rest as the base.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;

    // Builds and caches both beams and the textures the look needs.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // Script methods.
    void stirDust(float rampUpTime, float sustainTime, float rampDownTime);
    void fadeIn(float duration);
    void fadeOut(float duration);

    // Whether anything needs the per-frame step.
    bool isBusy() const;
    bool dustRuns() const;
    // The main beam's description from the look properties.
    SBeam mainBeamInfo() const;
    // The dust beam's description from the main one.
    static SBeam dustBeamInfo(const SBeam& main);
    // The queued spot light's colour, width and depth.
    uint32_t dynamicLightColour() const;
    float dynamicLightWidth() const;
    float dynamicLightDepth() const;
    // The current dust strength of a stir, 0..1.
    float stirStrength() const;

    static void displayListCallback(SDisplayListCallbackInfo* info);

    CBeamEffect beam;
    CBeamEffect dustBeam;
    float dustAngle[2];
    float dustOffset[2];
    int32_t colorPickType;
    int32_t color;
    uint32_t customStartColor;
    int32_t customStartColorAlpha;
    uint32_t customEndColor;
    int32_t customEndColorAlpha;
    uint32_t customInnerColor;
    int32_t customInnerColorAlpha;
    int32_t diameterPickType;
    int32_t diameter;
    float customDiameterOuterStart;
    float customDiameterOuterEnd;
    float customDiameterInnerStart;
    float customDiameterInnerEnd;
    int32_t length;
    int32_t addDynamicLightFlag;
    int32_t type;
    int32_t shaftThickness;
    int32_t shaftShape;
    textureStruct squareTex;
    textureStruct dustTex;
    int32_t dustType;
    float dustRampUp, dustSustain, dustRampDown;
    float dustTimer;
    int32_t intensity;
    bool fadeDuringLightning;
    int32_t lightOn;
    int32_t strobeFlash;
    float minOffTime, maxOffTime;
    float minOnTime, maxOnTime;
    int32_t useCustomFlareColor;
    int32_t flareR, flareG, flareB;
    float strobeTimer;
    int32_t baseAlpha;
    float fadeDuration;
    float fadeTimer;
    int32_t fadeMode;
    bool skipRenderOnPS3;

private:
    void queueDynamicLight() const;
};
