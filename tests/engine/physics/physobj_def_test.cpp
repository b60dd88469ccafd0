/*
 * Tests how physics object files are read, checked, tied to their models and cached.
 * CPhys2bBuilder turns a description such as drumFile into bytes, many tests spoil one field of
 * it, and load runs loadBinary and then cache on the result. The fixture fills global hook tables
 * with fake model functions, whose counters show whether models are given back. Package tests go
 * through packageHandler_phy2 into a shared cache, which TearDown empties while the hooks are
 * still set. The last two tests read from a real folder and try random byte changes in child
 * processes.
 */
#include "engine/physics/physobj_def.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/debris.h"
#include "sdk/dvd/control.h"
#include "tests/support/host_file.h"
#include "tests/support/phys2b_builder.h"
#include "tests/support/scratch_folder.h"

namespace {

// Test models: slots of a static table stand for models named "m0".."m3";
// part p of any model has the box (p,0,0)-(p+1,1,1); collision handles run
// from 10 to 11.
int gModelSlots[4];
// One counter per fake model, raised by loadModel and lowered by releaseModel. Zero means that
// every hold has been given back.
int gModelRefs[4];
const float kVerts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const unsigned short kTris[3] = {0, 1, 2};

// Accepts exactly "m0" to "m3" and fails with an error text for other names, which is how tests
// provoke a missing model. The returned pointer is the address of an int slot and serves only as
// an identity; there is no CModel behind it.
CModel* loadModel(const char* name, String& error, CStrList&) {
    if (std::strlen(name) == 2 && name[0] == 'm' && name[1] >= '0' && name[1] <= '3') {
        gModelRefs[name[1] - '0']++;
        return reinterpret_cast<CModel*>(&gModelSlots[name[1] - '0']);
    }
    error.printf("Can't load model '%s'", name);
    return nullptr;
}
// The distance from the start of gModelSlots is the model number, so the pointer must be one that
// loadModel returned.
void releaseModel(CModel* m) { gModelRefs[reinterpret_cast<int*>(m) - gModelSlots]--; }
// The box moves along x with the part number, so the bounds show which part was counted: part 7
// covers x from 7 to 8.
bool partBox(const CModel*, int part, CBoundingBox3D* out) {
    out->min = CVector(float(part), 0, 0);
    out->max = CVector(float(part + 1), 1, 1);
    return true;
}
void handles(const CModel*, int* first, int* count) {
    *first = 10;
    *count = 2;
}
// Hands out the addresses of the static arrays, so a test can tell a shared mesh from a copied
// one.
bool mesh(const CModel*, int, int* vc, const float** v, int* tc, const unsigned short** t) {
    *vc = 3;
    *v = kVerts;
    *tc = 1;
    *t = kTris;
    return true;
}

// Writes each word with its lowest byte first: 0x00786f62 becomes 62 6f 78 00, the text "box" and
// its end byte.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}
void append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// Two definitions: "Drum" (definition 0) whose component breaks off into
// "Lid" (definition 1), with render, collision and loose parts and a gib set.
CPhys2bBuilder drumFile() {
    CPhys2bBuilder b;
    b.models = {"m0", "m1"};
    // One set with two gibs, both taken from model 1. Model 0 is used by no gib, which lets a test
    // check that it gets no chunk list.
    b.gibSets = {{{1, 2}, {1, 3}}};
    SPhys2bDefinition drum;
    drum.name = "Drum";
    drum.propertiesIndex = 1;
    SPhys2bComponent body;
    body.kind = 2;
    body.subObject = "lid";  // names compare ignoring case
    body.flags = 0x7;
    body.hitPoints = 40.0f;
    body.propertiesIndex = 0;
    body.auxIndex = 3;
    body.damageStateCount = 2;
    body.gibSetIndex = 0;
    body.neighbours = {1};
    SPhys2bComponent cap;
    cap.neighbours = {0};
    drum.components = {body, cap};
    SPhys2bLogicalPart l0, l1, loose;
    l0.componentIndex = 0;
    l0.mass.mass = 3.0f;
    l0.mass.centre[1] = 0.5f;
    l0.mass.inertia[0] = l0.mass.inertia[5] = l0.mass.inertia[10] = 2.0f;
    l1.componentIndex = 1;
    // Kind 5 makes this a loose part. It names component 0, yet its bounds must not be added to
    // that component.
    loose.kind = 5;
    loose.componentIndex = 0;
    drum.logicalParts = {l0, l1, loose};
    // Each row gives logical part, model and model part. The second puts part 7 of model 0 into
    // logical part 2, the loose one.
    drum.renderParts = {{0, 0, 0}, {2, 0, 7}};
    SPhys2bCollisionPart cp;
    cp.logicalPart = 1;
    cp.offset[1] = 4.0f;
    cp.size[0] = 2.0f;
    cp.size[1] = 2.0f;
    cp.size[2] = 2.0f;
    drum.collisionParts = {cp};
    drum.hitPoints = 100.0f;
    drum.mass.mass = 9.0f;
    drum.trailingValue = 77;
    SPhys2bDefinition lid;
    lid.name = "Lid";
    b.definitions = {drum, lid};
    // The component uses record 0 and the drum itself record 1. Only record 1 has a threshold of
    // 10, so a mix-up of the two indices would show.
    b.properties.resize(2);
    b.properties[1].damageThreshold = 10.0f;
    return b;
}

class PhysObjDef : public testing::Test {
protected:
    void SetUp() override {
        gPhysicsFileHooks = SPhysicsFileHooks{loadModel, releaseModel, handles, mesh, skipAssetBuildDependencyList};
        gChunkHooks = SChunkHooks{};
        gChunkHooks.getPartBoundingBox = partBox;
        std::memset(gModelRefs, 0, sizeof gModelRefs);
        gChunks.init();
    }
    // The cached files give back their models through releaseModel, so the cache has to be emptied
    // before the hook tables are cleared.
    void TearDown() override {
        resetPhysicsManager();
        gChunks.kill();
        gPhysicsFileHooks = SPhysicsFileHooks{};
        gChunkHooks = SChunkHooks{};
    }
    // Loads and caches bytes as a package chunk would deliver them.
    bool load(CPhysicsFile& f, const std::vector<uint8_t>& bytes) {
        // When loadBinary fails, cache is not run, and the fixture's error text keeps the reason
        // for the refusal.
        CInStreamMemory s(bytes.data(), int(bytes.size()));
        return f.loadBinary(s, error) && f.cache(error, warnings);
    }
    // There is no result to check here: the handler reports a chunk that it cannot cache as a
    // fatal error, so failures are tested with EXPECT_DEATH.
    void addPackage(const char* name, const std::vector<uint8_t>& bytes) {
        CInStreamMemory s(bytes.data(), int(bytes.size()));
        packageHandler_phy2(0, name, s);
    }

