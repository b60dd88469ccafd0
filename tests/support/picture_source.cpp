// Pictures drawn from a text source (see picture_source.h).
#include "tests/support/picture_source.h"

#include "tests/support/font_builder.h"
#include "tests/support/source_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {


const float kPi = 3.14159265f;
// Gradient bands: few colours, so that a paletted texture keeps them all.
const int kGradientBands = 16;
// Sub-samples a side for the edges of stars.
const int kStarSamples = 4;
// A star's inner corners, as a share of its radius.
const float kStarInner = 0.45f;

struct SItemLayout {
    const char* word;
    int kind;
    int numbers;  // whole numbers before the colour
};

const SItemLayout kItemLayouts[] = {
    {"rect", eItem_Rect, 4},  {"disc", eItem_Disc, 3}, {"ring", eItem_Ring, 4},   {"star", eItem_Star, 3},
    {"glow", eItem_Glow, 3},  {"text", eItem_Text, 3}, {"spin", eItem_Spin, 3},   {"sweep", eItem_Sweep, 2},
};

// Six digits give an opaque colour and eight carry their own alpha in front: "0xFF8000" becomes
// 0xFFFF8000, "0x80FF8000" stays as written. With these two lengths the value cannot overflow 32
// bits. On failure out is left unchanged.
bool parseColour(const HostString& word, uint32_t* out)
{
    if (word.size() != 8 && word.size() != 10)
        return false;
    if (word[0] != '0' || (word[1] != 'x' && word[1] != 'X'))
        return false;
    uint32_t v = 0;
    for (size_t i = 2; i < word.size(); ++i) {
        const char c = word[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v << 4 | uint32_t(d);
    }
    *out = word.size() == 8 ? 0xFF000000u | v : v;
    return true;
}

bool inRange(int v, int low, int high)
{
    return v >= low && v <= high;
}

// The text of a "text" line: what follows its fifth word.
HostString textAfterWords(const HostString& line, int words)
{
    // Works on the raw line rather than the split words, so that runs of spaces inside the text
    // are kept. Blanks around the text and a trailing carriage return are cut off.
    size_t i = 0;
    for (int w = 0; w < words; ++w) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    size_t end = line.size();
    while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r'))
        --end;
    return line.substr(i, end - i);
}

// Puts the 1-based line number in front, so index 11 gives "12: ", and returns false for the
// caller to pass on.
bool lineError(HostString& error, size_t line, const char* message)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%u: ", unsigned(line + 1));
    error = HostString(prefix) + message;
    return false;
}

// The picture being drawn: ARGB floats per pixel are not needed; colours
// blend straight into the RGBA words.
struct SCanvas {
    SRastImage& image;

    // Mixes the colour into one pixel, weighted by its alpha times cover. Pixels off the image are
    // skipped, which lets the draw functions run past the edges without clipping. Colours are ARGB
    // and the image is RGBA, so red moves from shift 16 to shift 24, and the result has alpha 255.
    void blend(int x, int y, uint32_t argb, float cover)
    {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height || cover <= 0.0f)
            return;
        const float a = (float(argb >> 24) / 255.0f) * (cover > 1.0f ? 1.0f : cover);
        uint32_t& p = image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
        uint32_t out = 0xFF;
        for (int c = 0; c < 3; ++c) {
            const float src = float(argb >> (16 - 8 * c) & 0xFF);
            const float dst = float(p >> (24 - 8 * c) & 0xFF);
            const int v = int(dst + (src - dst) * a + 0.5f);
            out |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << (24 - 8 * c);
        }
        p = out;
    }

    // Adds light instead of mixing, so a pixel gets brighter or stays as it is, and a dark colour
    // has little effect. Sums above 255 are clamped: 200 plus 100 gives 255, not a carry into the
    // next channel.
    void add(int x, int y, uint32_t argb, float amount)
    {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height || amount <= 0.0f)
            return;
        uint32_t& p = image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
        const float a = float(argb >> 24) / 255.0f * amount;
        uint32_t out = 0xFF;
        for (int c = 0; c < 3; ++c) {
            const int v = int(float(p >> (24 - 8 * c) & 0xFF) + float(argb >> (16 - 8 * c) & 0xFF) * a + 0.5f);
            out |= uint32_t(v > 255 ? 255 : v) << (24 - 8 * c);
        }
        p = out;
    }
};

