// The layout of a room's streamed block: what lies where in the block that
// the geometry streaming loads for a room from the level set file.
//
// In order, offsets from the block's start (the block starts on a 64-byte
// boundary, so the offsets are the addresses' alignment too):
//   - the packet data of each render part that is not a hardware brush
//     part, in part order, as long as the packet size its mesh header gives;
//   - for the lightmap, each streaming texture and, per probe the room
//     lists, the probe's ambient cube and second texture, when it has a
//     name: padding to a multiple of 64, then the texture's data, as long as
//     its format's memory size;
//   - padding to a multiple of 32, which ends the block.
// The sizes come from the loaded set (mesh headers, texture formats), never
// from the block itself; a file whose block size disagrees is caught by
// comparing the walked total with the room's streamSize.
#pragma once

#include <cstdint>

class CPortalSet;
class CRoom;
struct SStreamingTexture;

enum ERoomStreamPiece {
    eRoomStream_Packet = 0,        // index: the render part
    eRoomStream_Lightmap = 1,
    eRoomStream_Texture = 2,       // index: the streaming texture
    eRoomStream_ProbeAmbient = 3,  // index: the room's probe list entry
    eRoomStream_ProbeSecond = 4,   // index: the room's probe list entry
};

struct SRoomStreamPiece {
    ERoomStreamPiece kind;
    int index;
    int64_t offset;  // from the block's start
    int64_t size;
    // The texture record for texture pieces, else null.
    SStreamingTexture* texture;
};

typedef void (*RoomStreamVisitor)(void* context, const SRoomStreamPiece& piece);

// Bytes of a streamed texture's data: its format's memory size, the format
// the renderer caches for it when it has one, else the set file's.
int64_t getStreamedTextureSize(SStreamingTexture& texture);

// Bytes the graphics hardware may read from a streamed texture's start: its
// data size, or more when a level is smaller than a tile (GX reads every
// level in whole tiles of up to 8 x 8 texels, so a 1 x 1 level or the tail
// of a mip chain is read as a whole tile, past the texel bytes the file
// holds).
int64_t getStreamedTextureReadSize(SStreamingTexture& texture);

// Bytes the room's block must span: its streamSize, or more when reading
// a texture in whole tiles would go past the block's end. The bytes past
// streamSize are not in the file; the loader zeroes them.
int64_t getRoomStreamBlockSize(CRoom& room, const CPortalSet& set);

// Visits the pieces of the room's block in order (visit may be null) and
// returns the walked total padded to 32; -1 when a size is negative.
// Probe indices outside the set's probe table are skipped.
int64_t walkRoomStream(CRoom& room, const CPortalSet& set, RoomStreamVisitor visit, void* context);
