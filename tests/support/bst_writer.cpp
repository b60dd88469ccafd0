// Level set files (see bst_writer.h).
#include "tests/support/bst_writer.h"

#include "tests/support/bsp_writer.h"
#include "tests/support/rendpkt_builder.h"
#include "tests/support/skb_builder.h"
#include "tests/support/sky_builder.h"

namespace bst_write {

// The same nine words are the default of SSet::versions. They are two separate copies, so a change
// to one needs the same change in the other.
const int32_t kCurrentVersions[kVersionWords] = {133, 7, 0x6001A, 2, 9, 11, 3, 1, 43};

namespace {

// Decides how a render part's record ends and whether the part can have packet data in the
// streamed block. appendRenderPart and writeRoomStream both test it and must agree.
constexpr uint32_t kHardwareBrushFlag = 0x20000;
// A doorway record has room for this many links and outline points whatever the counts say, which
// keeps it at 4 + 120 + 4 + 132 + 20 = 280 bytes.
constexpr int kMaxLinks = 30;
constexpr int kMaxOutline = 11;

void appendFloats(HostBytes& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        appendLEFloat(out, values[i]);
}

void appendVector(HostBytes& out, const CVector& v) { appendLEVector(out, v); }

void appendBox(HostBytes& out, const CBoundingBox3D& box)
{
    appendVector(out, box.min);
    appendVector(out, box.max);
}

// Characters, a zero and zero padding to a multiple of 4 bytes.
void appendPaddedString(HostBytes& out, const HostString& text)
{
    // The padding depends on the text's own length, not on the position in the file. "abc" takes 4
    // bytes, "abcd" takes 8, and an empty text still takes 4 zero bytes.
    out.insert(out.end(), text.begin(), text.end());
    for (size_t n = text.size() + 1; n % 4 != 0; ++n)
        out.push_back(0);
    out.push_back(0);
}

// Writes the fixed-size record alone; texture.data goes to the room's streamed block through
// appendStreamedTexture. A texture without a name still takes a full record, so the fields after
// it do not shift.
void appendTexture(HostBytes& out, const STexture& texture)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(0);
    appendNameField(out, texture.name, 256);
    for (int32_t word : texture.format)
        appendLE32(out, (uint32_t)word);
}

// An empty list is a single zero word.
void appendList(HostBytes& out, const HostVector<int32_t>& list)
{
    appendLE32(out, (uint32_t)list.size());
    for (int32_t value : list)
        appendLE32(out, (uint32_t)value);
}

void appendRenderPart(HostBytes& out, const SRenderPart& part)
{
    appendLE16(out, (uint16_t)part.material);
    appendNameField(out, part.name, 32);
    appendLE32(out, part.flags);
    appendLE32(out, (uint32_t)part.renderType);
    appendLE32(out, (uint32_t)part.sortType);
    appendLEFloat(out, part.sortBias);
    // A brush part's record ends with the instance index, so its meshBounds and packet are not
    // used.
    if (part.flags & kHardwareBrushFlag) {
        appendLE32(out, (uint32_t)part.brushInstance);
        return;
    }
    // Mesh header: version 2, bounds, then the packet's header (an empty
    // packet's unless the part streams one).
    appendLE32(out, 2);
    appendBox(out, part.meshBounds);
    // The header is given the size of what buildGCPacketData makes from the same packet, and
    // writeRoomStream later puts those very bytes in the streamed block. Both must go on using the
    // same source or size and data part ways.
    const HostBytes packet = part.streamsPacket
                                 ? buildRenderPacketHeader(part.packet, (int32_t)buildGCPacketData(part.packet).size())
                                 : buildRenderPacketHeader(SPacketBuild(), 0);
    out.insert(out.end(), packet.begin(), packet.end());
}

// Counts from the start of the buffer it is given, so padding a room's block aligns relative to
// the block, not to the file. 70 bytes padded to 64 become 128; a size that is already a multiple
// stays.
void padTo(HostBytes& out, size_t multiple)
{
    while (out.size() % multiple)
        out.push_back(0);
}

void appendStreamedTexture(HostBytes& out, const STexture& texture)
{
    // The name decides, not the data: an unnamed texture adds neither bytes nor padding, while a
    // named one without data still pads the block to 64.
    if (texture.name.empty())
        return;
    padTo(out, 64);
    out.insert(out.end(), texture.data.begin(), texture.data.end());
}

// Returns where the room's stream offset is written.
size_t appendRoom(HostBytes& out, const SRoom& room)
{
    appendNameField(out, room.name, 64);
    for (int32_t word : {room.isOutdoor, room.keptFlag, room.simpleVisibility, room.seesSky, room.kept[0],
                         room.kept[1], 0, room.skyIndex})
        appendLE32(out, (uint32_t)word);
    appendTexture(out, room.lightmap);
    appendLE32(out, (uint32_t)room.streamingTextures.size());
    for (const STexture& texture : room.streamingTextures)
        appendTexture(out, texture);
    appendList(out, room.probes);
    // Both counts stand before the first part of either kind, so the two loops cannot be merged
    // with their counts.
    appendLE32(out, (uint32_t)room.renderParts.size());
    appendLE32(out, (uint32_t)room.collisionParts.size());
    for (const SRenderPart& part : room.renderParts)
        appendRenderPart(out, part);
    for (const SCollisionPart& part : room.collisionParts) {
        appendNameField(out, part.name, 32);
        appendLE32(out, (uint32_t)part.groundType);
        appendLE32(out, part.flags);
        appendBox(out, part.bounds);
    }
    // A given tree block goes in byte for byte, which lets a caller store one that buildBvtNodes
    // would not make.
    const HostBytes tree =
        room.treeBlock.empty() ? bvt_write::writeBvtBlock(bvt_write::buildBvtNodes(room.triangles)) : room.treeBlock;
    out.insert(out.end(), tree.begin(), tree.end());
    appendList(out, room.pvs);
    appendList(out, room.lights);
    appendList(out, room.adjacentRooms);
    // Taken just before the offset and size words. writeSet uses it to patch both, so they must
    // stay next to each other in this order.
    const size_t streamField = out.size();
    appendLE32(out, (uint32_t)room.streamOffset);
    appendLE32(out, (uint32_t)room.streamSize);
    appendBox(out, room.bounds);
    return streamField;
}

// Overwrites four bytes that must already be in the buffer, lowest byte first (0x01020304 becomes
// 04 03 02 01). The length does not change, so positions noted earlier stay valid.
void patchLE32(HostBytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = (uint8_t)(value >> (8 * i));
}

// Unused slots are filled with zeros up to the fixed number. The counts are written as given,
// while entries past 30 links or 11 points are not stored.
void appendDoorway(HostBytes& out, const SDoorway& door)
{
    appendLE32(out, (uint32_t)door.links.size());
    for (int i = 0; i < kMaxLinks; ++i)
        appendLE32(out, i < (int)door.links.size() ? (uint32_t)door.links[i] : 0);
    appendLE32(out, (uint32_t)door.outline.size());
    for (int i = 0; i < kMaxOutline; ++i)
        appendVector(out, i < (int)door.outline.size() ? door.outline[i] : CVector(0, 0, 0));
    appendLE32(out, 0);
    appendLE32(out, (uint32_t)door.rooms[0]);
    appendLE32(out, (uint32_t)door.rooms[1]);
    appendLE32(out, (uint32_t)door.counts[0]);
    appendLE32(out, (uint32_t)door.counts[1]);
}

// The settings in front of the sky block; appendSettings2 writes the rest behind it. The order of
// the calls is the layout, since no field carries a tag.
void appendSettings1(HostBytes& out, const SSettings& s)
{
    appendLE32(out, (uint32_t)s.heapSize1);
    appendLE32(out, (uint32_t)s.heapSize2);
    appendLE32(out, (uint32_t)s.outdoorShadowMaps);
    appendFloats(out, s.ambient, 3);
    appendFloats(out, s.moonAmbient, 3);
    appendLE32(out, (uint32_t)s.moonFlag);
    appendLE32(out, 1);
}

void appendSettings2(HostBytes& out, const SSettings& s)
{
    appendLE32(out, (uint32_t)s.moonLightsActors);
    appendLE32(out, (uint32_t)s.fogEnabled);
    for (int32_t c : s.fogColor)
        appendLE32(out, (uint32_t)c);
    appendLEFloat(out, s.fogBegin);
    appendLEFloat(out, s.fogEnd);
    appendLEFloat(out, s.fogMax);
    appendLE32(out, (uint32_t)s.volFogEnabled);
    appendLE32(out, (uint32_t)s.volFogCount);
    appendLEFloat(out, s.volFogSize);
    appendLEFloat(out, s.volFogAlpha);
    appendFloats(out, s.volFogDrift, 3);
    appendLE32(out, 0);
    // These values have no field in SSettings, so each set written here gets the same ones.
    const float kept3[3] = {2000, 10000, 0};
    appendFloats(out, kept3, 3);
    for (uint32_t v : {64u, 255u, 255u, 255u})
        appendLE32(out, v);
    appendLE32(out, (uint32_t)s.waterEnabled);
    appendLEFloat(out, s.waterHeight);
    for (int32_t c : s.waterColor)
        appendLE32(out, (uint32_t)c);
    appendLEFloat(out, s.waterAlpha);
    appendLE32(out, (uint32_t)s.waterTextureFlag);
    // The one part of this group whose length varies, so what follows has no fixed distance from
    // the group's start.
    appendPaddedString(out, s.waterTexture);
    const float kept5[3] = {8, 8, 0.3f};
    appendFloats(out, kept5, 3);
    appendLE32(out, 1);
    appendLE32(out, 0);
    appendLE32(out, (uint32_t)s.largeAllOutdoor);
    appendLE32(out, 0);
}

}  // namespace

