// Physics files: reading, caching their models and chunk lists, and the
// cache of loaded files.
#include "engine/physics/physobj_def.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "engine/core/strlist.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/physics/debris.h"
#include "engine/platform/gtfo.h"

// Turns the bytes of a physics file into linked definitions and keeps finished files for reuse by
// name. Loading has two stages: loadBinary reads the records and checks their indices, then cache
// loads the models and derives boxes, convex meshes and chunk lists from them. The second stage
// uses most indices without testing them again, so it must follow a successful first one.
// getPhysicsFile and packageHandler_phy2 both run the two stages before a file enters the cache;
// the former returns errors, the latter stops the program on them. Files in the cache belong to it
// until resetPhysicsManager deletes them.
SPhysicsFileHooks gPhysicsFileHooks = {};

namespace {

// Owns the files it points to; a null slot is free.
CPhysicsFile* physicsFileCacheList[kPhysicsFileCacheSize];
// Must equal the number of non-null slots. Loaders compare it with the cache size before they
// start, because addCached has no way to report that it found no room.
int physicsFileCacheCount = 0;

// Smallest stored sizes, used to bound counts by the bytes left.
constexpr int kMinNameBytes = 4;
// A gib set holds at least its own gib count, even when it has no gibs.
constexpr int kMinGibSetBytes = 4;
// Model index and part index.
constexpr int kGibBytes = 8;
// Name, properties index, four list counts (components, logical, render and collision parts), hit
// points, mass record and trailing value: 4 + 4 + 16 + 4 + 80 + 4 = 112 bytes. A field added to
// readDefinition must be added here too.
constexpr int kMinDefinitionBytes = 4 + 4 + 4 * 4 + 4 + kPhysicsMassRecordSize + 4;
// Kind, at least one byte of sub-object name, then seven 4-byte fields from the flags to the
// neighbour count: 33 bytes. The name counts as one byte because it is stored without padding.
constexpr int kMinComponentBytes = 4 + 1 + 4 * 7;
// Three ints and the mass record, 92 bytes.
constexpr int kLogicalPartBytes = 12 + kPhysicsMassRecordSize;
constexpr int kRenderPartBytes = 12;
constexpr int kCollisionPartBytes = 12 + kGeomInfoBinarySize;
constexpr int kMinPropertiesBytes = 4 * 9 + 4 * 13;
// Strings of a physics file are padded to a multiple of 4 bytes.
constexpr int kFileStringAlign = -4;
// Counts when the stream cannot say how long it is.
constexpr int kMaxUnboundedCount = 65536;

// Reads through a stream, remembering a short read; every later read of a
// failed reader does nothing.
class CPhysReader {
public:
    // Keeps a reference, so the stream must outlive the reader. Code that reads from the stream
    // directly does not set the failed flag by itself.
    explicit CPhysReader(CInStream& s) : stream(s) {}

    template <class T> void value(T* v) {
        if (failed) return;
        if (!readBinary(stream, v)) failed = true;
    }
    // Once the reader has failed this gives 0 without touching the stream, so callers can read
    // several fields in a row and test failed once at the end.
    int i32() {
        int v = 0;
        value(&v);
        return v;
    }
    float f32() {
        float v = 0.0f;
        value(&v);
        return v;
    }
    // A count of records at least minBytes each that fit in what is left.
    int count(int minBytes) {
        // The result sizes an array straight away, so a corrupt count must be refused before
        // memory is asked for. With a 100-byte stream standing at 60 after the count and minBytes
        // 8, the limit is (100 - 60) / 8 = 5: a count of 5 passes, 6 fails the reader and gives 0.
        int n = i32();
        if (failed) return 0;
        int limit = kMaxUnboundedCount;
        int length = stream.getLength();
        int at = stream.tell();
        if (length >= 0 && at >= 0) limit = (length - at) / minBytes;
        if (n < 0 || n > limit) {
            failed = true;
            return 0;
        }
        return n;
    }
    void mass(Mass* m) {
        unsigned char b[kPhysicsMassRecordSize];
        if (failed) return;
        // The whole record is read before anything is stored, so a short read leaves *m as it was.
        if (stream.read(b, kPhysicsMassRecordSize) != kPhysicsMassRecordSize) {
            failed = true;
            return;
        }
        // Layout of the 80 bytes: mass at 0, centre at 16 to 27, its fourth float at 28, twelve
        // inertia floats at 32 to 79. Bytes 4 to 15 are not used.
        m->mass = readLEFloat(b);
        for (int i = 0; i < 3; ++i) m->centre[i] = readLEFloat(b + 16 + 4 * i);
        std::memcpy(&m->centre[3], b + 28, 4);  // unused; kept as stored
        for (int i = 0; i < 12; ++i) m->inertia[i] = readLEFloat(b + 32 + 4 * i);
    }
    void text(FastString& s) {
        if (!failed) s.readBinary(stream, kFileStringAlign);
    }
    void text(DynamicString& s) {
        if (!failed) s.readBinary(stream, kFileStringAlign);
    }

