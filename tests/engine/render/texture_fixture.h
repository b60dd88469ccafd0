// Texture tests: a scratch disc whose "art" folder holds the textures, the
// GX back end brought up as start-up does, and the 768-slot texture table
// emptied before and after each test.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_texture.h"
#include "sdk/gx/control.h"
#include "sdk/gx/gx_texture.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/tex_builder.h"

#include <cstdlib>
#include <string>
#include <vector>

class TextureTest : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        ASSERT_TRUE(bringUpTextureTable());
        GXControlClearLog();
        CMini3D::acquireThreadOwnership();
        gForceSkipFirstMIP = false;
    }
    void TearDown() override
    {
        gForceSkipFirstMIP = false;
        CMini3D::resetTextureCache();
        FileTestDisc::TearDown();
    }

    // Caches a texture by name; the result of cacheTexture.
    bool cache(textureStruct& texture, const char* name)
    {
        texture.setName(name);
        FastString error;
        CStrList warnings;
        const bool ok = CMini3D::cacheTexture(&texture, error, warnings);
        lastError = (const char*)error;
        lastWarnings = warnings.count;
        return ok;
    }
    // The back end's record of a cached texture.
    static const CTexture* hardware(const textureStruct& texture)
    {
        if (texture.slot < 1)
            return nullptr;
        return getHardwareTexture(slotList[texture.slot].hardwareTexture);
    }

    // Removes the scratch folder (see EXPECT_TEXTURE_DEATH).
    void dropScratchFolder() { std::system(("rm -rf " + outer).c_str()); }

    std::string lastError;
    int lastWarnings = 0;
};

// A death test's statement runs in a child process that set the test up
// again but never reaches TearDown: the child drops its own scratch folder
// before the statement, so nothing is left in /tmp.
#define EXPECT_TEXTURE_DEATH(statement, pattern) \
    EXPECT_DEATH(                                \
        {                                        \
            dropScratchFolder();                 \
            statement;                           \
        },                                       \
        pattern)

// A picture with a distinct, smoothly varying colour per texel.
inline STexImage gradientImage(int width, int height, bool withAlpha)
{
    STexImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t r = uint32_t(x * 255 / (width > 1 ? width - 1 : 1));
            const uint32_t g = uint32_t(y * 255 / (height > 1 ? height - 1 : 1));
            const uint32_t b = uint32_t((x + y) * 127 / (width + height));
            const uint32_t a = withAlpha ? (x < width / 2 ? 0xFFu : 0x40u) : 0xFFu;
            image.rgba.push_back(r << 24 | g << 16 | b << 8 | a);
        }
    return image;
}

// A picture of few colours (fits a 16-entry palette), in 8 x 8 squares.
inline STexImage blockImage(int width, int height)
{
    static const uint32_t kColours[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF,
                                        0x000000FF, 0xFFFF00FF, 0x808080FF, 0x00000000};
    STexImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.rgba.push_back(kColours[((x / 8) + 3 * (y / 8)) % 8]);
    return image;
}

// Decodes level 0 of a back-end texture.
inline std::vector<uint32_t> decodeLevel0(const CTexture& texture, u32 gxFormat, u32 tlutFormat)
{
    std::vector<uint32_t> out(size_t(texture.width) * texture.height);
    const u32 entries = texture.paletteSize / 2;
    EXPECT_TRUE(GXDecodeTexture(texture.data, (u32)texture.dataSize, texture.width, texture.height, gxFormat,
                                texture.palette, tlutFormat, entries, out.data()));
    return out;
}