HostBytes materialNameRecord(const HostString& name)
{
    HostBytes out;
    appendPaddedString(out, name);
    return out;
}

HostBytes emptySkyBlock()
{
    SSkyBuild sky;
    return buildSkyBlock(sky);
}

// Packets come first and are joined without padding, then the textures, each on a multiple of 64:
// after 100 bytes of packet data the first named texture starts at 128. A probe listed by two
// rooms has its data in the blocks of both.
HostBytes writeRoomStream(const SSet& set, const SRoom& room)
{
    HostBytes block;
    for (const SRenderPart& part : room.renderParts) {
        // Skips just the parts whose record in appendRenderPart announces no streamed data.
        if ((part.flags & kHardwareBrushFlag) || !part.streamsPacket)
            continue;
        const HostBytes data = buildGCPacketData(part.packet);
        block.insert(block.end(), data.begin(), data.end());
    }
    appendStreamedTexture(block, room.lightmap);
    for (const STexture& texture : room.streamingTextures)
        appendStreamedTexture(block, texture);
    for (int32_t index : room.probes) {
        // An index outside the set's probes adds no data here, though appendRoom still writes it
        // in the room's list.
        if (index < 0 || index >= (int32_t)set.probes.size())
            continue;
        appendStreamedTexture(block, set.probes[(size_t)index].ambient);
        appendStreamedTexture(block, set.probes[(size_t)index].second);
    }
    padTo(block, 32);
    return block;
}

