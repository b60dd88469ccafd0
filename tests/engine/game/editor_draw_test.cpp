// The editor tools' immediate debug drawing through the renderer seam.
#include "tests/engine/game/editor_recorder.h"

#include "engine/math/box3d.h"
#include "engine/math/spline.h"

#include <cmath>

namespace {

using EditorDrawTest = EditorToolsTest;

// Compares the squared distance, so points less than 1e-4 apart count as equal.
bool near(const CVector& a, const CVector& b)
{
    return (a - b).lengthSq() < 1e-8f;
}

TEST_F(EditorDrawTest, ALineUsesItsColourAndRestoresThePolyFlag)
{
    gEd->drawLine(CVector(0, 0, 0), CVector(1, 2, 3), 0xFF112233);
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_TRUE(near(recorder.lines[0].second, CVector(1, 2, 3)));
    EXPECT_EQ(recorder.colour, 0xFF112233u);
    // Drawing may change the poly flag, but 0x55, the value from before the call, must be back
    // afterwards.
    EXPECT_EQ(recorder.polyFlag, 0x55u);
    // The size is the full length of an arm: 2 around (1, 1, 1) runs from 0 to 2 on each axis.
    // Three lines join the one already recorded, X first and Z last.
    gEd->draw3DCross(CVector(1, 1, 1), 2.0f, 0xFFFFFFFF);
    ASSERT_EQ(recorder.lines.size(), 4u);
    EXPECT_TRUE(near(recorder.lines[1].first, CVector(0, 1, 1)));
    EXPECT_TRUE(near(recorder.lines[3].second, CVector(1, 1, 2)));
}

TEST_F(EditorDrawTest, BoxCornersRunAFifthOfTheWayAlongEachEdge)
{
    CBoundingBox3D box;
    box.min = CVector(0, 0, 0);
    box.max = CVector(10, 5, 20);
    gEd->drawBoxCorners(box);
    ASSERT_EQ(recorder.lines.size(), 24u);
    // Corner 0 (the minimum): along X, Y and Z.
    EXPECT_TRUE(near(recorder.lines[0].second, CVector(2, 0, 0)));
    EXPECT_TRUE(near(recorder.lines[1].second, CVector(0, 1, 0)));
    EXPECT_TRUE(near(recorder.lines[2].second, CVector(0, 0, 4)));
    // Corner 7 (the maximum) goes back toward its neighbours.
    EXPECT_TRUE(near(recorder.lines[21].first, CVector(10, 5, 20)));
    EXPECT_TRUE(near(recorder.lines[21].second, CVector(8, 5, 20)));
}

TEST_F(EditorDrawTest, AnUnlitSolidBoxUsesTheEightCornersAndTheFaceTable)
{
    // The renderer's lighting state picks the mesh: without lighting no normals are needed, and
    // the faces can share the eight corners.
    recorder.lighting = false;
    gEd->drawBoxSolid(CVector(-1, -1, -1), CVector(1, 1, 1));
    ASSERT_EQ(recorder.meshes.size(), 1u);
    const SRecordedMesh& mesh = recorder.meshes[0];
    ASSERT_EQ(mesh.vertices.size(), 8u);
    // 5 is 101 in binary and a set bit takes the maximum: the middle bit, for Y, is clear, so Y is
    // -1 while X and Z are 1.
    EXPECT_TRUE(near(mesh.vertices[5].position, CVector(1, -1, 1)));
    // Twelve triangles, two for each face. The whole list is compared, so the winding and the
    // order of the faces count as well.
    const std::vector<unsigned short> faces = {0, 4, 2, 4, 6, 2, 1, 3, 5, 3, 7, 5, 0, 1, 4, 1, 5, 4,
                                               2, 6, 3, 6, 7, 3, 0, 2, 1, 2, 3, 1, 4, 5, 6, 5, 7, 6};
    EXPECT_EQ(mesh.indices, faces);
    EXPECT_EQ(recorder.count("selectWhiteSelfIlluminatedMaterial"), 1);
}

TEST_F(EditorDrawTest, ALitSolidBoxHasFourVerticesAFaceWithOutwardNormals)
{
    gEd->drawBoxSolid(CVector(0, 0, 0), CVector(2, 4, 6));
    ASSERT_EQ(recorder.meshes.size(), 1u);
    const SRecordedMesh& mesh = recorder.meshes[0];
    // Six faces with four vertices each: a corner cannot be shared here, because each of its three
    // faces needs its own normal.
    ASSERT_EQ(mesh.vertices.size(), 24u);
    ASSERT_EQ(mesh.indices.size(), 36u);
    const CVector centre(1, 2, 3);
    for (size_t t = 0; t < 36; t += 3) {
        const SEditorVertex& a = mesh.vertices[mesh.indices[t]];
        const SEditorVertex& b = mesh.vertices[mesh.indices[t + 1]];
        const SEditorVertex& c = mesh.vertices[mesh.indices[t + 2]];
        // All three share the face normal, which points away from the centre.
        EXPECT_TRUE(near(a.normal, b.normal) && near(a.normal, c.normal));
        EXPECT_GT((a.position - centre) * a.normal, 0.0f);
        // A unit normal along an axis sums to 1, while one tilted by 45 degrees would give about
        // 1.41.
        EXPECT_NEAR(std::fabs(a.normal.x) + std::fabs(a.normal.y) + std::fabs(a.normal.z), 1.0f, 1e-6f);
    }
    EXPECT_EQ(recorder.count("selectWhiteDiffuseMaterial"), 1);
}

TEST_F(EditorDrawTest, SphereDetailComesFromTheArgumentOrTheProjectedSize)
{
    struct SCase {
        int detail;
        float pixels;
        int bands;
    };
    // A positive detail is used directly, held between 2 and 32 bands: 1 becomes 2 and 40 becomes
    // 32. Zero takes the detail from the projected height instead, where 480 pixels give 12 bands
    // and 10000 stop at 32.
    const SCase cases[] = {{5, 0.0f, 5}, {0, 480.0f, 12}, {1, 0.0f, 2}, {0, 10000.0f, 32}, {40, 0.0f, 32}};
    for (const SCase& c : cases) {
        recorder.meshes.clear();
        recorder.pixelHeight = c.pixels;
        gEd->drawSphere(2.0f, c.detail);
        ASSERT_EQ(recorder.meshes.size(), 1u);
        const int n = c.bands;
        // n bands need n + 1 rings, and each ring has 2n segments plus a repeated point where it
        // closes. For n = 5 that is 6 * 11 = 66 vertices and 5 * 10 * 6 = 300 indices.
        EXPECT_EQ(int(recorder.meshes[0].vertices.size()), (n + 1) * (2 * n + 1)) << c.detail << " " << c.pixels;
        EXPECT_EQ(int(recorder.meshes[0].indices.size()), n * 2 * n * 6);
        for (const SEditorVertex& v : recorder.meshes[0].vertices)
            EXPECT_NEAR(v.position.length(), 2.0f, 1e-4f);
    }
    recorder.meshes.clear();
    // A sphere that fails the visibility test submits no mesh at all, even with an explicit
    // detail.
    recorder.sphereVisible = false;
    gEd->drawSphere(2.0f, 8);
    EXPECT_TRUE(recorder.meshes.empty());
}

TEST_F(EditorDrawTest, EllipsoidsScalePerAxisAndSkipWhenClippedAway)
{
    gEd->drawEllipsoid(1.0f, 2.0f, 3.0f, 0);
    ASSERT_EQ(recorder.meshes.size(), 1u);
    // 8 bands by the sphere's formula: (8 + 1) * (2 * 8 + 1) = 153 vertices.
    EXPECT_EQ(recorder.meshes[0].vertices.size(), size_t(9 * 17));  // at least 8 bands
    float maxY = 0.0f, maxZ = 0.0f;
    for (const SEditorVertex& v : recorder.meshes[0].vertices) {
        maxY = std::fmax(maxY, v.position.y);
        maxZ = std::fmax(maxZ, v.position.z);
    }
    EXPECT_NEAR(maxY, 2.0f, 1e-5f);
    EXPECT_NEAR(maxZ, 3.0f, 1e-2f);
    // Ellipsoids are tested by their box, not by a sphere. The list is not cleared, so a count
    // still at 1 means that the second call added nothing.
    recorder.boxVisible = false;
    gEd->drawEllipsoid(1.0f, 2.0f, 3.0f, 0);
    EXPECT_EQ(recorder.meshes.size(), 1u);
}

// A shape around or close to the eye projects to a height beyond the int
// range: it still gets the finest tessellation, not the coarsest.
TEST_F(EditorDrawTest, AShapeProjectingBeyondTheIntRangeGetsFullDetail)
{
    // An int ends near 2.1e9, and converting a larger float to it is undefined in C++, so the
    // limit has to be applied before the conversion. Infinity must pass through the same path.
    const float heights[] = {1.0e12f, 3.0e38f, INFINITY};
    // 32 bands, the upper limit: 33 rings of 65 points.
    const size_t fullVertices = size_t(33 * 65);
    for (float pixels : heights) {
        recorder.pixelHeight = pixels;
        recorder.meshes.clear();
        gEd->drawSphere(2.0f, 0);
        ASSERT_EQ(recorder.meshes.size(), 1u);
        EXPECT_EQ(recorder.meshes[0].vertices.size(), fullVertices) << pixels;
        recorder.meshes.clear();
        gEd->drawEllipsoid(1.0f, 2.0f, 3.0f, 0);
        ASSERT_EQ(recorder.meshes.size(), 1u);
        EXPECT_EQ(recorder.meshes[0].vertices.size(), fullVertices) << pixels;
    }
}

TEST_F(EditorDrawTest, ConesClampTheirSegmentsAndSwitchLightingWhenUnlit)
{
    struct SCase {
        int segments;
        int used;
    };
    // Segments are held between 3, the fewest that enclose a volume, and 64.
    for (SCase c : {SCase{2, 3}, SCase{12, 12}, SCase{100, 64}}) {
        recorder.meshes.clear();
        gEd->drawCone(CVector(0, 0, 0), CVector(0, 5, 0), 2.0f, 1.0f, true, true, c.segments, true);
        ASSERT_EQ(recorder.meshes.size(), 1u);
        const SRecordedMesh& mesh = recorder.meshes[0];
        // Two side rings, then a centre and a ring for each cap.
        EXPECT_EQ(int(mesh.vertices.size()), 4 * c.used + 2);
        // Each segment has two side triangles and one in each cap, so four in all. 12 segments
        // give 50 vertices and 144 indices.
        EXPECT_EQ(int(mesh.indices.size()), 3 * 4 * c.used);
        EXPECT_NEAR(mesh.vertices[0].position.length(), 2.0f, 1e-5f);
        // The second ring starts right after the first, at index c.used, and lies around the far
        // end with the second radius.
        EXPECT_NEAR((mesh.vertices[c.used].position - CVector(0, 5, 0)).length(), 1.0f, 1e-5f);
    }
    // Earlier calls are dropped so that the lightOff count below belongs to the cylinder alone.
    recorder.calls.clear();
    gEd->drawCylinder(CVector(0, 0, 0), CVector(0, 0, 3), 1.0f, false, false, 8, false);
    // Without caps only the two side rings remain: 2 * 8 = 16 vertices.
    EXPECT_EQ(recorder.meshes.back().vertices.size(), 16u);
    // The mesh was recorded with lighting off although the recorder ends up lit, so the switch
    // lasts only for the draw.
    EXPECT_FALSE(recorder.meshes.back().lighting);
    EXPECT_EQ(recorder.count("lightOff"), 1);
    EXPECT_TRUE(recorder.lighting);  // back as it was
}

TEST_F(EditorDrawTest, CirclesAreDrawnAsLinesOnTheCircle)
{
    recorder.pixelsPerUnit = 100.0f;
    // Centre, normal, then radius 3: with the normal along Z the circle must stay in the plane z =
    // 0.
    gEd->drawCircle(CVector(1, 2, 0), CVector(0, 0, 1), 3.0f, 1.0f);
    ASSERT_GE(recorder.lines.size(), 8u);
    for (const auto& line : recorder.lines) {
        EXPECT_NEAR((line.first - CVector(1, 2, 0)).length(), 3.0f, 0.06f);  // Hermite arcs: within 2%
        EXPECT_NEAR(line.first.z, 0.0f, 1e-5f);
    }
    // Consecutive pieces join up.
    for (size_t i = 1; i < recorder.lines.size(); ++i)
        EXPECT_TRUE(near(recorder.lines[i - 1].second, recorder.lines[i].first));
}

TEST_F(EditorDrawTest, ASplineThatNeverProjectsStillEnds)
{
    // Every control point lies at z = -1, so no piece can be measured on screen and only the depth
    // limit stops the splitting. 4096 lines are twelve halvings.
    recorder.behindWhenNegativeZ = true;
    C3DCubicSpline spline;
    spline.setupBezier(CVector(0, 0, -1), CVector(1, 5, -1), CVector(2, -5, -1), CVector(3, 0, -1));
    // Off before the call, so that clipping left on by the drawing would be noticed.
    recorder.clipping = false;
    gEd->drawSpline(spline, 0.0f);
    EXPECT_EQ(recorder.lines.size(), 4096u);  // split to the deepest level, then drawn
    EXPECT_FALSE(recorder.clipping);          // the clipping state is restored
    recorder.lines.clear();
    // A spline whose box is not visible is dropped before any line is drawn, whatever its detail.
    recorder.boxVisible = false;
    gEd->drawSpline(spline, 1.0f);
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(EditorDrawTest, AStraightSplineIsOneLine)
{
    C3DCubicSpline spline;
    // With evenly spaced points on one line the curve matches its chord, so no split is needed.
    spline.setupBezier(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0), CVector(3, 0, 0));
    gEd->drawSpline(spline, 1.0f);
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_TRUE(near(recorder.lines[0].second, CVector(3, 0, 0)));
}

TEST_F(EditorDrawTest, NothingIsDrawnWithoutARenderer)
{
    // Only the pointer is cleared. The recorder itself still exists, so its empty lists show that
    // nothing reached it.
    gEditorToolsRenderer = nullptr;
    gEd->drawSphere(1.0f, 4);
    gEd->drawBoxSolid(CVector(0, 0, 0), CVector(1, 1, 1));
    gEd->drawCircle(CVector(0, 0, 0), CVector(0, 1, 0), 1.0f, 1.0f);
    EXPECT_TRUE(recorder.meshes.empty());
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(EditorDrawTest, TheCullModeGuardRestoresTheMode)
{
    recorder.cullMode = 2;
    {
        // The guard takes the mode 2 when it is built and puts it back when the inner block ends,
        // so the check has to come after that block.
        CSaveCullMode guard;
        recorder.setCullMode(0);
    }
    EXPECT_EQ(recorder.cullMode, 2);
}

}  // namespace