// Counts how many edges a ray from the point towards +x crosses; an odd count means inside. Corner
// 0 points up when turn is 0, because y grows downwards and the angle starts at -90 degrees; the
// others follow every 36 degrees.
bool insideStar(float px, float py, float cx, float cy, float r, float turn)
{
    // Ten corners, alternately outer and inner; even-odd test.
    float xs[10], ys[10];
    for (int i = 0; i < 10; ++i) {
        const float angle = turn - kPi / 2.0f + float(i) * kPi / 5.0f;
        const float radius = (i & 1) ? r * kStarInner : r;
        xs[i] = cx + radius * std::cos(angle);
        ys[i] = cy + radius * std::sin(angle);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        // The first test also rules out level edges, so the division by ys[j] - ys[i] never has a
        // zero divisor.
        if ((ys[i] > py) != (ys[j] > py) && px < (xs[j] - xs[i]) * (py - ys[i]) / (ys[j] - ys[i]) + xs[i])
            inside = !inside;
    }
    return inside;
}

// Tests 16 points in each pixel and uses the share inside as cover, so 8 hits give half cover and
// smooth edges. The star is centred on the middle of pixel (x, y), hence the added 0.5.
void drawStar(SCanvas& canvas, const SPictureItem& item, float turn)
{
    const int r = item.w;
    for (int y = item.y - r; y <= item.y + r; ++y)
        for (int x = item.x - r; x <= item.x + r; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kStarSamples; ++sy)
                for (int sx = 0; sx < kStarSamples; ++sx)
                    hits += insideStar(float(x) + (float(sx) + 0.5f) / kStarSamples,
                                       float(y) + (float(sy) + 0.5f) / kStarSamples, float(item.x) + 0.5f,
                                       float(item.y) + 0.5f, float(r), turn);
            canvas.blend(x, y, item.colour, float(hits) / float(kStarSamples * kStarSamples));
        }
}

// Turns the distance from the centre into cover, with a one-pixel soft edge for discs and rings. A
// disc of radius 5 has full cover at 4.5, half at 5 and none at 5.5. A ring of radius 10 and width
// 4 is solid from 8.5 to 11.5 and fades out at 7.5 and 12.5.
void drawRound(SCanvas& canvas, const SPictureItem& item)
{
    const int r = item.w + item.h;
    for (int y = item.y - r - 1; y <= item.y + r + 1; ++y)
        for (int x = item.x - r - 1; x <= item.x + r + 1; ++x) {
            const float dx = float(x - item.x), dy = float(y - item.y);
            const float d = std::sqrt(dx * dx + dy * dy);
            float cover = 0.0f;
            if (item.kind == eItem_Disc)
                cover = float(item.w) + 0.5f - d;
            else if (item.kind == eItem_Ring)
                cover = float(item.h) * 0.5f + 0.5f - std::fabs(d - float(item.w));
            else {
                // A glow falls off with the square of the remaining distance: halfway out it has a
                // quarter of the centre's cover.
                const float t = 1.0f - d / float(item.w > 0 ? item.w : 1);
                cover = t > 0.0f ? t * t : 0.0f;
            }
            canvas.blend(x, y, item.colour, cover < 0.0f ? 0.0f : cover);
        }
}

const SFontGlyph* findGlyph(const CFontBuilder& font, uint32_t code)
{
    for (const SFontGlyph& glyph : font.glyphs)
        if (glyph.code == code)
            return &glyph;
    return nullptr;
}

