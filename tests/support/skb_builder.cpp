// Skeleton and transition file builders.
#include "tests/support/skb_builder.h"

#include <cstring>

void appendLE16(HostBytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void appendLE32(HostBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Writes the float's bit pattern: memcpy moves the bits without breaking aliasing rules, and the
// shifts in appendLE32 fix the byte order whatever the host's is.
void appendLEFloat(HostBytes& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    appendLE32(out, bits);
}

void appendLEVector(HostBytes& out, const CVector& v)
{
    appendLEFloat(out, v.x);
    appendLEFloat(out, v.y);
    appendLEFloat(out, v.z);
}

void appendDependencyList(HostBytes& out, const HostVector<HostString>& names)
{
    for (const HostString& name : names) {
        out.insert(out.end(), 16, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    // The closing entry is 16 zero bytes plus the single zero of an empty name, hence 17. Padding
    // counts from the start of `out`, so the buffer must begin where the file begins: in a
    // skeleton with ten classes the list starts at byte 88, ends at 105 and is padded to 108.
    out.insert(out.end(), 17, 0);
    while (out.size() % 4)
        out.push_back(0);
}

// The last byte of the field is always zero, so a 24-byte field holds at most 23 characters of
// text; longer text is cut without an error.
void appendNameField(HostBytes& out, const HostString& text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out.push_back(i + 1 < size && i < text.size() ? uint8_t(text[i]) : 0);
}

// Folds only a-z, so "a" and "A" hash alike: with seed 0 both give 65 * 314159821 = 20420388365,
// which modulo 4294967291 is 3240519201. An empty name returns the seed's own 32 bits.
uint32_t skbNameHash(const HostString& name, int32_t seed)
{
    uint64_t h = uint64_t(int64_t(seed));
    for (char c : name) {
        char up = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        // The int8_t cast makes bytes above 127 negative on every platform, whether plain char is
        // signed or not. The widening to 64 bits keeps the sign, and the unsigned sum may wrap.
        h = ((h + uint64_t(int64_t(int8_t(up)))) * 314159821ull) % 4294967291ull;
    }
    return uint32_t(h);
}

// The parent index is stored unchecked. Add parents before their children, since
// computeLastDescendant relies on that order.
int CSkbBuilder::addBone(const HostString& name, int parent, int mirror)
{
    SSkbBuildBone bone;
    bone.name = name;
    bone.parent = parent;
    bone.mirror = mirror;
    bones.push_back(bone);
    return int(bones.size()) - 1;
}

// With duplicate names the lowest index wins.
int CSkbBuilder::findBone(const HostString& name) const
{
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name)
            return int(i);
    return -1;
}

// Climbs from each later bone towards the root and stops at the first one that does not reach i.
// With parents -1, 0, 1, 0 and i = 1, bone 2 reaches 1 and becomes the last, bone 3 has parent 0
// and ends the scan, so the result is 2. A leaf returns its own index.
int CSkbBuilder::computeLastDescendant(int i) const
{
    // Parents precede children, so the subtree ends before the first later
    // bone whose ancestry does not pass through i.
    int last = i;
    for (size_t j = size_t(i) + 1; j < bones.size(); ++j) {
        // The climb goes on only while p lies between i and j; it ends at i for a descendant and
        // at any other value for a bone outside the subtree.
        int p = bones[j].parent;
        // A crafted bone whose parent is itself or later ends the climb (it
        // is outside the subtree) instead of looping.
        while (p > i && p < int(j)) {
            const int up = bones[size_t(p)].parent;
            if (up >= p)
                break;
            p = up;
        }
        if (p != i)
            break;
        last = int(j);
    }
    return last;
}

// Appends the sections strictly in file order, as nothing in the file records their offsets.
// Overrides replace single values and leave the records around them as they are, which lets a test
// write a file that contradicts itself.
HostBytes CSkbBuilder::build() const
{
    HostBytes out;
    appendLE32(out, uint32_t(version));
    appendLE32(out, uint32_t(classes.size()));
    for (const auto& c : classes) {
        appendLE32(out, uint32_t(c.first));
        appendLE32(out, uint32_t(c.second));
    }
    appendDependencyList(out, HostVector<HostString>());

    // An override changes the count alone; every bone record is still written. Negative counts
    // cannot be written this way, since they select the real number.
    appendLE32(out, uint32_t(boneCountOverride >= 0 ? boneCountOverride : int32_t(bones.size())));
    for (size_t i = 0; i < bones.size(); ++i) {
        const SSkbBuildBone& b = bones[i];
        appendNameField(out, b.name, 24);
        appendLE32(out, b.hashOverride ? uint32_t(b.hash) : skbNameHash(b.name));
        appendLE32(out, uint32_t(b.parent));
        appendLE32(out, uint32_t(b.mirror));
        for (float f : b.orientation)
            appendLEFloat(out, f);
        // Any negative value asks for the computed index, so a negative last descendant cannot be
        // written.
        appendLE32(out, uint32_t(b.lastDescendant >= 0 ? b.lastDescendant : computeLastDescendant(int(i))));
    }
    appendLE32(out, uint32_t(ranges.size()));
    for (const auto& r : ranges) {
        appendNameField(out, r.name, 32);
        appendLE32(out, uint32_t(r.value));
    }
    appendLE32(out, uint32_t(variables.size()));
    for (const auto& v : variables) {
        appendNameField(out, v.name, 24);
        appendLEFloat(out, v.value);
        appendLEFloat(out, v.minimum);
        appendLEFloat(out, v.maximum);
    }
    appendLE32(out, uint32_t(headBone));
    appendLE32(out, uint32_t(eyeBone1));
    appendLE32(out, uint32_t(eyeBone2));
    appendLE32(out, uint32_t(libraryCount >= 0 ? libraryCount : int32_t(library.size())));
    for (const SSkbBuildTree& t : library)
        appendSkbTree(out, t);
    appendLE32(out, uint32_t(outputCount >= 0 ? outputCount : int32_t(outputs.size())));
    for (const SSkbBuildTree& t : outputs)
        appendSkbTree(out, t);
    return out;
}

namespace {

// skbNodeClassTable writes its pairs in this order, and skbClassVersion treats a name found here
// as a node class, so a new class belongs in this list.
const char* const kNodeClasses[] = {
    "CSkeletalAnimation",          "CSkeletalAnimationHierarchyOutput", "CSkeletalAnimationOutput",
    "CSkeletalAnimationRaw",       "CSkeletalAnimationCrossfade",       "CSkeletalAnimationLayer",
    "CSkeletalAnimationSingleFrame", "CSkeletalAnimationLibraryOutput", "CSkeletalAnimationInstance",
    "CSkeletalAnimationHierarchyInstance",
};

}  // namespace

// Skips characters other than letters and digits and ignores case. "C" gives 0x63 * 0x20001 =
// 0xC60063; for "CS" that value rotated left by 7 is 0x63003180, and adding 0x73 * 0x20001 =
// 0xE60073 gives 0x63E631F3.
int32_t skbClassHash(const HostString& className)
{
    uint32_t h = 0;
    for (char ch : className) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            continue;
        h = c * 0x20001u + ((h << 7) | (h >> 25));
    }
    return int32_t(h);
}

// Unlike the hash, the comparison is exact, so a name in other letter case gets version 0.
int32_t skbClassVersion(const HostString& className)
{
    if (className == "CSkeletalAnimation")
        return 3;
    if (className == "CSkeletalAnimationLayer")
        return 2;
    for (const char* c : kNodeClasses)
        if (className == c)
            return 1;
    return 0;
}

HostVector<std::pair<int32_t, int32_t>> skbNodeClassTable()
{
    HostVector<std::pair<int32_t, int32_t>> table;
    for (const char* c : kNodeClasses)
        table.push_back({skbClassHash(c), skbClassVersion(c)});
    return table;
}

// Writes one variable-length record: each list is preceded by its count, so a reader finds a later
// field only by walking all the lists before it.
void appendSkbNode(HostBytes& out, const SSkbBuildNode& n)
{
    appendLE32(out, uint32_t(n.hashOverride ? n.hash : skbClassHash(n.className)));
    appendLE32(out, uint32_t(n.versionOverride >= 0 ? n.versionOverride : skbClassVersion(n.className)));
    appendNameField(out, n.name, 64);
    appendNameField(out, n.filename, 128);
    appendLEFloat(out, n.fps);
    appendLE32(out, uint32_t(n.frameCount));
    appendLEFloat(out, n.entryTweenTime);
    appendLEFloat(out, n.exitTweenTime);
    appendLEFloat(out, n.entryFrame);
    appendLE32(out, uint32_t(n.nextAnimation));
    appendLE32(out, n.flags);
    appendLE32(out, uint32_t(n.sounds.size()));
    for (const SSkbBuildSoundEvent& e : n.sounds) {
        appendNameField(out, e.name, 64);
        appendLEFloat(out, e.probability);
        appendLE32(out, uint32_t(e.bone));
        appendNameField(out, e.tag, 24);
        appendLE32(out, uint32_t(e.unused));
    }
    appendLE32(out, uint32_t(n.effects.size()));
    for (const SSkbBuildEffectEvent& e : n.effects) {
        appendNameField(out, e.name, 44);
        appendLEFloat(out, e.probability);
        appendLE32(out, uint32_t(e.bone));
        appendNameField(out, e.tag, 28);
    }
    appendLE32(out, uint32_t(n.events.size()));
    for (const SSkbBuildEvent& e : n.events) {
        appendLE16(out, uint16_t(e.frame));
        appendLE16(out, uint16_t(e.type));
        appendLE32(out, uint32_t(e.value));
        // A block supplied by the caller goes out byte for byte, with no length and no padding, so
        // it must carry its own version and item count.
        if (e.userData.empty()) {
            appendLE32(out, 1);  // user data version
            appendLE32(out, 0);  // no items
        } else {
            out.insert(out.end(), e.userData.begin(), e.userData.end());
        }
    }
    appendLE32(out, uint32_t(n.ranges.size()));
    for (const SSkbBuildNodeRange& r : n.ranges) {
        appendLE32(out, uint32_t(r.value));
        appendLEFloat(out, r.start);
        appendLEFloat(out, r.end);
        appendLE32(out, 1);  // user data version
        appendLE32(out, 0);  // no items
    }
    appendLE32(out, uint32_t(n.inputs.size()));
    for (int32_t i : n.inputs)
        appendLE32(out, uint32_t(i));
    appendLE32(out, uint32_t(n.variables.size()));
    for (int32_t v : n.variables)
        appendLE32(out, uint32_t(v));
    // Decided by the class name, not by the hash written, so a layer node with an overridden hash
    // keeps its layer type.
    if (n.className == "CSkeletalAnimationLayer")
        appendLE32(out, uint32_t(n.layerType));
}

void appendSkbTree(HostBytes& out, const SSkbBuildTree& tree)
{
    // Works on a copy, as the tree is const and its class name is replaced whatever the caller
    // set. Hash and version overrides in `self` still apply.
    SSkbBuildNode self = tree.self;
    self.className = "CSkeletalAnimationHierarchyOutput";
    appendSkbNode(out, self);
    appendLE32(out, uint32_t(tree.nodes.size()));
    // Each child's hash is written twice, and both places must follow the same override rule or
    // the two would disagree.
    for (const SSkbBuildNode& n : tree.nodes) {
        // The class hash that creates the node, then its record (which
        // starts with the hash again).
        appendLE32(out, uint32_t(n.hashOverride ? n.hash : skbClassHash(n.className)));
        appendSkbNode(out, n);
    }
    appendLE32(out, uint32_t(tree.outputNode));
}

// The table is square: each of N rows writes a head and N children of 136 bytes each, so two rows
// make 8 + 2 * 3 * 136 = 824 bytes. On failure `out` keeps what was written up to that point;
// `error` is set only then.
bool CAtbBuilder::build(HostBytes& out, HostString& error) const
{
    out.clear();
    appendLE32(out, version);
    appendLE32(out, uint32_t(rows.size()));
    auto entry = [&out, &error](const SAtbBuildEntry& e) {
        // appendNameField would cut a longer name silently; 127 characters and the zero exactly
        // fill the field.
        if (e.name.size() > 127) {
            error = "transition name longer than 127 characters: " + e.name;
            return false;
        }
        appendNameField(out, e.name, 128);
        appendLEFloat(out, e.a);
        appendLEFloat(out, e.b);
        return true;
    };
    for (const SAtbBuildRow& row : rows) {
        // Checked before the row's first entry is written, so a row of the wrong length adds no
        // bytes.
        if (row.children.size() != rows.size()) {
            error = "transition row '" + row.head.name + "' has " + hostNumber(row.children.size()) +
                    " entries, the table has " + hostNumber(rows.size()) + " rows";
            return false;
        }
        if (!entry(row.head))
            return false;
        for (const SAtbBuildEntry& c : row.children)
            if (!entry(c))
                return false;
    }
    return true;
}

// Node 0 is the raw animation and node 1 the output that takes node 0 as its input, so the tree's
// output node is 1. Reordering the nodes means changing both indices. The file name also serves as
// the raw node's name.
SSkbBuildTree skbRawTree(const char* name, const char* file)
{
    SSkbBuildTree t;
    t.self.name = name;
    SSkbBuildNode raw;
    raw.className = "CSkeletalAnimationRaw";
    raw.name = file;
    raw.filename = file;
    SSkbBuildNode out;
    out.className = "CSkeletalAnimationOutput";
    out.name = "out";
    out.inputs = {0};
    t.nodes = {raw, out};
    t.outputNode = 1;
    return t;
}
