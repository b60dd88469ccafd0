// Physics object definitions: the contents of physics files (".phys2b" in
// "physics", or "phy2" package chunks) and the cache that keeps them for a
// level's lifetime.
//
// A CPhysicsFile owns its model references, the debris chunk list of every
// model a gib uses, its gib sets, definitions and property records.
// Definitions point into their file (sub-objects, the file itself) and must
// not outlive it; the definition array is sized once so those pointers stay
// put. The cache holds at most kPhysicsFileCacheSize files, looked up by name
// ignoring case, until resetPhysicsManager.
//
// Every count and index read from a file is checked: counts against the
// bytes left, indices against the lists they name (out-of-range is refused
// with an error, never used). The version checks, a negative properties
// index and a missing sub-object stop the program as the format demands.
// Models live above the physics library and are reached through
// gPhysicsFileHooks (part boxes through gChunkHooks), which the game fills
// from the model cache at the program's start-up.
// Main thread only, while loading.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/math/box3d.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/mass.h"
#include "engine/physics/physobj_props.h"

class CChunkList;
class CInStream;
class CModel;
class CPhysicsFile;
class CStrList;

constexpr int kPhysicsFileVersion = 7;
constexpr int kPhysicsBasePropertiesVersion = 4;
constexpr int kPhysicsPropertiesVersion = 1;
constexpr int kPhysicsFileCacheSize = 256;
constexpr int kPhysicsMaxNeighbours = 27;
constexpr const char* kPhysicsFileDirectory = "physics";
constexpr const char* kPhysicsFileExtension = ".phys2b";
// Bytes of a stored mass record.
constexpr int kPhysicsMassRecordSize = 80;
// Logical part kind that belongs to no component.
constexpr int kLogicalPartKindLoose = 5;

// What physics files need from the renderer and the asset loader.
struct SPhysicsFileHooks {
    // A shared, counted model, or null with an error text.
    CModel* (*loadModel)(const char* name, String& error, CStrList& warnings);
    void (*releaseModel)(CModel* model);
    // The model's collision part handles: first handle and count.
    void (*getCollisionHandles)(const CModel* model, int* first, int* count);
    // The mesh of the collision part with that handle (pointers into the
    // model's data); false when there is none.
    bool (*getCollisionMesh)(const CModel* model, int handle, int* vertexCount, const float** vertices,
                             int* triangleCount, const unsigned short** triangles);
    // Skips the asset build dependency list.
    void (*skipDependencyList)(CInStream& stream);
};

extern SPhysicsFileHooks gPhysicsFileHooks;

class CPhysicsObjectDefinition;

struct CPhysicsObjectComponent {
    int kind = 0;
    CPhysicsObjectDefinition* subObject = nullptr;
    int flags = 0;
    CBoundingBox3D bounds;
    float hitPoints = 0.0f;
    int propertiesIndex = -1;
    int auxIndex = -1;
    int gibSetIndex = -1;
    int damageStateCount = 1;
    int neighbourCount = 0;
    int neighbours[kPhysicsMaxNeighbours] = {};
    int status = 0;

    int getAnchorType() const { return flags & 3; }
};

struct CPhysicsObjectLogicalPart {
    int kind = 0;
    int componentIndex = -1;
    int damageState = -1;
    CBoundingBox3D bounds;
    Mass mass = {};
    int contents = 0;  // bit 0: drawn by a render part, bit 1: used by a collision part
};

struct CPhysicsObjectRenderPart {
    int logicalPartIndex = 0;
    int modelIndex = 0;
    int partIndex = 0;
};

struct CPhysicsObjectCollisionPart {
    SGeomInfo geomInfo;
    int logicalPartIndex = 0;
    int modelIndex = 0;
    int collisionPartHandle = 0;

    CPhysicsObjectCollisionPart() { geomInfo.setDefaults(); }
};

struct SPhysicsObjectGib {
    int modelIndex = 0;
    int partIndex = 0;
};

struct CPhysicsObjectGibSet {
    Array<SPhysicsObjectGib> gibs;
};

class CPhysicsObjectDefinition {
public:
    CPhysicsObjectDefinition();

    FastString name;
    int propertiesIndex = 0;
    Array<CPhysicsObjectComponent> components;
    Array<CPhysicsObjectLogicalPart> logicalParts;
    Array<CPhysicsObjectRenderPart> renderParts;
    Array<CPhysicsObjectCollisionPart> collisionParts;
    CPhysicsFile* file = nullptr;
    CBoundingBox3D bounds;
    float hitPoints = 0.0f;
    Mass mass = {};
    int trailingValue = -1;

    // The definition's property record (null when the index names none).
    CPhysicsObjectProperties* getProperties() const;

private:
    CPhysicsObjectDefinition(const CPhysicsObjectDefinition&) = delete;
    CPhysicsObjectDefinition& operator=(const CPhysicsObjectDefinition&) = delete;
};

class CPhysicsFile {
public:
    struct Model {
        DynamicString name;
        CModel* model = nullptr;
        CChunkList* chunkList = nullptr;
    };

    CPhysicsFile() {}
    ~CPhysicsFile();

    // Opens "physics/<name with extension .phys2b>" and reads it.
    bool loadPhys(const char* name, String& error, CStrList& warnings);
    // Reads a file from the stream; false with an error for a truncated or
    // inconsistent file, or one that yields no definitions.
    bool loadBinary(CInStream& stream, String& error);
    // Loads models, computes bounds, resolves convex meshes, makes chunk
    // lists and caches the property records.
    bool cache(String& error, CStrList& warnings);
    void computeBoundingBoxes();
    bool setupCollisionParts(String& error, CStrList& warnings);
    // Index of the first definition of that name (ignoring case), or -1.
    int findObjectByName(const char* name) const;

    FastString name;
    Array<Model> models;
    Array<CPhysicsObjectGibSet> gibSets;
    Array<CPhysicsObjectDefinition> definitions;
    Array<CPhysicsObjectProperties> properties;

private:
    CPhysicsFile(const CPhysicsFile&) = delete;
    CPhysicsFile& operator=(const CPhysicsFile&) = delete;

    // Checks every index the file names against its lists.
    bool validateIndices(String& error) const;
};

// The first definition of the named file (loading it on demand), or null.
CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& warnings);
// The named file from the cache or loaded on demand, or null with an error.
CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& warnings);
// Handler of "phy2" package chunks.
void packageHandler_phy2(int tag, const char* name, CInStream& stream);
// Deletes every cached file.
void resetPhysicsManager();
// Files in the cache.
int getPhysicsFileCacheCount();
