// Material records and the material cache: every field of a record, the
// writer against hand-written bytes, damaged records, the placeholder
// fall-backs, reference counts, removeUnused, embedded records, the "_mat"
// chunk and the stock materials.
#include "tests/engine/render/material_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "engine/render/light_info.h"
#include "engine/render/wiirend_texture.h"
#include "tests/support/tool_runner.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// A material with a distinct value in every field.
SMaterialBuild distinctMaterial()
{
    SMaterialBuild m;
    m.dependencies = {"source.mat", "x"};
    // In record order: diffuse, specular and bump for each of three layers, then glow and sphere.
    // Only the first three names have files on the test disc, which is enough because loading a
    // record does not open its textures.
    const char* names[kMaterialBuildTextureCount] = {"white.tga", "shiny.tga", "bumpy.tga", "d2.tga",
                                                     "s2.tga",    "b2.tga",    "d3.tga",    "s3.tga",
                                                     "b3.tga",    "glow.tga",  "sphere.tga"};
    for (int i = 0; i < kMaterialBuildTextureCount; ++i)
        m.textures[i] = names[i];
    m.blendMode = 1;
    m.textureClamp = 3;
    // Must leave bit 0x80000 clear, since that bit makes the loader replace the blend mode with 8.
    m.flags = 0x400001;
    m.flags2 = 0xB;
    m.maxSpecularPower = 32.5f;
    m.embossTexelOffset = 0.25f;
    m.uvChannels = 0x1234;
    m.alphaRef = 77;
    m.alphaCompareFunc = 4;
    m.blendFunction = 2;
    m.cullMode = 3;
    m.selfIlluminationColor = 0x102030;
    m.cachedFlag = 5;
    m.transform.flags = 0x1D;
    // Six different values, so two fields read in the wrong order would show.
    m.transform.controllers[1] = {1, 2, 3.0f, 4.0f, 5.0f, 6.0f};
    m.transform.columns = 4;
    m.transform.rows = 2;
    // Both frame indices, 3 and 1, lie inside the 4 x 2 grid of eight cells.
    m.transform.frames = {{3, 0.5f}, {1, 1.5f}};
    return m;
}

// Writes a record to the disc, loads it by name and compares field by field, so the writer and the
// loader must agree on the layout.
TEST_F(RenderMaterialTest, ARecordLoadsEveryField)
{
    addMaterial("walls/brick", distinctMaterial());
    mountDisc();
    CMaterial m;
    FastString error;
    // The name uses a backslash and no extension; the loader finds materials/walls/brick.mtb and
    // keeps the name as it was asked for.
    ASSERT_TRUE(m.load("walls\\brick", error)) << (const char*)error;
    EXPECT_STREQ("walls\\brick", m.name);
    // 63 is the six lowest bits, the geometry types this material supports; the cache tests ask
    // for 64 to get a type outside it.
    EXPECT_EQ(63, m.geometryTypes);
    // Lists the members in file order, which goes layer by layer and not array by array.
    const textureStruct* inFileOrder[] = {&m.diffuseMap[0], &m.specularMap[0], &m.bumpMap[0], &m.diffuseMap[1],
                                          &m.specularMap[1], &m.bumpMap[1],    &m.diffuseMap[2], &m.specularMap[2],
                                          &m.bumpMap[2],    &m.glowMap,        &m.sphereMap};
    const SMaterialBuild b = distinctMaterial();
    for (int i = 0; i < kMaterialBuildTextureCount; ++i) {
        EXPECT_STREQ(b.textures[i].c_str(), inFileOrder[i]->name) << i;
        // Loading sets the texture names only; slots stay 0 until cache() runs.
        EXPECT_EQ(0, inFileOrder[i]->slot) << i;
    }
    EXPECT_EQ(1, m.blendMode);
    EXPECT_EQ(3, m.textureClamp);
    EXPECT_EQ(0x400001, m.flags);
    EXPECT_EQ(0xB, m.flags2);
    EXPECT_EQ(32.5f, m.maxSpecularPower);
    EXPECT_EQ(0.25f, m.embossTexelOffset);
    EXPECT_EQ(0x1234, m.uvChannels);
    EXPECT_EQ(77, m.alphaRef);
    EXPECT_EQ(4, m.alphaCompareFunc);
    EXPECT_EQ(2, m.blendFunction);
    EXPECT_EQ(3, m.cullMode);
    EXPECT_EQ(0x102030, m.selfIlluminationColor);
    EXPECT_EQ(5, m.cachedFlag);
    EXPECT_EQ(0x1D, m.textureTransform.flags);
    EXPECT_EQ(4.0f, m.textureTransform.controllers[1].amplitude);
    EXPECT_EQ(6.0f, m.textureTransform.controllers[1].phaseShift);
    EXPECT_EQ(4, m.textureTransform.frameColumns);
    EXPECT_EQ(2, m.textureTransform.frameRows);
    // Must hold before the second frame is read below.
    ASSERT_EQ(2, m.textureTransform.frameListCount);
    EXPECT_EQ(1, m.textureTransform.frameList[1].index);
    EXPECT_EQ(1.5f, m.textureTransform.frameList[1].time);
}

