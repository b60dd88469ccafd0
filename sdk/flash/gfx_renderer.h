// The Flash kit stand-in's renderer: a recorder. It draws nothing; it
// keeps the calls it gets (frames begun and ended, the video mode, the
// movies displayed) so that tests can see the order the game drives it in.
// A render config ties a renderer to the loader. Main thread only.
#pragma once

#include "sdk/flash/gfx_loader.h"

class GRenderSync : public GRefCountBase {};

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

protected:
    void Record_(RecordKind kind, const char* what = "");

private:
    HostVector<Record> records;
    int frameDepth = 0;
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