// The line's width in font pixels (unknown characters count as spaces).
int textWidth(const CFontBuilder& font, const HostString& text)
{
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t code = fontCode(text.c_str() + i);
        // The step is the length of the encoded character in bytes, but at least 1, so that a code
        // with no text cannot stall the loop. drawText must step and fall back to the space width
        // in the same way, or centred text would drift.
        i += fontCodeText(code).size() ? fontCodeText(code).size() : 1;
        const SFontGlyph* glyph = findGlyph(font, code);
        width += glyph ? glyph->advance : font.header.spaceWidth;
    }
    return width;
}

void drawText(SCanvas& canvas, const CFontBuilder& font, const SRastImage& page, const SPictureItem& item)
{
    const int scale = item.w;
    // A centred line ignores item.x. In a 256-pixel picture, text 100 font pixels wide at scale 2
    // starts at (256 - 200) / 2 = 28; text wider than the picture starts at a negative x and is
    // cut on both sides.
    int x = item.centred ? (canvas.image.width - textWidth(font, item.text) * scale) / 2 : item.x;
    for (size_t i = 0; i < item.text.size();) {
        const uint32_t code = fontCode(item.text.c_str() + i);
        i += fontCodeText(code).size() ? fontCodeText(code).size() : 1;
        const SFontGlyph* glyph = findGlyph(font, code);
        if (!glyph) {
            x += font.header.spaceWidth * scale;
            continue;
        }
        for (int gy = 0; gy < glyph->height; ++gy)
            for (int gx = 0; gx < glyph->width; ++gx) {
                const uint32_t ink = page.rgba[size_t(glyph->y + gy) * size_t(page.width) + size_t(glyph->x + gx)] & 0xFF;
                if (!ink)
                    continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx)
                        canvas.blend(x + gx * scale + sx, item.y + gy * scale + sy, item.colour, float(ink) / 255.0f);
            }
        x += glyph->advance * scale;
    }
}

// A band of light that moves from just off the left edge to just off the right one as t goes from
// 0 to 1. At width 120, half is 10 and the centre runs from -10 to 130, so the first and last
// frames show none of it.
void drawSweep(SCanvas& canvas, const SPictureItem& item, float t)
{
    const int w = canvas.image.width;
    const float half = float(w) / 12.0f;
    const float centre = -half + t * (float(w) + 2.0f * half);
    for (int y = item.y; y < item.y + item.h; ++y)
        for (int x = int(centre - half); x <= int(centre + half); ++x) {
            const float d = std::fabs(float(x) - centre) / half;
            canvas.add(x, y, item.colour, d < 1.0f ? 1.0f - d : 0.0f);
        }
}

// Takes both inputs as ARGB and returns an opaque RGBA word, so a result cannot be fed back in
// without shifting it down by 8 bits first. t must lie in 0 to 1, because nothing is clamped here.
uint32_t mix(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0xFF;
    for (int c = 0; c < 3; ++c) {
        const float x = float(a >> (16 - 8 * c) & 0xFF), y = float(b >> (16 - 8 * c) & 0xFF);
        out |= uint32_t(int(x + (y - x) * t + 0.5f)) << (24 - 8 * c);
    }
    return out;
}

}  // namespace

