// Rigid models: reading ".smb" files, part transforms and boxes.
#include <cstring>

#include "engine/math/quat.h"
#include "engine/render/mesh.h"
#include "tests/engine/render/model_fixture.h"

namespace {

// A model with two mesh parts, one collision part and one tag part over four
// frames: part p at frame f sits at (f, p, 0) turned by f * 0.5 radians.
SSmbBuild fourFrameModel()
{
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    b.materials.push_back(smbPlainMaterial(8));
    b.meshParts.push_back(smbTrianglePart("body", 0));
    b.meshParts.push_back(smbTrianglePart("glass", 1));
    SSmbCollisionPart hull;
    hull.name = "hull";
    hull.groundType = 3;
    hull.vertices = {0, 0, 0, 2, 0, 0, 0, 0, 2, 2, 0, 2};
    hull.indices = {0, 1, 2, 1, 3, 2};
    hull.attributes = {5, 6};
    b.collisionParts.push_back(hull);
    b.tagParts.push_back("Muzzle");
    b.frameCount = 4;
    for (int f = 0; f < 4; ++f)
        for (int p = 0; p < 4; ++p)
            b.keys.push_back(smbTurnKey(f * 0.5f, (float)f, (float)p, 0));
    return b;
}

void expectXFormNear(const CXForm& a, const CXForm& b)
{
    // The fourth column is not part of the transform.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
}

TEST_F(RenderModelTest, ReadsEveryPartKindAndItsKeyFrames)
{
    CModel model;
    FastString error;
    ASSERT_TRUE(readModel(model, buildSmb(fourFrameModel()), error)) << (const char*)error;
    EXPECT_EQ(model.getPartCount(), 2);
    EXPECT_EQ(model.collisionPartCount, 1);
    EXPECT_EQ(model.tagPartCount, 1);
    EXPECT_EQ(model.frameCount, 4);
    EXPECT_STREQ(model.getPartName(1), "glass");
    EXPECT_STREQ(model.getPartName(2), "hull");
    EXPECT_STREQ(model.getPartName(3), "Muzzle");
    EXPECT_EQ(model.parts[1].materialIndex, 1);
    EXPECT_TRUE(model.parts[0].mesh->isDrawable());
    ASSERT_NE(model.materialPal[1], nullptr);
    EXPECT_TRUE(isModelMaterialTransparent(model.materialPal[1]));
    EXPECT_FALSE(isModelMaterialTransparent(model.materialPal[0]));

    const CCollisionMesh* hull = model.getCollisionPart(-1);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull, model.getCollisionPart(2));
    EXPECT_EQ(hull->groundType, 3);
    EXPECT_EQ(hull->triangleCount, 2);
    EXPECT_EQ(hull->triangleAttributes[1], 6);
    EXPECT_EQ(hull->indices[4], 3);
    EXPECT_FALSE(hull->tree == nullptr);
    EXPECT_FLOAT_EQ(hull->box.max.x, 2.0f);
    EXPECT_FLOAT_EQ(hull->box.min.y, 0.0f);
}

TEST_F(RenderModelTest, FractionalFramesSlerpNeighbouringKeys)
{
    CModel model;
    FastString error;
    ASSERT_TRUE(readModel(model, buildSmb(fourFrameModel()), error)) << (const char*)error;
    const int part = 1;

    CXForm expected;
    expected.identity();
    expected.setRotationFromQuat(slerp(model.partToWorldQuats[2][part], model.partToWorldQuats[3][part], 0.25f));
    expected.m[3][0] = 2.25f;
    expected.m[3][1] = 1.0f;
    expected.m[3][2] = 0.0f;
    expectXFormNear(model.getPartToWorldMatrix(part, 2.25f), expected);

    struct SCase {
        float frame;
        int key;
    } cases[] = {{0.00005f, 0}, {-3.0f, 0}, {3.0f, 3}, {7.0f, 3}, {2.0f, 2}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.frame);
        expectXFormNear(model.getPartToWorldMatrix(part, c.frame), model.getPartToWorldMatrix(part, c.key));
    }
    // The integer form: the key's rotation with the key's position.
    const CXForm atTwo = model.getPartToWorldMatrix(part, 2);
    EXPECT_FLOAT_EQ(atTwo.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(atTwo.m[3][1], 1.0f);
    EXPECT_NEAR(atTwo.m[0][0], std::cos(1.0f), 1e-5f);
    CXForm identity;
    identity.identity();
    expectXFormNear(model.getPartToWorldMatrix(-1, 2), identity);

    CXForm tag;
    EXPECT_TRUE(model.getTagToBodyMatrix("muzzle", &tag, 1.0f));
    EXPECT_FLOAT_EQ(tag.m[3][1], 3.0f);
    EXPECT_FALSE(model.getTagToBodyMatrix("body", &tag, 1.0f));
}

