// A movie view's Display: its levels in number order, each clip after its
// parent and in the order its members were first set, through the draw
// sink the game installed on the renderer (gfx_renderer.h).
//
// A clip's place is its parent's plus its own x and y (times the scales
// above it); scales and alphas multiply down the tree, and an invisible
// clip hides everything below it. A frame label's tween offsets, fades and
// scales the clip it plays on while it plays. A clip draws its fill, its
// image over the box (a missing image leaves a magenta box, so it shows),
// its border, then its "text" member with the text look of the nearest
// clip above that sets one. The stage maps onto the viewport as the view's
// scale mode says (show all, centred, by default); without a viewport the
// stage is drawn at one screen pixel a stage pixel.
#include "sdk/flash/gfx_view.h"

#include <algorithm>

#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_renderer.h"

namespace {

// A tree deeper than this is drawn no further (members may hold any object).
const int kMaxDepth = 32;
const unsigned kMissingImage = 0xFFFF00FFu;
const float kBorderWidth = 2.0f;

struct SPlace {
    float x = 0.0f, y = 0.0f;    // screen pixels of the clip's origin
    float scale = 1.0f;          // screen pixels a clip pixel
    float alpha = 1.0f;          // 0 to 1
    GFxLook text;                // text fields inherited
    float boxW = 0.0f, boxH = 0.0f;  // the nearest box above, clip pixels
};

unsigned withAlpha(unsigned colour, float alpha)
{
    const float a = float(colour >> 24) * alpha;
    const unsigned byte = a <= 0.0f ? 0u : a >= 255.0f ? 255u : unsigned(a + 0.5f);
    return (colour & 0x00FFFFFFu) | byte << 24;
}

bool isChildOf(const GFxObjectNode& child, const GFxObjectNode& parent, const char* name)
{
    const HostString expected = HostString(parent.GetPath()) + "." + name;
    return expected == child.GetPath();
}

void drawNode(const GFxObjectNode& node, const SPlace& above, GFxDrawSink& sink, int depth)
{
    if (depth > kMaxDepth)
        return;
    const GFxValue::DisplayInfo& info = node.GetDisplayInfo();
    if (!info.GetVisible())
        return;
    float dx = 0.0f, dy = 0.0f, tweenAlpha = 1.0f, tweenScale = 1.0f;
    node.GetTweenState().Sample(&dx, &dy, &tweenAlpha, &tweenScale);
    SPlace place = above;
    place.x = above.x + (float(info.GetX()) + dx) * above.scale;
    place.y = above.y + (float(info.GetY()) + dy) * above.scale;
    place.scale = above.scale * float(info.GetXScale()) / 100.0f * tweenScale;
    place.alpha = above.alpha * float(info.GetAlpha()) / 100.0f * tweenAlpha;
    if (place.alpha <= 0.0f)
        return;
    const GFxLook& look = node.GetLook();
    if (look.Has(GFxLook::F_Width))
        place.boxW = look.width;
    if (look.Has(GFxLook::F_Height))
        place.boxH = look.height;
    GFxLook textLook;
    textLook.set = look.set & GFxLook::kTextFields;
    textLook.font = look.font;
    textLook.size = look.size;
    textLook.colour = look.colour;
    textLook.shadow = look.shadow;
    textLook.align = look.align;
    textLook.valign = look.valign;
    textLook.wrap = look.wrap;
    place.text.Merge(textLook);

    const float w = place.boxW * place.scale, h = place.boxH * place.scale;
    const bool ownBox = look.Has(GFxLook::F_Width) || look.Has(GFxLook::F_Height);
    if (ownBox && look.Has(GFxLook::F_Fill))
        sink.FillRect(place.x, place.y, w, h, withAlpha(look.fill, place.alpha));
    if (look.Has(GFxLook::F_Image) && !look.image.empty()) {
        const unsigned tint = withAlpha(look.Has(GFxLook::F_Tint) ? look.tint : 0xFFFFFFFFu, place.alpha);
        if (!sink.DrawImage(look.image.c_str(), place.x, place.y, w, h, tint))
            sink.FillRect(place.x, place.y, w, h, withAlpha(kMissingImage, place.alpha));
    }
    if (ownBox && look.Has(GFxLook::F_Border)) {
        const unsigned border = withAlpha(look.border, place.alpha);
        const float b = kBorderWidth * place.scale;
        sink.FillRect(place.x, place.y, w, b, border);
        sink.FillRect(place.x, place.y + h - b, w, b, border);
        sink.FillRect(place.x, place.y, b, h, border);
        sink.FillRect(place.x + w - b, place.y, b, h, border);
    }
    const GFxValue* text = node.FindMember("text");
    if (text && text->IsString() && *text->GetString()) {
        GFxDrawSink::Text field;
        field.text = text->GetString();
        field.font = place.text.Has(GFxLook::F_Font) ? place.text.font.c_str() : "";
        field.size = (place.text.Has(GFxLook::F_Size) ? place.text.size : 16.0f) * place.scale;
        field.x = place.x;
        field.y = place.y;
        field.w = w;
        field.h = h;
        field.align = place.text.align;
        field.valign = place.text.valign;
        field.wrap = place.text.wrap;
        field.colour = withAlpha(place.text.Has(GFxLook::F_Colour) ? place.text.colour : 0xFFFFFFFFu, place.alpha);
        field.shadow = place.text.Has(GFxLook::F_Shadow) ? withAlpha(place.text.shadow, place.alpha) : 0u;
        sink.DrawText(field);
    }
    for (int i = 0; i < node.GetMemberCount(); ++i) {
        const GFxValue& member = node.GetMemberValue(i);
        if (!member.IsObject())
            continue;
        const GFxObjectNode* child = member.GetObjectNode();
        // Only the clip's own children: a member may point anywhere.
        if (child && isChildOf(*child, node, node.GetMemberName(i)))
            drawNode(*child, place, sink, depth + 1);
    }
}

}  // namespace

void GFxMovieView::Display()
{
    GRenderer* renderer = renderConfig ? renderConfig->GetRenderer() : nullptr;
    if (!renderer)
        return;
    renderer->RecordDisplay(def ? def->GetFileURL() : "");
    GFxDrawSink* sink = renderer->GetDrawSink();
    if (!sink)
        return;
    const GFxMovieFile* movie = def ? def->GetMovieFile() : nullptr;
    const float stageW = float(movie ? movie->stageWidth : GFxMovieFile::kDefaultStageWidth);
    const float stageH = float(movie ? movie->stageHeight : GFxMovieFile::kDefaultStageHeight);
    SPlace stage;
    if (viewport.Width > 0 && viewport.Height > 0) {
        const float sx = float(viewport.Width) / stageW, sy = float(viewport.Height) / stageH;
        switch (scaleMode) {
        case SM_NoScale:
            stage.scale = 1.0f;
            break;
        case SM_ExactFit:  // no own x and y scales: the smaller fits
        case SM_ShowAll:
            stage.scale = std::min(sx, sy);
            break;
        case SM_NoBorder:
            stage.scale = std::max(sx, sy);
            break;
        }
        stage.x = float(viewport.Left) + (float(viewport.Width) - stageW * stage.scale) * 0.5f;
        stage.y = float(viewport.Top) + (float(viewport.Height) - stageH * stage.scale) * 0.5f;
    }
    HostVector<std::size_t> order;
    for (std::size_t i = 0; i < levels.size(); ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return levelNumbers[a] < levelNumbers[b]; });
    AddRef();
    for (std::size_t i : order)
        drawNode(*levels[i], stage, *sink, 0);
    Release();
}
