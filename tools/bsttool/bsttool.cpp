// bsttool: builds and dumps level set files (".bst").
//
//   bsttool create OUT.bst SOURCE.txt
//   bsttool dump FILE.bst
//
// Dumping reads the file with the engine's own loader (materials named by
// the file are looked up on the disc that holds it: the folder above
// "sets") and prints what the set holds, walking each room's streamed
// block as the geometry streaming does.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/breaker.h"
#include "engine/world/geometry_stream.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "sdk/dvd/control.h"
#include "tests/support/bst_writer.h"
#include "tests/support/host_file.h"
#include "tests/support/nav_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

namespace {

using namespace bst_write;

// Builds level set files from a line-based source text and prints the contents of existing ones.
// For building, makeSet feeds the lines one by one to an SParser, whose handlers fill an SSet;
// work that needs the complete source, such as light map coordinates and navigation clearances,
// follows before writeSet makes the bytes. Source order matters, because room, breaker and
// navigation items attach to the latest parent and several references must name something already
// given. For dumping, the engine loads the file into gPortalSet, the room streams are checked, and
// the set is printed and unloaded.
const char* kUsage =
    "usage: bsttool create OUT.bst SOURCE.txt\n"
    "       bsttool dump FILE.bst\n"
    "       bsttool --help\n"
    "\n"
    "Source, one item a line ('#' starts a comment); lists are X,Y,Z:\n"
    "  heap-sizes A B            streaming heap sizes of the two configurations\n"
    "  ambient R G B             set ambient, 0..1 (moon-ambient likewise)\n"
    "  fog on|off R G B BEGIN END MAX\n"
    "  volumetric-fog on|off COUNT SIZE ALPHA DRIFT   particles drawn in the fog\n"
    "  water on|off HEIGHT R G B ALPHA [TEXTURE]\n"
    "  sky-block FILE            a sky box block made by skytool (default: none)\n"
    "  material NAME [streamed=MASK]   a material file by name\n"
    "  room NAME bounds=MIN,MAX [outdoor] [sees-sky] [simple] [sky-index=N] [streamed]\n"
    "    the next lines until the next room belong to it; a streamed room's\n"
    "    packets and texture data go to its streamed block:\n"
    "    lightmap NAME [format=TYPE,WIDTH,HEIGHT[,LEVELS]]\n"
    "    streaming-texture NAME format=TYPE,WIDTH,HEIGHT[,LEVELS]\n"
    "    probe N | light N | adjacent N | pvs N | pvs-doorway N\n"
    "    render-part NAME material=N bounds=MIN,MAX [flags=N] [render-type=N]\n"
    "                [sort=TYPE,BIAS] [packet]   packet: the faces of its bounds, each\n"
    "      mapping the whole texture (and, for render types 1 and 6 in a room\n"
    "      with a light map, the whole light map)\n"
    "    collision-part NAME bounds=MIN,MAX [ground=N] [flags=N]\n"
    "    triangle A B C [part=N] [flags=N]   a collision triangle of the room's tree\n"
    "    water-vis 0|1\n"
    "  light NAME position=X,Y,Z [type=N] [colour=N] [size=X,Y,Z] [intensity=F]\n"
    "  probe position=X,Y,Z [ambient=NAME] [second=NAME] [ambient-format=F] [second-format=F]\n"
    "  doorway ROOM ROOM P P P ...   joins two rooms (by index) through a polygon\n"
    "  breaker NAME bounds=MIN,MAX [hit-points=F] [threshold=F] [weight=F] [orient=P,H,B]\n"
    "          [break-sound=NAME] [break-effect=NAME] [piece-sound=NAME]   a breakable part\n"
    "    breaker-part KIND centre=X,Y,Z size=X,Y,Z [level=N] [orient=P,H,B]\n"
    "                 [render=ROOM:PART] [collision=ROOM:PART] ...   a logical part of the\n"
    "      last breaker (KIND intact, stage, wreck, piece, loose-piece or fixed) and\n"
    "      the room parts it shows, by room and part index\n"
    "  nav-part NAME [terrain=MASK] [cost=F]   a part of the navigation mesh\n"
    "    (terrain 1 land, 2 air, 4 sea; default 3)\n"
    "  nav-poly P P P ...         a navigation polygon (3 to 12 corners) of the last\n"
    "    nav-part, inside to the right going round; polygons sharing two corners\n"
    "    are joined, and each shared edge gets the clearances the engine computes\n"
    "The room BSP is built over the rooms' bounds. A texture's streamed data\n"
    "is its format's memory size of 0x80 bytes.\n"
    "dump: prints the set the engine reads from the file and the size of each\n"
    "room's streamed block.\n";

const char* const kTool = "bsttool";

int usageError(const HostString& message) { return toolUsageError(kTool, message); }

// The comma expression stores the message and yields false, so a handler can report a failure and
// leave in one return statement.
bool bad(HostString& error, const HostString& message) { return error = message, false; }

// The output is written after all three numbers have parsed, so a field passed here keeps its
// default when the text is bad.
bool parseVector(const HostString& text, CVector* out)
{
    float v[3];
    if (!parseSourceFloatList(text, v, 3))
        return false;
    *out = CVector(v[0], v[1], v[2]);
    return true;
}

// The six numbers are the minimum corner followed by the maximum corner. Their order is not
// compared here, so a box with min above max is accepted as given.
bool parseBox(const HostString& text, CBoundingBox3D* out)
{
    float v[6];
    if (!parseSourceFloatList(text, v, 6))
        return false;
    *out = CBoundingBox3D(CVector(v[0], v[1], v[2]), CVector(v[3], v[4], v[5]));
    return true;
}

bool parseName(const HostString& text, size_t size, HostString& out, HostString& error)
{
    // The size is that of a name field with room for a terminator, so a size of 32 accepts at most
    // 31 characters.
    if (text.size() >= size)
        return bad(error, "name '" + text + "' is longer than " + std::to_string(size - 1).c_str() + " characters");
    out = text;
    return true;
}

// Parses into a plain int first, so the target stays untouched on failure. Callers use this to
// keep defaults while they try one key after another.
bool parseInt(const HostString& text, int32_t* out)
{
    int value = 0;
    if (!parseSourceInt(text, &value))
        return false;
    *out = value;
    return true;
}

// format=TYPE,WIDTH,HEIGHT[,LEVELS]: the format words, and data of the
// format's size.
bool parseTextureFormat(const HostString& text, STexture& texture, HostString& error)
{
    float v[4] = {0, 0, 0, 0};
    const bool four = parseSourceFloatList(text, v, 4);
    // A list of four is tried first and a list of three second, which is what makes LEVELS
    // optional.
    if (!four && !parseSourceFloatList(text, v, 3))
        return bad(error, "format takes TYPE,WIDTH,HEIGHT[,LEVELS]");
    for (float f : v)
        if (!(f >= 0 && f <= 4096) || f != (float)(int)f)
            return bad(error, "bad format '" + text + "'");
    SAPITextureFormat format;
    format.type = (int)v[0];
    format.width = (int)v[1];
    format.height = (int)v[2];
    format.mipCount = (int)v[3];
    const int bytes = format.getMemorySizeInBytes();
    // The byte count comes from the format itself, so a type or size that yields nothing is caught
    // here. The upper bound is 64 << 20, or 67108864 bytes, and it is tested before the data is
    // allocated.
    if (bytes <= 0 || bytes > (64 << 20))
        return bad(error, "format '" + text + "' gives no texture data");
    texture.format[0] = format.type;
    texture.format[1] = format.width;
    texture.format[2] = format.height;
    // The level count goes to word 4, not word 3; word 3 keeps whatever value STexture gave it.
    texture.format[4] = format.mipCount;
    texture.data.assign((size_t)bytes, 0x80);
    return true;
}

// A texture item: NAME [format=...].
bool parseTextureItem(const HostVector<HostString>& w, bool needFormat, STexture& texture, HostString& error)
{
    // The word count includes the keyword, so 2 means a name alone and 3 a name with a format.
    // Streaming textures pass needFormat and must have all three; a light map may go without.
    if (w.size() < 2 || w.size() > 3 || (needFormat && w.size() != 3))
        return bad(error, w[0] + (needFormat ? " takes NAME format=..." : " takes NAME [format=...]"));
    if (!parseName(w[1], 256, texture.name, error))
        return false;
    if (w.size() == 3) {
        if (w[2].compare(0, 7, "format=") != 0)
            return bad(error, "bad " + w[0] + " value '" + w[2] + "'");
        return parseTextureFormat(w[2].substr(7), texture, error);
    }
    return true;
}

// Holds everything gathered between lines. Items that belong to a parent go to the last element of
// its list, so "current room" and "current breaker" are simply the back of their vectors.
// Navigation outlines are kept outside the set, because they must be built into a block once the
// source is complete.
struct SParser {
    SSet set;
    // One byte per room, in step with set.rooms: roomLine adds a 1 and a water-vis line changes
    // the last one. makeSet copies the list into the set.
    HostVector<uint8_t> waterVis;
    HostVector<nav_write::SPart> navParts;
    HostVector<nav_write::SOutline> navPolys;

