// CLiteBulbFast: the cheap light bulb actor. It uses no textures; its
// distance attenuation is a quadratic fitted through three points and its
// spot cone comes from its size. Switching, flicker, the lightning link,
// influences and the per-frame queueing are those of CLiteBulb
// (litebulb_core.h). Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/render/light_info.h"
#include "engine/render/litebulb_core.h"

class CEntityClassTypeRegistry;

// The quadratic a d^2 + b d + c through (0, 1), (x1, y1) and (range, 0), so
// c = 1. x2, y2 and d are not used. A range that is not positive gives the
// constant 1; x1 at 0 or at the range (no curve through the three points)
// gives the straight line from 1 to 0.
void ComputeLightingCoefficients(float x1, float y1, float x2, float y2, float range, float& a, float& b, float& c,
                                 float& d);

class CLiteBulbFast : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    CLiteBulbFast();
    ~CLiteBulbFast() override;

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

    // Colour, intensity, effect groups, size, attenuation and cone.
    void updateLightInfo();
    // The fitted attenuation at a distance from the light.
    float getAttenuation(float distance) const;

    CDynamicLightInfo lightInfo;
    SLiteBulbCore bulb;
    float size;
    float spotSize;
    float spotInnerCone;
    bool showAttenCurves;
    float attenX1;
    float attenY1;

    // Inputs of the last attenuation fit and cone computation (NaN before
    // the first, so that it runs).
    float fitX1, fitY1, fitRange;
    bool fitDone;
    float coneSizeY, coneSizeZ, coneInner;

private:
    void updateShape();
};
