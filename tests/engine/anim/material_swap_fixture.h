// A skinned instance whose palette holds "skin" and "shirt_red", over a
// disc with the stock materials, "shirt_blue" and a damaged "shirt_torn"
// (an empty file, which loads as the placeholder): for the tests of the
// palette's material swaps.
#pragma once

#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_model_instance.h"
#include "tests/engine/render/material_fixture.h"

template <class TInstance>
class MaterialSwapTest : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        addStockMaterials();
        addFile("art/demo_checker.tex", plainTexture());
        SMaterialBuild red;
        red.textures[eMatTex_Diffuse1] = "white.tga";
        addMaterial("shirt_red", red);
        addMaterial("shirt_blue", red);
        addFile("materials/shirt_torn.mtb", HostBytes{});  // damaged: nothing in it
        mountDisc();
        FastString error;
        palette[0] = CMaterialCache::loadByName("skin", 2, error);
        palette[1] = CMaterialCache::loadByName("shirt_red", 2, error);
        ASSERT_NE(nullptr, palette[0]);
        ASSERT_NE(nullptr, palette[1]);
        instance.model = &model;  // a palette is all the swap needs of it
        instance.materialPalette = palette;
        instance.materialCount = 2;
    }
    void TearDown() override
    {
        for (CMaterial*& material : palette)
            if (material)
                CMaterialCache::removeReference(material);
        instance.materialPalette = nullptr;
        instance.materialCount = 0;
        instance.model = nullptr;
        RenderMaterialTest::TearDown();
    }

    static int references(const CMaterial* material)
    {
        return static_cast<const CMaterialCacheEntry*>(material)->referenceCount;
    }

    CDeformableModel model;
    TInstance instance;
    CMaterial* palette[2] = {};
};
