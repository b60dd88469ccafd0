// CParticleSystem: module type 1 of an effect, a pool of particles per
// effect instance run by its particle modules (CParticleSystemModule).
//
// A particle is a packed record of the attributes its system's modules ask
// for, laid out at cache time in attribute order without padding. The
// particles of one instance live in one block (SParticleSystemInstance) of
// the instance's module memory; live particles fill slots 0 .. count - 1
// without gaps. Blocks grow by a third and particles move by plain copy, so
// a particle holds nothing that cannot be copied: what needs a constructor
// (a renderer's skinned model instance) lives in a side table that the
// particle names by index. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/quintara_module.h"
#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CFloatBase;
class CXForm;
class CInStream;
class CQuintaraVariable;
class CParticleSystem;
struct SQntFrameInstance;

enum EParticleAttrib {
    ePA_position = 0,
    ePA_velocity = 1,
    ePA_initialSize = 2,
    ePA_currentSize = 3,
    ePA_age = 4,
    ePA_lifetime = 5,
    ePA_orientation = 6,
    ePA_rotationRate = 7,
    ePA_color = 8,
    ePA_initialAnimationFrame = 9,
    ePA_currentAnimationFrame = 10,
    ePA_childEffectHandle = 11,
    // An index into the side table of skinned model instances (-1: none).
    ePA_deformableModelInstance = 12,
    ePA_previousPosition = 13,
    ePA_flags = 14,
    ePA_currentColor = 15,
    ePA_lodK = 16,
    ePA_pivotPos = 17,
    ePA_modelInstanceIndex = 18,
    ePA_Count = 19,
};

struct SParticleAttribInfo {
    char typeName[32];
    char attribName[32];
    int size;
};
extern const SParticleAttribInfo attribInfo[ePA_Count];

// The lifetime of a particle no lifetime module has set.
constexpr float kParticleEndlessLifetime = 3.4028235e38f;
// Particles reserved per instance by a system without a lifetime module.
constexpr int kParticleDefaultInitialCount = 32;
// Most offsets a particle system record may carry (one per attribute).
constexpr int kParticleMaxRecordOffsets = ePA_Count;

// Process flags: the points of the frame at which a particle module runs.
enum EParticleProcessFlag : uint32_t {
    eParticleProcess_Death = 0x01,
    eParticleProcess_Emission = 0x02,
    eParticleProcess_BeforeMotion = 0x04,
    eParticleProcess_AfterMotion = 0x08,
    eParticleProcess_New = 0x10,
    eParticleProcess_PostNew = 0x20,
    eParticleProcess_PostDeath = 0x40,
    eParticleProcess_KeepOrder = 0x80,
};

// A particle system's block in an effect instance's module memory.
struct SParticleSystemInstance {
    int sizeInBytes;  // header included
    int capacity;
    int count;
    char* particles() { return reinterpret_cast<char*>(this + 1); }
};
constexpr int kParticleBlockHeaderSize = static_cast<int>(sizeof(SParticleSystemInstance));

class CParticleSystemModule;

class CParticleSystem : public CQuintaraModule {
public:
    QUINTARA_MODULE_ASSIGN(CParticleSystem)
    CParticleSystem();

    int getType() const override { return 1; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    // The children's caches, then the layout and the initial particle count.
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    // A block of the header and initialParticleCount particles; false when
    // the instance heap has no room.
    bool setupInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) const override;
    // The base record, then the stride, up to 19 offsets (a larger count
    // is fatal), the fixed step, the start time and the release mode.
    void loadBinary(CInStream& stream) override;

    bool hasAttrib(EParticleAttrib a) const { return attribOffset[a] != -1; }
    // This instance's block, null when it has none.
    SParticleSystemInstance* getInstanceData(CEffectInstance* instance) const;
    // A new, initialised particle; null (the particles kept) when the block
    // cannot grow. The block may move: take it afresh afterwards.
    char* addParticle(CEffectInstance* instance, SParticleSystemInstance* data, float dt);
    // Removes a live particle; its slot then holds another live particle
    // (or none when it was the last), so a walk does not advance.
    void removeParticle(CEffectInstance* instance, SParticleSystemInstance* data, char* particle);
    // Removes every live particle `dies` picks, in one pass when the
    // system keeps the particles' order (a removal at a time would move
    // the whole rest of the block each time); otherwise as removeParticle.
    void removeParticlesWhere(CEffectInstance* instance, SParticleSystemInstance* data,
                              bool (*dies)(const CParticleSystem* system, const char* particle));
    // Every particle through the post-death hooks, then none.
    void removeAllParticles(CEffectInstance* instance);
    int getParticleCount(CEffectInstance* instance) const;
    void resetParticle(char* particle) const;
    void calculateParticleFormat();
    void calculateInitialParticleAlloc();

    // The particle modules among the children, in child order.
    int getParticleModuleCount() const { return particleModuleCount; }
    CParticleSystemModule* getParticleModule(int i) const { return particleModules[i]; }

