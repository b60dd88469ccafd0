// smbtool: builds and dumps rigid model (".smb") files.
//
//   smbtool create OUT.smb SOURCE.txt
//   smbtool dump FILE.smb
//
// Dumping reads the file with the engine's own model reader.
#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/model_rigid.h"
#include "engine/world/collision_tree_services.h"
#include "tests/support/host_file.h"
#include "tests/support/smb_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"
#include "sdk/dvd/control.h"

#include <cstdio>

namespace {

// Turns a line-based model source into model bytes, and prints what CModel holds after reading
// such bytes back. For create, createFromSource is given makeModel, which has parseModel fill an
// SSmbBuild and then hands it to buildSmb. parseModel works in two stages: the lines add parts in
// order, with triangles going to the part opened last, while key lines wait until the part and
// frame counts are final. For dump, the disc root is set before the model loads, because materials
// are looked up there. Both commands number parts alike: mesh, then collision, then tag parts.
const char* kUsage =
    "usage: smbtool create OUT.smb SOURCE.txt\n"
    "       smbtool dump FILE.smb\n"
    "       smbtool --help\n"
    "\n"
    "Model source, one item a line ('#' starts a comment):\n"
    "  material BLEND            a material without textures (palette index in order)\n"
    "  material NAME             the material file of that name (materials/NAME.mtb)\n"
    "  mesh NAME MATERIAL        opens a mesh part drawn with palette entry MATERIAL\n"
    "  collision NAME GROUND     opens a collision part of that ground type\n"
    "  tri X Y Z X Y Z X Y Z     a triangle of the open mesh or collision part\n"
    "  tri X Y Z U V X Y Z U V X Y Z U V   a mesh triangle with texture coordinates\n"
    "  tag NAME                  a tag part\n"
    "  frames COUNT [FPS]        key frames (1 and 30 when missing)\n"
    "  box X0 Y0 Z0 X1 Y1 Z1     the model's box\n"
    "  key FRAME PART QW QX QY QZ X Y Z\n"
    "                            a part's rotation and position at a frame;\n"
    "                            parts count mesh, collision, then tag parts\n"
    "Names are at most 47 characters; material names at most 255.\n"
    "dump: prints what the engine reads from a \".smb\" file (materials named by\n"
    "the file are looked up on the disc that holds it: the folder above \"models\").\n";

int usageError(const HostString& message)
{
    return toolUsageError("smbtool", message);
}

int fail(const HostString& message)
{
    return toolFailure("smbtool", message);
}

// Reads the words from `first` to the end of the line as numbers. The word count has to match
// exactly, so surplus words are refused as well as missing ones: nine numbers after the item word
// need w.size() == 10. When a word fails to parse, the numbers before it are already in `out`.
bool parseFloats(const HostVector<HostString>& w, size_t first, float* out, size_t count)
{
    if (w.size() != first + count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!parseSourceFloat(w[first + i], &out[i]))
            return false;
    return true;
}

// Adds a triangle to a mesh packet: three vertices of its own, each
// `stride` numbers of the list (x, y, z, then u, v when there are five).
void addMeshTriangle(SPacketBuild& packet, const float* p, int stride)
{
    for (int k = 0; k < 3; ++k) {
        SPacketBuildVertex v;
        for (int c = 0; c < 3; ++c)
            v.pos[c] = p[k * stride + c];
        // With a stride of 3 the uv keeps whatever a new vertex starts with.
        if (stride == 5) {
            v.uv[0] = p[k * stride + 3];
            v.uv[1] = p[k * stride + 4];
        }
        // The index is taken before the push, so it names the vertex about to be added: the second
        // triangle gets 3, 4 and 5. It fits 16 bits because parseModel gives up on a source once a
        // part passes 65535 vertices.
        packet.indices.push_back((uint16_t)packet.vertices.size());
        packet.vertices.push_back(v);
    }
}

// Positions lie in one flat list of floats here, so size() / 3 is the number of the next vertex
// and has to be read before its three floats are pushed. One attribute goes in per triangle, which
// keeps that list in step with the indices.
void addCollisionTriangle(SSmbCollisionPart& part, const float* p)
{
    for (int k = 0; k < 3; ++k) {
        part.indices.push_back((uint16_t)(part.vertices.size() / 3));
        for (int c = 0; c < 3; ++c)
            part.vertices.push_back(p[k * 3 + c]);
    }
    part.attributes.push_back(0);
}

// A key line held back until the whole source is read: its slot depends on the total part count,
// which later lines can still raise.
struct SKeyLine {
    int frame, part;
    SSmbKey key;
};

// Fills `b` from the source and returns false at the first error. Errors in a line begin with its
// number, counted from 1; errors about the model as a whole begin with a colon, and makeModel
// relies on that difference. The form `return error = ..., false` stores the message and then
// returns false through the comma operator.
bool parseModel(const HostVector<HostString>& lines, SSmbBuild& b, HostString& error)
{
    // Says which list's last part takes the tri lines. A tag line closes the part; material,
    // frames, box and key lines leave it open, so they may stand between its triangles.
    enum { eNone, eMesh, eCollision } open = eNone;
    HostVector<SKeyLine> keys;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        const HostString at = hostNumber(n + 1) + ": ";
        if (w.empty())
            continue;
        // One length check for the three items that carry a part name. A line without a name
        // passes on to the item's own word count check.
        if ((w[0] == "mesh" || w[0] == "collision" || w[0] == "tag") && w.size() >= 2 && w[1].size() > 47)
            return error = at + "name '" + w[1] + "' is longer than 47 characters", false;
        int value = 0;
        if (w[0] == "material") {
            if (w.size() != 2)
                return error = at + "material takes a blend mode or a material name", false;
            if (w[1].size() > 255)
                return error = at + "material name '" + w[1] + "' is longer than 255 characters", false;
            // A word that parses as an integer is a blend mode, anything else a name. A named
            // material is given blend mode 0 here, not `value`, which holds nothing useful after a
            // failed parse.
            const bool named = !parseSourceInt(w[1], &value);
            b.materials.push_back(smbPlainMaterial(named ? 0 : value));
            // The two lists run in parallel, so each material line pushes to both; an empty string
            // marks a material without a name.
            b.materialNames.push_back(named ? w[1] : HostString());
        } else if (w[0] == "mesh") {
            if (w.size() != 3 || !parseSourceInt(w[2], &value))
                return error = at + "mesh takes a name and a material index", false;
            // Besides -1, only materials already listed are accepted, so material lines must come
            // before the meshes that use them. With two materials so far, -1, 0 and 1 pass.
            if (value < -1 || value >= (int)b.materials.size())
                return error = at + "material " + w[2] + " is not defined before", false;
            SSmbMeshPart part;
            part.name = w[1];
            part.materialIndex = value;
            b.meshParts.push_back(part);
            open = eMesh;
        } else if (w[0] == "collision") {
            if (w.size() != 3 || !parseSourceInt(w[2], &value))
                return error = at + "collision takes a name and a ground type", false;
            SSmbCollisionPart part;
            part.name = w[1];
            part.groundType = value;
            b.collisionParts.push_back(part);
            open = eCollision;
        } else if (w[0] == "tri") {
            float p[15];
            // Sixteen words are the item word and three vertices of five numbers. In a collision
            // part such a line is read as nine numbers instead and fails on its word count.
            const bool mapped = w.size() == 16 && open == eMesh;
            if (!parseFloats(w, 1, p, mapped ? 15 : 9))
                return error = at + "tri takes nine numbers (fifteen with texture coordinates in a mesh)", false;
            if (open == eMesh)
                addMeshTriangle(b.meshParts.back().packet, p, mapped ? 5 : 3);
            else if (open == eCollision)
                addCollisionTriangle(b.collisionParts.back(), p);
            else
                return error = at + "tri outside a mesh or collision part", false;
            // The branch above has returned unless a part is open, so back() is valid here. The
            // limit is tested after the triangle is added: triangle 21845 brings a part to exactly
            // 65535 vertices and passes, while the next makes 65538 and ends the parse before its
            // wrapped indices can be used.
            const size_t vertices = open == eMesh ? b.meshParts.back().packet.vertices.size()
                                                  : b.collisionParts.back().vertices.size() / 3;
            if (vertices > 0xFFFF)
                return error = at + "a part holds at most 65535 vertices", false;
        } else if (w[0] == "tag") {
            if (w.size() != 2)
                return error = at + "tag takes a name", false;
            b.tagParts.push_back(w[1]);
            open = eNone;
        } else if (w[0] == "frames") {
            // The tests run left to right, so the rate is stored only once the count has passed.
            // Without a third word the rate in `b` stays as it was.
            if (w.size() < 2 || w.size() > 3 || !parseSourceInt(w[1], &value) || value < 1 || value > 10000 ||
                (w.size() == 3 && !parseSourceFloat(w[2], &b.framesPerSecond)))
                return error = at + "frames takes a count from 1 to 10000 and an optional rate", false;
            b.frameCount = value;
        } else if (w[0] == "box") {
            if (!parseFloats(w, 1, b.box, 6))
                return error = at + "box takes six numbers", false;
        } else if (w[0] == "key") {
            SKeyLine k;
            float v[7];
            // Ten words: the item, frame, part, four quaternion numbers with w first, then the
            // position. Frame and part are compared with the model's size only after the last
            // line.
            if (w.size() != 10 || !parseSourceInt(w[1], &k.frame) || !parseSourceInt(w[2], &k.part) ||
                !parseFloats(w, 3, v, 7))
                return error = at + "key takes a frame, a part and seven numbers", false;
            for (int i = 0; i < 4; ++i)
                k.key.quat[i] = v[i];
            for (int i = 0; i < 3; ++i)
                k.key.pos[i] = v[4 + i];
            keys.push_back(k);
        } else {
            return error = at + "unknown item '" + w[0] + "'", false;
        }
    }
    // A mesh part can be called empty only when no more tri lines can follow.
    for (const SSmbMeshPart& part : b.meshParts)
        if (part.packet.vertices.empty())
            return error = ": mesh part '" + part.name + "' has no triangles", false;
    const int total = b.totalParts();
    // Asked after the loop, because any later line may change the frame count or add a part. Slots
    // that no key line names keep a default SSmbKey.
    if (b.animated())
        b.keys.assign((size_t)b.frameCount * (size_t)total, SSmbKey());
    for (const SKeyLine& k : keys) {
        if (!b.animated())
            return error = ": keys need more than one frame or a tag part", false;
        if (k.frame < 0 || k.frame >= b.frameCount || k.part < 0 || k.part >= total)
            return error = ": key of frame " + hostNumber((size_t)k.frame) + " part " + hostNumber((size_t)k.part) +
                           " is outside the model",
                   false;
        // Keys lie frame by frame with one slot per part: with three parts, frame 2 part 1 is slot
        // 2 * 3 + 1 = 7. A later line for the same frame and part replaces the earlier one.
        b.keys[(size_t)k.frame * (size_t)total + (size_t)k.part] = k.key;
    }
    return true;
}

