// anitool: builds and dumps animation (".ani") files.
//
//   anitool create OUT.ani SOURCE.txt
//   anitool dump FILE.ani
//
// The source lists the keys of every list; each list picks its own
// encoding. Dumping reads the file with the engine's own reader and prints
// every list's value at each of its keys.
#include "engine/anim/skeleton_animation.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/math_consts.h"
#include "tests/support/ani_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a line-based text source into an animation file, and prints such a file back as text. For
// create, parseSource fills a CAniBuilder and makeAnimation has the builder encode it, giving
// either bytes and a summary or an error text. For dump, CSkeletalAnimationFile loads the bytes
// through a memory stream and dumpList samples every list at its own key frames. The order of
// source lines matters, because a key goes to whichever list was opened last.
const char* kUsage =
    "usage: anitool create OUT.ani SOURCE.txt\n"
    "       anitool dump FILE.ani\n"
    "       anitool --help\n"
    "\n"
    "Source, one item a line ('#' starts a comment):\n"
    "  version N                 3 to 7 (default 7)\n"
    "  frames N                  the animation's frame count\n"
    "  track BONE TYPE           a bone's list; TYPE 0 translation, 1 scale,\n"
    "                            2 heading, 3 pitch, 4 bank, 5 heading+pitch,\n"
    "                            6 pitch+bank, 7 heading+bank, 8 heading+pitch+bank,\n"
    "                            9 quaternion, 10 smallest-three quaternion\n"
    "  root-translation          the root motion's lists (types 0 and 8)\n"
    "  root-rotation\n"
    "  tag NAME [BONE]           a tag (no bone: body space), then its lists:\n"
    "  tag-translation | tag-rotation | tag-scale   (types 0, 8 and 1)\n"
    "  key FRAME V...            a key of the list opened last: x y z for\n"
    "                            types 0 and 1, angles in degrees for 2 to 8,\n"
    "                            w x y z for 9 and 10\n"
    "dump: prints what the engine reads, with each list's value at its keys.\n";

int usageError(const HostString& message)
{
    return toolUsageError("anitool", message);
}

int fail(const HostString& message)
{
    return toolFailure("anitool", message);
}

// Values a key of the type takes.
int valueCount(int type)
{
    // Type 6, for example, fails the first two tests and stops at type <= 7, giving 2 values.
    // Anything above 8 gives 4, so the type must already be limited to 0 to 10, as the track line
    // does.
    return type <= 1 ? 3 : type <= 4 ? 1 : type <= 7 ? 2 : type == 8 ? 3 : 4;
}

// Stops at the first bad line, leaving in b what was read before it. The error starts with the
// line number, and makeAnimation puts the colon in front. Each refusal uses the comma operator:
// the message is assigned first, then false is returned.
bool parseSource(const HostVector<HostString>& lines, CAniBuilder& b, HostString& error)
{
    // The list that key lines append to. It is null until a list is opened and again after each
    // tag line, so a key cannot land in the list of an earlier track or tag.
    SAniBuildList* list = nullptr;
    for (int n = 1; n <= int(lines.size()); ++n) {
        const HostString& line = lines[size_t(n - 1)];
        const HostVector<HostString> w = sourceWords(line);
        const HostString at = hostNumber(n) + ": ";
        // Lines without words are skipped but still counted, so the numbers in messages match the
        // source.
        if (w.empty())
            continue;
        const HostString& item = w[0];
        // The value is stored by the condition itself, which is why the frames branch below has an
        // empty body. A malformed number makes the condition false, and the line ends up as an
        // unknown item.
        if (item == "version" && w.size() == 2 && parseSourceInt(w[1], &b.version)) {
            if (b.version < 3 || b.version > 7)
                return error = at + "version " + w[1] + " outside 3..7", false;
        } else if (item == "frames" && w.size() == 2 && parseSourceInt(w[1], &b.frameCount)) {
        } else if (item == "track" && w.size() == 3) {
            SAniBuildTrack t;
            t.bone = w[1];
            if (!parseSourceInt(w[2], &t.list.type) || t.list.type < 0 || t.list.type > 10)
                return error = at + "list type '" + w[2] + "' is not 0 to 10", false;
            if (t.bone.size() > 23)
                return error = at + "bone name '" + t.bone + "' is longer than 23 characters", false;
            b.tracks.push_back(t);
            // This points into the vector's last element. Another push_back may move the elements,
            // so every branch that adds a track or tag must also replace or clear the pointer.
            list = &b.tracks.back().list;
        } else if (item == "root-translation" && w.size() == 1) {
            list = &b.rootTranslation;
        } else if (item == "root-rotation" && w.size() == 1) {
            list = &b.rootRotation;
        } else if (item == "tag" && (w.size() == 2 || w.size() == 3)) {
            SAniBuildTag tag;
            tag.name = w[1];
            tag.bone = w.size() == 3 ? w[2] : "";
            if (tag.name.size() > 23 || tag.bone.size() > 23)
                return error = at + "tag and bone names hold at most 23 characters", false;
            b.tags.push_back(tag);
            list = nullptr;
        } else if ((item == "tag-translation" || item == "tag-rotation" || item == "tag-scale") && w.size() == 1) {
            if (b.tags.empty())
                return error = at + item + " before the first tag", false;
            SAniBuildTag& tag = b.tags.back();
            list = item == "tag-translation" ? &tag.translation : item == "tag-rotation" ? &tag.rotation : &tag.scale;
        } else if (item == "key") {
            if (!list)
                return error = at + "key before a list", false;
            // The list's type decides how many words the line needs. For type 5, "key 10 90 45"
            // has 2 + 2 words: frame 10 and two angles.
            const int values = valueCount(list->type);
            SAniBuildKey k;
            if (int(w.size()) != 2 + values || !parseSourceInt(w[1], &k.frame))
                return error = at + "a key of type " + hostNumber(list->type) + " is FRAME and " +
                               hostNumber(values) + " values",
                       false;
            for (int i = 0; i < values; ++i) {
                if (!parseSourceFloat(w[size_t(2 + i)], &k.v[i]))
                    return error = at + "'" + w[size_t(2 + i)] + "' is not a number", false;
                // The source gives angles in degrees and the builder gets radians, so 90 becomes
                // about 1.5708. Vectors and quaternions pass through unchanged.
                if (list->type >= 2 && list->type <= 8)
                    k.v[i] *= kPi / 180.0f;
            }
            // Frames must strictly rise, so a repeated frame is refused as well as a smaller one.
            if (!list->keys.empty() && k.frame <= list->keys.back().frame)
                return error = at + "key frames must rise within a list", false;
            list->keys.push_back(k);
        } else {
            return error = at + "unknown item '" + line + "'", false;
        }
    }
    return true;
}