// Pins the layout independently of the loader. If the writer and the loader shared the same
// mistake, the round trip above would still pass, but these bytes would not match.
TEST_F(RenderMaterialTest, TheWriterMatchesHandWrittenBytes)
{
    // Only a few fields are set; the rest show the writer's defaults.
    SMaterialBuild m;
    m.textures[eMatTex_Diffuse1] = "ab";
    m.textures[eMatTex_Sphere] = "z";
    m.flags = 0x100000;
    m.transform.frames = {{2, 1.0f}};
    const HostBytes bytes = buildMaterial(m);
    // Version, an empty dependency list (16 bytes, empty name, 3 padding).
    const uint8_t head[] = {0x1A, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Little-endian, so version 0x6001A starts with the byte 0x1A. The head is 4 + 16 + 1 + 3 = 24
    // bytes, which is where the names begin.
    ASSERT_GE(bytes.size(), sizeof head);
    EXPECT_EQ(0, std::memcmp(head, bytes.data(), sizeof head));
    // Eleven 256-byte names.
    EXPECT_EQ('a', bytes[24]);
    EXPECT_EQ('b', bytes[25]);
    EXPECT_EQ(0, bytes[26]);
    // The sphere map is the last of the eleven names, index 10, so it starts at 24 + 2560 = 2584.
    EXPECT_EQ('z', bytes[24 + 10 * 256]);
    // The names end at 24 + 2816 = 2840. The 15 values that follow take four bytes each, 60 in
    // all.
    const size_t values = 24 + 11 * 256;
    const uint8_t tail[] = {
        0, 0, 0, 0,              // blend mode
        0, 0, 0, 0,              // texture clamp
        0x00, 0x00, 0x10, 0x00,  // flags
        6, 0, 0, 0,              // flags2
        0x00, 0x00, 0x00, 0x43,  // 128.0
        0x0A, 0xD7, 0x23, 0x3C,  // 0.01
        0x00, 0x95, 0x02, 0x00,  // UV channels
        0, 0, 0, 0,              // alpha reference
        0, 0, 0, 0,              // alpha compare function
        0, 0, 0, 0,              // blend function
        0, 0, 0, 0,              // cull mode
        0xFF, 0xFF, 0xFF, 0xFF,  // self-illumination colour
        1, 0, 0, 0,              // cached
        1, 0, 0, 0,              // transform version
        0, 0, 0, 0,              // transform flags
    };
    ASSERT_GE(bytes.size(), values + sizeof tail);
    EXPECT_EQ(0, std::memcmp(tail, bytes.data() + values, sizeof tail));
    // Six controllers of 24 bytes, columns, rows, one frame.
    const size_t grid = values + sizeof tail + 6 * 24;
    // Columns 1, rows 1, one frame, then its index 2 and its time 1.0 as a float.
    const uint8_t frames[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
    // An exact size, so that extra bytes at the end of a record fail as well: 3044 + 20 = 3064.
    ASSERT_EQ(grid + sizeof frames, bytes.size());
    EXPECT_EQ(0, std::memcmp(frames, bytes.data() + grid, sizeof frames));
}

// Flag 0x80000 overrides the stored blend mode: the record says 1, the loaded material says 8.
TEST_F(RenderMaterialTest, VertexAlphaAlwaysLoadsWithBlendMode8)
{
    SMaterialBuild m;
    m.blendMode = 1;
    m.flags = 0x80000;
    const HostBytes bytes = buildMaterial(m);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CMaterialGen2 material;
    ASSERT_TRUE(material.loadBinary(in));
    EXPECT_EQ(8, material.blendMode);
}

// A complete record of another version stops the program, whereas a damaged one is only refused.
TEST_F(RenderMaterialTest, AWrongVersionStops)
{
    SMaterialBuild m;
    m.version = 0x60019;
    const HostBytes bytes = buildMaterial(m);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CMaterialGen2 material;
    // The message prints versions in decimal: 0x60019 is 393241 and 0x6001A is 393242.
    EXPECT_TEXTURE_DEATH(material.loadBinary(in),
                         "CMaterialGen2::loadBinary - Wrong version 393241.  Should be 393242");
}

// Damaged records are refused and leave the defaults, never read past.
TEST_F(RenderMaterialTest, DamagedRecordsAreRefused)
{
    const HostBytes good = buildMaterial(distinctMaterial());
    struct Case {
        const char* what;
        HostBytes bytes;
    };
    std::vector<Case> cases;
    // The cuts fall before the record, inside the version word, among the names, among the
    // controllers, and one byte short of the last frame's time. A version word cut to 3 bytes must
    // be refused, not reported as a wrong version.
    for (size_t cut : {size_t(0), size_t(3), size_t(2000), good.size() - 100, good.size() - 1})
        cases.push_back({"cut", HostBytes(good.begin(), good.begin() + cut)});
    // Every name field in turn filled without its zero.
    SMaterialBuild plain;
    const HostBytes clean = buildMaterial(plain);
    for (int field = 0; field < kMaterialBuildTextureCount; ++field) {
        HostBytes b = clean;
        // Fills all 256 bytes of one name, leaving no room for its ending zero. Field 10, for
        // example, covers bytes 2584 to 2839.
        std::memset(b.data() + 24 + 256 * field, 'n', 256);
        cases.push_back({"name without zero", b});
    }
    SMaterialBuild frames = plain;
    // More frames than a material accepts; the count is refused although the record itself is
    // complete.
    frames.transform.frames.assign(17, {0, 1.0f});
    cases.push_back({"17 frames", buildMaterial(frames)});
    SMaterialBuild grid = plain;
    grid.transform.columns = 0;
    cases.push_back({"empty grid", buildMaterial(grid)});

    for (const Case& c : cases) {
        CInStreamMemory in(c.bytes.data(), (int)c.bytes.size());
        CMaterialGen2 material;
        // A value that no default has, so the 0 expected below shows that a refused load resets
        // the material and does not merely leave it alone.
        material.blendMode = 99;
        EXPECT_FALSE(material.loadBinary(in)) << c.what << " " << c.bytes.size();
        EXPECT_EQ(0, material.blendMode) << c.what;
        EXPECT_EQ(0, material.diffuseMap[0].name[0]) << c.what;
    }
}

// A missing material takes its contents from placeholder.bfm but keeps the name it was asked for.
TEST_F(RenderMaterialTest, AMissingFileReadsThePlaceholderFile)
{
    addStockMaterials();
    mountDisc();
    FastString error;
    CMaterial* m = CMaterialCache::loadByName("gone\\missing", 63, error);
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("gone\\missing", m->name);
    EXPECT_STREQ("demo_checker.tga", m->diffuseMap[0].name);
    ASSERT_EQ(1u, sWarnings.size());
    // "MODEL: " appears twice because the sink puts the channel before a text that already begins
    // with it.
    EXPECT_EQ("MODEL: MODEL: *ERROR* 'gone\\missing' was NOT FOUND! - using placeholder.\n", sWarnings[0]);
}

// A file that exists but is damaged is handled differently from a missing one: the caller gets the
// material named "placeholder", not one under the name it asked for.
TEST_F(RenderMaterialTest, ACorruptFileOrAnOverlongNameFallsBackToThePlaceholder)
{
    addStockMaterials();
    const HostBytes good = buildMaterial(distinctMaterial());
    // 700 bytes end inside the name table, so the version is still right and only the length is
    // wrong.
    addFile("materials/cut.mtb", HostBytes(good.begin(), good.begin() + 700));
    mountDisc();
    FastString error;
    CMaterial* cut = CMaterialCache::loadByName("cut", 63, error);
    ASSERT_NE(nullptr, cut);
    // The error text is filled in even though a material is returned, so a caller cannot take an
    // error text to mean null.
    EXPECT_STREQ("Corrupt material 'materials\\cut.mtb'", (const char*)error);
    EXPECT_STREQ("placeholder", cut->name);
    EXPECT_STREQ("demo_checker.tga", cut->diffuseMap[0].name);

    const std::string longName(300, 'n');
    CMaterial m;
    EXPECT_FALSE(m.load(longName.c_str(), error));
    // The message quotes the first 255 characters of the 300 and then three dots.
    EXPECT_EQ("Material name '" + std::string(255, 'n') + "...' is too long", std::string((const char*)error));
}

// Here only placeholder.mtb exists, so the fall-back is the ordinary material of that name, and
// the caller holds its one reference.
TEST_F(RenderMaterialTest, WithoutThePlaceholderFileThePlaceholderMaterialStands)
{
    SMaterialBuild placeholder;
    placeholder.textures[eMatTex_Diffuse1] = "bumpy.tga";
    addMaterial("placeholder", placeholder);
    mountDisc();
    FastString error;
    CMaterial* m = CMaterialCache::loadByName("missing", 63, error);
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("placeholder", m->name);
    EXPECT_STREQ("bumpy.tga", m->diffuseMap[0].name);
    EXPECT_EQ(1, entry(m)->referenceCount);
    ASSERT_FALSE(sWarnings.empty());
    // Only the last warning is checked, and only for part of its text, since other warnings may
    // come before it.
    EXPECT_NE(std::string::npos,
              sWarnings.back().find("MATERIAL: *ERROR* 'missing' was NOT FOUND! - using placeholder."));
}

// With no fall-back left, the load returns null. The entry it had taken stays in the list without
// a name or a reference until removeUnused() drops it.
TEST_F(RenderMaterialTest, WithNeitherFileTheLoadFailsAndTheEntryGoesAtTheNextCleanUp)
{
    mountDisc();
    FastString error;
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("missing", 63, error));
    EXPECT_STREQ("Can't open 'materials\\missing.mtb'", (const char*)error);
    ASSERT_EQ(1, CMaterialCache::cacheUsedCount);
    EXPECT_EQ(0, CMaterialCache::cacheList[0]->referenceCount);
    EXPECT_EQ(0, CMaterialCache::cacheList[0]->name[0]);
    // The buffer holds 15 characters and the ending zero, so the message is cut after "mat" and
    // never runs past the end.
    char text[16];
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("missing", 63, text, sizeof text));
    EXPECT_STREQ("Can't open 'mat", text);
    // init() was not called in this test, so the flag is set by hand before the clean-up.
    CMaterialCache::materialCacheInitted = true;
    CMaterialCache::removeUnused(false);
    EXPECT_EQ(0, CMaterialCache::cacheUsedCount);
}

