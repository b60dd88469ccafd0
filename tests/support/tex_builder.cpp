// Texture file builder and the console texture encoders.
#include "tests/support/tex_builder.h"

#include "sdk/gx/rast/rast_colour.h"

#include "tests/support/skb_builder.h"

#include <cstdio>
#include <cstring>

namespace {

void put32(HostBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putBE16(HostBytes& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t red(uint32_t c) { return rastRed(c); }
uint32_t green(uint32_t c) { return rastGreen(c); }
uint32_t blue(uint32_t c) { return rastBlue(c); }
uint32_t alpha(uint32_t c) { return rastAlpha(c); }

uint32_t intensity(uint32_t c)
{
    return (red(c) * 299 + green(c) * 587 + blue(c) * 114 + 500) / 1000;
}

uint16_t toRGB565(uint32_t c)
{
    return uint16_t(((red(c) * 31 + 127) / 255) << 11 | ((green(c) * 63 + 127) / 255) << 5 | (blue(c) * 31 + 127) / 255);
}

uint16_t toRGB5A3(uint32_t c)
{
    const uint32_t a3 = (alpha(c) * 7 + 127) / 255;
    if (a3 == 7)
        return uint16_t(0x8000 | ((red(c) * 31 + 127) / 255) << 10 | ((green(c) * 31 + 127) / 255) << 5 |
                        (blue(c) * 31 + 127) / 255);
    return uint16_t(a3 << 12 | ((red(c) * 15 + 127) / 255) << 8 | ((green(c) * 15 + 127) / 255) << 4 |
                    (blue(c) * 15 + 127) / 255);
}

// The colour a palette entry stands for, to find the nearest one.
uint32_t fromEntry(uint16_t v, bool rgb565)
{
    auto expand5 = [](uint32_t x) { return (x << 3) | (x >> 2); };
    if (rgb565) {
        const uint32_t g = (v >> 5) & 63;
        return expand5((v >> 11) & 31) << 24 | ((g << 2) | (g >> 4)) << 16 | expand5(v & 31) << 8 | 0xFF;
    }
    if (v & 0x8000)
        return expand5((v >> 10) & 31) << 24 | expand5((v >> 5) & 31) << 16 | expand5(v & 31) << 8 | 0xFF;
    const uint32_t a = (v >> 12) & 7;
    return ((v >> 8) & 15) * 17 << 24 | ((v >> 4) & 15) * 17 << 16 | (v & 15) * 17 << 8 |
           ((a << 5) | (a << 2) | (a >> 1));
}

uint32_t distance(uint32_t a, uint32_t b)
{
    uint32_t d = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = int(rastChannel(a, shift)) - int(rastChannel(b, shift));
        d += uint32_t(x * x);
    }
    return d;
}

// The palette of a picture's whole chain: its distinct entries when they
// fit, else the most frequent ones.
HostVector<uint16_t> buildPalette(const HostVector<STexImage>& levels, int entries, bool rgb565)
{
    HostVector<uint16_t> seen;
    HostVector<uint32_t> counts;
    for (const STexImage& level : levels)
        for (uint32_t c : level.rgba) {
            const uint16_t v = rgb565 ? toRGB565(c) : toRGB5A3(c);
            size_t i = 0;
            while (i < seen.size() && seen[i] != v)
                ++i;
            if (i == seen.size()) {
                seen.push_back(v);
                counts.push_back(0);
            }
            ++counts[i];
        }
    // Most frequent first (a stable selection sort keeps first-seen order
    // among equals).
    for (size_t i = 0; i < seen.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < seen.size(); ++j)
            if (counts[j] > counts[best])
                best = j;
        if (best != i) {
            const uint16_t v = seen[best];
            const uint32_t n = counts[best];
            seen.erase(seen.begin() + long(best));
            counts.erase(counts.begin() + long(best));
            seen.insert(seen.begin() + long(i), v);
            counts.insert(counts.begin() + long(i), n);
        }
    }
    if (int(seen.size()) > entries)
        seen.resize(size_t(entries));
    seen.resize(size_t(entries), 0);
    return seen;
}

uint8_t nearestIndex(uint32_t c, const HostVector<uint16_t>& palette, int used, bool rgb565)
{
    uint32_t best = 0xFFFFFFFFu;
    uint8_t index = 0;
    for (int i = 0; i < used; ++i) {
        const uint32_t d = distance(c, fromEntry(palette[size_t(i)], rgb565));
        if (d < best) {
            best = d;
            index = uint8_t(i);
        }
    }
    return index;
}

uint32_t texelAt(const STexImage& image, int x, int y)
{
    return image.rgba[size_t(y) * size_t(image.width) + size_t(x)];
}

// One 4 x 4 compressed block: two RGB565 end colours and 2-bit indices.
void encodeBlock(const STexImage& image, int bx, int by, HostBytes& out)
{
    bool transparent = false;
    uint32_t lo = 0, hi = 0;
    uint32_t loI = 0xFFFFFFFFu, hiI = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = texelAt(image, bx + x, by + y);
            if (alpha(c) < 128) {
                transparent = true;
                continue;
            }
            const uint32_t i = intensity(c) * 4 + (red(c) + green(c) + blue(c)) % 4;
            if (i < loI)
                loI = i, lo = c;
            if (i >= hiI)
                hiI = i, hi = c;
        }
    uint16_t c0 = toRGB565(hi), c1 = toRGB565(lo);
    // Four colours need c0 > c1; three and transparent need c0 <= c1.
    if (transparent) {
        if (c0 > c1) {
            const uint16_t t = c0;
            c0 = c1;
            c1 = t;
        }
    } else if (c0 < c1) {
        const uint16_t t = c0;
        c0 = c1;
        c1 = t;
    } else if (c0 == c1) {
        // One colour: index 0 everywhere; keep the four-colour mode when it can.
        if (c1 > 0)
            --c1;
        else
            ++c0;
    }
    uint32_t palette[4];
    palette[0] = fromEntry(c0, true);
    palette[1] = fromEntry(c1, true);
    const int used = transparent ? 3 : 4;
    if (!transparent) {
        palette[2] = ((2 * red(palette[0]) + red(palette[1])) / 3) << 24 |
                     ((2 * green(palette[0]) + green(palette[1])) / 3) << 16 |
                     ((2 * blue(palette[0]) + blue(palette[1])) / 3) << 8 | 0xFF;
        palette[3] = ((red(palette[0]) + 2 * red(palette[1])) / 3) << 24 |
                     ((green(palette[0]) + 2 * green(palette[1])) / 3) << 16 |
                     ((blue(palette[0]) + 2 * blue(palette[1])) / 3) << 8 | 0xFF;
    } else {
        palette[2] = ((red(palette[0]) + red(palette[1])) / 2) << 24 | ((green(palette[0]) + green(palette[1])) / 2) << 16 |
                     ((blue(palette[0]) + blue(palette[1])) / 2) << 8 | 0xFF;
        palette[3] = 0;
    }
    putBE16(out, c0);
    putBE16(out, c1);
    for (int y = 0; y < 4; ++y) {
        uint8_t row = 0;
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = texelAt(image, bx + x, by + y);
            int index = 3;
            if (!(transparent && alpha(c) < 128)) {
                uint32_t best = 0xFFFFFFFFu;
                for (int i = 0; i < used; ++i) {
                    const uint32_t d = distance(c | 0xFF, palette[i] | 0xFF);
                    if (d < best)
                        best = d, index = i;
                }
            }
            row = uint8_t(row | index << (6 - 2 * x));
        }
        out.push_back(row);
    }
}

