/*
 * Writes a soft-body description as text, in the layout of the requested version. Each bone is its
 * name followed either by one comma-separated line (up to version 6) or by label and value line
 * pairs (from version 7), and a joint list closes the text from version 12. The version tests
 * decide which values appear, so fields a version lacks are dropped silently.
 */
#include "tests/support/sbs_builder.h"

#include <cstdio>

namespace {

std::string num(float v)
{
    // The longest finite float printed with %f takes 47 characters, so 64 bytes are enough.
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%f", v);
    return buf;
}

std::string list(const float* v, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (i ? "," : "") + num(v[i]);
    return s;
}

void labelled(std::string& out, const char* label, const std::string& value)
{
    out += std::string(label) + "\n" + value + "\n";
}

// Versions 0 to 6: one comma-separated line per bone.
std::string oldRecord(int version, const SSbsBoneDesc& b)
{
    std::vector<std::string> f;
    auto add = [&](float v) { f.push_back(num(v)); };
    auto addInt = [&](int v) { f.push_back(std::to_string(v)); };
    if (version <= 1) {
        for (int i = 0; i < 4; i++)
            add(0);
        addInt(0);
        for (float v : b.tip)
            add(v);
        addInt(0);
        add(0);
        // These records carry two of the three limit pairs; the third is written only from version
        // 7.
        add(b.limits[0][0]), add(b.limits[0][1]), add(b.limits[1][0]), add(b.limits[1][1]);
        add(0), add(0), add(0);
        addInt(0);
        add(b.size[0]), add(b.size[1]);
    } else {
        for (float v : b.tip)
            add(v);
        addInt(0);
        add(b.limits[0][0]), add(b.limits[0][1]), add(b.limits[1][0]), add(b.limits[1][1]);
        for (float v : b.offset)
            add(v);
        for (float v : b.size)
            add(v);
        // Values are known by their position alone, so each version appends to the end of the one
        // before: version 4 is the version 3 line plus three values.
        if (version >= 3)
            add(b.mass);
        if (version >= 4)
            addInt(b.jointType), addInt(b.hingeAxis), add(0);
        if (version >= 5)
            addInt(b.shape);
        if (version >= 6)
            add(0);
    }
    std::string s;
    for (size_t i = 0; i < f.size(); i++)
        s += (i ? "," : "") + f[i];
    return s + "\n";
}

} // namespace

std::string buildSbs(int version, const std::vector<SSbsBoneDesc>& bones,
                     const std::vector<SSbsJointDesc>& joints, int boneCount, int jointCount)
{
    std::string out = "Soft body\n" + std::to_string(version) + "\n";
    // A negative count means the real number of bones. Any other count is written as given, even
    // if it disagrees with the list, which still holds every bone.
    out += "Bones\n" + std::to_string(boneCount < 0 ? int(bones.size()) : boneCount) + "\n";
    out += "Bone list\n";
    for (const SSbsBoneDesc& b : bones) {
        out += b.name + "\n";
        if (version <= 6) {
            out += oldRecord(version, b);
            continue;
        }
        labelled(out, "Tip", list(b.tip, 3));
        for (int i = 0; i < 3; i++)
            labelled(out, "Limits", list(b.limits[i], 2));
        labelled(out, "Offset", list(b.offset, 3));
        labelled(out, "Size", list(b.size, 3));
        labelled(out, "Mass", num(b.mass));
        std::string jt = std::to_string(b.jointType) + "," + std::to_string(b.hingeAxis);
        // Version 7 carries a third value here and an extra "Unused" pair below; later versions
        // have neither.
        labelled(out, "Joint", version == 7 ? jt + "," + num(0) : jt);
        labelled(out, "Shape", std::to_string(b.shape));
        if (version == 7)
            labelled(out, "Unused", num(0));
        // Versions 8 and 9 add nothing of their own, so their bone records are alike.
        if (version >= 10)
            labelled(out, "Pinned", std::to_string(b.pinned));
        if (version >= 11)
            labelled(out, "Motor locked", std::to_string(b.motorLocked));
        if (version >= 13)
            labelled(out, "Fixed", list(b.fixedParams, 2));
    }
    // Below version 12 the joints and jointCount arguments have no effect. The count follows the
    // same rule as the bones'.
    if (version >= 12) {
        out += "Joints\n" + std::to_string(jointCount < 0 ? int(joints.size()) : jointCount) + "\n";
        out += "Joint list\n";
        for (const SSbsJointDesc& j : joints) {
            labelled(out, "First", j.first);
            labelled(out, "Second", j.second);
        }
    }
    return out;
}
