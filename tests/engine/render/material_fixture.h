// Material tests: the texture test disc with the demo textures and the stock
// materials in "materials", and the material cache emptied after each test.
#pragma once

#include "engine/render/material.h"
#include "engine/platform/gtfo.h"
#include "tests/engine/render/texture_fixture.h"
#include "tests/support/material_builder.h"

#include <string>
#include <vector>

// Sets up and clears the global state that material tests share: a sink that collects warning
// text, the material clock at 0, four small textures and the material cache. Tests add their files
// first, then mount the disc and load. The cache is static, so it is emptied after each test, or
// entries and counts would carry over into the next one.
class RenderMaterialTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        sWarnings.clear();
        // The lambda captures nothing, which works because sWarnings is static. Each message is
        // stored as channel, colon, text.
        gRedTextSink = [](const char* channel, const char* text) {
            sWarnings.push_back(std::string(channel) + ": " + text);
        };
        CMaterial::currentTime = 0.0f;
        for (const char* name : {"white", "_swatch_gray_000", "bumpy", "shiny"})
            addFile(std::string("art/") + name + ".tex", plainTexture());
    }
    void TearDown() override
    {
        // The sink goes first, so nothing printed while the cache empties is recorded.
        gRedTextSink = nullptr;
        emptyMaterialCache();
        TextureTest::TearDown();
    }

    // The five stock materials and "placeholder.bfm".
    void addStockMaterials()
    {
        for (const SMaterialFile& file : stockMaterialFiles())
            addFile(file.path.c_str(), file.bytes);
    }
    void addMaterial(const std::string& name, const SMaterialBuild& build)
    {
        addFile("materials/" + name + ".mtb", buildMaterial(build));
    }

    // Drops every entry, referenced or pinned, and leaves the cache
    // uninitialised.
    static void emptyMaterialCache()
    {
        for (int i = 0; i < kMaterialCacheSize; ++i)
            if (CMaterialCache::cacheList[i])
                CMaterialCache::cacheList[i]->referenceCount = 0;
        // The stock list points into the cache, so its pointers are cleared before the entries go.
        for (CMaterialCacheEntry*& stock : CMaterialCache::stockMaterialList)
            stock = nullptr;
        // A test may never have called init(), so the flag is raised for the clean-up.
        CMaterialCache::materialCacheInitted = true;
        CMaterialCache::removeUnused(false);
        CMaterialCache::materialCacheInitted = false;
    }
    // Valid only for materials the cache handed out; a CMaterial on the stack is no cache entry.
    static CMaterialCacheEntry* entry(CMaterial* material) { return static_cast<CMaterialCacheEntry*>(material); }

    static HostBytes plainTexture()
    {
        STexImage image;
        image.width = image.height = 4;
        // 4 x 4 texels make the 16 opaque white values.
        image.rgba.assign(16, 0xFFFFFFFFu);
        CTexBuilder tex;
        HostString error;
        EXPECT_TRUE(encodeConsoleTexture(image, 17, 0, tex, error)) << error;
        return tex.build();
    }

    static std::vector<std::string> sWarnings;
};

inline std::vector<std::string> RenderMaterialTest::sWarnings;