// One level in the type's tile layout.
void encodeLevel(const STexImage& image, int type, const HostVector<uint16_t>& palette, int used, HostBytes& out)
{
    int tw = 0, th = 0;
    texToolTileSize(type, &tw, &th);
    const bool rgb565 = type == 18;
    for (int ty = 0; ty < image.height; ty += th)
        for (int tx = 0; tx < image.width; tx += tw) {
            if (type == 11) {
                for (int b = 0; b < 4; ++b)
                    encodeBlock(image, tx + (b & 1) * 4, ty + (b >> 1) * 4, out);
                continue;
            }
            if (type == 17) {
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const uint32_t c = texelAt(image, tx + x, ty + y);
                        out.push_back(uint8_t(alpha(c)));
                        out.push_back(uint8_t(red(c)));
                    }
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const uint32_t c = texelAt(image, tx + x, ty + y);
                        out.push_back(uint8_t(green(c)));
                        out.push_back(uint8_t(blue(c)));
                    }
                continue;
            }
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    const uint32_t c = texelAt(image, tx + x, ty + y);
                    switch (type) {
                    case 56: out.push_back(uint8_t(intensity(c))); break;
                    case 59:
                        out.push_back(uint8_t(alpha(c)));
                        out.push_back(uint8_t(intensity(c)));
                        break;
                    case 18:
                    case 19: out.push_back(nearestIndex(c, palette, used, rgb565)); break;
                    case 42: {
                        const uint8_t index = nearestIndex(c, palette, used, false);
                        if (x & 1)
                            out.back() = uint8_t(out.back() | index);
                        else
                            out.push_back(uint8_t(index << 4));
                        break;
                    }
                    default: break;
                    }
                }
        }
}

int distinctEntries(const HostVector<STexImage>& levels, bool rgb565, int limit)
{
    HostVector<uint16_t> seen;
    for (const STexImage& level : levels)
        for (uint32_t c : level.rgba) {
            const uint16_t v = rgb565 ? toRGB565(c) : toRGB5A3(c);
            bool found = false;
            for (uint16_t s : seen)
                found = found || s == v;
            if (!found) {
                seen.push_back(v);
                if (int(seen.size()) >= limit)
                    return limit;
            }
        }
    return int(seen.size());
}

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

HostString number(int v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

}  // namespace

