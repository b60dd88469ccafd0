// CProp: a placed static model. It shows one rigid model instance at the
// actor's position and orientation and, when asked, gives each of the
// model's collision parts a static physics geom shaped by the part's name
// ("_box", "_sphere", "_cylinder", "_capsule"; a box otherwise) so bodies
// collide with it. It is never processed; it moves only through setPos or
// warpTo, which carry the geoms along. propFlags bit 0 lets it cast
// shadows, bits 1 and 2 turn its heading and pitch toward the camera.
// Main thread only.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/entity/actor.h"
#include "engine/render/model_cache.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CGeomContainer;

enum EPropFlags {
    kPropFlagCastShadows = 0x1,
    kPropFlagBillboardHeading = 0x2,
    kPropFlagBillboardPitch = 0x4,
};

class CProp : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CProp();
    ~CProp() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // Caches the model, makes the prop render-only and builds its geoms
    // when useCollisionParts is set. A model without usable collision parts
    // leaves the prop without geoms (the flag cleared, the reason in error
    // and in warnings) and still succeeds.
    bool setup(String& error, CStrList& warnings) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    void onEnabled(bool on) override;
    bool collideWithMe(CCollisionInfo& query) override;
    void prepareRender(bool visible) override;
    void setMipDemand(int demand) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    virtual void warpTo(const CVector& position, const CMatrix& orient);
    // Places each geom at its collision part's world transform at the
    // model's current frame.
    virtual bool updateGeoms();
    // One geom container per collision part; false with the error when the
    // model has none or a part's geom cannot be made.
    virtual bool createGeoms(String& error, CStrList& warnings);

    // The rotation addToDisplayList draws with: the actor's, or with the
    // heading and/or pitch facing cameraPos as propFlags asks (bank 0).
    CMatrix displayRotation(const CVector& cameraPos) const;

    CModelInstance modelInstance;
    bool useCollisionParts;
    uint32_t propFlags;
    Array<CGeomContainer*> geomList;
    bool renderInFarShadowMap;
    bool doNotMotionBlur;
    CVector prevPos;

protected:
    void destroyGeoms();

private:
    bool addCollisionGeom(int index, String& error);
    int firstCollisionPart() const;
};

// The geom shape a collision part's name asks for (EGeomType).
int propGeomTypeForPartName(const char* partName);
// A collision part's box, each axis widened about its centre to at least
// the smallest geom size.
CBoundingBox3D propGeomBox(const CBoundingBox3D& partBox);