// Fills source line by line, stopping at the first error, then refuses drawings whose estimated
// cost is too high. A second size is an error, but a later frames, fade or background line
// replaces the earlier one. Items keep their order, which is the order they are painted in.
bool parsePictureSource(const HostVector<HostString>& lines, SPictureSource& source, HostString& error)
{
    source = SPictureSource();
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> words = sourceWords(lines[n]);
        if (words.empty())
            continue;
        const HostString& what = words[0];
        int v[4] = {0, 0, 0, 0};
        if (what == "size" || what == "frames" || what == "fade") {
            const int count = what == "size" ? 2 : 1;
            if (int(words.size()) != count + 1)
                return lineError(error, n, ("'" + what + "' takes " + (count == 2 ? "two numbers" : "a number")).c_str());
            for (int i = 0; i < count; ++i)
                if (!parseSourceInt(words[size_t(i) + 1], &v[i]))
                    return lineError(error, n, ("'" + words[size_t(i) + 1] + "' is not a whole number").c_str());
            if (what == "size") {
                // A width of 0 stands for no size yet, which works because accepted sides are at
                // least 1.
                if (source.width)
                    return lineError(error, n, "the size is given twice");
                if (!inRange(v[0], 1, kPictureMaxSide) || !inRange(v[1], 1, kPictureMaxSide))
                    return lineError(error, n, "sides run from 1 to 1024");
                source.width = v[0];
                source.height = v[1];
            } else if (what == "frames") {
                if (!inRange(v[0], 1, kPictureMaxFrames))
                    return lineError(error, n, "frames run from 1 to 240");
                source.frames = v[0];
            } else {
                if (!inRange(v[0], 0, kPictureMaxFrames))
                    return lineError(error, n, "a fade runs from 0 to 240 frames");
                source.fade = v[0];
            }
            continue;
        }
        if (what == "background") {
            if (words.size() != 3 || !parseColour(words[1], &source.top) || !parseColour(words[2], &source.bottom))
                return lineError(error, n, "'background' takes two colours (0xRRGGBB)");
            continue;
        }
        const SItemLayout* layout = nullptr;
        for (const SItemLayout& l : kItemLayouts)
            if (what == l.word)
                layout = &l;
        if (!layout)
            return lineError(error, n, ("unknown item '" + what + "'").c_str());
        if (!source.width)
            return lineError(error, n, "the size must come first");
        if (source.items.size() >= size_t(kPictureMaxItems))
            return lineError(error, n, "more than 256 items");
        const bool text = layout->kind == eItem_Text;
        // Besides the numbers there are the item word and the colour, so a rect has exactly 6
        // words. A text needs at least one word more, and may have many.
        if (text ? words.size() < size_t(layout->numbers) + 3 : words.size() != size_t(layout->numbers) + 2)
        {
            char message[96];
            std::snprintf(message, sizeof message, "'%s' takes %d numbers and a colour%s", layout->word,
                          layout->numbers, text ? " and its text" : "");
            return lineError(error, n, message);
        }
        SPictureItem item;
        item.kind = layout->kind;
        for (int i = 0; i < layout->numbers; ++i) {
            const HostString& word = words[size_t(i) + 1];
            if (text && i == 0 && (word == "centre" || word == "center")) {
                item.centred = true;
                continue;
            }
            if (!parseSourceInt(word, &v[i]) || !inRange(v[i], -kPictureMaxSide, 2 * kPictureMaxSide))
                return lineError(error, n, ("'" + word + "' is not a whole number from -1024 to 2048").c_str());
        }
        if (!parseColour(words[size_t(layout->numbers) + 1], &item.colour))
            return lineError(error, n, ("'" + words[size_t(layout->numbers) + 1] + "' is not a colour (0xRRGGBB)").c_str());
        switch (layout->kind) {
        case eItem_Rect: item.x = v[0], item.y = v[1], item.w = v[2], item.h = v[3]; break;
        case eItem_Ring: item.x = v[0], item.y = v[1], item.w = v[2], item.h = v[3]; break;
        case eItem_Text: item.x = v[0], item.y = v[1], item.w = v[2]; break;
        case eItem_Sweep: item.y = v[0], item.h = v[1]; break;
        default: item.x = v[0], item.y = v[1], item.w = v[2]; break;
        }
        if ((layout->kind == eItem_Rect || layout->kind == eItem_Sweep) && (item.w < 0 || item.h < 0))
            return lineError(error, n, "sizes cannot be negative");
        if (layout->kind != eItem_Rect && layout->kind != eItem_Sweep && layout->kind != eItem_Text &&
            !inRange(item.w, 1, kPictureMaxSide))
            return lineError(error, n, "a radius runs from 1 to 1024");
        if (layout->kind == eItem_Ring && !inRange(item.h, 1, kPictureMaxSide))
            return lineError(error, n, "a ring's width runs from 1 to 1024");
        if (text) {
            if (!inRange(item.w, 1, kPictureMaxTextScale))
                return lineError(error, n, "a text's scale runs from 1 to 16");
            item.text = textAfterWords(lines[n], layout->numbers + 2);
        }
        source.items.push_back(item);
    }
    if (!source.width) {
        error = "no size given";
        return false;
    }
    // The drawing's cost in pixel steps, so that no source can keep the
    // tool busy for long.
    double cost = double(source.width) * double(source.height);
    for (const SPictureItem& item : source.items) {
        // The side matches the loops of drawRound, which go one pixel beyond w + h: where that sum
        // is 10, a disc costs 23 * 23 = 529, and a star 160 times as much for its 16 samples of 10
        // edges.
        const double side = 2.0 * double(item.w + item.h) + 3.0;
        switch (item.kind) {
        case eItem_Rect: cost += double(item.w) * double(item.h); break;
        case eItem_Star:
        case eItem_Spin: cost += side * side * kStarSamples * kStarSamples * 10.0; break;
        case eItem_Text: cost += double(item.text.size()) * item.w * item.w * 16.0 * 24.0; break;
        case eItem_Sweep: cost += double(item.h) * double(source.width); break;
        default: cost += side * side; break;
        }
    }
    if (cost * double(source.frames) > kPictureMaxCost) {
        error = "the picture takes too long to draw (make it smaller, or draw fewer or smaller items)";
        return false;
    }
    return true;
}

