// The software rasteriser: turns the GX command stream (control.h) into the
// pictures the console would show.
//
// It follows the stream record by record, live as a subscriber or from a
// saved stream file, keeps its own copy of every GX register the stream
// sets, and draws each draw into its embedded frame buffer (EFB, 640 x 528,
// colour and 24-bit depth) with fixed rules on one thread, so the same
// stream always gives the same bytes. A texture copy is encoded where the
// stream names it, so later draws read it back as a texture; every display
// copy hands one picture (the copied rectangle, RGBA rows top first) to the
// frame sink.
//
// A captured texture or TLUT is kept while a draw may name it: one no draw
// can name again is let go at the next display copy, and one whose bytes the
// stand-in keeps after 60 display copies unread (read back from the
// stand-in when named again), so a long live run does not grow.
//
// Live only, and only when asked (setWriteCopiesToMemory): a texture copy is
// also written into the program's own memory at the copy's address, as the
// graphics processor would, so code that reads copied texels (the frame
// save) sees them. A saved stream's addresses are another process's and are
// never written.
//
// Host memory only; the thread that makes the GX calls (or loads the
// stream). With band threads (setThreads) the draws are drawn on them; the
// EFB is waited for before anything reads it.
#pragma once

#include "sdk/gx/control.h"
#include "sdk/gx/rast/rast_image.h"

// The EFB's size: the widest frame buffer and the tallest render mode.
const u32 kRastEfbWidth = 640;
const u32 kRastEfbHeight = 528;

// Band threads a rasteriser may draw with (setThreads).
const u32 kRastMaxThreads = 8;

typedef void (*RastFrameSink)(const SRastImage& image, u32 frameIndex, void* user);

class CRastImpl;

class CRasterizer {
public:
    CRasterizer();
    ~CRasterizer();
    CRasterizer(const CRasterizer&) = delete;
    CRasterizer& operator=(const CRasterizer&) = delete;

    // Allocates the EFB and returns to the start-up state.
    void init();
    // Detaches and frees everything.
    void kill();

    // Subscribes to the live stream; false when no subscriber slot is left.
    bool attach();
    void detach();

    void setFrameSink(RastFrameSink sink, void* user);
    void setWriteCopiesToMemory(bool on);
    // Draws on count threads from now on, each on its own bands of EFB rows
    // in draw order, so the bytes are those of one thread; 1 (the start-up
    // state) draws on the calling thread. At most kRastMaxThreads; where
    // the threads cannot be started, the calling thread draws.
    void setThreads(u32 count);
    // Off: draws are skipped (registers, textures and copies still follow
    // the stream), for stretches whose pictures nobody looks at.
    void setDrawing(bool on);

    // One stream record (what the subscriber receives).
    void consume(const GXStreamRecord& record);

    // Display copies seen so far.
    u32 frameCount() const;
    // Draws that could not be drawn as they stood (a texture whose bytes
    // were not kept, a bad matrix id); they are skipped or drawn without
    // the missing part, never read out of bounds.
    u32 problemCount() const;

    // The EFB as it stands: colour words 0xRRGGBBAA and 24-bit depth, rows
    // top first, kRastEfbWidth x kRastEfbHeight.
    const u32* efbColour() const;
    const u32* efbDepth() const;

    // The bytes the rasteriser keeps for a texture copy region (null when
    // none, or once a later copy over all of its memory has hidden it), and
    // their size.
    const u8* copyBytes(u32 regionId, u32* size) const;

private:
    CRastImpl* mImpl = nullptr;
};

// Loads a saved stream file and rasterises it, handing each displayed frame
// to sink. False with the fault (not naming the file) in error when the
// file cannot be loaded as a stream.
bool rastReplayStreamFile(const char* path, RastFrameSink sink, void* user, HostString& error);

// The vector instructions the span functions run on. AVX2 is used where the
// processor reports it, SSE2 (every 64-bit processor has it) elsewhere, or
// everywhere when VADIV_RAST_VECTOR=sse2 is set at start-up; every path gives
// the same bytes.
enum ERastVectorPath { eRastVectorSse2, eRastVectorAvx2 };
bool rastVectorPathSupported(ERastVectorPath path);
ERastVectorPath rastVectorPath();
// Chooses the path for the draws from now on (one the processor lacks
// chooses SSE2); the path now in use. Not while band threads draw.
ERastVectorPath rastSetVectorPath(ERastVectorPath path);
