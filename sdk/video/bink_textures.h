// The video kit's texture routines: the three planes of a movie's frames as
// GX textures (8-bit intensity, clamped), drawn as one quad.
#pragma once

#include "sdk/gx/gx.h"
#include "sdk/video/bink.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BINK_PLANE_Y 0
#define BINK_PLANE_CR 1
#define BINK_PLANE_CB 2
// GX textures are at most 1024 texels a side.
#define BINK_MAX_TEXTURE_SIZE 1024u

typedef struct BINKTEXTURESET {
    // Filled by BinkGetFrameBuffersInfo; Create_Bink_textures gives each
    // plane its buffer (what the kit decodes into).
    BINKFRAMEBUFFERS bink_buffers;
    // Each plane in GX's tiled layout and its texture object.
    u8* tiles[3];
    GXTexObj textures[3];
} BINKTEXTURESET;

// Allocates the plane buffers and their textures; 0 when memory is short
// or a plane is larger than a GX texture (nothing is left allocated then).
s32 Create_Bink_textures(BINKTEXTURESET* set);
// Waits until the graphics processor no longer reads the textures (before
// the next frame is decoded into the planes).
void Wait_for_Bink_textures(BINKTEXTURESET* set);
// Copies the planes into the textures (after a decode, before they are used).
void Update_Bink_textures(BINKTEXTURESET* set);
// Draws the frame as a quad from (x, y), each plane pixel xScale x yScale
// in size, at the given opacity, in the current projection and position
// matrix at depth 0; texture maps 0-2 hold Y, Cr and Cb. The draw leaves
// clipping off, culling off and the depth compare off: the caller sends its
// own states again.
void Draw_Bink_textures(BINKTEXTURESET* set, f32 x, f32 y, f32 xScale, f32 yScale, f32 alpha);
void Free_Bink_textures(BINKTEXTURESET* set);

#ifdef __cplusplus
}
#endif