TEST_F(RenderModelTest, OutOfRangePartsAndFramesAreFatal)
{
    CModel model;
    FastString error;
    ASSERT_TRUE(readModel(model, buildSmb(fourFrameModel()), error));
    EXPECT_DEATH(model.getPartToWorldMatrix(4, 1), "CModel::getPartToWorldMatrix - invalid partIndex 4");
    EXPECT_DEATH(model.getPartToWorldMatrix(0, 4), "CModel::getPartToWorldMatrix - invalid frameNumber 4");
    EXPECT_DEATH(model.getPartToWorldMatrix(-1, 1.5f), "Invalid part index -1");
}

TEST_F(RenderModelTest, OneFrameModelWithoutTagsIsNotAnimated)
{
    const SSmbBuild b = oneMeshModel();
    CModel model;
    FastString error;
    ASSERT_TRUE(readModel(model, buildSmb(b), error)) << (const char*)error;
    EXPECT_FALSE(model.isAnimated());
    EXPECT_EQ(model.partTree, nullptr);
    CXForm identity;
    identity.identity();
    expectXFormNear(model.getPartToWorldMatrix(0, 0.5f), identity);
    EXPECT_EQ(model.getCollisionPart(-1), nullptr);

    // With one tag part the single frame is stored and used.
    SSmbBuild tagged = b;
    tagged.tagParts.push_back("top");
    tagged.keys = {smbTurnKey(0, 0, 0, 0), smbTurnKey(0, 0, 5, 0)};
    CModel withTag;
    ASSERT_TRUE(readModel(withTag, buildSmb(tagged), error)) << (const char*)error;
    EXPECT_TRUE(withTag.isAnimated());
    CXForm top;
    ASSERT_TRUE(withTag.getTagToBodyMatrix("TOP", &top, 0.0f));
    EXPECT_FLOAT_EQ(top.m[3][1], 5.0f);
}

TEST_F(RenderModelTest, BoxesJoinEnabledMeshAndCollisionParts)
{
    CModel model;
    FastString error;
    ASSERT_TRUE(readModel(model, buildSmb(fourFrameModel()), error));
    CBoundingBox3D box;
    model.calcBoundingBox(&box, nullptr, nullptr);
    EXPECT_FLOAT_EQ(box.max.x, 2.0f);  // the hull
    EXPECT_FLOAT_EQ(box.max.y, 1.0f);  // the triangles

    bool enabled[4] = {false, false, false, true};  // only the tag
    model.calcBoundingBox(&box, nullptr, enabled);
    EXPECT_FLOAT_EQ(box.min.x, -1.0f);
    EXPECT_FLOAT_EQ(box.max.z, 1.0f);

    // Moved by the parts' transforms.
    CXForm xforms[4];
    for (CXForm& x : xforms) {
        x.identity();
        x.m[3][0] = 10.0f;
    }
    bool firstOnly[4] = {true, false, false, false};
    model.calcBoundingBox(&box, xforms, firstOnly);
    EXPECT_FLOAT_EQ(box.min.x, 10.0f);
    EXPECT_FLOAT_EQ(box.max.x, 11.0f);
}

