// CLiteBulb: a placeable dynamic light with a falloff texture and an
// animated gobo (projected) texture. It flickers at random, follows the
// sky's lightning flash, moves and tilts with up to ten influencing actors
// and queues its light every frame (litebulb_core.h holds what it shares
// with CLiteBulbFast). Scripts switch it with activate and activateFlicker.
//
// The gobo animates through the first goboCount of 32 frames; goboCount
// comes only from the level text key "goboCount" and is clamped to 32.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/render/light_info.h"
#include "engine/render/litebulb_core.h"
#include "engine/render/texture.h"

class CEntityClassTypeRegistry;

class CLiteBulb : public CActor {
public:
    static constexpr int kMaxGobos = 32;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    CLiteBulb();
    ~CLiteBulb() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override { return false; }
    CModelInstance* getModelInstancePtr() override { return bulb.getModelInstancePtr(); }

    // Colour, intensity, effect groups and textures of this frame.
    void updateLightInfo();
    // The gobo frame shown now.
    int getGoboFrame() const { return int(goboTime); }

    CDynamicLightInfo lightInfo;
    int32_t goboCount;
    float goboTime;
    SLiteBulbCore bulb;
    textureStruct falloffTex;
    float goboFPS;
    textureStruct goboList[kMaxGobos];
};