    CInStream& stream;
    bool failed = false;
};

// The box is inside out, so the first box added sets both corners: adding one from 1 to 3 gives 1
// and 3. A box that nothing is added to stays inside out, and users must expect that.
void emptyBox(CBoundingBox3D& b) {
    b.min = CVector(9.99999993e+36f, 9.99999993e+36f, 9.99999993e+36f);
    b.max = CVector(-9.99999993e+36f, -9.99999993e+36f, -9.99999993e+36f);
}

// Fills one slot of an array that already has its final size. On false, error holds a message only
// if the cause was something other than a short read; loadBinary supplies the text for that case.
bool readDefinition(CPhysReader& r, CPhysicsFile& file, int slot, String& error) {
    CPhysicsObjectDefinition& d = file.definitions[slot];
    d.file = &file;
    r.text(d.name);
    d.propertiesIndex = r.i32();
    // Tested first so that the check below judges a value really read from the file.
    if (r.failed) return false;
    // Only a negative index can be caught here, since the property records come later in the
    // stream. validateIndices catches one that is too large.
    if (d.propertiesIndex < 0)
        GTFO("Invalid object def '%s' properties index '%d'", static_cast<const char*>(d.name), d.propertiesIndex);

    int n = r.count(kMinComponentBytes);
    d.components.n(n);
    for (int i = 0; i < n && !r.failed; ++i) {
        CPhysicsObjectComponent& c = d.components[i];
        c.kind = r.i32();
        FastString sub;
        // Read without padding, unlike the names read through text, so the fields after it may
        // start at an offset that is not a multiple of 4.
        sub.readBinary(r.stream, 0);
        c.flags = r.i32();
        c.hitPoints = r.f32();
        c.propertiesIndex = r.i32();
        c.auxIndex = r.i32();
        c.damageStateCount = r.i32();
        c.gibSetIndex = r.i32();
        // Looked up once the record is known to be whole.
        if (!r.failed && !sub.isEmpty()) {
            // Sub-objects are stored after their users, so they are already
            // read into the slots above this one.
            CPhysicsObjectDefinition* found = nullptr;
            // The search starts above this slot, so a definition can refer neither to itself nor
            // to a lower slot, and sub-objects cannot form a cycle. If names repeat, the nearest
            // slot above wins.
            for (int k = slot + 1; k < file.definitions.n() && !found; ++k)
                if (file.definitions[k].name == sub) found = &file.definitions[k];
            if (!found)
                GTFO("Can't find object def '%s' referenced by object '%s'", static_cast<const char*>(sub),
                     static_cast<const char*>(d.name));
            c.subObject = found;
        }
        c.neighbourCount = r.count(4);
        // The byte limit alone would let through more entries than the fixed array holds: 27
        // neighbours fit, 28 are refused.
        if (c.neighbourCount > kPhysicsMaxNeighbours) {
            error.printf("Physics object '%s' component %d has %d neighbours (at most %d).",
                         static_cast<const char*>(d.name), i, c.neighbourCount, kPhysicsMaxNeighbours);
            return false;
        }
        // These are component indices within the same definition, checked later by
        // validateIndices.
        for (int k = 0; k < c.neighbourCount; ++k) c.neighbours[k] = r.i32();
    }

    n = r.count(kLogicalPartBytes);
    d.logicalParts.n(n);
    for (int i = 0; i < n && !r.failed; ++i) {
        CPhysicsObjectLogicalPart& l = d.logicalParts[i];
        l.kind = r.i32();
        l.componentIndex = r.i32();
        l.damageState = r.i32();
        r.mass(&l.mass);
    }

    n = r.count(kRenderPartBytes);
    d.renderParts.n(n);
    for (int i = 0; i < n && !r.failed; ++i) {
        CPhysicsObjectRenderPart& p = d.renderParts[i];
        p.logicalPartIndex = r.i32();
        p.modelIndex = r.i32();
        p.partIndex = r.i32();
    }

    n = r.count(kCollisionPartBytes);
    d.collisionParts.n(n);
    for (int i = 0; i < n && !r.failed; ++i) {
        CPhysicsObjectCollisionPart& p = d.collisionParts[i];
        p.logicalPartIndex = r.i32();
        p.modelIndex = r.i32();
        p.collisionPartHandle = r.i32();
        // The geom description reads the stream itself, so its failure is carried over into the
        // reader's flag by hand.
        if (!r.failed && !p.geomInfo.loadBinary(r.stream)) r.failed = true;
    }

    d.hitPoints = r.f32();
    r.mass(&d.mass);
    d.trailingValue = r.i32();
    // A failure in any of the loops above ends up here, because the flag is never cleared.
    return !r.failed;
}

// An empty list has n 0 and so accepts no index.
bool inRange(int i, int n) { return i >= 0 && i < n; }

// The file's name must be set before this call, as findCached compares against it. Checking for
// room and for a file of the same name is up to the caller.
void addCached(CPhysicsFile* file) {
    for (int i = 0; i < kPhysicsFileCacheSize; ++i) {
        if (!physicsFileCacheList[i]) {
            physicsFileCacheList[i] = file;
            ++physicsFileCacheCount;
            return;
        }
    }
}

CPhysicsFile* findCached(const char* name) {
    for (int i = 0; i < kPhysicsFileCacheSize; ++i) {
        CPhysicsFile* f = physicsFileCacheList[i];
        if (f && f->name == name) return f;
    }
    return nullptr;
}

} // namespace

