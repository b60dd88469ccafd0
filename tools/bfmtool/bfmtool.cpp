// bfmtool: builds and dumps skinned model (".bfm") files.
//
//   bfmtool create OUT.bfm SOURCE.txt
//   bfmtool dump FILE.bfm
//
// The packets and materials are written by the project's packet and
// material writers; dumping reads the file with the engine's own reader.
#include "engine/anim/deformable_model.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/material.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>

namespace {

// Builds a skinned model file from a line-based text source and prints what the engine reads from
// one. For create, makeModel feeds each line to parseLine, which appends to a CBfmBuilder; it then
// checks the references that depend on the whole source and asks the builder for the bytes. For
// dump, CDeformableModel loads its header and then its data, and its contents are printed. Parts,
// materials and palettes must come before the packets that use them, and vertices and triangles go
// to the last packet. The model has a single level, created before the first line is parsed.
const char* kUsage =
    "usage: bfmtool create OUT.bfm SOURCE.txt\n"
    "       bfmtool dump FILE.bfm\n"
    "       bfmtool --help\n"
    "\n"
    "Model source, one item a line ('#' starts a comment):\n"
    "  skeleton NAME                  the skeleton file the model uses\n"
    "  bone X Y Z [child N] [value V] rest position relative to the parent;\n"
    "                                 one line per skeleton bone, in order\n"
    "  part NAME BONE MINX MINY MINZ MAXX MAXY MAXZ [flags F]\n"
    "  tag NAME BONE [16 numbers]     a transform on a bone, -1 in body space (identity)\n"
    "  material [blend N] [diffuse TEXTURE]\n"
    "  palette BONE...                at most 128 bones\n"
    "  morph NAME\n"
    "  level P1 P2                    the level's parameters (100 0)\n"
    "  packet MATERIAL PALETTE [show PART...] [hide PART...]\n"
    "  vertex X Y Z BONE [normal NX NY NZ] [uv U V]\n"
    "                                 a vertex of the last packet, weighted to\n"
    "                                 one palette position (normal 0 1 0, uv 0 0\n"
    "                                 when left out)\n"
    "  triangle A B C                 vertex indices of the last packet\n"
    "dump: prints what the engine reads from a \".bfm\" file.\n";

int usageError(const HostString& message)
{
    return toolUsageError("bfmtool", message);
}

// Reads exactly count numbers starting at word from, and ignores any words after them, so callers
// check the rest of the line themselves. On failure out may already hold the numbers before the
// bad word.
bool parseFloats(const HostVector<HostString>& w, size_t from, size_t count, float* out)
{
    if (w.size() < from + count)
        return false;
    for (size_t k = 0; k < count; ++k)
        if (!parseSourceFloat(w[from + k], &out[k]))
            return false;
    return true;
}

// Takes every remaining word and appends to out without clearing it, so callers pass a fresh
// vector. No words left counts as success, which is why callers also check the word count.
bool parseInts(const HostVector<HostString>& w, size_t from, HostVector<int32_t>& out)
{
    for (size_t k = from; k < w.size(); ++k) {
        int v = 0;
        if (!parseSourceInt(w[k], &v))
            return false;
        out.push_back(v);
    }
    return true;
}

// Optional "KEY NUMBER" pairs after the fixed words.
bool parseOptions(const HostVector<HostString>& w, size_t from, const char* const* keys, int* values, int count)
{
    // Values are written only for the keys present, so the caller sets the defaults beforehand.
    // With "child 4 value 2" the pairs can come in either order, and a repeated key keeps its last
    // number. An unknown key or a key without a number fails the line.
    for (size_t k = from; k < w.size(); k += 2) {
        int i = 0;
        while (i < count && w[k] != keys[i])
            ++i;
        if (i == count || k + 1 >= w.size() || !parseSourceInt(w[k + 1], &values[i]))
            return false;
    }
    return true;
}

// "normal NX NY NZ" and "uv U V", each at most once, after the fixed words.
bool parseVertexOptions(const HostVector<HostString>& w, size_t from, SPacketBuildVertex& v)
{
    bool normal = false, uv = false;
    // The step depends on the option: for "normal 0 1 0 uv 1 0" starting at word 5, normal moves k
    // to 9 and uv moves it to 12. A repeated option matches neither branch and is refused.
    for (size_t k = from; k < w.size();) {
        if (w[k] == "normal" && !normal && parseFloats(w, k + 1, 3, v.nrm)) {
            normal = true;
            k += 4;
        } else if (w[k] == "uv" && !uv && parseFloats(w, k + 1, 2, v.uv)) {
            uv = true;
            k += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Gives the index that packets store in place of the name, or -1 when there is no such part. If
// two parts share a name, the first one is found.
int findPart(const CBfmBuilder& b, const HostString& name)
{
    for (size_t i = 0; i < b.parts.size(); ++i)
        if (b.parts[i].name == name)
            return int(i);
    return -1;
}

// Fills p from a packet line. Materials, palettes and parts are looked up among those read so far,
// so a reference to a later line is refused. p is a local of parseLine and joins the level only on
// success.
bool parsePacket(const HostVector<HostString>& w, CBfmBuilder& b, SBfmBuildPacket& p, HostString& error)
{
    if (w.size() < 3 || !parseSourceInt(w[1], &p.material) || !parseSourceInt(w[2], &p.palette))
        return error = "packet needs MATERIAL PALETTE", false;
    if (p.material < 0 || size_t(p.material) >= b.materials.size())
        return error = "packet material " + w[1] + " is not a material defined before", false;
    if (p.palette < 0 || size_t(p.palette) >= b.palettes.size())
        return error = "packet palette " + w[2] + " is not a palette defined before", false;
    HostVector<uint16_t>* list = nullptr;
    for (size_t k = 3; k < w.size(); ++k) {
        if (w[k] == "show" || w[k] == "hide") {
            // The keyword selects the list for the names after it, until the next keyword. In
            // "packet 0 0 show head hide hat", head goes to showParts and hat to hideParts. Parts
            // named show or hide cannot be listed, since those words are taken as keywords.
            list = w[k] == "show" ? &p.showParts : &p.hideParts;
            continue;
        }
        const int part = findPart(b, w[k]);
        // A name before the first show or hide has no list to go to, so it is refused with the
        // same message as an unknown part.
        if (!list || part < 0)
            return error = "'" + w[k] + "' is not a part defined before (show PART... hide PART...)", false;
        // The limit applies to each list separately and is tested before the append, so a list can
        // hold exactly kMaxBonePacketParts entries.
        if (list->size() == size_t(kMaxBonePacketParts))
            return error = "more than " + hostNumber(kMaxBonePacketParts) + " show or hide parts", false;
        list->push_back(uint16_t(part));
    }
    p.packet.skinned = true;
    p.packet.positionFrac = 8;
    return true;
}

bool parseLine(const HostVector<HostString>& w, CBfmBuilder& b, HostString& error)
{
    SBfmBuildLevel& level = b.levels[0];
    // Taken afresh for each line, because adding a packet may move the earlier ones. Null means
    // that no packet has been read yet.
    SBfmBuildPacket* packet = level.packets.empty() ? nullptr : &level.packets.back();
    if (w[0] == "skeleton" && w.size() == 2) {
        if (w[1].size() > 127)
            return error = "skeleton name is longer than 127 characters", false;
        b.skeleton = w[1];
    } else if (w[0] == "bone") {
        SBfmBuildBone bone;
        static const char* const kKeys[] = {"child", "value"};
        // The values used when the options are left out: child -1 and value 0.
        int values[2] = {-1, 0};
        if (!parseFloats(w, 1, 3, bone.origin) || !parseOptions(w, 4, kKeys, values, 2))
            return error = "bone needs X Y Z [child N] [value V]", false;
        bone.orientingChild = values[0];
        bone.value = values[1];
        b.bones.push_back(bone);
        if (b.bones.size() > size_t(MAX_BONES))
            return error = "more than " + hostNumber(MAX_BONES) + " bones", false;
    } else if (w[0] == "part") {
        SBfmBuildPart part;
        static const char* const kKeys[] = {"flags"};
        int flags = 1;
        // The word count is tested first because w[2] is read directly. Nine words cover the name,
        // the bone and the six box numbers in words 3 to 8; flags start at word 9.
        if (w.size() < 9 || !parseSourceInt(w[2], &part.bone) || !parseFloats(w, 3, 6, part.box) ||
            !parseOptions(w, 9, kKeys, &flags, 1))
            return error = "part needs NAME BONE MINX MINY MINZ MAXX MAXY MAXZ [flags F]", false;
        // One character of the name field is kept back for the terminator. The message spells the
        // limit out, so it must be changed along with the constant.
        if (w[1].size() > size_t(kModelPartNameSize - 1))
            return error = "part name '" + w[1] + "' is longer than 29 characters", false;
        // Tested before anything is stored, because the part count is used as an index into
        // partFlags just below.
        if (b.parts.size() == size_t(kMaxModelParts))
            return error = "more than " + hostNumber(kMaxModelParts) + " parts", false;
        part.name = w[1];
        // Must come before the push_back, while parts.size() is still the index of the new part.
        b.partFlags[b.parts.size()] = flags;
        b.parts.push_back(part);
    } else if (w[0] == "tag") {
        SBfmBuildTag tag;
        // Only 3 or 19 words pass. With 4 to 18 there are too few numbers for parseFloats, and the
        // last size test catches lines that are too long. With 3 words the transform keeps its
        // default.
        if (w.size() < 3 || !parseSourceInt(w[2], &tag.bone) || (w.size() != 3 && !parseFloats(w, 3, 16, tag.transform)) ||
            (w.size() != 3 && w.size() != 19))
            return error = "tag needs NAME BONE [16 numbers]", false;
        if (w[1].size() > size_t(kModelTagNameSize - 1))
            return error = "tag name '" + w[1] + "' is longer than 23 characters", false;
        tag.name = w[1];
        b.tags.push_back(tag);
    } else if (w[0] == "material") {
        SMaterialBuild m;
        // Options come in pairs, and a key without a value is refused. A line with just "material"
        // is accepted and adds a material with the defaults.
        for (size_t k = 1; k < w.size(); k += 2) {
            if (k + 1 >= w.size())
                return error = "material takes [blend N] [diffuse TEXTURE]", false;
            if (w[k] == "blend" && parseSourceInt(w[k + 1], &m.blendMode))
                continue;
            // The name must be shorter than the field, which leaves room for a terminator. A
            // texture name that is too long gets the general material message.
            if (w[k] == "diffuse" && w[k + 1].size() < size_t(kMaterialBuildNameField)) {
                m.textures[eMatTex_Diffuse1] = w[k + 1];
                continue;
            }
            return error = "material takes [blend N] [diffuse TEXTURE]", false;
        }
        b.materials.push_back(m);
    } else if (w[0] == "palette") {
        HostVector<int32_t> bones;
        if (w.size() < 2 || !parseInts(w, 1, bones))
            return error = "palette needs bone indices", false;
        if (bones.size() > size_t(kMaxPaletteBones))
            return error = "palette of more than " + hostNumber(kMaxPaletteBones) + " bones", false;
        b.palettes.push_back(bones);
    } else if (w[0] == "morph" && w.size() == 2) {
        if (w[1].size() > size_t(kMorphNameSize - 1))
            return error = "morph name is longer than 63 characters", false;
        b.morphNames.push_back(w[1]);
    } else if (w[0] == "level") {
        if (w.size() != 3 || !parseSourceInt(w[1], &level.parameters[0]) ||
            !parseSourceInt(w[2], &level.parameters[1]))
            return error = "level needs P1 P2", false;
    } else if (w[0] == "packet") {
        SBfmBuildPacket p;
        if (!parsePacket(w, b, p, error))
            return false;
        level.packets.push_back(p);
    } else if (w[0] == "vertex") {
        SPacketBuildVertex v;
        int bone = 0;
        if (!packet)
            return error = "vertex before the first packet", false;
        // parseFloats checks its own word count, and the size test then guards the read of w[4].
        // Options start at word 5.
        if (!parseFloats(w, 1, 3, v.pos) || w.size() < 5 || !parseSourceInt(w[4], &bone) ||
            !parseVertexOptions(w, 5, v))
            return error = "vertex needs X Y Z BONE [normal NX NY NZ] [uv U V]", false;
        // The index was checked when the packet was read, and palettes are only ever appended, so
        // it is still in range.
        const HostVector<int32_t>& palette = b.palettes[size_t(packet->palette)];
        // BONE is a position in the palette, not a skeleton bone. With "palette 7 12", a vertex
        // with BONE 1 follows bone 12, and BONE 2 is refused.
        if (bone < 0 || size_t(bone) >= palette.size())
            return error = "vertex bone " + w[4] + " is not a position of the packet's palette", false;
        // The position fits in a byte because it is below the palette's size, which is limited to
        // kMaxPaletteBones.
        v.bones[0] = uint8_t(bone);
        packet->packet.vertices.push_back(v);
    } else if (w[0] == "triangle") {
        HostVector<int32_t> corners;
        if (!packet)
            return error = "triangle before the first packet", false;
        if (w.size() != 4 || !parseInts(w, 1, corners))
            return error = "triangle needs A B C", false;
        for (int32_t c : corners) {
            // Corners may name only vertices already read for this packet, so a triangle has to
            // follow its three vertices.
            if (c < 0 || size_t(c) >= packet->packet.vertices.size())
                return error = "triangle corner " + hostNumber(c) + " is not a vertex of the packet", false;
            packet->packet.indices.push_back(uint16_t(c));
        }
    } else {
        return error = "unknown item '" + w[0] + "'", false;
    }
    return true;
}

// Callback for createFromSource. Line errors read like ":12: triangle needs A B C", while errors
// about the whole model start with ": " because no single line is at fault.
bool makeModel(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    CBfmBuilder b;
    // parseLine uses levels[0] without checking, so the level has to exist before the first line.
    b.levels.resize(1);
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        if (w.empty())
            continue;
        if (!parseLine(w, b, error)) {
            error = ":" + hostNumber(n + 1) + ": " + error;
            return false;
        }
    }
    // Bone references can be judged only now that the number of bones is final.
    const int bones = int(b.bones.size());
    for (const SBfmBuildPart& p : b.parts)
        if (p.bone < 0 || p.bone >= bones)
            return error = ": part '" + p.name + "' uses bone " + hostNumber(p.bone) + " of " +
                           hostNumber(size_t(bones)), false;
    for (const SBfmBuildTag& t : b.tags)
        if (t.bone < kUnboundTagBone || t.bone >= bones)
            return error = ": tag '" + t.name + "' uses bone " + hostNumber(t.bone) + " of " +
                           hostNumber(size_t(bones)), false;
    for (const HostVector<int32_t>& p : b.palettes)
        for (int32_t i : p)
            if (i < 0 || i >= bones)
                return error = ": a palette uses a bone past the " + hostNumber(size_t(bones)) + " bones", false;
    if (b.materials.empty())
        return error = ": a model needs a material", false;
    // A packet without triangles is refused, but a model without any packets passes this loop.
    for (const SBfmBuildPacket& p : b.levels[0].packets)
        if (p.packet.indices.empty())
            return error = ": every packet needs a triangle", false;
    // This call returns only the bytes and no error, so anything that must be refused has to be
    // caught above.
    bytes = b.build();
    summary = hostNumber(b.bones.size()) + " bones, " + hostNumber(b.parts.size()) + " parts, " +
              hostNumber(b.levels[0].packets.size()) + " packets";
    return true;
}

int create(int argc, char** argv)
{
    // argc and argv start after the command name, so argv[0] is the output and argv[1] the source.
    if (argc != 2)
        return usageError("create takes OUT.bfm and SOURCE.txt");
    return createFromSource("bfmtool", argv[0], argv[1], makeModel);
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    if (const int refused = readDumpInput("bfmtool", argc, argv, bytes))
        return refused;
    // Bad files end in the engine's fatal report, as in the game.
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CDeformableModel m;
    // The header is read first and the data continues from the same stream, so these two calls
    // must stay in this order.
    m.loadHeader(stream, argv[0]);
    m.loadData(stream);
    std::printf("model: skeleton %s, %d bones, %d parts, %d tags, %d materials, %d palettes, header %d bytes\n",
                m.getSkeletonName(), m.getBoneCountInFile(), m.getPartCount(), m.getTagCount(),
                m.getMaterialCount(), m.getPaletteCount(), m.getHeaderSize());
    for (int i = 0; i < m.getBoneCountInFile(); ++i) {
        // Bones have no name in this listing; the index printed is the number that parts, tags and
        // palettes refer to.
        const CVector& o = m.getBoneOrigin(i);
        std::printf("bone %d origin %g %g %g child %d\n", i, o.x, o.y, o.z, m.getOrientingChild(i));
    }
    for (int i = 0; i < m.getPartCount(); ++i) {
        const SModelPart& p = m.part(i);
        std::printf("part %s bone %d box %g %g %g %g %g %g flags %d\n", p.name, p.bone, p.box.min.x, p.box.min.y,
                    p.box.min.z, p.box.max.x, p.box.max.y, p.box.max.z, m.getPartFlags(i));
    }
    for (int i = 0; i < m.getTagCount(); ++i)
        std::printf("tag %s bone %d\n", m.getTag(i).name, m.getTag(i).bone);
    for (int i = 0; i < m.getMaterialCount(); ++i)
        std::printf("material %d blend %d diffuse '%s'\n", i, m.getMaterial(i)->blendMode,
                    m.getMaterial(i)->diffuseMap[0].name);
    for (int i = 0; i < m.getPaletteCount(); ++i) {
        std::printf("palette %d:", i);
        // Printed in stored order, since a vertex refers to a palette entry by its position.
        for (int k = 0; k < m.getPalette(i).count; ++k)
            std::printf(" %d", m.getPalette(i).indices[k]);
        std::printf("\n");
    }
    for (int i = 0; i < m.getMorphNameCount(); ++i)
        std::printf("morph %s\n", m.getMorphName(i));
    const SModelLevel& level = m.getLevel();
    for (int p = 0; p < level.packetCount; ++p) {
        const CBonePacket& packet = level.packets[p];
        std::printf("packet %d material %d palette %d show %d hide %d vertices %d faces %d\n", p,
                    packet.materialIndex, packet.paletteIndex, packet.showPartCount, packet.hidePartCount,
                    packet.vertexCount, packet.faceCount);
    }
    // Comes last because the level and packet references above point into the model's data.
    m.freeMemory();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The entry count passed to runToolCommands has to match this table.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, "bfmtool", kUsage, kCommands, 2);
}
