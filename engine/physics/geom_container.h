// CGeomContainer: the geoms of one body, built together and handled as one.
//
// A container holds either one geom that sits at the body's origin (no
// transform attribute; the caller places the body at the returned centre)
// or a list of geoms, each with a transform attribute whose local position
// is relative to the body's centre of mass - never both. The list and the
// sizes array are owned; freeMemory (and the destructor) destroys every
// geom. The bulk setters apply to the single geom or to every listed geom.
//
// Models come from the renderer, which sits above the physics: it installs
// gGeomModelHooks when it starts (tests install their own). While the hooks
// are missing a model set-up fails with an error. collideGeom answers a
// collision query against one geom for its actor. Main thread only.
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/physics/geom_desc.h"

#include <cstdint>

class CActor;
class CCollisionInfo;
class CModel;
class CModelInstance;
struct dxBody;
struct dxGeom;
struct dxSpace;

// Shaped collision parts a model may give (at most one less than this).
const int kGeomContainerMaxParts = 32;

// One collision part of a model, as the renderer's record holds it: the
// mesh (3 floats per vertex, 3 indices per triangle) and the ground type.
struct SGeomCollisionPart {
    const char* name;
    int32_t vertexCount;
    const float* vertices;
    int32_t triangleCount;
    const unsigned short* triangles;
    int32_t groundType;
};

struct SGeomModelHooks {
    // CModelInstance::getModelPtr.
    CModel* (*getModelPtr)(CModelInstance* instance);
    // The model's number of collision parts.
    int (*getCollisionPartCount)(CModel* model);
    // Part i by list index, with its name from the model's name table;
    // false when the model has no such part.
    bool (*getCollisionPartByIndex)(CModel* model, int i, SGeomCollisionPart* out);
};
extern SGeomModelHooks gGeomModelHooks;

typedef bool (*GeomContainerFilterFn)(void* context, dxGeom* g1, dxGeom* g2);

class CGeomContainer {
public:
    CVector singleSize;   // set only while singleGeom is
    dxGeom* singleGeom;
    int32_t count;
    dxGeom** geoms;       // count entries, MEM2
    CVector* sizes;       // count entries

    CGeomContainer();
    ~CGeomContainer();
    void freeMemory();

    // From a model: one fitted primitive of type around bounds, the model's
    // single convex part, or one geom per shaped collision part.
    bool setup(CModel* model, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& bounds,
               int categoryBits, int collideBits, CVector* centre, char* err);
    bool setup(CModelInstance* instance, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& bounds,
               int categoryBits, int collideBits, CVector* centre, char* err);
    // From descriptions. centre receives the centre of mass in the frame of
    // the descriptions; the geoms are placed relative to it.
    bool setup(int infoCount, const SGeomInfo* infos, dxBody* body, float mass, int categoryBits, int collideBits,
               CVector* centre, char* err);

    void setActor(CActor* actor);
    void setMaterial(int32_t material);
    void enable();
    void disable();
    void setPosition(const CVector& position);
    void setRotation(const CMatrix& rotation);
    void setBody(dxBody* body);
    void setNotifyContext(void* context);
    void setCollideFilterCallback(GeomContainerFilterFn filter);

    // The geom of index i (0 is the single geom when there is one); null
    // past the end.
    dxGeom* getGeom(int i) const;
    int getGeomCount() const { return singleGeom ? 1 : count; }

private:
    CGeomContainer(const CGeomContainer&) = delete;
    CGeomContainer& operator=(const CGeomContainer&) = delete;
    template <class Fn> void forEach(Fn fn);
};

// Tests the query against geom g posed at pos with rotation R (3x4): rays
// against a convex hull's faces, anything else against localBox in the
// geom's frame. Hits come back in the caller's (world) frame.
bool collideGeom(dxGeom* g, const float* pos, const float* R, CCollisionInfo& query, const CBoundingBox3D& localBox);