CPhysicsObjectDefinition::CPhysicsObjectDefinition() {
    // The box and the mass get a defined empty state, so a definition that has been sized but not
    // yet read holds no garbage.
    emptyBox(bounds);
    MassSetZero(&mass);
}

CPhysicsObjectProperties* CPhysicsObjectDefinition::getProperties() const {
    if (!file || !inRange(propertiesIndex, file->properties.n())) return nullptr;
    return &file->properties[propertiesIndex];
}

// Also runs for files whose loading or caching stopped halfway: a model that was never loaded is
// skipped, and deleting a null chunk list does nothing.
CPhysicsFile::~CPhysicsFile() {
    for (int i = 0; i < models.n(); ++i) {
        Model& m = models[i];
        if (m.model && gPhysicsFileHooks.releaseModel) gPhysicsFileHooks.releaseModel(m.model);
        m.model = nullptr;
        delete m.chunkList;
        m.chunkList = nullptr;
    }
}

bool CPhysicsFile::loadPhys(const char* requested, String& error, CStrList& warnings) {
    char path[kMaxPathLength];
    std::strncpy(path, requested ? requested : "", sizeof path - 1);
    // strncpy writes no terminator when the name fills the buffer, so the last byte is set by
    // hand.
    path[sizeof path - 1] = 0;
    changeExtension(path, kPhysicsFileExtension);
    CInStreamFile stream;
    if (!stream.open(kPhysicsFileDirectory, path, eFileMode_Binary)) {
        error.printf("Can't open '%s'", path);
        return false;
    }
    if (!loadBinary(stream, error)) return false;
    // The name is kept as requested, not as the path with its extension, so that a later request
    // with the same text finds the file in the cache. It is set only after a successful read.
    name = requested;
    return true;
}

