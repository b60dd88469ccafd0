// Small navigation meshes for the mesh and path tests, loaded into gNavMesh
// from blocks the test builder writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"
#include "engine/world/navmesh.h"
#include "tests/support/nav_builder.h"

namespace navtest {

// A floor quad from (x0, z0) to (x1, z1) at height y, corners in the mesh's
// order.
inline nav_write::SOutline quad(float x0, float z0, float x1, float z1, int part = 0, float y = 0.0f)
{
    nav_write::SOutline o;
    o.corners = {CVector(x0, y, z0), CVector(x0, y, z1), CVector(x1, y, z1), CVector(x1, y, z0)};
    o.part = part;
    return o;
}

inline nav_write::SMesh build(const HostVector<nav_write::SOutline>& outlines, const HostVector<nav_write::SPart>& parts,
                              float clearance = 10.0f)
{
    nav_write::SMesh mesh;
    HostString error;
    EXPECT_TRUE(nav_write::buildMesh(outlines, parts, &mesh, error, clearance)) << error;
    return mesh;
}

// Warnings seen while a test runs.
inline std::vector<std::string>& warnings()
{
    static std::vector<std::string> seen;
    return seen;
}

class NavMeshTest : public testing::Test {
protected:
    void SetUp() override
    {
        warnings().clear();
        savedSink = gRedTextSink;
        gRedTextSink = [](const char*, const char* text) { warnings().push_back(text); };
    }
    void TearDown() override
    {
        gNavMesh->empty();
        gRedTextSink = savedSink;
    }

    // Loads a block (with its version word) into gNavMesh.
    static bool load(const HostBytes& block, bool* truncated = nullptr)
    {
        CInStreamMemory in(block.data() + 4, (int)block.size() - 4);
        return gNavMesh->loadBinary(in, truncated);
    }
    static bool load(const nav_write::SMesh& mesh) { return load(nav_write::writeNavBlock(mesh)); }

    RedTextSink savedSink = nullptr;
};

}  // namespace navtest