// Names match without regard to case, so the second load returns the first entry and only adds a
// reference.
TEST_F(RenderMaterialTest, OneNameTwiceIsOneEntryWithCount2)
{
    addMaterial("rock", SMaterialBuild());
    mountDisc();
    FastString error;
    CMaterial* a = CMaterialCache::loadByName("rock", 63, error);
    // Asks for types 7, a subset of the material's 63, so the existing entry will do.
    CMaterial* b = CMaterialCache::loadByName("ROCK", 7, error);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(1, CMaterialCache::cacheUsedCount);
    EXPECT_EQ(2, entry(a)->referenceCount);
    CMaterialCache::removeReference(a);
    // Removing a reference from null does nothing; the count drops from 2 to 1 because of the line
    // before alone.
    CMaterialCache::removeReference(nullptr);
    EXPECT_EQ(1, entry(a)->referenceCount);
}

// All the requested geometry types must be supported, whether the material is new or already
// cached.
TEST_F(RenderMaterialTest, AGeometryTypeTheMaterialLacksIsRefused)
{
    addMaterial("rock", SMaterialBuild());
    mountDisc();
    FastString error;
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("rock", 64, error));
    EXPECT_STREQ("The material 'rock' doesn't support the requested geometry types.  (Edit the material to enable "
                 "these geometry types.)",
                 (const char*)error);
    // The failed first load left an unnamed entry with no reference.
    EXPECT_EQ(0, CMaterialCache::cacheList[0]->referenceCount);
    CMaterial* m = CMaterialCache::loadByName("rock", 63, error);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(1, entry(m)->referenceCount);
    // 64 | 1 asks for one supported type and one that is not, and is still refused. A refused
    // request adds no reference, so the count stays at 1.
    EXPECT_EQ(nullptr, CMaterialCache::loadByName("rock", 64 | 1, error));
    EXPECT_EQ(1, entry(m)->referenceCount);
}