// The order of the reads is the file's layout: three versions, dependency list, models, gib sets,
// definitions, property records. Nothing here touches a model; that is left to cache.
bool CPhysicsFile::loadBinary(CInStream& stream, String& error) {
    CPhysReader r(stream);
    int version = r.i32();
    if (version != kPhysicsFileVersion)
        GTFO("Incorrect file version %d - current version is %d", version, kPhysicsFileVersion);
    version = r.i32();
    if (version != kPhysicsBasePropertiesVersion)
        GTFO("Incorrect base properties file version %d - current version is %d", version,
             kPhysicsBasePropertiesVersion);
    version = r.i32();
    if (version != kPhysicsPropertiesVersion)
        GTFO("Incorrect properties file version %d - current version is %d", version, kPhysicsPropertiesVersion);
    // Has to run between the versions and the model count, since the list lies there in the
    // stream.
    if (gPhysicsFileHooks.skipDependencyList) gPhysicsFileHooks.skipDependencyList(stream);

    int n = r.count(kMinNameBytes);
    models.n(n);
    for (int i = 0; i < n && !r.failed; ++i) r.text(models[i].name);

    n = r.count(kMinGibSetBytes);
    gibSets.n(n);
    for (int i = 0; i < n && !r.failed; ++i) {
        // Each set's count is bounded anew by the bytes still left at that point.
        int gibs = r.count(kGibBytes);
        gibSets[i].gibs.n(gibs);
        for (int k = 0; k < gibs && !r.failed; ++k) {
            gibSets[i].gibs[k].modelIndex = r.i32();
            gibSets[i].gibs[k].partIndex = r.i32();
        }
    }

    // Sized once: definitions point at each other and at their file.
    n = r.count(kMinDefinitionBytes);
    definitions.n(n);
    // The stream holds the definitions last slot first. With three of them, slot 2 is read first
    // and can have no sub-object, while slot 0 is read last and may use 1 and 2. Slot 0 is also
    // the one getPhysicsObjectDefinition hands out.
    for (int i = n - 1; i >= 0 && !r.failed; --i) {
        if (!readDefinition(r, *this, i, error)) {
            // A message already written by readDefinition, such as one about too many neighbours,
            // is kept; only a plain short read gets this general text.
            if (error.isEmpty()) error.printf("Physics file is truncated or corrupt");
            return false;
        }
    }

    n = r.count(kMinPropertiesBytes);
    properties.n(n);
    // A property record cut short keeps its defaults in the fields not read.
    for (int i = 0; i < n && !r.failed; ++i) properties[i].loadBinary(stream);
    // Catches a reader that failed in any earlier list, whose loop simply ended, and a bad
    // property count.
    if (r.failed) {
        error.printf("Physics file is truncated or corrupt");
        return false;
    }
    // Objects ask for a file's first definition: a file without one is of
    // no use, and most likely was read with the wrong layout.
    if (definitions.n() == 0) {
        error.printf("Physics file holds no object definitions");
        return false;
    }
    // Runs last because definitions refer to property records, which are stored after them.
    return validateIndices(error);
}

