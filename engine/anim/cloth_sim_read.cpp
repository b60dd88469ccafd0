// Reading of ".jug" cloth files: the chain elements, the collide bones and
// the bone links, each section in the layout of the file's version.
#include "engine/anim/cloth_sim.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/anim/skeletal_sim_file.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"

int CClothSim::currentVersion = 0;

namespace {

// Longest line the reader looks at; the rest of a longer line is dropped.
const int kJugLineSize = 512;

// The next line; an empty line at the end of the data.
bool jugLine(CInStream& in, char* line)
{
    if (in.getLine(line, kJugLineSize) >= 0)
        return true;
    line[0] = 0;
    return false;
}

// A "%d" line; `value` keeps its value when the line holds no number.
void jugInt(CInStream& in, int32_t& value)
{
    char line[kJugLineSize];
    jugLine(in, line);
    int v;
    if (std::sscanf(line, "%d", &v) == 1)
        value = v;
}

void jugFloat(CInStream& in, float& value)
{
    char line[kJugLineSize];
    jugLine(in, line);
    float v;
    if (std::sscanf(line, "%f", &v) == 1)
        value = v;
}

// Reads a name between double quotes (up to the closing one, at most
// kBoneSimNameSize - 1 characters kept) and returns what follows it.
const char* jugQuotedName(const char* p, char* name)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    int n = 0;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') {
            if (n < kBoneSimNameSize - 1)
                name[n++] = *p;
            ++p;
        }
        if (*p == '"')
            ++p;
    }
    name[n] = 0;
    return p;
}

// Bytes between the stream's position and its end; -1 when unknown.
int bytesLeft(CInStream& in)
{
    const int length = in.getLength();
    const int position = in.tell();
    if (length < 0 || position < 0 || position > length)
        return -1;
    return length - position;
}

// A count of a section: 0 or less allocates nothing; a count the bytes left
// cannot hold (each entry takes `lines` lines, the last may lack its line
// feed) is refused before anything is allocated.
bool checkCount(CInStream& in, int32_t& count, int lines, const char* what, String& error)
{
    if (count <= 0) {
        count = 0;
        return true;
    }
    const int left = bytesLeft(in);
    if (left >= 0 && int64_t(count) * lines - 1 > left) {
        error.printf("Bone sim file claims %d %s but only %d bytes are left", int(count), what, left);
        return false;
    }
    return true;
}

}  // namespace

bool SBoneSim::load(CInStream& in, int version)
{
    char line[kJugLineSize];
    if (!jugLine(in, line))
        return false;
    if (version < 2 || version > 7) {
        // The bone name: the line without its trailing blanks.
        int n = int(std::strlen(line));
        while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t'))
            --n;
        if (n > kBoneSimNameSize - 1)
            n = kBoneSimNameSize - 1;
        std::memcpy(name, line, size_t(n));
        name[n] = 0;
    }
    if (!jugLine(in, line))
        return false;

    // Scanned into locals, so that a line cut short leaves every field it
    // does not reach at its default.
    int b = bone, col = collide, unused = unusedInt, lim = limits, seg = segmentCollision, ver = verlet;
    float s = stiffness, d = damping, g = gravity, inr = inertia, tx = tipOffset.x, ty = tipOffset.y,
          tz = tipOffset.z, tr = tipRadius, pmin = pitchMin, pmax = pitchMax, hmin = headingMin, hmax = headingMax,
          fr = groundFriction, uf = unusedFloat, sr = segmentRadius;
    if (version <= 2)
        std::sscanf(line, "%d,%f,%f", &b, &s, &d);
    else if (version == 3)
        std::sscanf(line, "%d,%f,%f,%f", &b, &s, &d, &g);
    else if (version == 4)
        std::sscanf(line, "%d,%f,%f,%f,%f,%f,%f", &b, &s, &d, &g, &tx, &ty, &tz);
    else if (version == 5)
        std::sscanf(line, "%d,%f,%f,%f,%f,%f,%f,%f", &b, &s, &d, &g, &inr, &tx, &ty, &tz);
    else if (version == 6)
        std::sscanf(line, "%d,%f,%f,%f,%f,%d,%f,%f,%f", &b, &s, &d, &g, &inr, &col, &tx, &ty, &tz);
    else if (version == 7)
        std::sscanf(line, "%d,%f,%f,%f,%f,%d,%f,%f,%f,%d", &b, &s, &d, &g, &inr, &col, &tx, &ty, &tz, &unused);
    else
        std::sscanf(line, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d", &s, &d, &g, &inr, &col, &tx,
                    &ty, &tz, &unused, &tr, &pmin, &pmax, &hmin, &hmax, &fr, &uf, &lim, &seg, &sr, &ver);
    // Fields newer than the file's version keep their defaults even when
    // the line holds more values.
    if (version < 17) ver = verlet;
    if (version < 14) { seg = segmentCollision; sr = segmentRadius; }
    if (version < 12) lim = limits;
    if (version < 11) { pmin = pitchMin; pmax = pitchMax; hmin = headingMin; hmax = headingMax; fr = groundFriction; uf = unusedFloat; }
    if (version < 10) tr = tipRadius;

    bone = b, stiffness = s, damping = d, gravity = g, inertia = inr, collide = col;
    tipOffset = CVector(tx, ty, tz);
    unusedInt = unused, tipRadius = tr, pitchMin = pmin, pitchMax = pmax, headingMin = hmin, headingMax = hmax;
    groundFriction = fr, unusedFloat = uf, limits = lim, segmentCollision = seg, segmentRadius = sr, verlet = ver;
    return true;
}

