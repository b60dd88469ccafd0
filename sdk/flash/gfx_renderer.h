// The Flash kit stand-in's renderer. It keeps the calls it gets (frames
// begun and ended, the video mode, the movies displayed) so that tests can
// see the order the game drives it in, and hands a displayed movie's
// drawing to the draw sink the game installs (GFxDrawSink): the kit itself
// knows no graphics hardware, the game's renderer does the drawing. Without
// a sink nothing is drawn. A render config ties a renderer to the loader.
// Main thread only.
#pragma once

#include "sdk/flash/gfx_loader.h"

class GRenderSync : public GRefCountBase {};

// What a view's Display draws with, in screen pixels; colours 0xAARRGGBB
// with the clip's alpha already applied. Installed on the renderer by the
// game's start-up (GRenderer::SetDrawSink) and removed at its shut-down.
class GFxDrawSink {
public:
    virtual ~GFxDrawSink() {}
    virtual void FillRect(float x, float y, float w, float h, unsigned colour) = 0;
    // The disc image (a texture name) stretched over the box and tinted;
    // false when there is no such image (the kit then marks the box).
    virtual bool DrawImage(const char* image, float x, float y, float w, float h, unsigned tint) = 0;
    struct Text {
        const char* text;  // UTF-8, lines split at "\n"
        const char* font;  // the movie's font name ("$GameFont2") or ""
        float size;        // pixels on screen (the font's height)
        float x, y, w, h;  // the field's box; w or h 0: no box
        int align, valign;  // GFxLook::Align_*
        bool wrap;
        unsigned colour, shadow;  // shadow 0: none
    };
    virtual void DrawText(const Text& text) = 0;
};

class GRenderer : public GRefCountBase {
public:
    enum RecordKind { Rec_BeginFrame, Rec_EndFrame, Rec_SetVideoMode, Rec_ResetVideoMode, Rec_Display };
    struct Record {
        RecordKind kind;
        HostString what;  // the movie's file for Rec_Display
    };
    const HostVector<Record>& GetRecords() const { return records; }
    void ClearRecords() { records.clear(); }
    int CountRecords(RecordKind kind) const;
    // Frames begun and not yet ended.
    int GetFrameDepth() const { return frameDepth; }

    void BeginFrame();
    void EndFrame();
    // Called by a view's Display.
    void RecordDisplay(const char* movieUrl);
    // The sink displays draw with (not held; null: none).
    void SetDrawSink(GFxDrawSink* sink) { drawSink = sink; }
    GFxDrawSink* GetDrawSink() const { return drawSink; }

protected:
    void Record_(RecordKind kind, const char* what = "");

private:
    HostVector<Record> records;
    int frameDepth = 0;
    GFxDrawSink* drawSink = nullptr;
};

class GRendererWii : public GRenderer {
public:
    // A new renderer (one reference, the caller's); null when the kit's
    // memory is short.
    static GRendererWii* CreateRenderer();
    // A new render-sync object (one reference, the caller's).
    GRenderSync* CreateRenderSync_DrawSync();
    // renderMode is the engine's GX render mode object, only kept.
    bool SetDependentVideoMode(const void* renderMode, GRenderSync* sync, unsigned flags, unsigned arg);
    void ResetVideoMode();
    bool HasVideoMode() const { return videoMode; }
    const void* GetRenderMode() const { return renderMode; }

private:
    bool videoMode = false;
    const void* renderMode = nullptr;
};

class GFxRenderConfig : public GRefCountBase {
public:
    enum { RF_EdgeAA = 0x10 };
    // Holds the renderer.
    GFxRenderConfig(GRenderer* renderer, unsigned flags = 0);
    ~GFxRenderConfig() override;
    GRenderer* GetRenderer() const { return renderer; }
    void SetRenderFlags(unsigned flags) { renderFlags = flags; }
    unsigned GetRenderFlags() const { return renderFlags; }

private:
    GRenderer* renderer = nullptr;
    unsigned renderFlags;
};
