// The particle simulation modules: initial values of new particles
// (velocity, size, orientation, rotation rate, colour, lifetime), forces
// (acceleration, rotational acceleration, drag, rotational drag,
// attraction), changes over a particle's life (size multiplier, colour
// curve, animated texture frames) and the lifetime's end.
//
// Each module sets its attribute requests and process flags in its
// constructor; values that do not depend on the particle are evaluated once
// per frame, the others once per particle in the order documented. Only the
// initial orientation module keeps per-instance state.
#pragma once

#include "engine/fx/particle_system.h"
#include "engine/render/colour_track.h"

class CColorBase;
class CFloatBase;
class COrientBase;
class CVectorBase;

enum EParticleModuleType {
    eParticleModule_InitialVelocity = 3,
    eParticleModule_InitialSize = 4,
    eParticleModule_InitialOrientation = 5,
    eParticleModule_InitialRotationRate = 6,
    eParticleModule_InitialColor = 7,
    eParticleModule_Lifetime = 8,
    eParticleModule_Acceleration = 9,
    eParticleModule_Drag = 10,
    eParticleModule_Attraction = 11,
    eParticleModule_SizeMultiplier = 12,
    eParticleModule_Color = 13,
    eParticleModule_AnimatedTexture = 14,
    eParticleModule_OrientWithVelocity = 15,
    eParticleModule_RotationalAcceleration = 31,
    eParticleModule_RotationalDrag = 32,
};

#define PARTICLE_MODULE_COMMON(Class, code)                                              \
    QUINTARA_MODULE_ASSIGN(Class)                                                        \
    int getType() const override { return code; }                                        \
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); } \
    void loadBinary(CInStream& stream) override

class CInitialVelocityModule : public CParticleSystemModule {
public:
    CInitialVelocityModule();
    PARTICLE_MODULE_COMMON(CInitialVelocityModule, eParticleModule_InitialVelocity);
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    CVectorBase* initialVelocity;
};

class CInitialSizeModule : public CParticleSystemModule {
public:
    CInitialSizeModule();
    PARTICLE_MODULE_COMMON(CInitialSizeModule, eParticleModule_InitialSize);
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    bool keepAspect;
    CFloatBase* aspect;
    CFloatBase* sizeX;
    CFloatBase* sizeY;
    CFloatBase* sizeZ;
};

struct SInitialOrientationState {
    CMatrix previousRotation;
    CMatrix currentRotation;
    int rotationStage;  // 0 none known, 1 the previous frame's, 2 this frame's
};

class CInitialOrientationModule : public CParticleSystemModule {
public:
    CInitialOrientationModule();
    PARTICLE_MODULE_COMMON(CInitialOrientationModule, eParticleModule_InitialOrientation);
    // Finds the first renderer among its particle system's children.
    void cache() override;
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    void processPostNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    COrientBase* initialOrientation;
    int orientationMode;  // 0 the variable, 1 relative to the renderer's frame, 2 along the velocity
    CQuintaraModule* renderer;
};

class CInitialRotationRateModule : public CParticleSystemModule {
public:
    CInitialRotationRateModule();
    PARTICLE_MODULE_COMMON(CInitialRotationRateModule, eParticleModule_InitialRotationRate);
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    COrientBase* initialRotationRate;
};

class CInitialColorModule : public CParticleSystemModule {
public:
    CInitialColorModule();
    PARTICLE_MODULE_COMMON(CInitialColorModule, eParticleModule_InitialColor);
    void processPostNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    CColorBase* initialColor;
};

class CLifetimeModule : public CParticleSystemModule {
public:
    CLifetimeModule();
    PARTICLE_MODULE_COMMON(CLifetimeModule, eParticleModule_Lifetime);
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    void processDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particles) override;
    CFloatBase* particleLifetime;
};

class CAccelerationModule : public CParticleSystemModule {
public:
    CAccelerationModule();
    PARTICLE_MODULE_COMMON(CAccelerationModule, eParticleModule_Acceleration);
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    CVectorBase* acceleration;
};

class CRotationalAccelerationModule : public CParticleSystemModule {
public:
    CRotationalAccelerationModule();
    PARTICLE_MODULE_COMMON(CRotationalAccelerationModule, eParticleModule_RotationalAcceleration);
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    COrientBase* rotationalAcceleration;
};

class CDragModule : public CParticleSystemModule {
public:
    CDragModule();
    PARTICLE_MODULE_COMMON(CDragModule, eParticleModule_Drag);
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    CFloatBase* drag;
    int quadraticDrag;
};

class CRotationalDragModule : public CParticleSystemModule {
public:
    CRotationalDragModule();
    PARTICLE_MODULE_COMMON(CRotationalDragModule, eParticleModule_RotationalDrag);
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    CFloatBase* rotationalDrag;
};

class CAttractionModule : public CParticleSystemModule {
public:
    CAttractionModule();
    PARTICLE_MODULE_COMMON(CAttractionModule, eParticleModule_Attraction);
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    CFloatBase* strength;
    int falloff;  // 0 constant, 1 over the distance, 2 over its square
};

class CSizeMultiplierModule : public CParticleSystemModule {
public:
    CSizeMultiplierModule();
    PARTICLE_MODULE_COMMON(CSizeMultiplierModule, eParticleModule_SizeMultiplier);
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    CFloatBase* multiplierX;
    CFloatBase* multiplierY;
    CFloatBase* multiplierZ;
};

class CColorModule : public CParticleSystemModule {
public:
    QUINTARA_MODULE_ASSIGN(CColorModule)
    CColorModule();
    ~CColorModule() override;
    int getType() const override { return eParticleModule_Color; }
    int getMemorySizeInBytes() const override;
    // The curve's record (a version other than 1 is fatal), then the flag.
    void loadBinary(CInStream& stream) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    CKeyFramedARGB colorCurve;
    bool modulateColor;
};

class CAnimatedTextureModule : public CParticleSystemModule {
public:
    CAnimatedTextureModule();
    PARTICLE_MODULE_COMMON(CAnimatedTextureModule, eParticleModule_AnimatedTexture);
    void processNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* data, float* dts, float* ageTs,
                          char* particles) override;
    // The frame shown at a frame position f.
    float frameAt(float f) const;
    int playMode;  // 0 clamp, 1 loop, 2 ping-pong
    float frameRate;
    int frameCount;
    bool blendFrames;
    CFloatBase* startFrame;
};

class COrientWithVelocityModule : public CParticleSystemModule {
public:
    PARTICLE_MODULE_COMMON(COrientWithVelocityModule, eParticleModule_OrientWithVelocity);
};

#undef PARTICLE_MODULE_COMMON

// The lifetime variable of a lifetime module; null for other modules.
CFloatBase* getLifetimeVariable(const CQuintaraModule* module);
// A new simulation module for its type code; null for other codes.
CQuintaraModule* createParticleSimulationModule(int type);
// Whether a force module changes a particle: without a region linked, yes;
// otherwise when the region holds the particle's world position.
bool particleInRegion(CParticleSystemModule* module, CEffectInstance* instance, char* particle);
