// Emission shapes (CQuintaraShape and its seven kinds) and the modules that
// wrap them into volumes (CShapeModule, gathered by CQuintaraRegion).
//
// A shape lives in its module's reference frame and holds no per-instance
// state; it gives an emitter a random point (and a normal) and tells a
// force module's region whether a point lies inside it. Every random draw
// comes from gRandomNumber, in the order the kinds document. A module owns
// its shape. Main thread only.
#pragma once

#include "engine/fx/quintara_module.h"
#include "engine/math/vector.h"

class CInStream;

enum EQuintaraShapeType {
    eQuintaraShape_InfiniteVolume = 1,
    eQuintaraShape_Point = 2,
    eQuintaraShape_Sphere = 3,
    eQuintaraShape_Box = 4,
    eQuintaraShape_Cylinder = 5,
    eQuintaraShape_Disk = 6,
    eQuintaraShape_Cone = 7,
};

class CQuintaraShape {
public:
    explicit CQuintaraShape(int shapeType) : type(shapeType), surface(false), thickness(0) {}
    virtual ~CQuintaraShape() {}
    virtual int getType() const { return type; }
    virtual int getMemorySizeInBytes() const = 0;
    virtual CVector getPoint() = 0;
    virtual void getPointAndNormal(CVector* point, CVector* normal) = 0;
    virtual bool containsPoint(const CVector&) const { return false; }
    // `surface` and `thickness`; each kind reads its own fields after them.
    virtual void loadBinary(CInStream& stream);

    // A new shape of types 1 to 7 with its defaults; any other type stops
    // the program with "Unknown Quintara shape type".
    static CQuintaraShape* createNewShape(int shapeType);

    int type;
    bool surface;
    float thickness;

private:
    CQuintaraShape(const CQuintaraShape&) = delete;
    CQuintaraShape& operator=(const CQuintaraShape&) = delete;
};

class CQuintaraInfiniteVolume : public CQuintaraShape {
public:
    CQuintaraInfiniteVolume() : CQuintaraShape(eQuintaraShape_InfiniteVolume) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override { return CVector(0, 0, 0); }
    void getPointAndNormal(CVector* point, CVector* normal) override;
};

class CQuintaraPoint : public CQuintaraShape {
public:
    CQuintaraPoint() : CQuintaraShape(eQuintaraShape_Point) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override { return CVector(0, 0, 0); }
    void getPointAndNormal(CVector* point, CVector* normal) override;
};

class CQuintaraSphere : public CQuintaraShape {
public:
    CQuintaraSphere()
        : CQuintaraShape(eQuintaraShape_Sphere), ellipsoid(false), radiusX(1), radiusY(1), radiusZ(1),
          hemisphere(false)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& stream) override;

    bool ellipsoid;
    float radiusX, radiusY, radiusZ;
    bool hemisphere;
};

class CQuintaraBox : public CQuintaraShape {
public:
    CQuintaraBox() : CQuintaraShape(eQuintaraShape_Box), size(1, 1, 1), fixedNormal(false) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& stream) override;

    CVector size;  // full edge lengths
    bool fixedNormal;
};

class CQuintaraCylinder : public CQuintaraShape {
public:
    CQuintaraCylinder() : CQuintaraShape(eQuintaraShape_Cylinder), elliptical(false), radiusX(1), radiusY(1), height(1)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& stream) override;

    bool elliptical;
    float radiusX, radiusY;
    float height;
};

class CQuintaraDisk : public CQuintaraShape {
public:
    CQuintaraDisk()
        : CQuintaraShape(eQuintaraShape_Disk), elliptical(false), radiusX(1), radiusY(1), twoSided(false),
          randomNormal(false)
    {
    }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    void loadBinary(CInStream& stream) override;

    bool elliptical;  // read and kept; the radii already say it
    float radiusX, radiusY;
    bool twoSided;
    bool randomNormal;
};

class CQuintaraCone : public CQuintaraShape {
public:
    CQuintaraCone() : CQuintaraShape(eQuintaraShape_Cone), bottomRadius(1), topRadius(2), height(1) {}
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& stream) override;

    float bottomRadius, topRadius;
    float height;
};

// Module type codes of the region and the shape modules.
constexpr int kQuintaraRegionType = 25;
constexpr int kQuintaraSphereShapeModuleType = 26;
constexpr int kQuintaraBoxShapeModuleType = 27;
constexpr int kQuintaraCylinderShapeModuleType = 28;
constexpr int kQuintaraConeShapeModuleType = 29;

// A module that holds one shape as a volume.
class CShapeModule : public CQuintaraModule {
public:
    CShapeModule(int moduleType, int shapeType);
    ~CShapeModule() override;
    // Frees the shape made with this module, then shares the source's.
    void assignFrom(const CQuintaraModule& source) override;
    int getType() const override { return moduleType; }
    int getMemorySizeInBytes() const override;
    // The base record, then the shape's record (no type code before it).
    void loadBinary(CInStream& stream) override;
    // The world point taken into the module's frame, asked of the shape.
    virtual bool containsPoint(CEffectInstance* instance, const CVector& worldPoint);

    // Owned; separate from the base's emission shape.
    CQuintaraShape* shape;

private:
    int moduleType;
};

// A module whose shape-module children together make a volume.
class CQuintaraRegion : public CQuintaraModule {
public:
    QUINTARA_MODULE_ASSIGN(CQuintaraRegion)
    int getType() const override { return kQuintaraRegionType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof *this); }
    // True when a shape-module child contains the point (asked in order,
    // stopping at the first yes); false without such children.
    bool containsPoint(CEffectInstance* instance, const CVector& worldPoint);
};

// A new region or shape module for its type code; null for other codes.
CQuintaraModule* createQuintaraShapeModule(int type);