    FastString error;
    CStrList warnings;
};

// The other tests feed the loader from the builder, so a mistake made alike in both would cancel
// out. This test ties the builder to bytes written by hand.
TEST_F(PhysObjDef, BuilderMatchesHandWrittenBytes) {
    CPhys2bBuilder b;
    b.models = {"box"};
    SPhys2bDefinition d;
    d.name = "A";
    d.hitPoints = 2.0f;
    d.mass.mass = 1.0f;
    b.definitions = {d};
    b.properties.resize(1);
    // These eight words take 32 bytes, so the model count starts at byte 32. The huge count case
    // and the truncation test depend on that offset.
    std::vector<uint8_t> want = le({7, 4, 1, 0, 0, 0, 0, 0});  // versions, empty dependency list
    append(want, le({1, 0x00786f62}));                         // one model "box\0"
    append(want, le({0, 1}));                                  // no gib sets, one definition
    append(want, le({0x00000041, 0, 0, 0, 0, 0}));             // "A", properties 0, no parts
    append(want, le({0x40000000, 0x3f800000, 0, 0, 0}));       // hit points 2, mass 1, padding
    append(want, le({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // centre, inertia
    append(want, le({0xffffffff, 1}));                                    // trailing value, one record
    append(want, le({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));                     // values, eight names
    append(want, le({0x7149f2ca, 0, 0x3f800000, 10, 0, 0, 0}));           // value2..5, flags, names
    append(want, le({0, 0, 0, 0, 0, 0xbf800000}));                        // the game's fields
    EXPECT_EQ(b.build(), want);
}

TEST_F(PhysObjDef, LoadsDefinitionsLastFirstWithTheirParts) {
    CPhysicsFile f;
    ASSERT_TRUE(load(f, drumFile().build())) << static_cast<const char*>(error);
    ASSERT_EQ(f.definitions.n(), 2);
    CPhysicsObjectDefinition& drum = f.definitions[0];
    EXPECT_TRUE(drum.name == "Drum");
    // The search ignores case and returns the index of the definition, or -1 when no name matches.
    EXPECT_EQ(f.findObjectByName("LID"), 1);
    EXPECT_EQ(f.findObjectByName("nothing"), -1);
    ASSERT_EQ(drum.components.n(), 2);
    const CPhysicsObjectComponent& c = drum.components[0];
    EXPECT_EQ(c.kind, 2);
    // The stored name "lid" has become a direct pointer to definition 1. Loading from the last
    // definition to the first makes Lid ready before Drum asks for it.
    EXPECT_EQ(c.subObject, &f.definitions[1]);
    EXPECT_EQ(c.getAnchorType(), 3);
    EXPECT_FLOAT_EQ(c.hitPoints, 40.0f);
    EXPECT_EQ(c.auxIndex, 3);
    EXPECT_EQ(c.damageStateCount, 2);
    EXPECT_EQ(c.gibSetIndex, 0);
    ASSERT_EQ(c.neighbourCount, 1);
    EXPECT_EQ(c.neighbours[0], 1);
    EXPECT_EQ(drum.components[1].subObject, nullptr);
    EXPECT_FLOAT_EQ(drum.logicalParts[0].mass.mass, 3.0f);
    EXPECT_FLOAT_EQ(drum.logicalParts[0].mass.centre[1], 0.5f);
    EXPECT_FLOAT_EQ(drum.logicalParts[0].mass.inertia[10], 2.0f);
    EXPECT_EQ(drum.renderParts[1].partIndex, 7);
    EXPECT_EQ(drum.collisionParts[0].geomInfo.type, 1);
    EXPECT_FLOAT_EQ(drum.hitPoints, 100.0f);
    EXPECT_FLOAT_EQ(drum.mass.mass, 9.0f);
    EXPECT_EQ(drum.trailingValue, 77);
    // The index 1 from the file is resolved to the record in the file's own list, so the pointer
    // is valid only as long as the file.
    EXPECT_EQ(drum.getProperties(), &f.properties[1]);
    EXPECT_FLOAT_EQ(drum.getProperties()->damageThreshold, 10.0f);
    EXPECT_EQ(drum.file, &f);
    // Models are held once each; the gib model got a chunk list.
    EXPECT_EQ(gModelRefs[0], 1);
    EXPECT_EQ(gModelRefs[1], 1);
    // Just the models named by a gib set get a chunk list.
    EXPECT_EQ(f.models[0].chunkList, nullptr);
    ASSERT_NE(f.models[1].chunkList, nullptr);
    EXPECT_EQ(f.models[1].chunkList->getModel(), f.models[1].model);
}

TEST_F(PhysObjDef, BoundsGatherRenderAndCollisionPartsButLoosePartsSkipTheirComponent) {
    CPhysicsFile f;
    ASSERT_TRUE(load(f, drumFile().build()));
    const CPhysicsObjectDefinition& d = f.definitions[0];
    // Render part 0 (box x 0..1) in logical part 0 -> component 0.
    EXPECT_EQ(d.logicalParts[0].contents, 1);
    EXPECT_EQ(d.components[0].bounds.min, CVector(0, 0, 0));
    EXPECT_EQ(d.components[0].bounds.max, CVector(1, 1, 1));
    // Loose part: render part 7 (x 7..8) counts for the definition only.
    EXPECT_EQ(d.logicalParts[2].bounds.max, CVector(8, 1, 1));
    // Collision part: a 2-unit box at (0,4,0) in logical part 1 -> component 1.
    EXPECT_EQ(d.logicalParts[1].contents, 2);
    // The centre (0, 4, 0) with half size 1 gives y from 3 to 5, and x and z from -1 to 1.
    EXPECT_EQ(d.components[1].bounds.min, CVector(-1, 3, -1));
    EXPECT_EQ(d.components[1].bounds.max, CVector(1, 5, 1));
    // The union of all three boxes: x runs from -1 of the collision box to 8 of the loose part, y
    // from 0 of the render part to 5 of the collision box.
    EXPECT_EQ(d.bounds.min, CVector(-1, 0, -1));
    EXPECT_EQ(d.bounds.max, CVector(8, 5, 1));
    // The empty definition keeps the empty box.
    EXPECT_FLOAT_EQ(f.definitions[1].bounds.min.x, 9.99999993e+36f);
}

TEST_F(PhysObjDef, ConvexPartsTakeTheModelMeshAndHandlesAreChecked) {
    CPhys2bBuilder b = drumFile();
    // Type 6 takes its shape from a model's mesh, so the model index and the handle now matter.
    // Handle 11 is the last valid one, as the fake models offer two handles from 10.
    b.definitions[0].collisionParts[0].type = 6;
    b.definitions[0].collisionParts[0].model = 1;
    b.definitions[0].collisionParts[0].handle = 11;
    CPhysicsFile f;
    ASSERT_TRUE(load(f, b.build())) << static_cast<const char*>(error);
    const SGeomInfo& g = f.definitions[0].collisionParts[0].geomInfo;
    EXPECT_EQ(g.vertexCount, 3);
    // Equal addresses mean that the mesh is shared and not copied, so the model has to stay loaded
    // while the part is in use.
    EXPECT_EQ(g.vertices, kVerts);
    EXPECT_EQ(g.triangles, kTris);

    // Handles 12 and 9 lie just outside the range on either side. With two models listed, the
    // indices -1 and 2 do the same for the model check.
    struct Case {
        int model, handle;
        const char* message;
    } cases[] = {
        {1, 12, "Invalid collision part handle 12 for part"},
        {1, 9, "Invalid collision part handle 9 for part"},
        {-1, 10, "Invalid model index '-1' for model ''."},
        {2, 10, "Invalid model index '2' for model '(none)'."},
    };
    for (const Case& c : cases) {
        b.definitions[0].collisionParts[0].model = c.model;
        b.definitions[0].collisionParts[0].handle = c.handle;
        CPhysicsFile bad;
        error.empty();
        EXPECT_FALSE(load(bad, b.build()));
        EXPECT_STREQ(error, c.message);
    }
}

TEST_F(PhysObjDef, BadIndicesAndModelsAreRefused) {
    // Most indices here are the first one past the end, where a check that is off by one would
    // fail. The drum file has two property records, one gib set, two components, three logical
    // parts and two models.
    struct Case {
        const char* what;
        void (*spoil)(CPhys2bBuilder&);
    } cases[] = {
        {"gib model", [](CPhys2bBuilder& b) { b.gibSets[0][0].model = 5; }},
        {"properties index past the list", [](CPhys2bBuilder& b) { b.definitions[0].propertiesIndex = 2; }},
        {"component gib set", [](CPhys2bBuilder& b) { b.definitions[0].components[0].gibSetIndex = 1; }},
        {"neighbour", [](CPhys2bBuilder& b) { b.definitions[0].components[0].neighbours = {2}; }},
        {"too many neighbours",
         [](CPhys2bBuilder& b) { b.definitions[0].components[0].neighbours = std::vector<int32_t>(28, 0); }},
        {"logical component", [](CPhys2bBuilder& b) { b.definitions[0].logicalParts[0].componentIndex = 2; }},
        {"render logical part", [](CPhys2bBuilder& b) { b.definitions[0].renderParts[0].logicalPart = 3; }},
        {"render model", [](CPhys2bBuilder& b) { b.definitions[0].renderParts[0].model = -1; }},
        {"collision logical part", [](CPhys2bBuilder& b) { b.definitions[0].collisionParts[0].logicalPart = 9; }},
        {"missing model", [](CPhys2bBuilder& b) { b.models[0] = "nope"; }},
        {"huge count", [](CPhys2bBuilder& b) { b.models.clear(); }},
    };
    for (const Case& c : cases) {
        // A new file for each row keeps the faults apart, so a refusal can only come from the
        // row's own change.
        CPhys2bBuilder b = drumFile();
        c.spoil(b);
        std::vector<uint8_t> bytes = b.build();
        // Byte 32 is the lowest byte of the model count. The count was 0 after the list was
        // cleared, so it now reads 255 with no such names behind it.
        if (std::string(c.what) == "huge count") bytes[32] = 0xff;  // model count 255
        CPhysicsFile f;
        // Here empty() clears the text, while isEmpty() asks about it. Without the clearing, a
        // message left by the row before could satisfy the check below.
        error.empty();
        EXPECT_FALSE(load(f, bytes)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // By now each file has gone out of scope, so the counters cover what the refusal released as
    // well as what the destructor did.
    EXPECT_EQ(gModelRefs[0] + gModelRefs[1], 0) << "refused files release their models";
}

TEST_F(PhysObjDef, AFileWithoutDefinitionsIsAnError) {
    CPhys2bBuilder b = drumFile();
    b.definitions.clear();
    // The bytes are well formed but say that there are no definitions, so the refusal comes from
    // the loader's own rule and not from a read error.
    std::vector<uint8_t> bytes = b.build();
    CPhysicsFile f;
    EXPECT_FALSE(load(f, bytes));
    EXPECT_STREQ(error, "Physics file holds no object definitions");
    // Read without skipping the dependency list, a good file comes out
    // misaligned: refused, never a success with nothing in it.
    gPhysicsFileHooks.skipDependencyList = nullptr;
    CPhysicsFile misread;
    error.empty();
    EXPECT_FALSE(load(misread, drumFile().build()));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PhysObjDef, EveryTruncationIsRefused) {
    std::vector<uint8_t> bytes = drumFile().build();
    // Cuts inside the property records are not seen (their fields keep
    // their defaults); everything before them is.
    size_t propsStart = bytes.size() - 2 * CPhys2bBuilder::buildProperties(SPhys2bProperties()).size();
    // (A cut inside the dependency list is that list's own fatal report.)
    for (size_t n = 32; n < propsStart; ++n) {
        CPhysicsFile f;
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_FALSE(load(f, cut)) << "length " << n;
    }
}

using PhysObjDefDeath = PhysObjDef;

// These faults end the program where others make load return false, so each load runs in the child
// process of EXPECT_DEATH and is judged by its message.
TEST_F(PhysObjDefDeath, FormatViolationsAreFatal) {
    struct Case {
        void (*spoil)(CPhys2bBuilder&);
        const char* message;
    } cases[] = {
        {[](CPhys2bBuilder& b) { b.fileVersion = 6; }, "Incorrect file version 6 - current version is 7"},
        {[](CPhys2bBuilder& b) { b.basePropertiesVersion = 3; },
         "Incorrect base properties file version 3 - current version is 4"},
        {[](CPhys2bBuilder& b) { b.propertiesVersion = 2; },
         "Incorrect properties file version 2 - current version is 1"},
        {[](CPhys2bBuilder& b) { b.definitions[1].propertiesIndex = -2; },
         "Invalid object def 'Lid' properties index '-2'"},
        // A sub-object must be stored after its user: Lid may not name Drum.
        {[](CPhys2bBuilder& b) { b.definitions[1].components.resize(1); b.definitions[1].components[0].subObject = "Drum"; },
         "Can't find object def 'Drum' referenced by object 'Lid'"},
    };
    for (const Case& c : cases) {
        CPhys2bBuilder b = drumFile();
        c.spoil(b);
        std::vector<uint8_t> bytes = b.build();
        CPhysicsFile f;
        EXPECT_DEATH(load(f, bytes), c.message);
    }
}

TEST_F(PhysObjDef, PackageChunksFillTheCacheUntilItIsFull) {
    std::vector<uint8_t> bytes = drumFile().build();
    addPackage("Drum", bytes);
    EXPECT_EQ(getPhysicsFileCacheCount(), 1);
    // The cache key is the name passed with the chunk, compared ignoring case, so the second chunk
    // adds no entry.
    addPackage("DRUM", bytes);  // already cached: ignored
    EXPECT_EQ(getPhysicsFileCacheCount(), 1);
    CPhysicsObjectDefinition* d = getPhysicsObjectDefinition("drum", error, warnings);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->name == "Drum");
    EXPECT_EQ(getPhysicsFile("dRuM", error, warnings), d->file);
    // One file is cached already, so starting at 1 adds 255 more and fills all 256 places. The
    // same bytes can be used each time because only the names differ.
    for (int i = 1; i < kPhysicsFileCacheSize; ++i) addPackage(FastString("f%d", i), bytes);
    EXPECT_EQ(getPhysicsFileCacheCount(), 256);
    // A lookup that finds the cache full returns null with an error text, while a package chunk in
    // the same state is fatal.
    EXPECT_EQ(getPhysicsFile("another", error, warnings), nullptr);
    EXPECT_STREQ(error, "Physics object definition cache is full. (256 definitions).");
    // The expected text is a regular expression here, so the brackets are escaped. The plain
    // comparison above needs no escapes.
    EXPECT_DEATH(addPackage("another", bytes), "Physics object definition cache is full. \\(256 definitions\\).");
    resetPhysicsManager();
    EXPECT_EQ(getPhysicsFileCacheCount(), 0);
    // All 256 files held model 0; a count of zero shows that the reset released each of them.
    EXPECT_EQ(gModelRefs[0], 0);
}

// What load merely refuses is fatal for a package chunk. The report puts the object's name in
// front of the loader's own error text.
TEST_F(PhysObjDefDeath, APackageChunkWithoutDefinitionsIsFatal) {
    CPhys2bBuilder b = drumFile();
    b.definitions.clear();
    EXPECT_DEATH(addPackage("Empty", b.build()), "Can't cache physics object Empty: Physics file holds no object definitions");
}

TEST_F(PhysObjDefDeath, PackageChunkThatCannotBeCachedIsFatal) {
    CPhys2bBuilder b = drumFile();
    // The name is one that the fake loader rejects, so its error must come through the handler
    // unchanged.
    b.models[1] = "gone";
    std::vector<uint8_t> bytes = b.build();
    EXPECT_DEATH(addPackage("Drum", bytes), "Can't cache physics object Drum: Can't load model 'gone'");
}

TEST_F(PhysObjDef, FilesLoadOnDemandFromThePhysicsFolder) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("physdisc"));
    std::string root = scratch.path();
    ::mkdir((root + "/physics").c_str(), 0755);
    ASSERT_TRUE(writeHostFile(root + "/physics/50Gallondrumgreen.phys2b", drumFile().build()));
    resetGetFileInfoHooks();
    gShouldNotHitTheDisk = false;
    ASSERT_TRUE(DVDControlSetRoot(root.c_str()));

    // The request ends in ".phys2" while the file on the disc ends in ".phys2b": the loader adds
    // the "b" when it opens the file, but the file object keeps the name as asked for.
    CPhysicsObjectDefinition* d = getPhysicsObjectDefinition("50Gallondrumgreen.phys2", error, warnings);
    ASSERT_NE(d, nullptr) << static_cast<const char*>(error);
    EXPECT_TRUE(d->file->name == "50Gallondrumgreen.phys2");
    // A spelling in other case finds the cached file and returns the same object, so no second
    // copy is loaded.
    EXPECT_EQ(getPhysicsFile("50GALLONDRUMGREEN.PHYS2", error, warnings), d->file);
    EXPECT_EQ(getPhysicsFile("missing.phys2", error, warnings), nullptr);
    EXPECT_STREQ(error, "Can't open 'missing.phys2b'");
    // The file that could not be opened must not take a place in the cache.
    EXPECT_EQ(getPhysicsFileCacheCount(), 1);
}

// Seeded byte mutations: every outcome is a load, a refusal or one of the
// format's fatal reports, never a crash. Each run is a child process so that
// the fatal reports end only the child.
TEST_F(PhysObjDef, SeededMutationsNeverCrash) {
    const std::vector<uint8_t> good = drumFile().build();
    // The fixed seed repeats the same sequence of changes, so a run number from a failure message
    // can be looked at again.
    std::mt19937 rng(0x5eed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int loaded = 0, refused = 0, fatal = 0;
    // The child's report goes to a scratch file: a fatal report must be the
    // engine's own, not a sanitizer's (both exit with 1).
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("physfuzz"));
    const std::string reportPath = std::string(scratch.path()) + "/report.txt";
    for (int run = 0; run < 300; ++run) {
        std::vector<uint8_t> bytes = good;
        int edits = 1 + pick(0, 3);
        for (int e = 0; e < edits; ++e) {
            // The first 12 bytes, the three version words, are left alone; otherwise many runs
            // would end at the version check. The largest offset is 12 + size - 13, the last byte.
            size_t at = 12 + size_t(pick(0, int(bytes.size()) - 13));
            // About a quarter of the edits write 0xff, which tends to turn counts and indices into
            // huge or negative values. The rest write a random byte, which may equal the old one.
            bytes[at] = uint8_t(pick(0, 3) == 0 ? 0xff : pick(0, 255));
        }
        // About one run in five is also cut short, to a length between 12 bytes and the full size.
        if (pick(0, 4) == 0) bytes.resize(12 + size_t(pick(0, int(bytes.size()) - 12)));
        // Output still waiting in the buffers would be copied into the child and could be printed
        // twice.
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!std::freopen(reportPath.c_str(), "w", stderr)) _exit(4);
            CPhysicsFile f;
            // _exit leaves at once, without the exit handlers that the child took over from the
            // test program. Code 0 means loaded and 3 refused, which keeps both apart from the 1
            // of a fatal report.
            _exit(load(f, bytes) ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal has crashed, and that is the outcome this test rules out.
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
        int code = WEXITSTATUS(status);
        (code == 0 ? loaded : code == 3 ? refused : fatal)++;
        // Other codes pass only if the report holds the engine's "Msg: " and no sanitizer text,
        // since the exit code alone cannot tell the two apart.
        if (code != 0 && code != 3) {
            std::vector<uint8_t> report;
            ASSERT_TRUE(readHostFile(reportPath, report));
            std::string text(report.begin(), report.end());
            EXPECT_NE(text.find("Msg: "), std::string::npos) << "run " << run << ": " << text;
            EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << "run " << run << ": " << text;
        }
    }
    // Both outcomes must occur, or the changes would be too weak or too strong to test much. Fatal
    // reports are allowed but not required.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
