// cintool: builds and dumps streamed cinematic (".cinemat") files.
//
//   cintool create OUT.cinemat SOURCE.txt
//   cintool dump FILE.cinemat
//
// The source lists the header (version, rate, rooms, elements and their
// parts) and then the frames, each giving the transforms of the elements by
// name. Dumping reads the header with the engine's own reader and prints
// every frame.
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/cinemat_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Turns a line-based text source into the bytes of a cinematic, and prints such a file back as
// text. Building fills one CCinematBuilder line by line; the first frame line switches from the
// header parser to the frame parser, so the element list is settled before a frame is shaped after
// it. The item parsers return false with a message in error, or with error left empty when they
// don't recognise the line. Dumping takes the header through CStreamingCinemat, checks that the
// frames fit in the file, then walks their raw bytes with one pointer handed from read to read.
const char* kUsage =
    "usage: cintool create OUT.cinemat SOURCE.txt\n"
    "       cintool dump FILE.cinemat\n"
    "       cintool --help\n"
    "\n"
    "Source, one item a line ('#' starts a comment); the header items come\n"
    "before the first frame:\n"
    "  version N                 8, 9 or 10 (default 10)\n"
    "  rate F                    frames per second (default 30)\n"
    "  table N                   N skipped table records of 520 bytes\n"
    "  vectors X Y Z X Y Z       version 8's two header vectors\n"
    "  rooms R...                rooms resident at the start (0 to 511)\n"
    "  element NAME              an actor, a breakable part or \"camera\"\n"
    "  part HASH HINT            a part of the element opened last: bone name\n"
    "                            hash and bone index hint\n"
    "  frame [X Y Z X Y Z]       starts a frame (two vectors, versions 9 and 10)\n"
    "  root NAME X Y Z P H B     the element's root; angles in degrees\n"
    "  bone NAME I X Y Z P H B   the element's part I\n"
    "  lens L                    the camera's lens (0 to below 32)\n"
    "  view-rooms R...           the camera's rooms of this frame\n"
    "dump: prints the header as the engine reads it, then every frame.\n";

// Sets one bit per listed room and clears none, so a second line of the same kind adds to the
// first. The caller's array must hold 512 bits, 64 bytes.
bool parseRooms(const HostVector<HostString>& w, uint8_t* rooms, HostString& error)
{
    for (size_t i = 1; i < w.size(); ++i) {
        int room = 0;
        if (!parseSourceInt(w[i], &room) || room < 0 || room > 511)
            return error = "room '" + w[i] + "' is not 0 to 511", false;
        // Room 9 sets bit 1 of byte 1; printRooms reads the mask the same way.
        rooms[room / 8] = uint8_t(rooms[room / 8] | (1u << (room % 8)));
    }
    return true;
}

// Reads w[first] onwards without looking at the length, so callers check the word count
// beforehand.
bool parseFloats(const HostVector<HostString>& w, size_t first, float* out, size_t count, HostString& error)
{
    for (size_t i = 0; i < count; ++i)
        if (!parseSourceFloat(w[first + i], &out[i]))
            return error = "'" + w[first + i] + "' is not a number", false;
    return true;
}

// Degrees to the file's angle units (pi/32768 radians), wrapped.
int16_t angleUnits(float degrees)
{
    // 90 degrees gives 16384. 270 gives 49152, which the mask and casts turn into -16384, the same
    // angle as -90; 360 wraps to 0.
    const long units = std::lround(double(degrees) * 32768.0 / 180.0);
    return int16_t(uint16_t(units & 0xffff));
}

// Needs six words from first on: three coordinates, then three angles. t is written only after all
// six have passed, so a refused line leaves it unchanged.
bool parseTransform(const HostVector<HostString>& w, size_t first, SCinematBuildTransform& t, HostString& error)
{
    float v[6];
    if (!parseFloats(w, first, v, 6, error))
        return false;
    // The comparison is negated so that NaN, which fails every ordered comparison, is refused too.
    for (int i = 3; i < 6; ++i)
        if (!(std::fabs(v[i]) <= 360.0f))
            return error = "angles must lie within -360 to 360 degrees", false;
    t.x = v[0];
    t.y = v[1];
    t.z = v[2];
    t.pitch = angleUnits(v[3]);
    t.heading = angleUnits(v[4]);
    t.bank = angleUnits(v[5]);
    return true;
}