// Two rules for -1: it means none for a component's properties and gib set and for a logical
// part's component, and it is refused everywhere else. Code that follows these indices later
// relies on this check.
bool CPhysicsFile::validateIndices(String& error) const {
    const int modelCount = models.n();
    for (int s = 0; s < gibSets.n(); ++s)
        for (int g = 0; g < gibSets[s].gibs.n(); ++g)
            if (!inRange(gibSets[s].gibs[g].modelIndex, modelCount)) {
                error.printf("Invalid model index '%d' in gib set %d.", gibSets[s].gibs[g].modelIndex, s);
                return false;
            }
    for (int i = 0; i < definitions.n(); ++i) {
        const CPhysicsObjectDefinition& d = definitions[i];
        const char* dn = d.name;
        // A definition must have a property record of its own, so -1 is not accepted here as it is
        // for components.
        if (!inRange(d.propertiesIndex, properties.n())) {
            error.printf("Invalid object def '%s' properties index '%d'", dn, d.propertiesIndex);
            return false;
        }
        for (int c = 0; c < d.components.n(); ++c) {
            const CPhysicsObjectComponent& comp = d.components[c];
            bool bad = (comp.propertiesIndex != -1 && !inRange(comp.propertiesIndex, properties.n())) ||
                       (comp.gibSetIndex != -1 && !inRange(comp.gibSetIndex, gibSets.n()));
            // With three components the valid neighbours are 0 to 2. The loop stays inside the
            // array because readDefinition has capped the count.
            for (int k = 0; k < comp.neighbourCount; ++k) bad = bad || !inRange(comp.neighbours[k], d.components.n());
            if (bad) {
                error.printf("Physics object '%s' component %d has an invalid index.", dn, c);
                return false;
            }
        }
        for (int l = 0; l < d.logicalParts.n(); ++l) {
            int ci = d.logicalParts[l].componentIndex;
            if (ci != -1 && !inRange(ci, d.components.n())) {
                error.printf("Physics object '%s' logical part %d has an invalid component index %d.", dn, l, ci);
                return false;
            }
        }
        for (int p = 0; p < d.renderParts.n(); ++p) {
            const CPhysicsObjectRenderPart& rp = d.renderParts[p];
            if (!inRange(rp.logicalPartIndex, d.logicalParts.n()) || !inRange(rp.modelIndex, modelCount)) {
                error.printf("Physics object '%s' render part %d has an invalid index.", dn, p);
                return false;
            }
        }
        for (int p = 0; p < d.collisionParts.n(); ++p) {
            const CPhysicsObjectCollisionPart& cp = d.collisionParts[p];
            // The model index is not tested here. Only convex parts use it, and
            // setupCollisionParts tests it for them.
            if (!inRange(cp.logicalPartIndex, d.logicalParts.n())) {
                error.printf("Physics object '%s' collision part %d has an invalid index.", dn, p);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFile::cache(String& error, CStrList& warnings) {
    for (int i = 0; i < models.n(); ++i) {
        Model& m = models[i];
        // Gives back the reference held from an earlier call, so that running cache twice does not
        // keep a model counted twice.
        if (m.model && gPhysicsFileHooks.releaseModel) gPhysicsFileHooks.releaseModel(m.model);
        m.model = nullptr;
        if (!gPhysicsFileHooks.loadModel) {
            error.printf("Can't load model '%s'", static_cast<const char*>(m.name));
            return false;
        }
        m.model = gPhysicsFileHooks.loadModel(m.name, error, warnings);
        // Models loaded before the failing one stay in place; the destructor releases them when
        // the caller deletes the file.
        if (!m.model) return false;
    }
    // The boxes, the convex meshes and the chunk lists all read the models, so they come after the
    // loop that loads them.
    computeBoundingBoxes();
    if (!setupCollisionParts(error, warnings)) return false;
    for (int s = 0; s < gibSets.n(); ++s) {
        for (int g = 0; g < gibSets[s].gibs.n(); ++g) {
            Model& m = models[gibSets[s].gibs[g].modelIndex];
            // Several gibs may name the same model. The first one makes its chunk list and the
            // others share it.
            if (m.chunkList) continue;
            m.chunkList = new (std::nothrow) CChunkList;
            if (!m.chunkList) GTFO("Physics object out of memory");
            m.chunkList->setup(m.model);
        }
    }
    for (int i = 0; i < properties.n(); ++i)
        if (!properties[i].cache(error, warnings)) return false;
    return true;
}

// Boxes grow from the parts upwards: each render or collision part adds its box to its logical
// part, to that part's component and to the whole definition. All boxes are emptied first, so a
// second call does not build on old bounds.
void CPhysicsFile::computeBoundingBoxes() {
    for (int i = 0; i < definitions.n(); ++i) {
        CPhysicsObjectDefinition& d = definitions[i];
        emptyBox(d.bounds);
        for (int c = 0; c < d.components.n(); ++c) emptyBox(d.components[c].bounds);
        for (int l = 0; l < d.logicalParts.n(); ++l) emptyBox(d.logicalParts[l].bounds);

        auto addBox = [&d](int logical, const CBoundingBox3D& box, int contentsBit) {
            CPhysicsObjectLogicalPart& l = d.logicalParts[logical];
            l.bounds.add(box);
            // Bits are only added: a logical part used by both a render and a collision part ends
            // with 1 | 2 = 3.
            l.contents |= contentsBit;
            // Loose parts count towards the definition's box but not a component's, even if they
            // name one. The range test also skips a component index of -1.
            if (l.kind != kLogicalPartKindLoose && inRange(l.componentIndex, d.components.n()))
                d.components[l.componentIndex].bounds.add(box);
            d.bounds.add(box);
        };
        for (int p = 0; p < d.renderParts.n(); ++p) {
            const CPhysicsObjectRenderPart& rp = d.renderParts[p];
            CBoundingBox3D box;
            // A render part without a known box is passed over completely, so it does not set the
            // drawn bit either.
            if (!gChunkHooks.getPartBoundingBox ||
                !gChunkHooks.getPartBoundingBox(models[rp.modelIndex].model, rp.partIndex, &box))
                continue;
            addBox(rp.logicalPartIndex, box, 1);
        }
        for (int p = 0; p < d.collisionParts.n(); ++p) {
            const SGeomInfo& g = d.collisionParts[p].geomInfo;
            // The size is the full extent: a size of (2, 4, 6) gives a local box from (-1, -2, -3)
            // to (1, 2, 3).
            CVector half = g.size * 0.5f;
            CBoundingBox3D local(CVector(-half.x, -half.y, -half.z), half);
            // The rotation's columns are the local axes: row i of the
            // transform's block is column i of the matrix.
            CXForm x;
            x.identity();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) x.m[r][c] = g.rotation.m[c][r];
            // The fourth row holds the translation, which places the local box at the geom's
            // offset.
            x.m[3][0] = g.offset.x;
            x.m[3][1] = g.offset.y;
            x.m[3][2] = g.offset.z;
            CBoundingBox3D box;
            // The result is the upright box around the turned one. Without rotation, the size
            // above at offset (10, 0, 0) gives x from 9 to 11, y from -2 to 2 and z from -3 to 3.
            box.setToTransformedBox(local, x);
            addBox(d.collisionParts[p].logicalPartIndex, box, 2);
        }
    }
}

// Points each convex part's geom at the mesh of its model. Parts of other types are skipped and
// may carry any model index.
bool CPhysicsFile::setupCollisionParts(String& error, CStrList& warnings) {
    for (int i = 0; i < definitions.n(); ++i) {
        CPhysicsObjectDefinition& d = definitions[i];
        for (int p = 0; p < d.collisionParts.n(); ++p) {
            CPhysicsObjectCollisionPart& cp = d.collisionParts[p];
            if (cp.geomInfo.type != eGeomType_Convex) continue;
            if (cp.modelIndex < 0 || cp.modelIndex >= models.n()) {
                error.printf("Invalid model index '%d' for model '%s'.", cp.modelIndex,
                             cp.modelIndex < 0 ? "" : "(none)");
                return false;
            }
            const CModel* model = models[cp.modelIndex].model;
            if (!model) {
                error.printf("Can't find model");
                return false;
            }
            // Both stay 0 when the hook is empty, and the range test below then refuses every
            // handle. With first 10 and count 3, handles 10 to 12 pass.
            int first = 0, count = 0;
            if (gPhysicsFileHooks.getCollisionHandles) gPhysicsFileHooks.getCollisionHandles(model, &first, &count);
            int vc = 0, tc = 0;
            const float* verts = nullptr;
            const unsigned short* tris = nullptr;
            if (cp.collisionPartHandle < first || cp.collisionPartHandle >= first + count ||
                !gPhysicsFileHooks.getCollisionMesh ||
                !gPhysicsFileHooks.getCollisionMesh(model, cp.collisionPartHandle, &vc, &verts, &tc, &tris)) {
                error.printf("Invalid collision part handle %d for part", cp.collisionPartHandle);
                return false;
            }
            cp.geomInfo.vertexCount = vc;
            // The mesh is not copied. These pointers lead into the model's data, so they hold only
            // while the file keeps its model reference, and must be resolved again after the model
            // is reloaded.
            cp.geomInfo.vertices = verts;
            cp.geomInfo.triangleCount = tc;
            cp.geomInfo.triangles = tris;
        }
    }
    return true;
}

int CPhysicsFile::findObjectByName(const char* wanted) const {
    for (int i = 0; i < definitions.n(); ++i)
        if (definitions[i].name == wanted) return i;
    return -1;
}

CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& warnings) {
    if (CPhysicsFile* f = findCached(name)) return f;
    // Tested after the lookup, so a full cache still serves the files it holds, and before
    // loading, so no work is done for a file that could not be kept.
    if (physicsFileCacheCount >= kPhysicsFileCacheSize) {
        error.printf("Physics object definition cache is full. (%d definitions).", kPhysicsFileCacheSize);
        return nullptr;
    }
    CPhysicsFile* f = new (std::nothrow) CPhysicsFile;
    if (!f) {
        error.printf("Physics object out of memory");
        return nullptr;
    }
    // cache runs only if loading succeeded. Deleting the file on failure releases the models it
    // had already loaded, and no half-finished file gets into the list.
    if (!f->loadPhys(name, error, warnings) || !f->cache(error, warnings)) {
        delete f;
        return nullptr;
    }
    addCached(f);
    return f;
}

// The pointer belongs to the cached file: callers must not delete it, nor keep it past
// resetPhysicsManager.
CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& warnings) {
    CPhysicsFile* f = getPhysicsFile(name, error, warnings);
    // A cached file holds at least one definition (loadBinary refuses others).
    return f ? &f->definitions[0] : nullptr;
}

void packageHandler_phy2(int tag, const char* name, CInStream& stream) {
    // A file already cached is left alone and its chunk is not read, so the stream stays where it
    // was.
    if (findCached(name)) return;
    if (physicsFileCacheCount >= kPhysicsFileCacheSize)
        GTFO("Physics object definition cache is full. (%d definitions).", kPhysicsFileCacheSize);
    CPhysicsFile* f = new (std::nothrow) CPhysicsFile;
    if (!f) GTFO("Physics object out of memory");
    FastString error;
    CStrList warnings;
    // There is no caller to hand an error to, so any failure stops the program with the text
    // collected so far.
    if (!f->loadBinary(stream, error) || !f->cache(error, warnings))
        GTFO("Can't cache physics object %s: %s", name, static_cast<const char*>(error));
    // loadBinary does not set the name, and without it findCached could not find this file again.
    f->name = name;
    addCached(f);
}

// Every definition pointer handed out before is dead after this, so physics objects built on them
// must be gone first. Free slots are null, and deleting them does nothing.
void resetPhysicsManager() {
    for (int i = 0; i < kPhysicsFileCacheSize; ++i) {
        delete physicsFileCacheList[i];
        physicsFileCacheList[i] = nullptr;
    }
    // Cleared together with the slots, or the next level would find the cache full too early.
    physicsFileCacheCount = 0;
}

int getPhysicsFileCacheCount() {
    return physicsFileCacheCount;
}
