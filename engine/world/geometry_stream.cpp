// The layout of a room's streamed block.
#include "engine/world/geometry_stream.h"

#include "engine/render/mini3d.h"
#include "engine/render/texture_format.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_set.h"

namespace {

constexpr int64_t kTextureAlignment = 64;
constexpr int64_t kBlockAlignment = 32;

// Holds for a value of zero or more and a positive multiple: 100 to 64 gives 163 / 64 = 2, so 128,
// and 128 itself stays 128.
int64_t roundUp(int64_t value, int64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

struct SWalk {
    int64_t total = 0;
    bool bad = false;
    RoomStreamVisitor visit;
    void* context;

    // The offset may lie past the total, and that gap is the padding. A negative size only sets
    // the flag: the piece is not visited and the total stays put.
    void add(ERoomStreamPiece kind, int index, int64_t offset, int64_t size, SStreamingTexture* texture)
    {
        if (size < 0) {
            bad = true;
            return;
        }
        if (visit)
            visit(context, SRoomStreamPiece{kind, index, offset, size, texture});
        total = offset + size;
    }

    void texture(ERoomStreamPiece kind, int index, SStreamingTexture& t)
    {
        // Returning before the rounding means an unnamed texture adds no padding either.
        if (!t.hasName())
            return;
        add(kind, index, roundUp(total, kTextureAlignment), getStreamedTextureSize(t), &t);
    }
};

}  // namespace

int64_t getStreamedTextureSize(SStreamingTexture& texture)
{
    SAPITextureFormat format;
    if (!CMini3D::getTextureFormat(&texture.texture, &format))
        format = texture.format;
    return format.getMemorySizeInBytes();
}

int64_t getStreamedTextureReadSize(SStreamingTexture& texture)
{
    SAPITextureFormat format;
    if (!CMini3D::getTextureFormat(&texture.texture, &format))
        format = texture.format;
    const int64_t dataSize = format.getMemorySizeInBytes();
    // Paletted types keep their palette ahead of the texels.
    const int64_t read = getTextureTypePaletteBytes(format.type) +
                         getTextureTexelReadBytes(format.type, format.width, format.height, format.mipCount);
    // The larger of the two is kept, so the result is at least the data size.
    return read > dataSize ? read : dataSize;
}

int64_t getRoomStreamBlockSize(CRoom& room, const CPortalSet& set)
{
    // Starts from the file's size, or 0 when that is negative, and a texture's read end can only
    // raise it. With streamSize 160, a texture at 128 that is read for 64 bytes ends at 192, so
    // the block becomes 192.
    struct SExtent {
        int64_t end;
    } extent = {room.streamSize > 0 ? room.streamSize : 0};
    // The walked total serves only as a failure test here; the extent carries the size.
    const int64_t walked = walkRoomStream(room, set,
                                          [](void* context, const SRoomStreamPiece& piece) {
                                              if (!piece.texture)
                                                  return;
                                              SExtent& e = *static_cast<SExtent*>(context);
                                              const int64_t end =
                                                  piece.offset + getStreamedTextureReadSize(*piece.texture);
                                              e.end = end > e.end ? end : e.end;
                                          },
                                          &extent);
    // A block that does not walk is refused once loaded; its size is the
    // file's.
    if (walked < 0)
        return room.streamSize;
    return roundUp(extent.end, kBlockAlignment);
}

// Offsets follow from the sizes before them, so the order of these loops is the layout itself.
// Pieces are visited as they are found, so a caller may have seen some before -1 comes back.
int64_t walkRoomStream(CRoom& room, const CPortalSet& set, RoomStreamVisitor visit, void* context)
{
    SWalk walk;
    walk.visit = visit;
    walk.context = context;
    for (int i = 0; i < room.renderPartCount && !walk.bad; ++i) {
        const CRenderPart& part = room.renderParts[i];
        if (!part.isHardwareBrush())
            walk.add(eRoomStream_Packet, i, walk.total, part.dataSize, nullptr);
    }
    walk.texture(eRoomStream_Lightmap, 0, room.lightmap);
    for (int i = 0; i < room.streamingTextureCount && !walk.bad; ++i)
        walk.texture(eRoomStream_Texture, i, room.streamingTextures[i]);
    for (int k = 0; k < room.probeCount && !walk.bad; ++k) {
        const int index = room.probes[k];
        // A skipped entry takes no space, yet k goes on counting, so a piece's index still points
        // into the room's own list.
        if (index < 0 || index >= set.probeCount || !set.probes)
            continue;
        walk.texture(eRoomStream_ProbeAmbient, k, set.probes[index].ambientTexture);
        walk.texture(eRoomStream_ProbeSecond, k, set.probes[index].secondTexture);
    }
    return walk.bad ? -1 : roundUp(walk.total, kBlockAlignment);
}