    // The empty branches are the successful cases: the parse in the condition has already stored
    // the value in the part. A known key with a bad value fails its condition and falls through to
    // the same error as an unknown key.
    bool navPart(const HostVector<HostString>& w, HostString& error)
    {
        if (w.size() < 2)
            return bad(error, "nav-part needs a name");
        nav_write::SPart part = nav_write::namedPart(w[1].c_str());
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            if (word.compare(0, 8, "terrain=") == 0 && parseInt(word.substr(8), &part.terrain)) {
            } else if (word.compare(0, 5, "cost=") == 0 && parseSourceFloat(word.substr(5), &part.costFactor)) {
            } else
                return bad(error, "bad nav-part value '" + word + "'");
        }
        navParts.push_back(part);
        return true;
    }

    bool navPoly(const HostVector<HostString>& w, HostString& error)
    {
        if (navParts.empty())
            return bad(error, "nav-poly comes before any nav-part");
        nav_write::SOutline outline;
        // The outline refers to its part by index, and the latest nav-part is the one it joins.
        // The check above keeps this from becoming -1.
        outline.part = (int32_t)navParts.size() - 1;
        // The keyword counts as a word, so 4 to 13 words mean 3 to 12 corners.
        if (w.size() < 4 || w.size() > 13)
            return bad(error, "nav-poly takes 3 to 12 corners");
        for (size_t i = 1; i < w.size(); ++i) {
            CVector p;
            if (!parseVector(w[i], &p))
                return bad(error, "bad corner '" + w[i] + "'");
            outline.corners.push_back(p);
        }
        navPolys.push_back(outline);
        return true;
    }

    // Returns null before the first room. The pointer aims into a vector, so it must be fetched
    // again after another room is added; the handlers ask for it at the point of use.
    SRoom* room() { return set.rooms.empty() ? nullptr : &set.rooms.back(); }

