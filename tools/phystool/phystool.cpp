// phystool: builds and dumps physics object files (".phys2b").
//
//   phystool create OUT.phys2b LISTING.txt
//   phystool dump FILE.phys2b
//
// The listing is the readable form of tests/support/phys2b_listing.h; dump
// prints what the engine's reader makes of a file in that same form, so a
// canonical listing comes back unchanged.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/physobj_def.h"
#include "tests/support/phys2b_listing.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kTool = "phystool";

// The version numbers in this text are typed by hand, while dump compares against
// kPhysicsFileVersion, kPhysicsBasePropertiesVersion and kPhysicsPropertiesVersion. When one of
// those constants changes, this text has to be changed with it.
const char* kUsage =
    "usage: phystool create OUT.phys2b LISTING.txt\n"
    "       phystool dump FILE.phys2b\n"
    "       phystool --help\n"
    "\n"
    "create: writes a physics object file (version 7, base properties 4,\n"
    "properties 1) from a listing; dump: prints a file as a listing.\n"
    "\n"
    "Listing, one record a line ('#' starts a comment), KEY=VALUE words;\n"
    "keys left out keep their defaults:\n"
    "  model name=NAME                      models, in index order\n"
    "  gibset MODEL:PART ...                gib sets, in index order\n"
    "  object name=NAME props=I hitPoints=F mass=F centre=X,Y,Z\n"
    "         inertia=12 numbers trailing=I  an object definition; the first\n"
    "                                       is the one a level object gets\n"
    "    component kind=I sub=NAME flags=I hitPoints=F props=I aux=I states=I\n"
    "              gibSet=I neighbours=I,J,...\n"
    "    part kind=I component=I state=I mass=F centre=X,Y,Z inertia=...\n"
    "    render part=I model=I modelPart=I\n"
    "    collision part=I model=I handle=I type=I offset=X,Y,Z size=X,Y,Z\n"
    "              rotation=9 numbers ground=I material=I\n"
    "  properties value0=F value1=F name0=S ... name9=S value2=F value3=F\n"
    "             value4=F flags=I value5=F damageThreshold=F gameInt=I\n"
    "             gameEffect=S gameValue1=F gameName=S gameValue2=F\n"
    "Component, part, render and collision lines belong to the object above\n"
    "them; a sub-object names an object listed below. In names, %XX (hex)\n"
    "stands for a byte that is a space, '#', '%', '=', ',' or not printable.\n"
    "Every index must name a listed record.\n";

// The callback create hands to createFromSource: it turns the listing's lines into the bytes of
// the output file. On a listing that does not parse it returns false with the parser's message in
// error, and leaves bytes and summary as they were.
bool makeFile(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    CPhys2bBuilder file;
    if (!parsePhys2bListing(lines, file, error))
        return false;
    const std::vector<uint8_t> built = file.build();
    // build() returns a std::vector while the callback's result is a HostBytes, so the bytes are
    // copied across.
    bytes.assign(built.begin(), built.end());
    // One definition and two models give "1 object(s), 2 model(s)".
    summary = hostNumber((long long)file.definitions.size()) + " object(s), " +
              hostNumber((long long)file.models.size()) + " model(s)";
    return true;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "create takes OUT.phys2b and LISTING.txt");
    // argv[0] is the output and argv[1] the listing, the same order as in the usage text; makeFile
    // sees only the lines, not the paths.
    return createFromSource(kTool, argv[0], argv[1], makeFile);
}

// Copies the engine's mass record field by field into the builder's. describe uses it both for a
// whole object and for each logical part, so a field added to the mass record needs copying only
// here.
SPhys2bMass massOf(const Mass& m)
{
    SPhys2bMass out;
    out.mass = m.mass;
    for (int i = 0; i < 3; ++i)
        out.centre[i] = m.centre[i];
    for (int i = 0; i < 12; ++i)
        out.inertia[i] = m.inertia[i];
    return out;
}

