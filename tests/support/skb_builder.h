// Builds skeleton (".skb") and transition (".atb") files in memory, for the
// tests and for the skbtool program.
//
// Skeleton layout written, little-endian: version (36), class count and
// (class name hash, file version) pairs, an empty asset build dependency
// list (16 zero bytes, a zero name, padding to 4), the bone count and 76-byte
// bone records (24-byte name, name hash, parent, mirror bone, nine floats of
// canonical orientation, last descendant), ranges (32-byte name, value),
// variables (24-byte name, value, minimum, maximum), head bone, two eye
// bones, then the library and output tree counts. Transition layout:
// version (1), row count N, then N rows of a head entry and N child
// entries, each a name in a 128-byte field and two floats. The builder
// keeps its own copy of the layout and of the bone name hash so that it
// cannot share a misreading with the engine's reader; it is checked
// against hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>
#include <string>
#include <vector>

struct SSkbBuildBone {
    HostString name;
    int parent = -1;
    int mirror = -1;
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // -1: computed from the parents (the last bone of the subtree).
    int lastDescendant = -1;
    // Written instead of the name's hash when set.
    bool hashOverride = false;
    int32_t hash = 0;
};

struct SSkbBuildRange {
    HostString name;
    int32_t value = 0;
};

struct SSkbBuildVariable {
    HostString name;
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

class CSkbBuilder {
public:
    int32_t version = 36;
    HostVector<std::pair<int32_t, int32_t>> classes;  // name hash, file version
    HostVector<SSkbBuildBone> bones;
    HostVector<SSkbBuildRange> ranges;
    HostVector<SSkbBuildVariable> variables;
    int32_t headBone = -1;
    int32_t eyeBone1 = -1;
    int32_t eyeBone2 = -1;
    int32_t libraryCount = 0;
    int32_t outputCount = 0;
    // Bone count written instead of the number of bones when >= 0.
    int32_t boneCountOverride = -1;

    // Appends a bone; returns its index.
    int addBone(const HostString& name, int parent, int mirror = -1);
    // Index of the bone of that name (exact), -1 when none.
    int findBone(const HostString& name) const;
    HostBytes build() const;
    // The last bone of bone i's subtree, from the parents.
    int computeLastDescendant(int i) const;
};

struct SAtbBuildEntry {
    HostString name;
    float a = 0.2f;
    float b = 0.2f;
};

struct SAtbBuildRow {
    SAtbBuildEntry head;
    HostVector<SAtbBuildEntry> children;  // one per row when written
};

class CAtbBuilder {
public:
    uint32_t version = 1;
    HostVector<SAtbBuildRow> rows;
    // False with a reason when a row does not have one child per row or a
    // name does not fit its 128-byte field.
    bool build(HostBytes& out, HostString& error) const;
};

// The case-folding name hash bone names are stored with: h starts as the
// seed; per character h = ((h + upper(c) as a signed byte) * 314159821) mod
// 4294967291 in unsigned 64-bit arithmetic; the low 32 bits.
uint32_t skbNameHash(const HostString& name, int32_t seed = 0);

// Little-endian appenders shared by the animation builders.
void appendLE16(HostBytes& out, uint16_t v);
void appendLE32(HostBytes& out, uint32_t v);
void appendLEFloat(HostBytes& out, float v);
// The asset build dependency list: per name 16 zero bytes and the name with
// its zero, then 16 zero bytes, an empty name and zero padding to a multiple
// of 4 from the start of `out`.
void appendDependencyList(HostBytes& out, const HostVector<HostString>& names);
// The text in a zero-padded field of `size` bytes (cut to size - 1).
void appendNameField(HostBytes& out, const HostString& text, size_t size);