    bool breaker(const HostVector<HostString>& w, HostString& error)
    {
        SBreaker b;
        // A name that is too long has already set the error, while a missing name leaves it empty
        // and gets the general message. This relies on the error being empty on entry, which
        // makeSet ensures with a new string for each line.
        if (w.size() < 2 || !parseName(w[1], 32, b.name, error))
            return error.empty() ? bad(error, "breaker needs a name") : false;
        bool hasBounds = false;
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            const size_t eq = word.find('=');
            // Without an equals sign, find gives npos, so the key becomes the whole word and the
            // value is empty. A bare "weight" therefore reaches the number parser with no text.
            const HostString key = word.substr(0, eq), value = eq == HostString::npos ? "" : word.substr(eq + 1);
            if (key == "bounds" && parseBox(value, &b.bounds))
                hasBounds = true;
            else if (key == "hit-points" && parseSourceFloat(value, &b.maxHitPoints)) {
            } else if (key == "threshold" && parseSourceFloat(value, &b.damageThreshold)) {
            } else if (key == "weight" && parseSourceFloat(value, &b.weightInLbs)) {
            } else if (key == "orient" && parseVector(value, &b.orientation)) {
            } else if (key == "break-sound" || key == "break-effect" || key == "piece-sound") {
                HostString& out = key == "break-sound" ? b.breakSound : key == "break-effect" ? b.breakEffect
                                                                                               : b.pieceSound;
                if (!parseName(value, 256, out, error))
                    return false;
            } else
                return bad(error, "bad breaker value '" + word + "'");
        }
        // Bounds may stand anywhere among the values, so their presence can be judged only after
        // the loop.
        if (!hasBounds)
            return bad(error, "breaker needs bounds=MIN,MAX");
        set.breakers.push_back(b);
        return true;
    }

    // ROOM:PART, both indices of parts the source has given so far.
    bool partRef(const HostString& text, bool collision, int16_t logical, HostString& error)
    {
        const size_t colon = text.find(':');
        int32_t r = -1, k = -1;
        // Both halves must be integers: "1:4" gives room 1 and part 4, while "1" alone is refused
        // for lack of a colon.
        if (colon == HostString::npos || !parseInt(text.substr(0, colon), &r) || !parseInt(text.substr(colon + 1), &k))
            return bad(error, "bad part reference '" + text + "' (ROOM:PART)");
        if (r < 0 || r >= (int)set.rooms.size())
            return bad(error, "part reference '" + text + "' names no room");
        // Render and collision parts are numbered separately within a room, so the same ROOM:PART
        // can name two different things depending on the key it came with.
        const size_t parts = collision ? set.rooms[r].collisionParts.size() : set.rooms[r].renderParts.size();
        // The reference stores the index in 16 signed bits, hence the limit of 0x7FFF besides the
        // size of the list.
        if (k < 0 || k >= (int)parts || k > 0x7FFF)
            return bad(error, "part reference '" + text + "' names no part of its room");
        bst_write::SBreakerPartRef ref;
        ref.logicalPart = logical;
        ref.room = (int16_t)r;
        ref.part = (int16_t)k;
        ref.collision = collision;
        set.breakers.back().refs.push_back(ref);
        return true;
    }

    bool breakerPart(const HostVector<HostString>& w, HostString& error)
    {
        if (set.breakers.empty())
            return bad(error, "breaker-part comes before any breaker");
        static const char* const kKinds[] = {"intact", "stage", "wreck", "piece", "loose-piece", "fixed"};
        SBreakerPart part;
        part.kind = 0;
        // The word count sits in the loop condition, so a line without a kind never reads w[1] and
        // leaves kind at 0, which is reported below. Kinds are stored one above their place in the
        // table: "wreck" at index 2 becomes 3, matching the table in printSet.
        for (int k = 0; w.size() >= 2 && k < 6; ++k)
            if (w[1] == kKinds[k])
                part.kind = k + 1;
        if (part.kind == 0)
            return bad(error, "breaker-part takes a kind: intact, stage, wreck, piece, loose-piece or fixed");
        SBreaker& b = set.breakers.back();
        // References hold the logical part's index as a signed 16-bit number, so the list is
        // capped before the cast that follows.
        if (b.parts.size() >= 0x7FFF)
            return bad(error, "too many breaker parts");
        // This is the index the part will have once it is pushed at the end. The references are
        // stored before the part itself, so nothing else may be added to b.parts in between.
        const int16_t logical = (int16_t)b.parts.size();
        bool centre = false, size = false;
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            const size_t eq = word.find('=');
            const HostString key = word.substr(0, eq), value = eq == HostString::npos ? "" : word.substr(eq + 1);
            if (key == "centre" && parseVector(value, &part.centre))
                centre = true;
            else if (key == "size" && parseVector(value, &part.size))
                size = true;
            else if (key == "level" && parseInt(value, &part.level)) {
            } else if (key == "orient" && parseVector(value, &part.orientation)) {
            } else if (key == "render" || key == "collision") {
                if (!partRef(value, key == "collision", logical, error))
                    return false;
            } else
                return bad(error, "bad breaker-part value '" + word + "'");
        }
        if (!centre || !size)
            return bad(error, "breaker-part needs centre= and size=");
        b.parts.push_back(part);
        return true;
    }

    // Appends a room, which becomes the target of the room items that follow. The plain words
    // switch flags on; sky-index and bounds carry values and have their own messages. The room is
    // stored only after its bounds are known to be present.
    bool roomLine(const HostVector<HostString>& w, HostString& error)
    {
        SRoom r;
        if (w.size() < 2 || !parseName(w[1], 64, r.name, error))
            return error.empty() ? bad(error, "room needs a name") : false;
        bool haveBounds = false;
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            if (word == "outdoor")
                r.isOutdoor = 1;
            else if (word == "sees-sky")
                r.seesSky = 1;
            else if (word == "simple")
                r.simpleVisibility = 1;
            else if (word == "streamed")
                r.writeStream = true;
            else if (word.compare(0, 10, "sky-index=") == 0) {
                if (!parseInt(word.substr(10), &r.skyIndex))
                    return bad(error, "bad sky index '" + word + "'");
            } else if (word.compare(0, 7, "bounds=") == 0) {
                if (!parseBox(word.substr(7), &r.bounds))
                    return bad(error, "bounds take six numbers");
                haveBounds = true;
            } else
                return bad(error, "a room takes no '" + word + "'");
        }
        if (!haveBounds)
            return bad(error, "room " + r.name + " needs bounds=");
        set.rooms.push_back(r);
        // Must stay paired with the push above, as the two lists are matched by position and a
        // water-vis line writes to the last entry of this one.
        waterVis.push_back(1);
        return true;
    }

    bool renderPart(const HostVector<HostString>& w, HostString& error)
    {
        SRenderPart part;
        if (w.size() < 2 || !parseName(w[1], 32, part.name, error))
            return error.empty() ? bad(error, "render-part needs a name") : false;
        bool haveMaterial = false, haveBounds = false;
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            const size_t eq = word.find('=');
            const HostString key = word.substr(0, eq), value = eq == HostString::npos ? "" : word.substr(eq + 1);
            int32_t n = 0;
            float sort[2];
            // The material has to be listed earlier in the source, because the index is checked
            // against the materials read so far. With three materials, 0 to 2 are accepted.
            if (key == "material" && parseInt(value, &n) && n >= 0 && n < (int)set.materials.size()) {
                part.material = (int16_t)n;
                haveMaterial = true;
            } else if (key == "bounds" && parseBox(value, &part.meshBounds))
                haveBounds = true;
            else if (key == "flags" && parseInt(value, &n))
                part.flags = (uint32_t)n;
            else if (key == "render-type" && parseInt(value, &part.renderType)) {
            } else if (key == "sort" && parseSourceFloatList(value, sort, 2)) {
                // Both sort values are read as floats; the type is then cut to an integer, so 2.9
                // becomes 2, while the bias keeps its fraction.
                part.sortType = (int32_t)sort[0];
                part.sortBias = sort[1];
            } else if (word == "packet")
                part.streamsPacket = true;
            else
                return bad(error, "bad render-part value '" + word + "'");
        }
        if (!haveMaterial || !haveBounds)
            return bad(error, "render-part needs material= (a listed material) and bounds=");
        if (part.flags & kPartFlag_HardwareBrush)
            return bad(error, "hardware brush parts are not written");
        // The packet is built after the loop because "packet" may come before "bounds=" on the
        // line, and the box is needed to make its faces. Bounds that produce no vertices are
        // refused.
        if (part.streamsPacket) {
            const float min[3] = {part.meshBounds.min.x, part.meshBounds.min.y, part.meshBounds.min.z};
            const float max[3] = {part.meshBounds.max.x, part.meshBounds.max.y, part.meshBounds.max.z};
            part.packet = buildBoxPacket(min, max);
            if (part.packet.vertices.empty())
                return bad(error, "a packet needs bounds with area");
        }
        // room() is not null here: line() turns away room items that come before any room.
        room()->renderParts.push_back(part);
        return true;
    }

    // Follows the same pattern as renderPart, but bounds are the one required value. The part's
    // position in the room's list is the number that triangle lines and breaker references use.
    bool collisionPart(const HostVector<HostString>& w, HostString& error)
    {
        SCollisionPart part;
        if (w.size() < 2 || !parseName(w[1], 32, part.name, error))
            return error.empty() ? bad(error, "collision-part needs a name") : false;
        bool haveBounds = false;
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            const size_t eq = word.find('=');
            const HostString key = word.substr(0, eq), value = eq == HostString::npos ? "" : word.substr(eq + 1);
            int32_t n = 0;
            if (key == "bounds" && parseBox(value, &part.bounds))
                haveBounds = true;
            else if (key == "ground" && parseInt(value, &part.groundType)) {
            } else if (key == "flags" && parseInt(value, &n))
                part.flags = (uint32_t)n;
            else
                return bad(error, "bad collision-part value '" + word + "'");
        }
        if (!haveBounds)
            return bad(error, "collision-part needs bounds=");
        room()->collisionParts.push_back(part);
        return true;
    }

    bool triangle(const HostVector<HostString>& w, HostString& error)
    {
        bvt_write::STriangle t;
        if (w.size() < 4)
            return bad(error, "triangle takes three corners");
        for (int c = 0; c < 3; ++c)
            if (!parseVector(w[1 + c], &t.v[c]))
                return bad(error, "bad corner '" + w[1 + c] + "'");
        for (size_t i = 4; i < w.size(); ++i) {
            int32_t n = 0;
            // The part must already exist in the current room, so collision-part lines go before
            // the triangles that name them. A triangle without part= keeps the default of
            // STriangle.
            if (w[i].compare(0, 5, "part=") == 0 && parseInt(w[i].substr(5), &n) && n >= 0 &&
                n < (int)room()->collisionParts.size())
                t.part = (uint32_t)n;
            else if (w[i].compare(0, 6, "flags=") == 0 && parseInt(w[i].substr(6), &n) && n >= 0 && n < 64)
                t.flags = (uint32_t)n;
            else
                return bad(error, "bad triangle value '" + w[i] + "' (part= names a collision part)");
        }
        room()->triangles.push_back(t);
        return true;
    }

    // Handles the room items that consist of a keyword and one number. The number is checked only
    // for being non-negative, so a room may name a light, probe or neighbour that the source
    // declares further down.
    bool roomIndexLine(const HostVector<HostString>& w, HostString& error)
    {
        int32_t n = 0;
        if (w.size() != 2 || !parseInt(w[1], &n) || n < 0)
            return bad(error, w[0] + " takes one index");
        SRoom& r = *room();
        if (w[0] == "probe")
            r.probes.push_back(n);
        else if (w[0] == "light")
            r.lights.push_back(n);
        else if (w[0] == "adjacent")
            r.adjacentRooms.push_back(n);
        else if (w[0] == "pvs")
            r.pvs.push_back(n);
        else if (w[0] == "pvs-doorway")
            r.pvs.push_back((int32_t)(0x80000000u | (uint32_t)n));
        else if (w[0] == "water-vis")
            waterVis.back() = (uint8_t)(n != 0);
        return true;
    }

    // Adds a light to the set, not to a room; a room refers to it by its index in this list. No
    // value is required besides the name, and the others keep the defaults of SPortalLightBuild.
    bool light(const HostVector<HostString>& w, HostString& error)
    {
        SPortalLightBuild l;
        if (w.size() < 2 || !parseName(w[1], 32, l.name, error))
            return error.empty() ? bad(error, "light needs a name") : false;
        for (size_t i = 2; i < w.size(); ++i) {
            const HostString& word = w[i];
            const size_t eq = word.find('=');
            const HostString key = word.substr(0, eq), value = eq == HostString::npos ? "" : word.substr(eq + 1);
            int32_t n = 0;
            if (key == "position" && parseSourceFloatList(value, l.position, 3)) {
            } else if (key == "type" && parseInt(value, &l.lightType)) {
            } else if (key == "colour" && parseInt(value, &n))
                l.colour = (uint32_t)n;
            else if (key == "size" && parseSourceFloatList(value, l.size, 3)) {
            } else if (key == "intensity" && parseSourceFloat(value, &l.intensity)) {
            } else
                return bad(error, "bad light value '" + word + "'");
        }
        set.lights.push_back(l);
        return true;
    }

    bool probe(const HostVector<HostString>& w, HostString& error)
    {
        SProbe p;
        for (size_t i = 1; i < w.size(); ++i) {
            const HostString& word = w[i];
            const size_t eq = word.find('=');
            const HostString key = word.substr(0, eq), value = eq == HostString::npos ? "" : word.substr(eq + 1);
            if (key == "position" && parseVector(value, &p.position)) {
            } else if (key == "ambient") {
                if (!parseName(value, 256, p.ambient.name, error))
                    return false;
            } else if (key == "second") {
                if (!parseName(value, 256, p.second.name, error))
                    return false;
            } else if (key == "ambient-format" || key == "second-format") {
                // The name and the format are independent keys that fill the same texture record,
                // so they may come in either order.
                if (!parseTextureFormat(value, key == "ambient-format" ? p.ambient : p.second, error))
                    return false;
            } else
                return bad(error, "bad probe value '" + word + "'");
        }
        set.probes.push_back(p);
        return true;
    }

    bool doorway(const HostVector<HostString>& w, HostString& error)
    {
        bst_write::SDoorway d;
        // Six words are the keyword, two rooms and three points, the fewest that make a polygon.
        if (w.size() < 6 || !parseInt(w[1], &d.rooms[0]) || !parseInt(w[2], &d.rooms[1]))
            return bad(error, "doorway takes two rooms and at least three points");
        // The first three words are not points, so at most 14 words pass. The subtraction cannot
        // wrap, since fewer than six words were refused above.
        if (w.size() - 3 > 11)
            return bad(error, "a doorway has at most 11 points");
        for (size_t i = 3; i < w.size(); ++i) {
            CVector p;
            if (!parseVector(w[i], &p))
                return bad(error, "bad point '" + w[i] + "'");
            d.outline.push_back(p);
        }
        set.doorways.push_back(d);
        return true;
    }

    // The return value and the flag together give three outcomes: true with handled set means the
    // line was used, false means a bad line, and true with handled cleared means the keyword is
    // not a setting and line() should try its other items.
    bool settingsLine(const HostVector<HostString>& w, HostString& error, bool* handled)
    {
        *handled = true;
        SSettings& s = set.settings;
        const HostString& key = w[0];
        if (key == "heap-sizes") {
            if (w.size() != 3 || !parseInt(w[1], &s.heapSize1) || !parseInt(w[2], &s.heapSize2))
                return bad(error, "heap-sizes takes A B");
        } else if (key == "ambient" || key == "moon-ambient") {
            float* out = key == "ambient" ? s.ambient : s.moonAmbient;
            if (w.size() != 4)
                return bad(error, key + " takes R G B");
            for (int c = 0; c < 3; ++c)
                if (!parseSourceFloat(w[1 + c], &out[c]))
                    return bad(error, "bad number '" + w[1 + c] + "'");
        } else if (key == "fog") {
            if (w.size() != 8 || (w[1] != "on" && w[1] != "off"))
                return bad(error, "fog takes on|off R G B BEGIN END MAX");
            s.fogEnabled = w[1] == "on";
            // Fog colours are integers, unlike the ambient colours above, which are fractions;
            // "0.5" is an error here.
            for (int c = 0; c < 3; ++c)
                if (!parseInt(w[2 + c], &s.fogColor[c]))
                    return bad(error, "bad number '" + w[2 + c] + "'");
            if (!parseSourceFloat(w[5], &s.fogBegin) || !parseSourceFloat(w[6], &s.fogEnd) ||
                !parseSourceFloat(w[7], &s.fogMax))
                return bad(error, "bad fog distance");
        } else if (key == "volumetric-fog") {
            if (w.size() != 6 || (w[1] != "on" && w[1] != "off"))
                return bad(error, "volumetric-fog takes on|off COUNT SIZE ALPHA DRIFT");
            s.volFogEnabled = w[1] == "on";
            if (!parseInt(w[2], &s.volFogCount) || !parseSourceFloat(w[3], &s.volFogSize) ||
                !parseSourceFloat(w[4], &s.volFogAlpha) || !parseSourceFloatList(w[5], s.volFogDrift, 3))
                return bad(error, "bad volumetric-fog value");
        } else if (key == "water") {
            if (w.size() < 7 || w.size() > 8 || (w[1] != "on" && w[1] != "off"))
                return bad(error, "water takes on|off HEIGHT R G B ALPHA [TEXTURE]");
            s.waterEnabled = w[1] == "on";
            if (!parseSourceFloat(w[2], &s.waterHeight) || !parseInt(w[3], &s.waterColor[0]) ||
                !parseInt(w[4], &s.waterColor[1]) || !parseInt(w[5], &s.waterColor[2]) ||
                !parseSourceFloat(w[6], &s.waterAlpha))
                return bad(error, "bad water value");
            // The texture flag is set only when a name is given, so a line of seven words leaves
            // the water without one.
            if (w.size() == 8) {
                s.waterTextureFlag = 1;
                return parseName(w[7], 256, s.waterTexture, error);
            }
        } else if (key == "sky-block") {
            HostString readError;
            // The word count is tested first so that w[1] is read only when it exists; the message
            // below repeats that test for the same reason.
            if (w.size() != 2 || !readHostFile(w[1].c_str(), set.skyBlock, readError))
                return bad(error, "can't read the sky block '" + (w.size() > 1 ? w[1] : HostString()) + "'");
        } else if (key == "material") {
            if (w.size() < 2 || w.size() > 3 || w[1].empty() || w[1].size() > 255)
                return bad(error, "material takes NAME [streamed=MASK]");
            int32_t mask = 0;
            if (w.size() == 3 && (w[2].compare(0, 9, "streamed=") != 0 || !parseInt(w[2].substr(9), &mask)))
                return bad(error, "bad material value '" + w[2] + "'");
            // The limit is tested before adding, so the list can reach kMaxMaterials but not pass
            // it.
            if (set.materials.size() >= (size_t)CPortalSet::kMaxMaterials)
                return bad(error, "more than 768 materials");
            set.materials.push_back(materialNameRecord(w[1]));
            // Masks are matched to materials by position, so both lists grow together, with 0 for
            // a material without streamed=. Only the low 16 bits of the mask are kept.
            set.streamedMasks.push_back((uint16_t)mask);
        } else {
            *handled = false;
        }
        return true;
    }

    // Passes a line to its handler, in an order that matters: settings first, then rooms and items
    // of the whole set, and last the items that need a current room. The caller must not pass an
    // empty word list, because w[0] is read at once.
    bool line(const HostVector<HostString>& w, HostString& error)
    {
        bool handled = false;
        if (!settingsLine(w, error, &handled))
            return false;
        if (handled)
            return true;
        const HostString& key = w[0];
        if (key == "room") {
            if (set.rooms.size() >= (size_t)CPortalSet::kMaxRooms)
                return bad(error, "more than 5 rooms");
            return roomLine(w, error);
        }
        int32_t index = 0;
        // The word "light" has two uses, told apart by its second word. "light 2" adds light 2 to
        // the current room, while "light lamp" declares a new one, so a light can't have a plain
        // number as its name.
        if (key == "light" && w.size() >= 2 && !parseInt(w[1], &index))
            return light(w, error);
        // "probe" is split in the same way, by position= as the first value. With another value
        // first, the line is taken for a room's probe index and refused.
        if (key == "probe" && w.size() >= 2 && w[1].compare(0, 9, "position=") == 0)
            return probe(w, error);
        if (key == "doorway")
            return doorway(w, error);
        if (key == "breaker")
            return breaker(w, error);
        if (key == "breaker-part")
            return breakerPart(w, error);
        if (key == "nav-part")
            return navPart(w, error);
        if (key == "nav-poly")
            return navPoly(w, error);
        const bool roomItem = key == "lightmap" || key == "probe" || key == "light" || key == "adjacent" ||
                              key == "pvs" || key == "pvs-doorway" || key == "water-vis" || key == "render-part" ||
                              key == "collision-part" || key == "triangle" || key == "streaming-texture";
        if (!roomItem)
            return bad(error, "unknown item '" + key + "'");
        // This check covers every handler below, which use room() without testing it.
        if (!room())
            return bad(error, key + " comes before any room");
        // The texture is parsed straight into the room, so a room has one light map and a later
        // line writes over the name of an earlier one.
        if (key == "lightmap")
            return parseTextureItem(w, false, room()->lightmap, error);
        if (key == "streaming-texture") {
            STexture texture;
            if (!parseTextureItem(w, true, texture, error))
                return false;
            room()->streamingTextures.push_back(texture);
            return true;
        }
        if (key == "render-part")
            return renderPart(w, error);
        if (key == "collision-part")
            return collisionPart(w, error);
        if (key == "triangle")
            return triangle(w, error);
        // What is left are the items with a single number: probe, light, adjacent, pvs,
        // pvs-doorway and water-vis.
        return roomIndexLine(w, error);
    }
};

