// What the graphics stand-in's source files share: the live state, the
// stream store and the misuse counter. Not for callers outside sdk/gx.
#pragma once

#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"

namespace gx {

extern GXControlState gState;

const u32 kTexObjMagic = 0x47585478u;   // "GXTx"
const u32 kTlutObjMagic = 0x47585475u;  // "GXTu"
const u32 kFifoMagic = 0x47584669u;     // "GXFi"

// Counts one misuse; the first one's text is kept.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends a call with its arguments and moves the write sequence on.
void record(const char* name, int count = 0, const double* values = nullptr);
void recordMatrix(const char* name, const f32* values, int count, u32 extra);
u32 sequence();

u32 colorWord(GXColor c);

// Stores a finished draw and hands it to the subscribers. vertices holds
// draw.vertexCount entries.
void addDraw(GXControlDraw draw, const GXControlVertex* vertices);

// Captures bytes the graphics processor reads and returns the region's id;
// an identical earlier capture is reused. A read of memory a texture copy
// wrote returns that copy's region.
u32 captureRegion(u32 kind, const void* address, u32 size);
// Registers memory a texture copy writes.
u32 addCopyRegion(const void* address, u32 size);

// Empties the stream store (not the state).
void clearStore();
// Back to no errors, sequence 0 and region ids from 1.
void resetErrorsAndSequence();
// Forgets which arrays and textures were captured since they were set.
void resetCaptureMarks();
// The region of a texture map, captured at its first draw after loading.
u32 textureRegionFor(u32 map);
void markTextureLoaded(u32 map);
void markArraySet(u32 attr);
void resetVertexPipe();

// The GP model.
void resetGP();
// Every register back to its start-up value; the stream stays.
void resetRegisters();

// Display-list building: the open list takes the FIFO bytes instead of the
// GP. Returns false when no list is open.
bool listWrite(const u8* bytes, u32 count);

}  // namespace gx