// Draws one frame from nothing: background, items in source order, then the fade over the finished
// picture. It keeps no state of its own between calls. A font that cannot be built fails the call
// before image is touched.
bool drawPictureFrame(const SPictureSource& source, int frame, SRastImage& image, HostString& error)
{
    if (frame < 0 || frame >= source.frames || source.width <= 0 || source.height <= 0) {
        error = "no such frame";
        return false;
    }
    CFontBuilder font;
    SRastImage page;
    bool haveFont = false;
    for (const SPictureItem& item : source.items)
        if (item.kind == eItem_Text && !haveFont) {
            if (!buildRomFont(font, page, error))
                return false;
            haveFont = true;
        }
    image.width = source.width;
    image.height = source.height;
    image.rgba.assign(size_t(image.width) * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        // At height 64 each band is 4 rows high: rows 0 to 3 are band 0 and take the top colour,
        // rows 60 to 63 are band 15 and take the bottom colour.
        const int band = y * kGradientBands / image.height;
        const uint32_t c = mix(source.top, source.bottom, float(band) / float(kGradientBands - 1));
        for (int x = 0; x < image.width; ++x)
            image.rgba[size_t(y) * size_t(image.width) + size_t(x)] = c;
    }
    // Runs from 0 on the first frame to 1 on the last; a single frame would divide by zero and
    // gets 0.
    const float t = source.frames > 1 ? float(frame) / float(source.frames - 1) : 0.0f;
    SCanvas canvas{image};
    for (const SPictureItem& item : source.items) {
        switch (item.kind) {
        case eItem_Rect:
            for (int y = item.y; y < item.y + item.h; ++y)
                for (int x = item.x; x < item.x + item.w; ++x)
                    canvas.blend(x, y, item.colour, 1.0f);
            break;
        case eItem_Star: drawStar(canvas, item, 0.0f); break;
        // A five-pointed star looks the same after 72 degrees, so this turn makes the last frame
        // match the first.
        case eItem_Spin: drawStar(canvas, item, t * 2.0f * kPi / 5.0f); break;
        case eItem_Text: drawText(canvas, font, page, item); break;
        case eItem_Sweep: drawSweep(canvas, item, t); break;
        default: drawRound(canvas, item); break;
        }
    }
    // Fades in from the start and out towards the end, taking the darker of the two levels. With
    // 10 frames and a fade of 4, frames 0 and 9 are at 1/4, and frames 3 to 6 are at full level.
    if (source.fade > 0) {
        float level = float(frame + 1) / float(source.fade);
        const float out = float(source.frames - frame) / float(source.fade);
        level = level < out ? level : out;
        // p >> 8 moves the RGBA pixel back to the ARGB layout that mix reads.
        if (level < 1.0f)
            for (uint32_t& p : image.rgba)
                p = mix(0xFF000000u, 0xFF000000u | p >> 8, level);
    }
    return true;
}