// Builds the navigation block: the mesh from the outlines, then each shared
// edge's clearances as the engine computes them from the mesh itself.
bool makeNavBlock(const SParser& parser, HostBytes& block, HostString& error)
{
    nav_write::SMesh mesh;
    if (!nav_write::buildMesh(parser.navPolys, parser.navParts, &mesh, error))
        return false;
    // The mesh is written twice. This first block lets the engine's own loader build the neighbour
    // links that the clearance calculation needs; the results go back into the source mesh, which
    // is then written again.
    const HostBytes first = nav_write::writeNavBlock(mesh);
    static CNavMesh computed;
    // The loader is given the block without its first four bytes.
    CInStreamMemory in(first.data() + 4, (int)first.size() - 4);
    if (!computed.loadBinary(in))
        return bad(error, "the navigation mesh does not load");
    for (int i = 0; i < computed.numPolys; ++i) {
        const SNavPoly& poly = computed.polys[i];
        for (int k = 0; k < poly.numVerts; ++k)
            if (poly.neighbours[k] && computed.polyIndex(poly.neighbours[k]) > i) {
                SNavEdge edge;
                computed.calculateEdgeClearance(poly, *poly.neighbours[k], computed.vertex(poly, k),
                                                computed.vertex(poly, k + 1), &edge);
                for (int m = 0; m < 7; ++m)
                    mesh.edges[poly.edges[k]].clearance[m] = edge.clearance[m];
            }
    }
    // The mesh object is static and outlives the call, so its contents are released once the
    // clearances have been copied out.
    computed.empty();
    block = nav_write::writeNavBlock(mesh);
    return true;
}

