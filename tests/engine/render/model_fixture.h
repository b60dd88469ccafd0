// Rigid model tests: the material test disc with ".smb" files in "models",
// the collision tree reader installed, and the model cache emptied after
// each test.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/model_cache.h"
#include "engine/world/collision_tree_services.h"
#include "tests/engine/render/material_fixture.h"
#include "tests/support/smb_builder.h"

// A key turned by angle about the y axis, at (x, y, z).
inline SSmbKey smbTurnKey(float angle, float x, float y, float z)
{
    SSmbKey k;
    k.quat[0] = std::cos(angle / 2);
    k.quat[2] = std::sin(angle / 2);
    k.pos[0] = x;
    k.pos[1] = y;
    k.pos[2] = z;
    return k;
}

class RenderModelTest : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        installCollisionTreeServices();
        CModelCache::init();
    }
    void TearDown() override
    {
        emptyModelCache();
        RenderMaterialTest::TearDown();
    }

    void addModel(const std::string& name, const SSmbBuild& build) { addFile("models/" + name + ".smb", buildSmb(build)); }

    // Drops every cached model, referenced or not.
    static void emptyModelCache()
    {
        for (CModel* model : CModelCache::cacheList)
            if (model)
                model->referenceCount = 0;
        CModelCache::initted = true;
        CModelCache::removeUnused(false);
        CModelCache::initted = false;
    }

    // A model read from bytes; false with the error.
    static bool readModel(CModel& model, const HostBytes& bytes, FastString& error)
    {
        CInStreamMemory stream(bytes.data(), (int)bytes.size());
        return model.loadHeader(stream, error) && model.loadMeshData(stream, error);
    }

    // One mesh part with one opaque material.
    static SSmbBuild oneMeshModel()
    {
        SSmbBuild b;
        b.materials.push_back(smbPlainMaterial());
        b.meshParts.push_back(smbTrianglePart("body", 0));
        return b;
    }
    // `materials` plain materials and one triangle part per name, all drawn
    // with material 0.
    static SSmbBuild namedPartsModel(std::initializer_list<const char*> names, int materials = 1)
    {
        SSmbBuild b;
        for (int i = 0; i < materials; ++i)
            b.materials.push_back(smbPlainMaterial());
        for (const char* name : names)
            b.meshParts.push_back(smbTrianglePart(name, 0));
        return b;
    }
};
