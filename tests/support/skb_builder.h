// Builds skeleton (".skb") and transition (".atb") files in memory, for the
// tests and for the skbtool program.
//
// Skeleton layout written, little-endian: version (36), class count and
// (class name hash, file version) pairs, an empty asset build dependency
// list (16 zero bytes, a zero name, padding to 4), the bone count and 76-byte
// bone records (24-byte name, name hash, parent, mirror bone, nine floats of
// canonical orientation, last descendant), ranges (32-byte name, value),
// variables (24-byte name, value, minimum, maximum), head bone, two eye
// bones, then the library and the output trees, each a count and tree
// records. A tree record is its own node record, its node count, per node
// the class hash and the node record, then its output node index. A node
// record: class hash, class file version, name (64-byte field), filename
// (128-byte field), fps, frame count, entry tween, exit tween, entry frame,
// next animation, flags, the sound event records (count, then per record
// a 64-byte name, probability, bone, a 24-byte tag and an unused int32),
// the effect event records (count, then 80 bytes: a 44-byte name,
// probability, bone, a 28-byte tag), the events (count, then frame and type
// as int16, value, a user data list), ranges (value, start,
// end, an empty user data list: version 1 and count 0), input node indices
// and variable indices (each a count and int32s), and for layer nodes the
// layer type. Transition layout:
// version (1), row count N, then N rows of a head entry and N child
// entries, each a name in a 128-byte field and two floats. The builder
// keeps its own copy of the layout and of the bone name hash so that it
// cannot share a misreading with the engine's reader; it is checked
// against hand-written bytes.
#pragma once

#include "engine/math/vector.h"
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

HostVector<std::pair<int32_t, int32_t>> skbNodeClassTable();

struct SSkbBuildNodeRange {
    int32_t value = 0;
    float start = 0.0f;
    float end = 0.0f;
};

struct SSkbBuildSoundEvent {
    HostString name;
    float probability = 1.0f;
    int32_t bone = -1;
    HostString tag;
    int32_t unused = 0;
};

struct SSkbBuildEffectEvent {
    HostString name;
    float probability = 1.0f;
    int32_t bone = -1;
    HostString tag;
};

struct SSkbBuildEvent {
    int16_t frame = 0;
    int16_t type = 0;  // 0 generic, 1 sound, 2 effect
    int32_t value = 0;  // a record index for sounds and effects
    // The user data block as written; empty writes version 1, no items.
    HostBytes userData;
};

struct SSkbBuildNode {
    HostString className = "CSkeletalAnimationRaw";
    // Written instead of the class's hash or file version when set.
    bool hashOverride = false;
    int32_t hash = 0;
    int32_t versionOverride = -1;
    HostString name;
    HostString filename;
    float fps = 30.0f;
    int32_t frameCount = 0;
    float entryTweenTime = 0.2f;
    float exitTweenTime = 0.0f;
    float entryFrame = 0.0f;
    int32_t nextAnimation = -3;
    uint32_t flags = 0;
    HostVector<SSkbBuildSoundEvent> sounds;
    HostVector<SSkbBuildEffectEvent> effects;
    HostVector<SSkbBuildEvent> events;
    HostVector<SSkbBuildNodeRange> ranges;
    HostVector<int32_t> inputs;     // node indices within the tree
    HostVector<int32_t> variables;  // skeleton variable indices
    int32_t layerType = 0;          // written for layer nodes only
};

struct SSkbBuildTree {
    SSkbBuildNode self;  // class name is always the hierarchy output
    HostVector<SSkbBuildNode> nodes;
    int32_t outputNode = -1;
};

// A tree named `name` whose raw node plays `file` through an output node.
SSkbBuildTree skbRawTree(const char* name, const char* file);

class CSkbBuilder {
public:
    int32_t version = 36;
    // Name hash and file version of each node class; the ten node classes
    // unless a test changes them.
    HostVector<std::pair<int32_t, int32_t>> classes = skbNodeClassTable();
    HostVector<SSkbBuildBone> bones;
    HostVector<SSkbBuildRange> ranges;
    HostVector<SSkbBuildVariable> variables;
    int32_t headBone = -1;
    int32_t eyeBone1 = -1;
    int32_t eyeBone2 = -1;
    HostVector<SSkbBuildTree> library;
    HostVector<SSkbBuildTree> outputs;
    // Counts written instead of the number of trees when >= 0.
    int32_t libraryCount = -1;
    int32_t outputCount = -1;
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

// Name hash of a node class: over its letters and digits, lower-cased,
// h = c * 0x20001 + rotate-left(h, 7) in 32 bits.
int32_t skbClassHash(const HostString& className);
// File version of a node class as skeleton files record it (0 when the
// name is not a node class).
int32_t skbClassVersion(const HostString& className);
// The class table of the ten node classes in registration order.
HostVector<std::pair<int32_t, int32_t>> skbNodeClassTable();
// One node record, or one tree record, as the skeleton writes them.
void appendSkbNode(HostBytes& out, const SSkbBuildNode& node);
void appendSkbTree(HostBytes& out, const SSkbBuildTree& tree);

// The case-folding name hash bone names are stored with: h starts as the
// seed; per character h = ((h + upper(c) as a signed byte) * 314159821) mod
// 4294967291 in unsigned 64-bit arithmetic; the low 32 bits.
uint32_t skbNameHash(const HostString& name, int32_t seed = 0);

// Little-endian appenders shared by the animation builders.
void appendLE16(HostBytes& out, uint16_t v);
void appendLE32(HostBytes& out, uint32_t v);
void appendLEFloat(HostBytes& out, float v);
// x, y and z as little-endian floats.
void appendLEVector(HostBytes& out, const CVector& v);
// The asset build dependency list: per name 16 zero bytes and the name with
// its zero, then 16 zero bytes, an empty name and zero padding to a multiple
// of 4 from the start of `out`.
void appendDependencyList(HostBytes& out, const HostVector<HostString>& names);
// The text in a zero-padded field of `size` bytes (cut to size - 1).
void appendNameField(HostBytes& out, const HostString& text, size_t size);
