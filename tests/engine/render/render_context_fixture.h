// Shared set-up of the render context and mesh list tests: unit squares
// told apart by their depth, and CMini3D's states put back after each test
// (the saving passes leave material state changes switched off, and the
// tests change states that setValidStates does not reset).
#pragma once

#include "tests/engine/render/render_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "engine/render/mesh.h"
#include "tests/support/rendpkt_builder.h"

#include <map>

// A unit square of two triangles at depth z; skinned at 4 fraction bits.
inline SPacketBuild squareAtDepth(float z, bool skinned)
{
    SPacketBuild b;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        SPacketBuildVertex v;
        v.pos[0] = c[0];
        v.pos[1] = c[1];
        v.pos[2] = z;
        b.vertices.push_back(v);
    }
    b.indices = {0, 1, 2, 0, 2, 3};
    if (skinned) {
        b.skinned = true;
        b.positionFrac = 4;
    }
    return b;
}

// The mesh of a square at depth z, loaded once for the program (drawing
// never frees it).
inline CMesh* squareMeshAt(float z)
{
    static std::map<float, CMesh*> meshes;
    CMesh*& m = meshes[z];
    if (!m) {
        const HostBytes block = buildMeshBlock(squareAtDepth(z, false));
        CInStreamMemory stream(block.data(), (int)block.size());
        m = new CMesh;
        m->loadHeader(stream);
        m->loadData(stream);
    }
    return m;
}

// Depths of the draws since the log was cleared (first vertex of each).
inline std::vector<float> drawDepths()
{
    std::vector<float> out;
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
        out.push_back(GXControlGetDraw(i)->vertices[0].pos[2]);
    return out;
}

class RenderContextFixture : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedPolyFlag = CMini3D::polyFlag;
        savedLighting = CMini3D::useLighting;
        savedAllow = CMini3D::allowMaterialRenderStateChanges;
        CMini3D::getLightColor(&savedLight0[0], &savedLight0[1], &savedLight0[2], 0);
        CMini3D::setValidStates();
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        GXControlClearLog();
    }
    void TearDown() override
    {
        g_bInvertCullMode = false;
        CMini3D::setValidStates();
        CMini3D::polyFlag = savedPolyFlag;
        CMini3D::useLighting = !savedLighting;
        CMini3D::setLightEnable(savedLighting);
        CMini3D::allowMaterialRenderStateChanges = savedAllow;
        CMini3D::setLightColor(savedLight0[0], savedLight0[1], savedLight0[2], 0);
        CMini3D::setLightColor(0, 0, 0, 1);
        RenderTest::TearDown();
    }

private:
    int savedPolyFlag = 0, savedLighting = 1;
    bool savedAllow = true;
    float savedLight0[3] = {};
};