bool CClothSim::load(const char* name, String& error)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, error))
        return false;
    return load(stream, error);
}

bool CClothSim::load(CInStream& in, String& error)
{
    reset();
    char line[kJugLineSize];
    jugLine(in, line);
    int32_t fileVersion = 0;
    jugInt(in, fileVersion);
    jugLine(in, line);
    currentVersion = fileVersion;
    version = fileVersion;

    int32_t count = 0;
    jugInt(in, count);
    jugLine(in, line);
    if (!checkCount(in, count, 2, "chain elements", error))
        return false;
    if (count > 0) {
        elements = new (std::nothrow) SBoneSim[size_t(count)];
        if (!elements)
            GTFO("Out of memory");
        elementCount = count;
        for (int i = 0; i < count; ++i)
            elements[i].load(in, fileVersion);
    }

    if (fileVersion >= 6) {
        jugLine(in, line);
        count = 0;
        jugInt(in, count);
        if (!checkCount(in, count, 1, "collide bones", error)) {
            reset();
            return false;
        }
        if (count > 0) {
            collideBones = new (std::nothrow) SCollideBone[size_t(count)];
            if (!collideBones)
                GTFO("SBoneSimList::load - Out of memory");
            collideBoneCount = count;
        }
        for (int i = 0; i < collideBoneCount; ++i) {
            SCollideBone& c = collideBones[i];
            jugLine(in, line);
            const char* rest = jugQuotedName(line, c.name);
            std::sscanf(rest, ",%f,%f, %f,%f,%f, %f,%f,%f, %f", &c.radiusX, &c.radiusY, &c.offset.x, &c.offset.y,
                        &c.offset.z, &c.angles.pitch, &c.angles.bank, &c.angles.heading, &c.lengthOverride);
        }
    }

    if (fileVersion >= 9) {
        jugLine(in, line);
        count = 0;
        jugInt(in, count);
        if (!checkCount(in, count, 1, "bone links", error)) {
            reset();
            return false;
        }
        if (count > 0) {
            links = new (std::nothrow) SBoneLink[size_t(count)];
            if (!links)
                GTFO("SBoneSimList::load - Out of memory");
            linkCount = count;
        }
        for (int i = 0; i < linkCount; ++i) {
            SBoneLink& l = links[i];
            l.first = l.second = -1;
            l.length = 0.0f;
            l.firstName[0] = l.secondName[0] = 0;
            jugLine(in, line);
            if (fileVersion < 13) {
                std::sscanf(line, "%d,%d,%f", &l.first, &l.second, &l.length);
            } else {
                const char* rest = jugQuotedName(line, l.firstName);
                if (*rest == ',')
                    ++rest;
                rest = jugQuotedName(rest, l.secondName);
                std::sscanf(rest, ",%f", &l.length);
            }
        }
    }

    if (fileVersion >= 15) {
        jugLine(in, line);
        jugInt(in, unusedInt);
    }
    if (fileVersion >= 16) {
        jugLine(in, line);
        jugFloat(in, linkLengthScale);
    }
    return true;
}