HostBytes writeBreakerRecord(const SBreaker& breaker)
{
    HostBytes out;
    appendLE32(out, (uint32_t)breaker.version);
    appendNameField(out, breaker.name, 32);
    appendLE32(out, (uint32_t)breaker.propertiesVersion);
    appendLEFloat(out, breaker.maxHitPoints);
    appendLEFloat(out, breaker.damageThreshold);
    appendLEFloat(out, breaker.weightInLbs);
    // Each event is a version word and a padded name, so an event left empty takes 8 bytes.
    for (const HostString* event : {&breaker.getHurtEvent, &breaker.brokenEvent}) {
        appendLE32(out, 1);  // event version
        appendPaddedString(out, *event);
    }
    appendPaddedString(out, breaker.breakSound);
    appendPaddedString(out, breaker.breakEffect);
    appendPaddedString(out, breaker.pieceSound);
    appendLE32(out, 0);
    appendVector(out, breaker.orientation);
    appendLE32(out, 0);
    appendBox(out, breaker.bounds);
    // Both counts stand before the parts and the references, so neither list can be written
    // together with its count.
    appendLE32(out, (uint32_t)breaker.parts.size());
    appendLE32(out, (uint32_t)breaker.refs.size());
    for (const SBreakerPart& part : breaker.parts) {
        appendLE32(out, (uint32_t)part.kind);
        appendLE32(out, (uint32_t)part.level);
        appendVector(out, part.orientation);
        appendVector(out, part.centre);
        appendVector(out, part.size);
    }
    for (const SBreakerPartRef& ref : breaker.refs) {
        appendLE16(out, (uint16_t)ref.logicalPart);
        appendLE16(out, (uint16_t)ref.room);
        // Bit 15 tells a collision part from a render part: part 5 is stored as 5 for a render
        // part and as 0x8005 for a collision part. Part numbers therefore have to stay below
        // 0x8000.
        appendLE16(out, (uint16_t)(ref.collision ? (0x8000 | (uint16_t)ref.part) : (uint16_t)ref.part));
    }
    return out;
}