// Callback for createFromSource. A source error reads like ":3: version 9 outside 3..7", while an
// error from the builder belongs to no single line and gets only ": " in front.
bool makeAnimation(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary,
                   HostString& error)
{
    CAniBuilder b;
    if (!parseSource(lines, b, error)) {
        error = ":" + error;
        return false;
    }
    if (!b.build(bytes, error)) {
        error = ": " + error;
        return false;
    }
    summary = "version " + hostNumber(b.version) + ", " + hostNumber(b.frameCount) + " frames, " +
              hostNumber(b.tracks.size()) + " tracks, " + hostNumber(b.tags.size()) + " tags";
    return true;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return usageError("create takes OUT.ani and SOURCE.txt");
    return createFromSource("anitool", argv[0], argv[1], makeAnimation);
}

// Reads the frame number straight from the packed keys, since the key layout and size depend on
// the list's type. i must be below list.count.
int keyFrameAt(const SKeyFrameList& list, int i)
{
    const uint8_t* k = static_cast<const uint8_t*>(list.keys) + i * keyFrameSize(list.type);
    if (list.type <= 1)
        return static_cast<const SVectorKeyFrame*>(list.keys)[i].frame;
    int16_t frame;
    // Keys are stepped through by byte size, so the frame may not be aligned for a 16-bit read.
    // Copying it avoids a misaligned access.
    std::memcpy(&frame, k, sizeof frame);
    // In a smallest-three key only the masked bits of this field are the frame. Casting to
    // unsigned first keeps a set top bit from being sign-extended.
    return list.type == eKeyFrame_Quat3 ? (uint16_t(frame) & kQuat3FrameMask) : frame;
}

// Values come from the list's own evaluators at each key's frame, so they are the decoded result
// and not the stored encoding. Angle types therefore print as quaternions, w first. An empty list
// prints just its heading.
void dumpList(const char* label, const SKeyFrameList& list)
{
    std::printf("  %s type %d, %d keys\n", label, list.type, list.count);
    for (int i = 0; i < list.count; ++i) {
        const int frame = keyFrameAt(list, i);
        if (list.type <= 1) {
            const CVector v = list.vector(float(frame));
            std::printf("    key %d %.6g %.6g %.6g\n", frame, v.x, v.y, v.z);
        } else {
            const CQuat q = list.quat(float(frame));
            std::printf("    key %d quat %.5f %.5f %.5f %.5f\n", frame, q.w, q.x, q.y, q.z);
        }
    }
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A nonzero result is the exit code to return at once; zero means bytes has been filled.
    if (const int refused = readDumpInput("anitool", argc, argv, bytes))
        return refused;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletalAnimationFile f;
    FastString error;
    if (!f.loadStreamBinary(stream, error))
        return fail(HostString("'") + argv[0] + "': " + static_cast<const char*>(error));
    std::printf("animation: %d frames, %d tracks, %d tags, %d bytes of keys\n", f.frameCount, f.trackCount,
                f.tagCount, f.keyDataSize);
    for (int i = 0; i < f.trackCount; ++i) {
        // Tracks are identified by name hash alone here, while tags below also print their name.
        std::printf("track hash %08x\n", uint32_t(f.tracks[i].nameHash));
        dumpList("list", f.tracks[i].list);
    }
    std::printf("root\n");
    dumpList("translation", f.rootTranslation);
    dumpList("rotation", f.rootRotation);
    for (int i = 0; i < f.tagCount; ++i) {
        std::printf("tag %s bone hash %08x\n", f.tags[i].name, uint32_t(f.tags[i].boneHash));
        dumpList("translation", f.tags[i].translation);
        dumpList("rotation", f.tags[i].rotation);
        dumpList("scale", f.tags[i].scale);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The last argument of runToolCommands is the number of entries in this table, so change both
    // together.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, "anitool", kUsage, kCommands, 2);
}