// Entries 0 and 3 go, and the survivors close up in their old order: b moves from 1 to 0, c from 2
// to 1, e from 4 to 2. Each cacheIndex must follow its entry's new place.
TEST_F(RenderMaterialTest, RemoveUnusedRenumbersTheSurvivorsInOrder)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        addMaterial(name, SMaterialBuild());
    mountDisc();
    FastString error;
    std::vector<CMaterial*> loaded;
    for (const char* name : {"a", "b", "c", "d", "e"})
        loaded.push_back(CMaterialCache::loadByName(name, 63, error));
    CMaterialCache::removeReference(loaded[0]);
    CMaterialCache::removeReference(loaded[3]);
    CMaterialCache::materialCacheInitted = true;
    CMaterialCache::removeUnused(true);
    ASSERT_EQ(3, CMaterialCache::cacheUsedCount);
    const char* survivors[] = {"b", "c", "e"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(survivors[i], CMaterialCache::cacheList[i]->name);
        EXPECT_EQ(i, CMaterialCache::cacheList[i]->cacheIndex);
    }
    EXPECT_EQ(nullptr, CMaterialCache::cacheList[3]);
    EXPECT_EQ(nullptr, CMaterialCache::findByName("a"));
    // A new entry takes the next index.
    CMaterial* again = CMaterialCache::loadByName("d", 63, error);
    EXPECT_EQ(3, entry(again)->cacheIndex);
}