    int particleStride;
    int attribOffset[ePA_Count];
    int initialParticleCount;
    bool keepParticleOrder;
    bool useFixedTimeStep;
    float fixedStepRate;
    float startTime;
    int releaseMode;

private:
    // Runs the hook of every enabled particle module with the flag.
    void callNew(CEffectInstance* instance, SParticleSystemInstance* data, float dt, char* particle);
    void callPostDeath(CEffectInstance* instance, SParticleSystemInstance* data, char* particle);
    void gatherParticleModules();

    int particleModuleCount;
    CParticleSystemModule* particleModules[kMaxQuintaraModuleChildren];
};

class CParticleSystemModule : public CQuintaraModule {
public:
    CParticleSystemModule();

    CParticleSystemModule* asParticleSystemModule() override { return this; }
    void render(SDisplayListCallbackInfo*, CEffectInstance*) override {}

    virtual void processDeath(CEffectInstance*, SParticleSystemInstance*, char*) {}
    virtual void processEmission(CEffectInstance*, SParticleSystemInstance*, float) {}
    virtual void processParticles(CEffectInstance*, SParticleSystemInstance*, float*, float*, char*) {}
    virtual void processNew(CEffectInstance*, SParticleSystemInstance*, float, char*) {}
    virtual void processPostNew(CEffectInstance*, SParticleSystemInstance*, float, char*) {}
    virtual void processPostDeath(CEffectInstance*, SParticleSystemInstance*, char*) {}

    // The particle system this module belongs to; null when its parent is
    // not one (such a module is never called).
    CParticleSystem* getSystem() const;
    bool hasAttrib(EParticleAttrib a) const { return getSystem()->hasAttrib(a); }
    // The attribute's address in the particle by the system's layout; the
    // module has requested it.
    char* attrib(char* particle, EParticleAttrib a) const { return particle + getSystem()->attribOffset[a]; }
    float* attribFloat(char* p, EParticleAttrib a) const { return reinterpret_cast<float*>(attrib(p, a)); }
    CVector* attribVector(char* p, EParticleAttrib a) const { return reinterpret_cast<CVector*>(attrib(p, a)); }
    CEulerAngles* attribEulerAngles(char* p, EParticleAttrib a) const
    {
        return reinterpret_cast<CEulerAngles*>(attrib(p, a));
    }
    unsigned int* attribColor(char* p, EParticleAttrib a) const
    {
        return reinterpret_cast<unsigned int*>(attrib(p, a));
    }
    int* attribInt(char* p, EParticleAttrib a) const { return reinterpret_cast<int*>(attrib(p, a)); }
    // age / lifetime, 0 when the lifetime is 0 or the system lacks either.
    float getAgeT(char* particle) const;

    // The frame instance of this module's frame, and of its system's; the
    // world frame instance when the module has no frame.
    SQntFrameInstance* moduleFrame(CEffectInstance* instance) const;
    SQntFrameInstance* systemFrame(CEffectInstance* instance) const;

    uint32_t attribRequest;
    uint32_t attribRequest2;
    uint32_t processFlags;

protected:
    void request(EParticleAttrib a)
    {
        if (a == ePA_modelInstanceIndex)
            attribRequest2 |= 1u;
        else
            attribRequest |= 1u << a;
    }
};

// A per-particle parameter of the renderers: a variable's value or a
// particle attribute.
struct SQNTGeneralParam {
    int spare;
    int source;  // 0 none, 1 a variable, 2 a particle attribute
    CQuintaraVariable* variable;
    int attrib;
    int useEffectAge;

    SQNTGeneralParam() : spare(0), source(0), variable(nullptr), attrib(0), useEffectAge(0) {}
    float getScalar(CEffectInstance* instance, CParticleSystemModule* module, char* particle) const;
    CVector getVector(CEffectInstance* instance, CParticleSystemModule* module, char* particle) const;
    void loadBinary(CInStream& stream, CEffect* effect);
};

// Helpers the particle modules share: a float variable's value at t (0
// for none), the product a x b of direction matrices, and the rotation of a
// transform as a direction matrix.
float qntFloatValue(const CFloatBase* variable, float t, CEffectInstance* instance);
CMatrix qntConcatMatrix(const CMatrix& a, const CMatrix& b);
CMatrix qntRotationOf(const CXForm& x);

enum EBillboardAxis { eBillboardAxis_None = 0, eBillboardAxis_X = 1, eBillboardAxis_Y = 2 };
// Any other value an effect file holds gives no billboard direction: the
// underlying type keeps such values defined.
enum EBillboardStyle : int { eBillboardStyle_ViewDirection = 0, eBillboardStyle_ViewPoint = 1 };

// The rotation that places one particle in the world.
void getParticleToWorld(CMatrix& out, char* particle, SQntFrameInstance* moduleFrame, SQntFrameInstance* systemFrame,
                        CParticleSystemModule* module, CParticleSystem* system, bool alignToVelocity,
                        bool faceCamera, EBillboardAxis axis, EBillboardStyle style, CVector scale);
// Whether the first parent of the module's frame is the velocity frame, or
// the face-camera frame (false for both without a frame or a parent).
void getParticleFrameAlignment(const CQuintaraModule* module, bool* alignToVelocity, bool* faceCamera);