TEST_F(RenderModelTest, LongOrUnterminatedNamesAreRefused)
{
    CModel model;
    FastString error;
    const std::string longName(48, 'n');
    CStrList warnings;
    EXPECT_FALSE(model.load(longName.c_str(), error, warnings));
    EXPECT_STREQ((const char*)error, ("Name " + longName + " is 48 characters long. Max is 47").c_str());

    // A 47-character name fits.
    const std::string fits(47, 'f');
    addModel(fits, oneMeshModel());
    mountDisc();
    CModel fitting;
    EXPECT_TRUE(fitting.load(fits.c_str(), error, warnings)) << (const char*)error;
    EXPECT_STREQ(fitting.name, fits.c_str());

    // Part names filling the whole field have no terminating zero.
    const std::string field(48, 'p');
    const std::string expected = "Name " + field + " is 48 characters long. Max is 47";
    SSmbBuild meshName = oneMeshModel();
    meshName.meshParts[0].name = field.c_str();
    SSmbBuild tagName = oneMeshModel();
    tagName.tagParts.push_back(field.c_str());
    SSmbBuild hullName = oneMeshModel();
    SSmbCollisionPart hull;
    hull.name = (field + "tail").c_str();
    hullName.collisionParts.push_back(hull);
    for (const SSmbBuild* b : {&meshName, &tagName, &hullName}) {
        CModel bad;
        FastString partError;
        EXPECT_FALSE(readModel(bad, buildSmb(*b), partError));
        EXPECT_STREQ((const char*)partError, expected.c_str());
    }
}

TEST_F(RenderModelTest, WrongVersionsAreRefusedWithTheirMessages)
{
    const char* messages[5] = {
        "CModel - Incorrect .SMB file version 18 - current version is 19",
        "CModel - Incorrect material file version 18 - current version is 393242",
        "CModel - Incorrect mesh file version 18 - current version is 2",
        "CModel - Incorrect render packet file version 18 - current version is 9",
        "CModel - Incorrect collision mesh file version 18 - current version is 7",
    };
    for (int i = 0; i < 5; ++i) {
        SSmbBuild b = oneMeshModel();
        b.versions[i] = 18;
        CModel model;
        FastString error;
        EXPECT_FALSE(readModel(model, buildSmb(b), error));
        EXPECT_STREQ((const char*)error, messages[i]);
    }
}

TEST_F(RenderModelTest, TruncatedFilesAreRefusedAtEveryLength)
{
    // Every cut of a model with mesh, tag and key-frame data is an error,
    // never a fatal stop or a read past the block (the sanitizer build reads
    // the cut copies from heap blocks of their own size). Cuts inside the
    // asset build dependency list (the first 40 bytes here) stop in its
    // shared skipper's own fatal report, as do cuts inside the material
    // records (each record has a list of its own).
    SSmbBuild b = fourFrameModel();
    b.collisionParts.clear();
    const HostBytes whole = buildSmb(b);
    const size_t materialsAt = 64;
    size_t materialsEnd = materialsAt;
    for (const SMaterialBuild& m : b.materials)
        materialsEnd += 4 + buildMaterial(m).size();
    for (size_t cut = 40; cut < whole.size(); ++cut) {
        if (cut > materialsAt && cut < materialsEnd)
            continue;
        const HostBytes part(whole.begin(), whole.begin() + (long)cut);
        CModel model;
        FastString error;
        EXPECT_FALSE(readModel(model, part, error)) << cut;
        EXPECT_GT(std::strlen(error), 0u) << cut;
        model.freeMemory();
        emptyMaterialCache();
    }
    CModel model;
    FastString error;
    EXPECT_TRUE(readModel(model, whole, error)) << (const char*)error;
}

TEST_F(RenderModelTest, CountsTheStreamCannotHoldAreRefusedBeforeAllocating)
{
    SSmbBuild b = oneMeshModel();
    HostBytes bytes = buildSmb(b);
    // The frame count sits after the versions, the empty dependency list
    // (16 zero bytes, an empty name, padding to 40) and four counts.
    const size_t frameAt = 40 + 16;
    bytes[frameAt] = 0xFF;
    bytes[frameAt + 1] = 0xFF;
    bytes[frameAt + 2] = 0xFF;
    bytes[frameAt + 3] = 0x0F;
    CModel model;
    FastString error;
    EXPECT_FALSE(readModel(model, bytes, error));
    EXPECT_STREQ((const char*)error, "CModel - Unexpected end of file");
    EXPECT_EQ(model.partToWorldQuats, nullptr);
}

}  // namespace