// One stream holds a name, a whole record and a marker byte, read one after the other, so each
// read must end exactly where the next begins.
TEST_F(RenderMaterialTest, EmbeddedRecordsByNameAndInline)
{
    addMaterial("brick", SMaterialBuild());
    mountDisc();
    // The name and its zero take six bytes, padded with two more to a multiple of four.
    HostBytes stream = {'b', 'r', 'i', 'c', 'k', 0, 0, 0};
    stream.insert(stream.end(), 4, 0);  // the inline record's zero word
    SMaterialBuild inline_ = distinctMaterial();
    inline_.dependencies.clear();
    appendMaterial(stream, inline_);
    stream.push_back(0x5A);
    CInStreamMemory in(stream.data(), (int)stream.size());
    CMaterial* named = CMaterialCache::loadBinary(in, 63);
    ASSERT_NE(nullptr, named);
    EXPECT_STREQ("brick", named->name);
    // Asks for type 64, which a named material was refused for; an inline record is accepted all
    // the same.
    CMaterial* embedded = CMaterialCache::loadBinary(in, 64);
    ASSERT_NE(nullptr, embedded);
    EXPECT_EQ(0, embedded->name[0]);
    EXPECT_EQ(1, entry(embedded)->referenceCount);
    EXPECT_EQ(0x102030, embedded->selfIlluminationColor);
    // The marker comes next only if the inline record was read to its exact end.
    EXPECT_EQ(0x5A, in.getChar());
    // Nothing is left in the stream, which gives null and does not stop the program.
    EXPECT_EQ(nullptr, CMaterialCache::loadBinary(in, 63));
}