HostBytes writeSet(const SSet& set)
{
    HostBytes out;
    for (int32_t version : set.versions)
        appendLE32(out, (uint32_t)version);
    // The dependency list: no entry.
    for (int i = 0; i < 20; ++i)
        out.push_back(0);
    appendSettings1(out, set.settings);
    // A sky without layers still needs its block, as the second settings group follows it
    // directly.
    const HostBytes sky = set.skyBlock.empty() ? emptySkyBlock() : set.skyBlock;
    out.insert(out.end(), sky.begin(), sky.end());
    appendSettings2(out, set.settings);

    appendLE32(out, (uint32_t)set.materials.size());
    for (const HostBytes& material : set.materials)
        out.insert(out.end(), material.begin(), material.end());
    // Runs over the materials, not the masks: missing masks become 0 and surplus ones are left
    // out, so the number of masks fits the count written above.
    for (size_t i = 0; i < set.materials.size(); ++i)
        appendLE16(out, i < set.streamedMasks.size() ? set.streamedMasks[i] : 0);

    appendLE32(out, (uint32_t)set.rooms.size());
    // A streamed block's place is known only once everything before it is written, so each room's
    // field position is kept here, at the room's own index, and patched at the end.
    HostVector<size_t> streamFields;
    for (const SRoom& room : set.rooms)
        streamFields.push_back(appendRoom(out, room));
    appendLE32(out, (uint32_t)set.lights.size());
    for (const SPortalLightBuild& light : set.lights) {
        const HostBytes record = buildPortalLightRecord(light);
        out.insert(out.end(), record.begin(), record.end());
    }
    appendLE32(out, (uint32_t)set.probes.size());
    for (const SProbe& probe : set.probes) {
        appendVector(out, probe.position);
        appendVector(out, probe.angles);
        appendVector(out, probe.direction);
        appendTexture(out, probe.ambient);
        appendTexture(out, probe.second);
    }
    appendLE32(out, (uint32_t)set.doorways.size());
    for (const SDoorway& door : set.doorways)
        appendDoorway(out, door);
    appendLE32(out, (uint32_t)set.breakers.size());
    for (const SBreaker& breaker : set.breakers) {
        const HostBytes record = writeBreakerRecord(breaker);
        out.insert(out.end(), record.begin(), record.end());
    }
    // Both counts come first, then the instances, then the meshes they point to.
    appendLE32(out, (uint32_t)set.brushMeshes.size());
    appendLE32(out, (uint32_t)set.brushInstances.size());
    for (const SBrushInstance& instance : set.brushInstances) {
        appendLE32(out, (uint32_t)instance.mesh);
        appendVector(out, instance.position);
        appendFloats(out, instance.orientation, 9);
    }
    for (const HostBytes& mesh : set.brushMeshes)
        out.insert(out.end(), mesh.begin(), mesh.end());
    // No count is stored for these bytes; their number is the room count, whatever the size of
    // waterVis.
    for (size_t i = 0; i < set.rooms.size(); ++i)
        out.push_back(i < set.waterVis.size() ? set.waterVis[i] : 1);

    // Without writeBsp the navigation block is left out as well, even if one is given.
    if (set.writeBsp) {
        HostBytes bsp = set.bspBlock;
        if (bsp.empty()) {
            HostVector<CBoundingBox3D> bounds;
            for (const SRoom& room : set.rooms)
                bounds.push_back(room.bounds);
            // The bounds are gathered in room order, so room numbers in the tree match the room
            // records.
            bsp = bsp_write::writeBspBlock(bsp_write::buildRoomBsp(bounds));
        }
        out.insert(out.end(), bsp.begin(), bsp.end());
        if (set.navBlock.empty()) {
            appendLE32(out, 62);
            for (int i = 0; i < 5; ++i)
                appendLE32(out, 0);
        } else {
            out.insert(out.end(), set.navBlock.begin(), set.navBlock.end());
        }
    }
    for (size_t i = 0; i < set.rooms.size(); ++i) {
        const SRoom& room = set.rooms[i];
        // Such a room keeps the offset and size given in SRoom.
        if (!room.writeStream)
            continue;
        HostBytes block = writeRoomStream(set, room);
        // The adjustment always changes the stored size, but only a positive one changes the
        // bytes. For a 96-byte block, 32 stores 128 and writes 128 bytes, while -32 stores 64 and
        // still writes 96.
        const int32_t size = (int32_t)block.size() + room.streamSizeAdjust;
        for (int32_t extra = room.streamSizeAdjust; extra > 0; --extra)
            block.push_back(0);
        // Padding has to come before the offset is read: at 1000 bytes the block starts at 1024,
        // and that is the number to store.
        padTo(out, 32);
        patchLE32(out, streamFields[i], (uint32_t)out.size());
        patchLE32(out, streamFields[i] + 4, (uint32_t)size);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace bst_write