// Returns the element's index, which is also its index in each frame's elements, or -1 when the
// name is unknown.
int findElement(const CCinematBuilder& b, const HostString& name)
{
    for (size_t i = 0; i < b.elements.size(); ++i)
        if (b.elements[i].name == name)
            return int(i);
    return -1;
}

// Lens and view-rooms lines carry no element name, so they go to the first element that counts as
// a camera.
int findCamera(const CCinematBuilder& b)
{
    for (size_t i = 0; i < b.elements.size(); ++i)
        if (cinematElementIsCamera(b.elements[i].name))
            return int(i);
    return -1;
}

// One line of the frames; the current frame is b.frames.back().
bool parseFrameItem(const HostVector<HostString>& w, CCinematBuilder& b, HostString& error)
{
    SCinematBuildFrame& frame = b.frames.back();
    const HostString& item = w[0];
    int element = -1;
    if (item == "root" || item == "bone") {
        // The count includes the item word: root has a name and six numbers, bone a part index as
        // well. Checking it here makes the fixed word positions below valid.
        if (w.size() != (item == "root" ? 8u : 9u))
            return error = item == "root" ? "root takes NAME X Y Z P H B" : "bone takes NAME I X Y Z P H B", false;
        element = findElement(b, w[1]);
        if (element < 0)
            return error = "no element '" + w[1] + "'", false;
    } else if (item == "lens" || item == "view-rooms") {
        element = findCamera(b);
        if (element < 0)
            return error = item + " without a camera element", false;
    } else {
        // error stays empty here, which parseSource reports as an unknown item.
        return false;
    }
    // The frame's element list was sized from b.elements when the frame began, so an index found
    // there is valid here.
    SCinematBuildElementFrame& share = frame.elements[size_t(element)];
    if (item == "root")
        return parseTransform(w, 2, share.root, error);
    if (item == "bone") {
        int index = 0;
        if (!parseSourceInt(w[2], &index) || index < 0 || index >= int(share.parts.size()))
            return error = "part '" + w[2] + "' of " + w[1] + " is not 0 to " +
                           hostNumber(long(share.parts.size()) - 1),
                   false;
        return parseTransform(w, 3, share.parts[size_t(index)], error);
    }
    if (item == "lens") {
        float lens = 0;
        if (w.size() != 2 || !parseSourceFloat(w[1], &lens) || !(lens >= 0 && lens < 32))
            return error = "lens takes one number from 0 to below 32", false;
        // The lens is stored in steps of 1/2048: 1.5 becomes 3072, and dumpFrame divides by 2048
        // to get it back.
        share.lens = uint16_t(std::lround(double(lens) * 2048.0));
        return true;
    }
    return parseRooms(w, share.rooms, error);
}

// Conditions test the item, its word count and its numbers together. A known item with the wrong
// shape, such as a version that is no number, therefore falls through to the last branch and
// returns false with no message; range errors set their own.
bool parseHeaderItem(const HostVector<HostString>& w, CCinematBuilder& b, HostString& error)
{
    const HostString& item = w[0];
    if (item == "version" && w.size() == 2 && parseSourceInt(w[1], &b.version)) {
        if (b.version < kStreamingCinematOldestVersion || b.version > kStreamingCinematNewestVersion)
            return error = "version " + w[1] + " is not 8, 9 or 10", false;
    } else if (item == "rate" && w.size() == 2 && parseSourceFloat(w[1], &b.frameRate)) {
        if (!(b.frameRate > 0))
            return error = "rate must be above 0", false;
    } else if (item == "table" && w.size() == 2 && parseSourceInt(w[1], &b.tableRecords)) {
        if (b.tableRecords < 0 || b.tableRecords > 1000)
            return error = "table takes 0 to 1000 records", false;
    } else if (item == "vectors" && w.size() == 7) {
        return parseFloats(w, 1, b.vectors, 6, error);
    } else if (item == "rooms") {
        return parseRooms(w, b.rooms, error);
    } else if (item == "element" && w.size() == 2) {
        // Frame lines find elements by name and take the first match, so a second element of the
        // same name could never be addressed.
        if (findElement(b, w[1]) >= 0)
            return error = "element '" + w[1] + "' is listed twice", false;
        if (w[1].size() > 200)
            return error = "element names hold at most 200 characters", false;
        b.elements.push_back({w[1], {}});
    } else if (item == "part" && w.size() == 3) {
        // Parts attach to the element added last, and back() on an empty list would be undefined.
        if (b.elements.empty())
            return error = "part before the first element", false;
        SCinematBuildPart p;
        if (!parseSourceInt(w[1], &p.boneHash) || !parseSourceInt(w[2], &p.boneIndexHint))
            return error = "part takes HASH HINT as numbers", false;
        b.elements.back().parts.push_back(p);
    } else {
        return false;
    }
    return true;
}