// Unnamed entries (inline records, failed loads) are no one's name: asking
// for an empty name goes to the files and their placeholder, never hands out
// another user's material.
TEST_F(RenderMaterialTest, AnEmptyNameFindsNoUnnamedEntry)
{
    addStockMaterials();
    mountDisc();
    // Four zero bytes are an empty name with its padding, which marks an inline record.
    HostBytes stream(4, 0);
    SMaterialBuild inline_ = distinctMaterial();
    inline_.dependencies.clear();
    appendMaterial(stream, inline_);
    CInStreamMemory in(stream.data(), (int)stream.size());
    CMaterial* embedded = CMaterialCache::loadBinary(in, 63);
    ASSERT_NE(nullptr, embedded);
    FastString error;
    CMaterial* empty = CMaterialCache::loadByName("", 63, error);
    ASSERT_NE(nullptr, empty) << (const char*)error;
    EXPECT_NE(embedded, empty);
    // The colour 0x102030 belongs to the embedded record, so it would show that its contents had
    // been handed out.
    EXPECT_NE(0x102030, empty->selfIlluminationColor);
    EXPECT_EQ(1, entry(embedded)->referenceCount);
}

// A name inside a stream has to load: with no file and no placeholder the program stops, where
// loadByName() would return null.
TEST_F(RenderMaterialTest, AnEmbeddedNameThatCannotLoadStops)
{
    mountDisc();
    const HostBytes stream = {'n', 'o', 'n', 'e', 0, 0, 0, 0};
    CInStreamMemory in(stream.data(), (int)stream.size());
    EXPECT_TEXTURE_DEATH(CMaterialCache::loadBinary(in, 63),
                         "Can't cache material 'none'.  Can't open 'materials.none.mtb'");
}

// A chunk enters the cache with no reference, and a later load by name finds it there. No material
// file is on the disc, so the load can only come from the cache.
TEST_F(RenderMaterialTest, APackageChunkIsCachedUnderItsNameWithoutTheExtension)
{
    mountDisc();
    SMaterialBuild first;
    first.alphaRef = 1;
    SMaterialBuild second;
    second.alphaRef = 2;
    const HostBytes a = buildMaterial(first), b = buildMaterial(second);
    CInStreamMemory inA(a.data(), (int)a.size()), inB(b.data(), (int)b.size());
    CMaterialCache::packageHandler__mat(0, "sets\\lobby.mtb", inA);
    // The same name in capitals: the first material stays, and the second stream is not read at
    // all, so its position remains 0.
    CMaterialCache::packageHandler__mat(0, "SETS\\LOBBY.mtb", inB);
    EXPECT_EQ(0, inB.tell());
    CMaterialCacheEntry* found = CMaterialCache::findByName("sets\\lobby");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(1, found->alphaRef);
    // No one holds the material yet, so the load below brings the count to 1 and not 2.
    EXPECT_EQ(0, found->referenceCount);
    FastString error;
    EXPECT_EQ(found, CMaterialCache::loadByName("sets\\lobby", 63, error));
    EXPECT_EQ(1, found->referenceCount);
    // A damaged chunk names nothing.
    const HostBytes cut(a.begin(), a.begin() + 100);
    CInStreamMemory inCut(cut.data(), (int)cut.size());
    CMaterialCache::packageHandler__mat(0, "sets\\cut.mtb", inCut);
    EXPECT_EQ(nullptr, CMaterialCache::findByName("sets\\cut"));
}