// The converter that create passes to createFromSource. `bytes` and `summary` are set only when
// the source parses.
bool makeModel(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SSmbBuild b;
    if (!parseModel(lines, b, error)) {
        // Gives both kinds of message a leading colon, so either can follow a file name directly:
        // "12: tag takes a name" becomes ":12: tag takes a name". Each failing path of parseModel
        // sets a message, so there is a first character to look at.
        if (error[0] != ':')
            error = ":" + error;
        return false;
    }
    bytes = buildSmb(b);
    summary = hostNumber(b.meshParts.size()) + " mesh parts, " + hostNumber(b.collisionParts.size()) +
              " collision parts, " + hostNumber(b.tagParts.size()) + " tag parts, " + hostNumber((size_t)b.frameCount) +
              " frames";
    return true;
}

// argv starts after the command word, so argv[0] is the output and argv[1] the source.
int create(int argc, char** argv)
{
    if (argc != 2)
        return usageError("create takes OUT.smb and SOURCE.txt");
    return createFromSource("smbtool", argv[0], argv[1], makeModel);
}

int dump(int argc, char** argv)
{
    if (argc != 1)
        return usageError("dump takes one file");
    HostBytes bytes;
    HostString readError;
    if (!readHostFile(argv[0], bytes, readError))
        return fail(readError);
    // CInStreamMemory is given the length as an int below, so a size above that range can't be
    // passed on.
    if (bytes.size() > 0x7FFFFFFFu)
        return fail(HostString("'") + argv[0] + "' is too large");
    installCollisionTreeServices();
    // Materials the model names come from the disc that holds it.
    const HostString disc = toolDiscOf(argv[0], "models");
    resetGetFileInfoHooks();
    gShouldNotHitTheDisk = false;
    // A root that can't be set ends the dump even when the model names no materials.
    if (!DVDControlSetRoot(disc.c_str()))
        return fail(toolQuoted(argv[0]) + ": can't use " + toolQuoted(disc.c_str()) + " as its disc");
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CModel model;
    FastString error;
    // Both loads use the same stream, so the header must be read first. If it fails, the mesh data
    // is not tried and `error` keeps the header's reason.
    if (!model.loadHeader(stream, error) || !model.loadMeshData(stream, error))
        return fail(HostString("'") + argv[0] + "': " + (const char*)error);
    std::printf("model: %d mesh parts, %d collision parts, %d tag parts, %d materials, %d frames at %g\n",
                model.getPartCount(), model.collisionPartCount, model.tagPartCount, model.materialCount,
                model.frameCount, model.framesPerSecond);
    std::printf("box %g %g %g %g %g %g\n", model.boundingBox.min.x, model.boundingBox.min.y, model.boundingBox.min.z,
                model.boundingBox.max.x, model.boundingBox.max.y, model.boundingBox.max.z);
    for (int i = 0; i < model.materialCount; ++i) {
        // The name may be null or empty; in both cases the line is printed without it.
        const char* name = model.materialPal[i]->name;
        if (name && name[0])
            std::printf("material %d %s blend %d\n", i, name, (int)model.materialPal[i]->blendMode);
        else
            std::printf("material %d blend %d\n", i, (int)model.materialPal[i]->blendMode);
    }
    for (int i = 0; i < model.getPartCount(); ++i) {
        const CMesh* mesh = model.parts[i].mesh;
        std::printf("mesh %d %s material %d vertices %d faces %d\n", i, model.getPartName(i),
                    (int)model.parts[i].materialIndex, mesh->vertexCount, mesh->faceCount);
    }
    for (int i = 0; i < model.collisionPartCount; ++i) {
        // getCollisionPartByIndex counts from the first collision part, getPartName over the whole
        // model, hence the added mesh part count. With two mesh parts, collision part 0 is printed
        // as part 2.
        const CCollisionMesh* c = model.getCollisionPartByIndex(i);
        std::printf("collision %d %s ground %d vertices %d triangles %d\n", model.getPartCount() + i,
                    model.getPartName(model.getPartCount() + i), (int)c->groundType, (int)c->vertexCount,
                    (int)c->triangleCount);
    }
    const int firstTag = model.getPartCount() + model.collisionPartCount;
    for (int i = 0; i < model.tagPartCount; ++i)
        std::printf("tag %d %s\n", firstTag + i, model.getPartName(firstTag + i));
    // The lines follow the word order of the source's key lines, w first. %g keeps six significant
    // digits, so printed numbers may be rounded.
    if (model.isAnimated()) {
        for (int f = 0; f < model.frameCount; ++f) {
            for (int p = 0; p < model.getTotalPartCount(); ++p) {
                const CQuat& q = model.partToWorldQuats[f][p];
                const CVector& v = model.partToWorldVectors[f][p];
                std::printf("key %d %d %g %g %g %g %g %g %g\n", f, p, q.w, q.x, q.y, q.z, v.x, v.y, v.z);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The 2 in the call below is the number of rows here and has to change with them.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, "smbtool", kUsage, kCommands, 2);
}