HostBytes CTexBuilder::build() const
{
    HostBytes out;
    put32(out, uint32_t(version));
    appendDependencyList(out, dependencies);
    for (int32_t v : {type, width, height, transparency, mipCount})
        put32(out, uint32_t(v));
    put32(out, storedWords[0]);
    put32(out, storedWords[1]);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool isTexToolType(int type)
{
    return type == 11 || type == 17 || type == 18 || type == 19 || type == 42 || type == 53 || type == 56 ||
           type == 59;
}

void texToolTileSize(int type, int* width, int* height)
{
    switch (type) {
    case 11:
    case 42: *width = 8, *height = 8; break;
    case 18:
    case 19:
    case 56: *width = 8, *height = 4; break;
    default: *width = 4, *height = 4; break;
    }
}

STexImage halveTexImage(const STexImage& image)
{
    STexImage out;
    out.width = image.width > 1 ? image.width / 2 : 1;
    out.height = image.height > 1 ? image.height / 2 : 1;
    out.rgba.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = image.width > 1 ? 2 * x + dx : 0, sy = image.height > 1 ? 2 * y + dy : 0;
                    const uint32_t c = texelAt(image, sx, sy);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += rastChannel(c, 24 - 8 * k);
                }
            uint32_t c = 0;
            for (int k = 0; k < 4; ++k)
                c = c << 8 | (sum[k] + 2) / 4;
            out.rgba[size_t(y) * size_t(out.width) + size_t(x)] = c;
        }
    return out;
}

namespace {

// A cube map: six faces of width x width stacked in the picture, each texel
// one little-endian word 0xAARRGGBB; a single level.
bool encodeCubeTexture(const STexImage& image, int mipCount, CTexBuilder& out, HostString& error)
{
    const int side = image.width;
    if (!isPowerOfTwo(side) || side > 1024 || image.height != 6 * side)
        return error = "a cube map's picture is its six faces stacked: size " + number(image.width) + "x" +
                       number(image.height) + " is not N x 6N for N a power of two up to 1024",
               false;
    if (mipCount != 0)
        return error = "a cube map has one level", false;
    if (image.rgba.size() != size_t(image.width) * size_t(image.height))
        return error = "picture holds the wrong number of texels", false;
    out.type = 53;
    out.width = out.height = side;
    out.mipCount = 0;
    out.transparency = 0;
    out.payload.clear();
    for (uint32_t c : image.rgba) {
        if (alpha(c) != 0xFF)
            out.transparency = 1;
        const uint32_t word = (alpha(c) << 24) | (c >> 8);
        for (int i = 0; i < 4; ++i)
            out.payload.push_back(uint8_t(word >> (8 * i)));
    }
    return true;
}

}  // namespace

bool encodeConsoleTexture(const STexImage& image, int type, int mipCount, CTexBuilder& out, HostString& error)
{
    if (!isTexToolType(type))
        return error = "type " + number(type) + " is not one of 11, 17, 18, 19, 42, 53, 56, 59", false;
    if (type == 53)
        return encodeCubeTexture(image, mipCount, out, error);
    int tw = 0, th = 0;
    texToolTileSize(type, &tw, &th);
    if (!isPowerOfTwo(image.width) || !isPowerOfTwo(image.height) || image.width > 1024 || image.height > 1024 ||
        image.width < tw || image.height < th)
        return error = "size " + number(image.width) + "x" + number(image.height) +
                       " is not a power of two from " + number(tw) + "x" + number(th) + " to 1024x1024",
               false;
    if (image.rgba.size() != size_t(image.width) * size_t(image.height))
        return error = "picture holds the wrong number of texels", false;
    // Past 10 levels even a 1024-texel side is gone (and a shift by 32 or
    // more is undefined).
    if (mipCount < 0 || mipCount > 10 || (image.width >> mipCount) < tw || (image.height >> mipCount) < th)
        return error = number(mipCount) + " further levels make a level smaller than one " + number(tw) + "x" +
                       number(th) + " tile",
               false;
    HostVector<STexImage> levels;
    levels.push_back(image);
    for (int l = 1; l <= mipCount; ++l)
        levels.push_back(halveTexImage(levels.back()));

    out.type = type;
    out.width = image.width;
    out.height = image.height;
    out.mipCount = mipCount;
    out.transparency = 0;
    for (uint32_t c : image.rgba)
        if (alpha(c) != 0xFF)
            out.transparency = 1;
    out.payload.clear();
    HostVector<uint16_t> palette;
    int used = 0;
    if (type == 18 || type == 19 || type == 42) {
        const int entries = type == 42 ? 16 : 256;
        const bool rgb565 = type == 18;
        palette = buildPalette(levels, entries, rgb565);
        used = distinctEntries(levels, rgb565, entries);
        for (uint16_t v : palette)
            putBE16(out.payload, v);
    }
    for (const STexImage& level : levels)
        encodeLevel(level, type, palette, used, out.payload);
    return true;
}