// The light-mapped parts (render types 1 and 6) of a room with a light map
// carry the light map's texture coordinates, which the renderer's
// light-mapped blend reads: each face maps the whole light map, as it maps
// the whole texture.
void addLightMapCoordinates(SSet& set)
{
    for (SRoom& room : set.rooms) {
        if (room.lightmap.name.empty())
            continue;
        for (SRenderPart& part : room.renderParts) {
            if (!part.streamsPacket || (part.renderType != 1 && part.renderType != 6))
                continue;
            const float min[3] = {part.meshBounds.min.x, part.meshBounds.min.y, part.meshBounds.min.z};
            const float max[3] = {part.meshBounds.max.x, part.meshBounds.max.y, part.meshBounds.max.z};
            // The box is the same one renderPart used; the extra argument asks for the second set
            // of coordinates.
            part.packet = buildBoxPacket(min, max, true);
        }
    }
}

// Adds an "s" for every count but one: "0 rooms", "1 room", "2 rooms". Nouns with an irregular
// plural would come out wrong, so pass regular ones.
HostString counted(int count, const char* noun)
{
    return HostString(std::to_string(count).c_str()) + " " + noun + (count == 1 ? "" : "s");
}

bool makeSet(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SParser parser;
    for (size_t i = 0; i < lines.size(); ++i) {
        const HostVector<HostString> words = sourceWords(lines[i]);
        // Lines without words are skipped but still counted by i, so reported line numbers match
        // the source text.
        if (words.empty())
            continue;
        HostString lineError;
        if (!parser.line(words, lineError)) {
            // The message begins with a colon and the line number counted from one, as in ":3:
            // room needs a name". Reading stops at the first bad line.
            error = ":" + HostString(std::to_string(i + 1).c_str()) + ": " + lineError;
            return false;
        }
    }
    // These steps must come after the loop and before writeSet, which sees nothing but the set.
    parser.set.waterVis = parser.waterVis;
    addLightMapCoordinates(parser.set);
    // Without polygons the navigation block is left as it was, even if nav-part lines were given.
    // An error from here has no line number, as it concerns the mesh as a whole.
    if (!parser.navPolys.empty() && !makeNavBlock(parser, parser.set.navBlock, error))
        return false;
    bytes = writeSet(parser.set);
    summary = counted((int)parser.set.rooms.size(), "room") + ", " + counted((int)parser.set.doorways.size(), "doorway") +
              ", " + counted((int)parser.set.breakers.size(), "breaker") + ", " +
              counted((int)parser.navPolys.size(), "navigation polygon");
    return true;
}