// Messages start with the line number, counted from 1. Blank lines yield no words but still count,
// so the numbers match the source.
bool parseSource(const HostVector<HostString>& lines, CCinematBuilder& b, HostString& error)
{
    for (int n = 1; n <= int(lines.size()); ++n) {
        const HostString& line = lines[size_t(n - 1)];
        const HostVector<HostString> w = sourceWords(line);
        const HostString at = hostNumber(n) + ": ";
        if (w.empty())
            continue;
        HostString why;
        if (w[0] == "frame") {
            if (b.elements.empty())
                return error = at + "frame before the first element", false;
            if (w.size() != 1 && w.size() != 7)
                return error = at + "frame takes no values or two vectors", false;
            SCinematBuildFrame frame;
            if (w.size() == 7 && !parseFloats(w, 1, frame.vectors, 6, why))
                return error = at + why, false;
            // Each frame gets one entry per element and one per part before its lines are read.
            // Root and bone lines only fill these slots, so they may come in any order and a
            // repeated one overwrites the earlier values.
            frame.elements.resize(b.elements.size());
            for (size_t e = 0; e < b.elements.size(); ++e)
                frame.elements[e].parts.resize(b.elements[e].parts.size());
            // From here on b.frames is not empty, so following lines go to parseFrameItem and fill
            // this frame through back(). A header item after this point is reported as unknown.
            b.frames.push_back(frame);
        } else if (b.frames.empty() ? parseHeaderItem(w, b, why) : parseFrameItem(w, b, why)) {
        } else {
            return error = at + (why.empty() ? "unknown item '" + line + "'" : why), false;
        }
    }
    // Only elements are required; a source with no frame lines is accepted.
    if (b.elements.empty())
        return error = " no elements", false;
    return true;
}

bool makeCinemat(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    CCinematBuilder b;
    if (!parseSource(lines, b, error)) {
        error = ":" + error;
        return false;
    }
    bytes = b.build();
    summary = "version " + hostNumber(b.version) + ", " + hostNumber(b.frames.size()) + " frames of " +
              hostNumber(b.frameSize()) + " bytes, " + hostNumber(b.elements.size()) + " elements";
    return true;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError("cintool", "create takes OUT.cinemat and SOURCE.txt");
    return createFromSource("cintool", argv[0], argv[1], makeCinemat);
}

