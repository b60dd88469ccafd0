// Skinned model file builder.
#include "tests/support/bfm_builder.h"

#include "tests/support/skb_builder.h"

// Serializes a skinned model description into one byte buffer, front to back. Callers fill the
// public vectors, or start from smallBfm, and build() derives each count from its vector, so
// counts and records agree. Indices such as a part's bone or a packet's material are written
// unchecked, which lets callers make bad files. Packet data is collected while the headers are
// written and appended after the padding. The constructor sets the part flags, which have no
// default initializer.
CBfmBuilder::CBfmBuilder()
{
    for (int32_t& f : partFlags)
        f = 1;
}

namespace {

void appendFloats(HostBytes& out, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        appendLEFloat(out, v[i]);
}

// The count is 32-bit but the entries are 16-bit with no padding after them, so an odd count
// leaves the following fields off 4-byte alignment.
void appendParts(HostBytes& out, const HostVector<uint16_t>& parts)
{
    appendLE32(out, uint32_t(parts.size()));
    for (uint16_t p : parts)
        appendLE16(out, p);
}

}  // namespace

HostBytes CBfmBuilder::build(size_t prefix, size_t* headerEnd) const
{
    HostBytes out(prefix, 0xEE);
    for (int32_t v : versions)
        appendLE32(out, uint32_t(v));
    appendDependencyList(out, dependencies);
    // This order is not the order of the sections below: bones are counted third, but their
    // records come after the tags and materials.
    const size_t counts[7] = {levels.size(), parts.size(), bones.size(), materials.size(),
                              tags.size(),   palettes.size(), morphNames.size()};
    for (size_t c : counts)
        appendLE32(out, uint32_t(c));
    for (int32_t f : partFlags)
        appendLE32(out, uint32_t(f));
    for (const SBfmBuildLevel& l : levels) {
        appendLE32(out, uint32_t(l.parameters[0]));
        appendLE32(out, uint32_t(l.parameters[1]));
    }
    appendNameField(out, skeleton, 128);
    for (const SBfmBuildPart& p : parts) {
        appendNameField(out, p.name, 30);
        appendLE32(out, uint32_t(p.bone));
        appendFloats(out, p.box, 6);
    }
    for (const SBfmBuildTag& t : tags) {
        appendNameField(out, t.name, 24);
        appendLE32(out, uint32_t(t.bone));
        appendFloats(out, t.transform, 16);
    }
    for (size_t i = 0; i < materials.size(); ++i) {
        // A named material is a zero-ended name padded to a multiple of 4;
        // the others are inline records after a zero word.
        if (i < materialNames.size() && !materialNames[i].empty()) {
            const HostString& name = materialNames[i];
            out.insert(out.end(), name.begin(), name.end());
            // Counts the terminator, and padding is relative to the name's own start: a
            // 5-character name takes 6 bytes and gets 2 more, a 7-character name gets none.
            size_t written = name.size() + 1;
            out.push_back(0);
            for (; written % 4; ++written)
                out.push_back(0);
            continue;
        }
        appendLE32(out, 0);
        appendMaterial(out, materials[i]);
    }
    // Bones are stored field by field, not bone by bone, so each of these four loops must run over
    // the whole vector.
    for (const SBfmBuildBone& b : bones)
        appendFloats(out, b.origin, 3);
    for (const SBfmBuildBone& b : bones)
        appendFloats(out, b.box, 6);
    for (const SBfmBuildBone& b : bones)
        appendLE32(out, uint32_t(b.value));
    for (const SBfmBuildBone& b : bones)
        appendLE32(out, uint32_t(b.orientingChild));
    for (const HostVector<int32_t>& p : palettes) {
        appendLE32(out, uint32_t(p.size()));
        for (int32_t i : p)
            appendLE32(out, uint32_t(i));
    }
    for (const HostString& m : morphNames)
        appendNameField(out, m, 64);
    // Holds each packet's data back until all headers are out, in level then packet order.
    HostVector<HostBytes> data;
    for (const SBfmBuildLevel& l : levels) {
        appendLE32(out, uint32_t(l.packets.size()));
        for (const SBfmBuildPacket& p : l.packets) {
            appendLE32(out, uint32_t(p.version));
            appendLE32(out, uint32_t(p.material));
            appendLE32(out, uint32_t(p.palette));
            appendParts(out, p.showParts);
            appendParts(out, p.hideParts);
            HostBytes packetData = buildGCPacketData(p.packet);
            // The size is taken before the morph vertices are appended, so the size passed here
            // leaves them out.
            const HostBytes header = buildRenderPacketHeader(p.packet, int32_t(packetData.size()));
            out.insert(out.end(), header.begin(), header.end());
            for (const SMorphBuildTarget& m : p.packet.morphs)
                packetData.insert(packetData.end(), m.vertices.begin(), m.vertices.end());
            data.push_back(packetData);
        }
    }
    // Measured before the padding and without the prefix.
    if (headerEnd)
        *headerEnd = out.size() - prefix;
    // The prefix is subtracted, so a 100-byte header is padded to 128 whatever the prefix length.
    while ((out.size() - prefix) % 32)
        out.push_back(0);
    for (const HostBytes& d : data)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

SBfmBuildPacket triangleBonePacket(uint8_t bone, uint8_t positionFrac)
{
    SBfmBuildPacket packet;
    packet.packet.skinned = true;
    packet.packet.positionFrac = positionFrac;
    const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& c : corners) {
        SPacketBuildVertex v;
        v.pos[0] = c[0];
        v.pos[1] = c[1];
        v.bones[0] = bone;
        packet.packet.vertices.push_back(v);
    }
    packet.packet.indices = {0, 1, 2};
    return packet;
}

CBfmBuilder smallBfm()
{
    CBfmBuilder b;
    b.skeleton = "rig.skb";
    // Must precede the bones[1] edits, which need the elements to exist.
    b.bones.resize(7);
    b.bones[1].origin[1] = 1;
    b.bones[1].orientingChild = 2;
    b.parts.push_back({"body", 1, {-1, -1, -1, 1, 1, 1}});
    b.parts.push_back({"head", 3, {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}});
    SBfmBuildTag hand;
    hand.name = "hand";
    hand.bone = 2;
    b.tags.push_back(hand);
    b.materials.push_back(SMaterialBuild());
    b.palettes.push_back({0, 1, 2});
    SBfmBuildLevel level;
    // Palette position 1 maps to bone 1 through the palette {0, 1, 2}; the packet's default
    // material and palette index 0 select the single entries added above.
    SBfmBuildPacket packet = triangleBonePacket(1, 4);
    packet.showParts = {0};
    level.packets.push_back(packet);
    b.levels.push_back(level);
    return b;
}
