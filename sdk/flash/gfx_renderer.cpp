// The Flash kit stand-in's recording renderer.
#include "sdk/flash/gfx_renderer.h"

// Keeps an append-only list of the calls made on a renderer, in call order, to be counted by kind
// or read back. The frame and video mode calls update their own state first and then add their
// record. A null text is stored as an empty one.
int GRenderer::CountRecords(RecordKind kind) const
{
    int count = 0;
    for (const Record& record : records)
        count += record.kind == kind;
    return count;
}

void GRenderer::Record_(RecordKind kind, const char* what)
{
    records.push_back(Record{kind, what ? what : ""});
}

void GRenderer::BeginFrame()
{
    ++frameDepth;
    Record_(Rec_BeginFrame);
}

void GRenderer::EndFrame()
{
    // An end without a begin leaves the depth at 0 but still adds its record, so the counts show
    // the mismatch.
    if (frameDepth > 0)
        --frameDepth;
    Record_(Rec_EndFrame);
}

void GRenderer::RecordDisplay(const char* movieUrl)
{
    Record_(Rec_Display, movieUrl);
}

GRendererWii* GRendererWii::CreateRenderer()
{
    return new GRendererWii;
}

GRenderSync* GRendererWii::CreateRenderSync_DrawSync()
{
    return new GRenderSync;
}

bool GRendererWii::SetDependentVideoMode(const void* mode, GRenderSync*, unsigned, unsigned)
{
    videoMode = true;
    renderMode = mode;
    Record_(Rec_SetVideoMode);
    return true;
}

void GRendererWii::ResetVideoMode()
{
    videoMode = false;
    renderMode = nullptr;
    Record_(Rec_ResetVideoMode);
}

GFxRenderConfig::GFxRenderConfig(GRenderer* renderer, unsigned flags) : renderFlags(flags)
{
    GHoldRef(this->renderer, renderer);
}

GFxRenderConfig::~GFxRenderConfig()
{
    GHoldRef(renderer, static_cast<GRenderer*>(nullptr));
}
