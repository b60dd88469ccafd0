/*
 * Turns cloth simulation settings held in plain structs into versioned text, and wraps such text
 * in a small binary chunk. The version number decides which sections appear and which fields each
 * line holds, so one set of structs can give the text of any supported layout. CJugBuilder::build
 * writes the sections in file order and leaves each element's values to valuesLine. Nothing is
 * checked against the version or between sections, so inconsistent files can be built on purpose.
 */
#include "tests/support/jug_builder.h"

#include <cstdio>

namespace {

HostString jugNumber(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// The longest value, "-2147483648", takes 12 characters with its terminator.
HostString jugInteger(int32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(v));
    return text;
}

// The values line of one element in the layout of `version`.
HostString valuesLine(const SJugBuildElement& e, int version)
{
    // Fields are gathered first and joined at the end, so no version test has to care about
    // commas. The order of the steps is the order in the file, not that of the versions: tip
    // offset came with 4 but stands after collide, which came with 6. A default element gives
    // "0,0,0.98,32" in version 3.
    HostVector<HostString> f;
    const bool old = version <= 7;
    if (old)
        f.push_back(jugInteger(e.bone));
    f.push_back(jugNumber(e.stiffness));
    f.push_back(jugNumber(e.damping));
    if (version >= 3)
        f.push_back(jugNumber(e.gravity));
    if (version >= 5)
        f.push_back(jugNumber(e.inertia));
    if (version >= 6)
        f.push_back(jugInteger(e.collide));
    if (version >= 4)
        for (float v : e.tipOffset)
            f.push_back(jugNumber(v));
    if (version >= 7)
        f.push_back(jugInteger(e.unusedInt));
    if (version >= 10)
        f.push_back(jugNumber(e.tipRadius));
    if (version >= 11)
        for (float v : {e.pitchMin, e.pitchMax, e.headingMin, e.headingMax, e.groundFriction, e.unusedFloat})
            f.push_back(jugNumber(v));
    if (version >= 12)
        f.push_back(jugInteger(e.limits));
    if (version >= 14) {
        f.push_back(jugInteger(e.segmentCollision));
        f.push_back(jugNumber(e.segmentRadius));
    }
    if (version >= 17)
        f.push_back(jugInteger(e.verlet));
    HostString line;
    // The comma goes before every field but the first, so the line has none at its end.
    for (size_t i = 0; i < f.size(); ++i)
        line += (i ? "," : "") + f[i];
    return line;
}

HostString quoted(const HostString& name)
{
    return "\"" + name + "\"";
}

}  // namespace

HostString CJugBuilder::build() const
{
    // An override of -1 selects the real count, so -1 itself cannot be written; 0 or -2 can.
    const auto count = [](int32_t override, size_t real) { return jugInteger(override != -1 ? override : int32_t(real)); };
    HostString out = "Version\n" + jugInteger(version) + "\n# Bone sims\n" + count(elementCountOverride, elements.size()) +
                     "\n# Name / values\n";
    for (const SJugBuildElement& e : elements) {
        // Versions 2 to 7 keep the name's line but leave it blank, so the values stay on the
        // element's second line.
        out += (version >= 2 && version <= 7 ? HostString() : e.name) + "\n";
        out += valuesLine(e, version) + "\n";
    }
    if (version >= 6) {
        out += "# Collide bones\n" + count(collideCountOverride, collideBones.size()) + "\n";
        for (const SJugBuildCollide& c : collideBones) {
            // A default collide bone gives "hips",0.25,0.25, 0,0,0, 0,0,0, 0 with a space only
            // between the groups.
            out += quoted(c.name) + "," + jugNumber(c.radiusX) + "," + jugNumber(c.radiusY) + ", " +
                   jugNumber(c.offset[0]) + "," + jugNumber(c.offset[1]) + "," + jugNumber(c.offset[2]) + ", " +
                   jugNumber(c.pitch) + "," + jugNumber(c.bank) + "," + jugNumber(c.heading) + ", " +
                   jugNumber(c.length) + "\n";
        }
    }
    if (version >= 9) {
        out += "# Links\n" + count(linkCountOverride, links.size()) + "\n";
        for (const SJugBuildLink& l : links) {
            if (version < 13)
                out += jugInteger(l.first) + "," + jugInteger(l.second) + "," + jugNumber(l.length) + "\n";
            else
                out += quoted(l.firstName) + "," + quoted(l.secondName) + "," + jugNumber(l.length) + "\n";
        }
    }
    if (version >= 15)
        out += "# Unused\n" + jugInteger(unusedInt) + "\n";
    if (version >= 16)
        out += "# Link length scale\n" + jugNumber(linkLengthScale) + "\n";
    return out;
}

HostBytes skeletalSimChunk(const HostBytes& text, uint32_t version)
{
    HostBytes out;
    const uint32_t fields[2] = {version, uint32_t(text.size())};
    // Lowest byte first, whatever the host's byte order: a text of 300 bytes has the size bytes 2C
    // 01 00 00.
    for (uint32_t v : fields)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