// Stock materials carry the count kMaterialPinned, which adding and removing references leave
// alone, so they survive clean-ups until kill().
TEST_F(RenderMaterialTest, StockMaterialsArePinnedUntilKill)
{
    addStockMaterials();
    mountDisc();
    CMaterialCache::init();
    ASSERT_EQ(5, CMaterialCache::cacheUsedCount);
    const char* names[] = {"stock\\white_diffuse", "stock\\white_self_illuminated", "stock\\black", "stock\\heinous",
                           "stock\\texture_diffuse"};
    for (int i = 0; i < eStockMaterial_Count; ++i) {
        CMaterial* stock = CMaterialCache::getStockMaterial(EStockMaterial(i));
        ASSERT_NE(nullptr, stock);
        EXPECT_STREQ(names[i], stock->name);
        EXPECT_EQ(kMaterialPinned, entry(stock)->referenceCount);
    }
    CMaterial* white = CMaterialCache::getStockMaterial(eStockMaterial_WhiteDiffuse);
    CMaterialCache::addReference(white);
    CMaterialCache::removeReference(white);
    // One removal more than there were additions, so an ordinary count would have gone down.
    CMaterialCache::removeReference(white);
    EXPECT_EQ(kMaterialPinned, entry(white)->referenceCount);
    CMaterialCache::removeUnused(false);
    EXPECT_EQ(5, CMaterialCache::cacheUsedCount);

    // The stock textures are cached with the 2D textures.
    CMini3D::cache2DTextures();
    EXPECT_GT(white->diffuseMap[0].slot, 0);
    EXPECT_GT(CMaterialCache::getStockMaterial(eStockMaterial_Black)->diffuseMap[0].slot, 0);

    CMaterialCache::kill();
    EXPECT_FALSE(CMaterialCache::materialCacheInitted);
    EXPECT_EQ(0, CMaterialCache::cacheUsedCount);
    // The stock list is cleared along with the cache, so it holds no pointer to a dropped entry.
    EXPECT_EQ(nullptr, CMaterialCache::getStockMaterial(eStockMaterial_Black));
}

// A reference still held at kill() is a leak and stops the program. The count in the message is 1,
// so the five pinned stock materials are not included.
TEST_F(RenderMaterialTest, KillWithAMaterialStillReferencedStops)
{
    addStockMaterials();
    addMaterial("kept", SMaterialBuild());
    mountDisc();
    CMaterialCache::init();
    FastString error;
    ASSERT_NE(nullptr, CMaterialCache::loadByName("kept", 63, error));
    EXPECT_TEXTURE_DEATH(CMaterialCache::kill(),
                         "1 materials left in the material cache.  See debug output for more info.");
}

// Stock materials have no fall-back when the placeholder is missing too: init() stops and names
// the first one it could not load.
TEST_F(RenderMaterialTest, AMissingStockMaterialStops)
{
    mountDisc();
    EXPECT_TEXTURE_DEATH(CMaterialCache::init(),
                         "Can't load stock material 'stock.white_diffuse'.  Can't open 'materials.stock.white_diffuse.mtb'");
}

// Unlike removeReference(), which accepts null, adding a reference to null stops the program.
TEST_F(RenderMaterialTest, AddingAReferenceToNoMaterialStops)
{
    EXPECT_TEXTURE_DEATH(CMaterialCache::addReference(nullptr),
                         "CMaterialCache::addReference - can't add reference to NULL material!");
}