// The builder's view of a file the engine has read.
void describe(const CPhysicsFile& f, CPhys2bBuilder& b)
{
    // Records refer to each other by position: a gib, a render part and a collision part by model
    // index, a component by gib set and properties index. So every list here is copied in order
    // with nothing skipped or merged, which keeps index i of the file at index i of the builder.
    // Leaving out even one record would shift what the later indices mean.
    for (int i = 0; i < f.models.n(); ++i)
        b.models.push_back((const char*)f.models[i].name);
    for (int s = 0; s < f.gibSets.n(); ++s) {
        // The set is added before its gibs are looked at, so a set without gibs still takes its
        // place and the sets after it keep their index.
        b.gibSets.emplace_back();
        for (int g = 0; g < f.gibSets[s].gibs.n(); ++g)
            b.gibSets.back().push_back({f.gibSets[s].gibs[g].modelIndex, f.gibSets[s].gibs[g].partIndex});
    }
    for (int i = 0; i < f.definitions.n(); ++i) {
        const CPhysicsObjectDefinition& d = f.definitions[i];
        SPhys2bDefinition o;
        o.name = (const char*)d.name;
        o.propertiesIndex = d.propertiesIndex;
        for (int c = 0; c < d.components.n(); ++c) {
            const CPhysicsObjectComponent& src = d.components[c];
            SPhys2bComponent comp;
            comp.kind = src.kind;
            // The engine holds a sub-object as a pointer to another definition, the listing as
            // that definition's name. A component without one has a null pointer, which must be
            // tested before the name is read and becomes the empty string.
            comp.subObject = src.subObject ? (const char*)src.subObject->name : "";
            comp.flags = src.flags;
            comp.hitPoints = src.hitPoints;
            comp.propertiesIndex = src.propertiesIndex;
            comp.auxIndex = src.auxIndex;
            comp.damageStateCount = src.damageStateCount;
            comp.gibSetIndex = src.gibSetIndex;
            // The engine keeps neighbours as a pointer and a count; the pair of pointers marks the
            // range to copy, and a count of 0 gives an empty list.
            comp.neighbours.assign(src.neighbours, src.neighbours + src.neighbourCount);
            o.components.push_back(comp);
        }
        for (int p = 0; p < d.logicalParts.n(); ++p) {
            const CPhysicsObjectLogicalPart& src = d.logicalParts[p];
            SPhys2bLogicalPart part;
            part.kind = src.kind;
            part.componentIndex = src.componentIndex;
            part.damageState = src.damageState;
            part.mass = massOf(src.mass);
            o.logicalParts.push_back(part);
        }
        // The braces fill the builder's record by position, so the order logical part, model, part
        // within the model has to match the order of its fields.
        for (int r = 0; r < d.renderParts.n(); ++r)
            o.renderParts.push_back(
                {d.renderParts[r].logicalPartIndex, d.renderParts[r].modelIndex, d.renderParts[r].partIndex});
        for (int c = 0; c < d.collisionParts.n(); ++c) {
            const CPhysicsObjectCollisionPart& src = d.collisionParts[c];
            SPhys2bCollisionPart part;
            part.logicalPart = src.logicalPartIndex;
            part.model = src.modelIndex;
            part.handle = src.collisionPartHandle;
            part.type = src.geomInfo.type;
            // The engine's vectors have named x, y and z members, the builder's records plain
            // arrays. The values are gathered into local arrays first, so that sizeof below covers
            // all three floats in one copy.
            const float offset[3] = {src.geomInfo.offset.x, src.geomInfo.offset.y, src.geomInfo.offset.z};
            const float size[3] = {src.geomInfo.size.x, src.geomInfo.size.y, src.geomInfo.size.z};
            std::memcpy(part.offset, offset, sizeof offset);
            std::memcpy(part.size, size, sizeof size);
            // Flattens the 3x3 matrix row by row: k / 3 is the row and k % 3 the column, so k = 5
            // reads m[1][2].
            for (int k = 0; k < 9; ++k)
                part.rotation[k] = src.geomInfo.rotation.m[k / 3][k % 3];
            part.groundType = src.geomInfo.groundType;
            part.material = src.geomInfo.material;
            o.collisionParts.push_back(part);
        }
        o.hitPoints = d.hitPoints;
        o.mass = massOf(d.mass);
        o.trailingValue = d.trailingValue;
        // Added only once all its parts are filled in, because push_back stores a copy of o and
        // later changes to o would not reach the list.
        b.definitions.push_back(o);
    }
    for (int i = 0; i < f.properties.n(); ++i) {
        const CPhysicsObjectProperties& src = f.properties[i];
        SPhys2bProperties p;
        p.value0 = src.value0;
        p.value1 = src.value1;
        // All ten names are copied, used or not, since the listing tells them apart by their
        // position, name0 to name9.
        for (int k = 0; k < 10; ++k)
            p.names[k] = (const char*)src.name[k];
        p.value2 = src.value2;
        p.value3 = src.value3;
        p.value4 = src.value4;
        p.flags = src.flags;
        p.value5 = src.value5;
        p.damageThreshold = src.damageThreshold;
        p.gameInt = src.gameInt;
        p.gameEffect = (const char*)src.gameEffect;
        p.gameValue1 = src.gameValue1;
        p.gameName = (const char*)src.gameName;
        p.gameValue2 = src.gameValue2;
        b.properties.push_back(p);
    }
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A non-zero result is the exit code to hand back. argv[0] is read only after this call has
    // let the arguments through.
    if (const int refused = readDumpInput(kTool, argc, argv, bytes))
        return refused;
    const HostString where = toolQuoted(argv[0]) + ": ";
    // The reader stops the program on a wrong version; say which instead.
    static const struct {
        const char* what;
        int32_t wanted;
    } kVersions[] = {{"file version", kPhysicsFileVersion},
                     {"base properties version", kPhysicsBasePropertiesVersion},
                     {"properties version", kPhysicsPropertiesVersion}};
    // The three versions are the first three 32-bit numbers of the file, at bytes 0, 4 and 8. Each
    // round first asks for the bytes it is about to read: 4, then 8, then 12. A short file is
    // therefore reported before anything past its end is touched, and the first version that
    // differs is the one named.
    for (int i = 0; i < 3; ++i) {
        if (bytes.size() < size_t(4 * (i + 1)))
            return toolFailure(kTool, where + "the file is too short for its versions");
        // Puts the number together from its lowest byte up, so the result does not depend on the
        // host's byte order: 07 00 00 00 gives 7. Each byte is widened to uint32_t before the
        // shift, because a byte of 128 or more shifted by 24 would not fit a signed int.
        const int32_t v = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                  uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
        if (v != kVersions[i].wanted)
            return toolFailure(kTool, where + kVersions[i].what + " " + hostNumber(v) + ", wanted " +
                                          hostNumber(kVersions[i].wanted));
    }
    // Set before loadBinary, so that the hook is in place by the time the reader runs.
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    FastString error;
    CPhysicsFile* file = new CPhysicsFile;
    if (!file->loadBinary(stream, error)) {
        delete file;
        return toolFailure(kTool, where + (const char*)error);
    }
    // What the reader left unread: a file of 500 bytes with the stream at 480 leaves 20.
    const int rest = int(bytes.size()) - stream.tell();
    CPhys2bBuilder b;
    describe(*file, b);
    // describe reads out of *file, so it has to come first. Deleting here, before rest is looked
    // at, means neither way out below has the file left to free.
    delete file;
    if (rest > 0)
        return toolFailure(kTool, where + hostNumber(rest) + " bytes follow the properties");
    // The listing goes out only after every check has passed, so a refused file prints no partial
    // listing. fwrite takes the length from the string and adds nothing to it.
    const HostString listing = writePhys2bListing(b);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    // The 2 is the number of entries in kCommands and has to grow with the table. The commands get
    // their arguments without the program and command names, which is why argv[0] is the first
    // file in create and dump.
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