int create(int argc, char** argv)
{
    // The arguments counted here start after the command word, so argv[0] is the output and
    // argv[1] the source.
    if (argc != 2)
        return usageError("create takes OUT.bst SOURCE.txt");
    return createFromSource(kTool, argv[0], argv[1], makeSet);
}

void printBox(const CBoundingBox3D& b)
{
    std::printf("%g,%g,%g,%g,%g,%g", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
}

// A line per streamed room with its block as the streaming walks it; false
// with the error when a walk disagrees with the room's stream size.
bool describeRoomStreams(CPortalSet& set, HostString& lines, HostString& error)
{
    for (int i = 0; i < set.roomCount; ++i) {
        CRoom& r = set.rooms[i];
        // Rooms with no streamed data have nothing to walk and get no line.
        if (r.streamSize <= 0)
            continue;
        const int64_t walked = walkRoomStream(r, set, nullptr, nullptr);
        // The size recorded for the room must equal the number of bytes the walk covers, so a
        // block that is too long fails as well as one that is too short. The lines gathered for
        // earlier rooms stay in the output string, but dump discards them on failure.
        if (walked != r.streamSize) {
            char text[128];
            std::snprintf(text, sizeof text, "Room stream data size mismatch! (expected %d, but read %lld)",
                          r.streamSize, (long long)walked);
            error = HostString("room ") + r.name + ": " + text;
            return false;
        }
        char line[160];
        std::snprintf(line, sizeof line, "stream %s offset=%d size=%d\n", r.name, r.streamOffset, r.streamSize);
        lines += line;
    }
    return true;
}

// Prints in the style of the source, with extra facts on "#" lines. It is a report and not a
// source to feed back: parts appear by name hash, since that is what is printed for them, and the
// counts of lights, probes and visible rooms stand in place of their lists.
void printSet(const CPortalSet& set)
{
    std::printf("# %s, %s, %s, %s, %s\n", counted(set.roomCount, "room").c_str(),
                counted(set.doorwayCount, "doorway").c_str(), counted(set.lightCount, "light").c_str(),
                counted(set.probeCount, "probe").c_str(), counted(set.materialCount, "material").c_str());
    std::printf("ambient %g %g %g\n", set.ambient[0], set.ambient[1], set.ambient[2]);
    std::printf("fog %s %d %d %d %g %g %g\n", set.fogEnabled ? "on" : "off", set.fogColor[0], set.fogColor[1],
                set.fogColor[2], set.fogBegin, set.fogEnd, set.fogMax);
    std::printf("volumetric-fog %s %d %g %g %g,%g,%g\n", set.volFogEnabled ? "on" : "off", set.volFogParticleCount,
                set.volFogParticleSize, set.volFogAlpha, set.volFogDrift.x, set.volFogDrift.y, set.volFogDrift.z);
    std::printf("water %s %g\n", set.waterEnabled ? "on" : "off", set.waterHeight);
    for (int i = 0; i < set.roomCount; ++i) {
        const CRoom& r = set.rooms[i];
        std::printf("room %s bounds=", r.name);
        printBox(r.bounds);
        std::printf("%s%s sky-index=%d\n", r.isOutdoor ? " outdoor" : "", r.seesSky ? " sees-sky" : "", r.skyIndex);
        std::printf("  # %d render parts, %d collision parts, tree %s, %d lights, %d probes, %d pvs, %d adjacent\n",
                    r.renderPartCount, r.collisionPartCount, r.tree.isEmpty() ? "empty" : "loaded", r.lightCount,
                    r.probeCount, r.pvsCount, r.adjacentRoomCount);
        for (int k = 0; k < r.collisionPartCount; ++k) {
            std::printf("  collision-part #%08x bounds=", r.collisionParts[k].nameHash);
            printBox(r.collisionParts[k].bounds);
            std::printf(" ground=%d\n", r.collisionParts[k].groundType);
        }
        for (int k = 0; k < r.renderPartCount; ++k) {
            std::printf("  render-part #%08x material=%d bounds=", r.renderParts[k].nameHash,
                        r.renderParts[k].materialIndex);
            printBox(r.renderParts[k].bounds);
            std::printf("\n");
        }
    }
    for (int i = 0; i < set.lightCount; ++i)
        std::printf("light %s position=%g,%g,%g\n", set.lights[i].name, set.lights[i].position.x,
                    set.lights[i].position.y, set.lights[i].position.z);
    for (int i = 0; i < set.probeCount; ++i)
        std::printf("probe position=%g,%g,%g\n", set.probes[i].position.x, set.probes[i].position.y,
                    set.probes[i].position.z);
    for (int i = 0; i < set.doorwayCount; ++i)
        std::printf("doorway %d %d (%d points)\n", set.doorways[i].rooms[0], set.doorways[i].rooms[1],
                    set.doorways[i].outlineCount);
    // Indexed by the kind number that breakerPart assigns, with "none" filling place 0. The two
    // tables must be changed together.
    static const char* const kPartKinds[] = {"none", "intact", "stage", "wreck", "piece", "loose-piece", "fixed"};
    for (int i = 0; i < set.breakerCount; ++i) {
        const CBreaker& b = set.breakers[i];
        std::printf("breaker %s bounds=", b.name);
        printBox(b.bounds);
        std::printf(" hit-points=%g threshold=%g weight=%g max-level=%d\n", b.props.maxHitPoints,
                    b.props.damageThreshold, b.props.weightInLbs, b.maxDamageLevel);
        for (int k = 0; k < b.logicalPartCount; ++k) {
            const SBreakerLogicalPart& part = b.logicalParts[k];
            // The kind comes from the file, so it is checked against the table's range of 0 to 6
            // before it is used as an index.
            std::printf("  breaker-part %s level=%d centre=%g,%g,%g size=%g,%g,%g",
                        part.kind >= 0 && part.kind <= 6 ? kPartKinds[part.kind] : "other", part.level,
                        part.centre.x, part.centre.y, part.centre.z, part.size.x, part.size.y, part.size.z);
            // A breaker keeps its references in one flat list for all its parts, so the list is
            // searched again for each logical part and the matching entries are printed on that
            // part's line.
            for (int r = 0; r < b.partRefCount; ++r)
                if (b.partRefs[r].logicalPart == k)
                    std::printf(" %s=%d:%d", b.partRefs[r].isCollision() ? "collision" : "render", b.partRefs[r].room,
                                b.partRefs[r].partIndex());
            std::printf("\n");
        }
    }
    // The navigation mesh is reached through its own global and not through the set; a null
    // pointer or a mesh without polygons prints nothing.
    if (gNavMesh && gNavMesh->numPolys > 0) {
        const CNavMesh& mesh = *gNavMesh;
        std::printf("navigation %d polygons, %d vertices, %d parts, %d components, %d edges\n", mesh.numPolys,
                    mesh.numVerts, mesh.numParts, mesh.numComponents, mesh.numEdges);
        for (int i = 0; i < mesh.numPolys; ++i) {
            const SNavPoly& p = mesh.polys[i];
            std::printf("  nav-poly %d part=%d component=%d corners=%d neighbours", i, p.part, p.component, p.numVerts);
            // One number is printed per side, in corner order, with -1 for a side that has no
            // neighbour.
            for (int k = 0; k < p.numVerts; ++k)
                std::printf(" %d", p.neighbours[k] ? mesh.polyIndex(p.neighbours[k]) : -1);
            std::printf("\n");
        }
    }
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A non-zero result means the input was not read, and it is returned as the exit code.
    if (const int refused = readDumpInput(kTool, argc, argv, bytes))
        return refused;
    const HostString disc = toolDiscOf(argv[0], "sets");
    resetGetFileInfoHooks();
    gShouldNotHitTheDisk = false;
    // The disc root has to be in place before the set is loaded, because the loader looks up the
    // materials named in the file there.
    if (!DVDControlSetRoot(disc.c_str()))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": can't use " + toolQuoted(disc.c_str()) + " as its disc");
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    FastString error;
    if (!gPortalSet->loadBstStream(stream, argv[0], error))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + (const char*)error);
    HostString streamLines, streamError;
    // The streams are checked before anything is printed, so a set with a size mismatch gives an
    // error and no partial listing.
    if (!describeRoomStreams(*gPortalSet, streamLines, streamError)) {
        // From the successful load onwards, both ways out must unload the global set.
        gPortalSet->unload();
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + streamError);
    }
    printSet(*gPortalSet);
    std::fputs(streamLines.c_str(), stdout);
    gPortalSet->unload();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    // The last argument is the number of entries in kCommands and has to grow with the table.
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