// Equality has two rules: if a material has a name, the name decides; if neither has one, the
// contents are compared, with texture names matched regardless of case.
TEST_F(RenderMaterialTest, NamedMaterialsCompareByNameAndUnnamedOnesByContent)
{
    CMaterialGen2 a, b;
    a.diffuseMap[0].setName("Rock.tga");
    b.diffuseMap[0].setName("rock.TGA");
    EXPECT_TRUE(a == b);
    struct Change {
        const char* what;
        void (*apply)(CMaterialGen2&);
    };
    const Change changes[] = {
        {"sphere map", [](CMaterialGen2& m) { m.sphereMap.setName("env.tga"); }},
        {"blend mode", [](CMaterialGen2& m) { m.blendMode = 1; }},
        {"specular power", [](CMaterialGen2& m) { m.maxSpecularPower = 2.0f; }},
        {"transform", [](CMaterialGen2& m) { m.textureTransform.flags = 1; }},
        {"flags2", [](CMaterialGen2& m) { m.flags2 = 0; }},
        {"cull mode", [](CMaterialGen2& m) { m.cullMode = 1; }},
        {"self-illumination", [](CMaterialGen2& m) { m.selfIlluminationColor = 0; }},
    };
    for (const Change& c : changes) {
        // Each change is made to a fresh copy of b, so every row differs from a in one field only.
        CMaterialGen2 changed = b;
        c.apply(changed);
        EXPECT_FALSE(a == changed) << c.what;
    }
    // The third bump map and the cached flag take no part.
    CMaterialGen2 c = b;
    c.bumpMap[2].setName("other.tga");
    c.cachedFlag = 1;
    EXPECT_TRUE(a == c);
    // Named: the name alone, ignoring case.
    std::strcpy(a.name, "Lobby");
    // The contents still match, but one has a name and the other has none.
    EXPECT_FALSE(a == b);
    CMaterialGen2 d;
    std::strcpy(d.name, "LOBBY");
    // The blend mode and the diffuse map both differ from a, and the two are still equal by name.
    d.blendMode = 8;
    EXPECT_TRUE(a == d);
}

// An unnamed material shows its first diffuse map in brackets; once it has a name, the name is
// shown alone.
TEST_F(RenderMaterialTest, TheDisplayNameFallsBackToTheDiffuseMap)
{
    CMaterialGen2 m;
    m.diffuseMap[0].setName("rock.tga");
    EXPECT_STREQ("(rock.tga)", (const char*)m.getDisplayName());
    std::strcpy(m.name, "walls\\rock");
    EXPECT_STREQ("walls\\rock", (const char*)m.getDisplayName());
    EXPECT_EQ(&m, m.getAsMaterialGen2());
    EXPECT_EQ(nullptr, m.getAsMaterialGen3());
    EXPECT_EQ(0x6001A, getCurrentCMaterialVersionBinary(EPlatform(0)));
}

// Runs against the built demo disc and not the in-memory files, and is skipped when that disc is
// not there.
TEST_F(RenderMaterialTest, TheDemoDiscMaterialsAndLightTexturesLoadWithoutPlaceholders)
{
    const std::string vadiv = toolPath("vadiv");
    // Strips two path parts from the tool's path: /x/bin/vadiv gives /x/bin, then /x, and the disc
    // is /x/data/demo_disc.
    const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
    const std::string disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
    struct stat st;
    if (stat((disc + "/materials/placeholder.bfm").c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    CMaterialCache::init();
    CMini3D::cache2DTextures();
    FastString error;
    CMaterial* water = CMaterialCache::loadByName("water_refract_mask", 1, error);
    CMaterial* scroll = CMaterialCache::loadByName("demo_scroll", 63, error);
    ASSERT_NE(nullptr, water);
    ASSERT_NE(nullptr, scroll);
    CStrList warnings, errors;
    EXPECT_TRUE(water->cache(error, warnings));
    EXPECT_TRUE(scroll->cache(error, warnings));
    EXPECT_TRUE(scroll->textureTransform.flags & C2DTransform::kFlagTimeVarying);
    EXPECT_TRUE(CBasicLightInfo::cacheDefaultLightTextures(errors, warnings));
    EXPECT_EQ(0, warnings.count);
    EXPECT_EQ(0, errors.count);
    // Must come before the missing material is asked for below, as that load falls back to the
    // placeholder.
    EXPECT_TRUE(sWarnings.empty()) << sWarnings.front();
    // The placeholder file is there for missing materials.
    CMaterial* missing = CMaterialCache::loadByName("no_such_material", 63, error);
    ASSERT_NE(nullptr, missing);
    EXPECT_STREQ("demo_checker.tga", missing->diffuseMap[0].name);
    // All three references have to go back first, or kill() would stop the program.
    CMaterialCache::removeReference(water);
    CMaterialCache::removeReference(scroll);
    CMaterialCache::removeReference(missing);
    CMaterialCache::kill();
}

}  // namespace