// Assembles the value from little-endian bytes, so neither the host's byte order nor the alignment
// of p matters. Bytes 00 00 80 3f give 1.0.
float readFloat(const uint8_t* p)
{
    // Each byte is widened before shifting; as a plain int, a top byte of 0x80 or more would shift
    // into the sign bit.
    uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

int readInt16(const uint8_t* p)
{
    // The cast to int16_t restores the sign: bytes 00 c0 make 0xc000, read as -16384, which prints
    // as -90 degrees.
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

void printRooms(const char* label, const uint8_t* rooms)
{
    std::printf("%s", label);
    for (int r = 0; r < 512; ++r)
        if (rooms[r / 8] & (1u << (r % 8)))
            std::printf(" %d", r);
    std::printf("\n");
}

// Prints one transform and returns the position just after it, so calls can be chained along a
// frame.
const uint8_t* printTransform(const char* label, const uint8_t* p)
{
    std::printf("    %s %.6g %.6g %.6g %.4f %.4f %.4f\n", label, readFloat(p), readFloat(p + 4), readFloat(p + 8),
                readInt16(p + 12) * 180.0 / 32768.0, readInt16(p + 14) * 180.0 / 32768.0,
                readInt16(p + 16) * 180.0 / 32768.0);
    // Three floats and three 16-bit angles take 18 bytes, but a transform occupies 20; the last
    // two are skipped unprinted.
    return p + 20;
}

// Walks one frame in file order, without bounds checks: dump has to confirm first that the frames
// lie within the file. In version 10, a camera without parts and an actor with two take 24 + (68 +
// 20) + (20 + 40) = 172 bytes.
void dumpFrame(const CStreamingCinemat& c, const uint8_t* p, int index)
{
    std::printf("frame %d\n", index);
    if (c.getVersion() >= 9) {
        std::printf("  vectors");
        for (int i = 0; i < 6; ++i)
            std::printf(" %.6g", readFloat(p + 4 * i));
        std::printf("\n");
        p += 24;
    }
    for (int e = 0; e < c.getElementCount(); ++e) {
        const CStreamingCinemat::CElement& element = c.getElement(e);
        std::printf("  %s\n", element.getName());
        if (element.getType() == CStreamingCinemat::eElement_Camera) {
            std::printf("    lens %.6g\n", (p[0] | p[1] << 8) / 2048.0);
            printRooms("    rooms", p + 4);
            // The camera's block precedes its root transform: lens in the first two bytes, the
            // 64-byte room mask from offset 4, 68 in all.
            p += 68;
        }
        p = printTransform("root", p);
        for (int i = 0; i < element.getPartCount(); ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "bone %d", i);
            p = printTransform(label, p);
        }
    }
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    if (const int refused = readDumpInput("cintool", argc, argv, bytes))
        return refused;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CStreamingCinemat c;
    FastString error;
    // The header getters used below depend on this having succeeded.
    if (!c.loadHeader(stream, error, argv[0]))
        return toolFailure("cintool", toolQuoted(argv[0]) + ": " + static_cast<const char*>(error));
    // Widening before the multiplication keeps large counts from overflowing int: 100000 frames of
    // 30000 bytes are 3000000000. Bytes beyond the last frame are tolerated, and nothing is
    // printed until this check has passed.
    const long long needed = c.getHeaderSize() + (long long)c.getFrameCount() * c.getFrameSize();
    if (needed > (long long)bytes.size())
        return toolFailure("cintool", toolQuoted(argv[0]) + ": " + hostNumber(c.getFrameCount()) + " frames of " +
                    hostNumber(c.getFrameSize()) + " bytes overrun the file");
    std::printf("cinemat: version %d, %d frames at %.6g per second, frame size %d, header size %d, %d elements\n",
                c.getVersion(), c.getFrameCount(), c.getFrameRate(), c.getFrameSize(), c.getHeaderSize(),
                c.getElementCount());
    printRooms("rooms", c.getRoomMask());
    for (int e = 0; e < c.getElementCount(); ++e) {
        const CStreamingCinemat::CElement& element = c.getElement(e);
        std::printf("element %s, %d parts\n", element.getName(), element.getPartCount());
        for (int i = 0; i < element.getPartCount(); ++i)
            std::printf("  part %d hash %08x hint %d\n", i, uint32_t(element.getPart(i).boneHash),
                        element.getPart(i).boneIndexHint);
    }
    // Frames are equal in size and follow the header directly, so frame f starts at header size +
    // f * frame size.
    for (int f = 0; f < c.getFrameCount(); ++f)
        dumpFrame(c, bytes.data() + c.getHeaderSize() + size_t(f) * size_t(c.getFrameSize()), f);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count passed below must match the number of entries in this table.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, "cintool", kUsage, kCommands, 2);
}
