// The game brought up the way the program brings it up (CGame::init, no
// seams installed by the test): physics files load with their definitions
// and a physics object sets up in the main world; a file without
// definitions is an error; every built physics seam is filled, and actors
// reach their bodies through the physics; the material cache holds the
// stock materials; actor-name labels draw in the debug font, the level set
// serves the lit passes and the physics debug shapes come from every space.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/collide/collision_result.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwvalues.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/game/gamebase_overlay_systems.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list_prim.h"
#include "engine/render/mirror.h"
#include "engine/render/mirror_gizmo.h"
#include "tests/support/font_builder.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/tool_runner.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_render.h"
#include "engine/render/view_world.h"
#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"
#include "engine/world/portal_set.h"
#include "engine/render/water.h"
#include "engine/core/vartable.h"
#include "tests/support/wdf_builder.h"
#include "sdk/gx/control.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "engine/platform/deterministic.h"
#include "game/vadiv/game.h"
#include "engine/actors/physics_object.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/model_cache.h"
#include "engine/render/renderapi.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/levelprep_systems.h"
#include "engine/render/light_context.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_visibility.h"
#include "game/vadiv/seam_list.h"
#include "sdk/dvd/control.h"
#include "engine/render/color_curves.h"
#include "tests/support/color_curves_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/support/phys2b_builder.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/smb_builder.h"
#include "tests/support/scratch_folder.h"

namespace {

// Archive names the fixture writes to the scratch disc before the game starts. Each gets one small
// text entry, so the archives exist and can be read but hold no game data; what a test needs is
// written beside them as loose files.
const char* const kRequiredArchives[] = {"WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD",
                                         "WIICOMMON.POD"};

// A definition of one piece: one component of the given hit points, whose
// one logical part carries the mass (a unit cube's inertia) and the
// collision part.
SPhys2bDefinition onePieceDefinition(const char* name, float mass, float hitPoints,
                                     const SPhys2bCollisionPart& collision)
{
    // The same hit points go to the definition and its component, and the same mass to the
    // definition and its logical part. With one piece the totals and the part values have to
    // agree.
    SPhys2bDefinition d;
    d.name = name;
    d.hitPoints = hitPoints;
    d.mass.mass = mass;
    // The step of 5 walks the diagonal of a matrix stored in rows of four: elements 0, 5 and 10. A
    // unit cube has a moment of m(1 + 1)/12 = m/6 about each axis, so the crate's mass of 2 gives
    // 0.333 in all three places.
    for (int i = 0; i < 3; ++i)
        d.mass.inertia[i * 5] = mass / 6.0f;
    SPhys2bComponent c;
    c.kind = 1;
    c.hitPoints = hitPoints;
    // Index 0 refers to the first property record, so a builder that uses this definition must
    // hold at least one. Both callers resize their property list to 1 for that reason.
    c.propertiesIndex = 0;
    d.components = {c};
    d.logicalParts.resize(1);
    d.logicalParts[0].kind = 1;
    d.logicalParts[0].componentIndex = 0;
    d.logicalParts[0].mass = d.mass;
    d.collisionParts = {collision};
    return d;
}

// A 1-foot box of mass 2 and 50 hit points whose property record names a
// sound.
std::vector<uint8_t> crateFile()
{
    CPhys2bBuilder b;
    b.definitions = {onePieceDefinition("Crate", 2.0f, 50.0f, SPhys2bCollisionPart())};
    // This single record is the one the component's index 0 points at. Its first name slot is what
    // the loading test later finds turned into a nonzero sound id.
    b.properties.resize(1);
    b.properties[0].names[0] = "crate_hit";
    return b.build();
}

// A model of one mesh part and one collision part, a tetrahedron.
HostBytes tetraModel()
{
    SSmbBuild b;
    b.meshParts.push_back(smbTrianglePart("shell", -1));
    SSmbCollisionPart hull;
    hull.name = "hull";
    // Three floats a vertex: the origin and one unit step along x, y and z. The last float,
    // element 11, is the z of the fourth vertex, which the convex test reads back as 1.
    hull.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Three indices a triangle, four triangles in all. The order within the first one matters to
    // the convex test, which expects element 1 to be vertex 2.
    hull.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    b.collisionParts.push_back(hull);
    return buildSmb(b);
}

// An object whose one collision part is the convex hull of its model's
// collision part (handle 1: after the one mesh part).
std::vector<uint8_t> convexFile()
{
    CPhys2bBuilder b;
    b.models = {"tetra"};
    SPhys2bCollisionPart convex;
    convex.type = 6;
    // An index into the model list of this file, so 0 is "tetra", the name under which the fixture
    // writes the model to the disc.
    convex.model = 0;
    convex.handle = 1;
    b.definitions = {onePieceDefinition("Tetra", 1.0f, 10.0f, convex)};
    b.properties.resize(1);
    return b.build();
}

// Holds a property record but no definition, so the file has content and the load can fail only
// for the lack of definitions.
std::vector<uint8_t> fileWithoutDefinitions()
{
    CPhys2bBuilder b;
    b.properties.resize(1);
    return b.build();
}

// The game starts once for the suite (its start-up runs once a process).
class ProgramStartup : public testing::Test {
protected:
    // Builds the scratch disc, clears the hooks and starts the game, in that order. Any step that
    // fails returns early and leaves the started flag false; a static set-up does not stop the
    // suite by itself, so SetUp turns the flag into a failure of each test.
    static void SetUpTestSuite()
    {
        if (!scratch.init("startupdisc"))
            return;
        disc = scratch.path();
        for (const char* name : kRequiredArchives) {
            CPodBuilder pod;
            pod.addEntry(std::string("in\\") + name + ".txt", "archived");
            if (!writeHostFile(disc + "/" + name, pod.build()))
                return;
        }
        ::mkdir((disc + "/physics").c_str(), 0755);
        ::mkdir((disc + "/models").c_str(), 0755);
        // Materials and fonts are written before the game starts because its start-up loads them:
        // the tests below find the stock materials pinned and the debug font ready without loading
        // either.
        HostString materialError;
        if (!writeStockMaterialFiles(disc.c_str(), materialError) || !writeGameFontFiles(disc.c_str(), materialError))
            return;
        // The disc root is set last in this chain, after the files are written. The short-circuit
        // means a failed write leaves the root unset and the game unstarted.
        if (!writeHostFile(disc + "/physics/Crate.phys2b", crateFile()) ||
            !writeHostFile(disc + "/physics/Empty.phys2b", fileWithoutDefinitions()) ||
            !writeHostFile(disc + "/physics/Tetra.phys2b", convexFile()) ||
            !writeHostFile(disc + "/models/tetra.smb", tetraModel()) ||
            !DVDControlSetRoot(disc.c_str()))
            return;
        // Has to come before the game's init, so that the whole start-up runs in this mode and not
        // just the tests after it.
        setDeterministicMode(true);
        // Nothing from a test: whatever is filled, the program filled.
        gPhysicsFileHooks = SPhysicsFileHooks{};
        // The tables are emptied before init, not after it. An entry found filled later was
        // therefore filled during the start-up and is not left over from static construction or
        // another suite in the same process.
        gPhysicsPropsHooks = SPhysicsPropsHooks{};
        gActorPhysicsHooks = SActorPhysicsHooks{};
        gActorCollideHooks = SActorCollideHooks{};
        started = gGame.init();
    }
    static void TearDownTestSuite()
    {
        // The game is killed only if its init succeeded, and before the scratch folder goes, so
        // that it never shuts down with its disc already removed.
        if (started)
            gGame.kill();
        started = false;
        scratch.kill();
        disc.clear();
    }
    void SetUp() override { ASSERT_TRUE(started) << "the game did not start"; }
    // Runs after a failed assertion too, so a test that stops half way still gives back its
    // object. The object goes first, while the physics that holds its body is still there; the
    // reset then keeps loaded physics files from reaching the next test.
    void TearDown() override
    {
        delete object;
        resetPhysicsManager();
    }
    // Keeps the object in the fixture, which owns it from then on; a test must not delete it
    // without also clearing the pointer. There is room for one only: a second call in the same
    // test would drop the first object without freeing it. On failure the result is null and the
    // reason is in the error text.
    CPhysicsObject* create()
    {
        CEntity* e = gActorClassRegistry->createByClassName("CPhysicsObject", error);
        object = static_cast<CPhysicsObject*>(e);
        return object;
    }

    // Static because the suite's set-up and tear-down are static, and because the one running game
    // and its disc are shared by every test. Changes a test makes to game globals stay in force
    // for the tests that follow unless it undoes them.
    static ScratchFolder scratch;
    static std::string disc;
    static bool started;
    // Null until a test calls create(). Deleting null does nothing, so tests that make no object
    // need no tear-down of their own.
    CPhysicsObject* object = nullptr;
    FastString error;
    CStrList warnings;
};

ScratchFolder ProgramStartup::scratch;
std::string ProgramStartup::disc;
bool ProgramStartup::started = false;

TEST_F(ProgramStartup, LoadsTheStockMaterials)
{
    // The flag alone would pass with an incomplete list, so each slot is checked as well. The
    // pinned reference count marks the stock entries apart from materials that are counted by
    // their users.
    EXPECT_TRUE(CMaterialCache::materialCacheInitted);
    for (int i = 0; i < eStockMaterial_Count; ++i) {
        const CMaterialCacheEntry* stock = CMaterialCache::stockMaterialList[i];
        ASSERT_NE(nullptr, stock) << i;
        EXPECT_EQ(kMaterialPinned, stock->referenceCount) << i;
    }
    EXPECT_STREQ("stock\\heinous", CMaterialCache::getStockMaterial(eStockMaterial_Heinous)->name);
}

// Walks the program's whole seam list and picks the rows of three libraries by name. The libraries
// are first asserted to be built, since an unbuilt library's rows would say nothing about the
// start-up.
TEST_F(ProgramStartup, FillsEveryEntryOfThePhysicsAndCollisionLibraries)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_physics"));
    ASSERT_TRUE(isSeamLibraryBuilt("engine_collide"));
    ASSERT_TRUE(isSeamLibraryBuilt("game_vadiv/physics"));
    int rows = 0;
    for (int i = 0; i < kSeamEntryCount; ++i) {
        const SSeamEntry& e = kSeamEntries[i];
        const std::string library = e.library;
        if (library != "engine_physics" && library != "engine_collide" && library != "game_vadiv/physics")
            continue;
        ++rows;
        EXPECT_TRUE(e.isFilled()) << e.table << "." << e.entry;
    }
    // Guards against an empty pass: if the library names in the list changed, the loop would skip
    // each row and check nothing.
    EXPECT_GT(rows, 30);
}

TEST_F(ProgramStartup, APhysicsFileYieldsItsDefinitionsAndAnObjectSetsUpInTheWorld)
{
    // The request says .phys2 while the disc holds Crate.phys2b, so this also covers the step from
    // the source name to the built file's name.
    CPhysicsFile* file = getPhysicsFile("Crate.phys2", error, warnings);
    ASSERT_NE(file, nullptr) << static_cast<const char*>(error);
    ASSERT_EQ(file->definitions.n(), 1);
    EXPECT_TRUE(file->definitions[0].name == "Crate");
    EXPECT_FLOAT_EQ(file->definitions[0].hitPoints, 50.0f);
    // The property record's sound was cached through the game's hook.
    ASSERT_EQ(file->properties.n(), 1);
    EXPECT_NE(file->properties[0].soundId[0], 0u);

    // From here the test goes through the actor, which looks up the same file by its definition
    // name. The name, position and rotation must be set before setup(), since the body is made
    // there.
    ASSERT_NE(create(), nullptr) << static_cast<const char*>(error);
    object->definitionName = "Crate.phys2";
    object->pos = CVector(0, 10, 0);
    object->rotation.identity();
    ASSERT_TRUE(object->setup(error, warnings)) << static_cast<const char*>(error);
    ASSERT_NE(object->body, nullptr);
    EXPECT_EQ(object->body->world, gPhysics->mainWorld);
    // Set up asleep; a wake-up lets it fall.
    object->wakeUp();
    // The 2 was given to the builder as the definition's mass, so the value has passed through the
    // file, the loader and the body on its way back.
    EXPECT_FLOAT_EQ(object->getMass(), 2.0f);
    ASSERT_EQ(object->childGeoms.n(), 1);
    EXPECT_NE(object->childGeoms[0], nullptr);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 50.0f);
    // It falls in the program's physics step.
    gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    // The physics step moves the body; the object's own process must run after it before the
    // actor's position shows the fall. Only the direction is checked, as the exact drop depends on
    // the step settings.
    object->process(kPhysicsFrameTime);
    EXPECT_LT(object->pos.y, 10.0f);
}

// A convex collision part takes its mesh from its model's collision part
// through the program's own seams, and the object stands in the world on it.
TEST_F(ProgramStartup, AConvexPartTakesItsMeshFromItsModel)
{
    CPhysicsFile* file = getPhysicsFile("Tetra.phys2", error, warnings);
    ASSERT_NE(file, nullptr) << static_cast<const char*>(error);
    ASSERT_EQ(file->definitions.n(), 1);
    ASSERT_EQ(file->definitions[0].collisionParts.n(), 1);
    const SGeomInfo& hull = file->definitions[0].collisionParts[0].geomInfo;
    // The builder was given 12 floats and 12 indices, which make 4 vertices and 4 triangles at
    // three each. The pointers are asserted before they are indexed, so a missing mesh fails the
    // test and does not crash the suite.
    EXPECT_EQ(hull.vertexCount, 4);
    EXPECT_EQ(hull.triangleCount, 4);
    ASSERT_NE(hull.vertices, nullptr);
    EXPECT_FLOAT_EQ(hull.vertices[11], 1.0f);
    ASSERT_NE(hull.triangles, nullptr);
    EXPECT_EQ(hull.triangles[1], 2);

    ASSERT_NE(create(), nullptr) << static_cast<const char*>(error);
    object->definitionName = "Tetra.phys2";
    object->pos = CVector(0, 10, 0);
    object->rotation.identity();
    ASSERT_TRUE(object->setup(error, warnings)) << static_cast<const char*>(error);
    ASSERT_EQ(object->childGeoms.n(), 1);
    ASSERT_NE(object->childGeoms[0], nullptr);
    EXPECT_EQ(GeomGetClass(object->childGeoms[0]), eGeomClass_Convex);
    // The file's model goes with the file; the cache is left as it was.
    delete object;
    // Cleared because the test has already deleted the object and TearDown deletes whatever the
    // pointer still holds. The order then matters: object, physics files, unused models. Each step
    // drops the references that would keep the next from being freed, and the failed lookup at the
    // end shows that none was left.
    object = nullptr;
    resetPhysicsManager();
    gLevelPrepSystems.removeUnusedModels();
    EXPECT_EQ(CModelCache::findByName("tetra"), nullptr);
}

// The start-up check names an entry of a built library that is left empty,
// with the library. (This suite empties the actors' collision hooks before
// the start-up, one of which the game object fills when it is made.)
TEST_F(ProgramStartup, TheStartUpCheckNamesAnEmptyEntryOfABuiltLibrary)
{
    ASSERT_NE(gPhysicsFileHooks.getCollisionMesh, nullptr);
    testing::internal::CaptureStdout();
    // A baseline is needed because the suite empties some hooks before the start, so the count
    // need not be zero here. The test relies on the difference: one more empty entry must raise
    // the count by exactly one. The output is captured only to keep it out of the log.
    const int emptyBefore = checkSeams(kSeamEntries, kSeamEntryCount);
    testing::internal::GetCapturedStdout();
    const auto mesh = gPhysicsFileHooks.getCollisionMesh;
    gPhysicsFileHooks.getCollisionMesh = nullptr;
    testing::internal::CaptureStdout();
    const int empty = checkSeams(kSeamEntries, kSeamEntryCount);
    const std::string said = testing::internal::GetCapturedStdout();
    // Put back before the expectations, so that the hook is whole again whatever they find. Later
    // tests that load a convex part need it.
    gPhysicsFileHooks.getCollisionMesh = mesh;
    EXPECT_EQ(emptyBefore + 1, empty);
    EXPECT_NE(said.find("Seam gPhysicsFileHooks.getCollisionMesh is empty: game_vadiv/physics should fill it"),
              std::string::npos)
        << said;
}

// Gives the body known velocities through the physics library and reads them through the actors'
// hooks, then writes through the hooks and reads again. Both directions are covered, so a hook
// bound to the wrong function shows as a wrong vector.
TEST_F(ProgramStartup, ActorsReachTheirBodiesThroughThePhysics)
{
    ASSERT_NE(create(), nullptr);
    object->definitionName = "Crate.phys2";
    object->rotation.identity();
    ASSERT_TRUE(object->setup(error, warnings)) << static_cast<const char*>(error);
    dxBody* body = object->body;
    ASSERT_NE(gActorPhysicsHooks.bodyMass, nullptr);
    EXPECT_FLOAT_EQ(gActorPhysicsHooks.bodyMass(body), 2.0f);
    BodySetLinearVel(body, 1, 2, 3);
    BodySetAngularVel(body, 0, 0.5f, 0);
    EXPECT_EQ(gActorPhysicsHooks.bodyLinearVel(body), CVector(1, 2, 3));
    EXPECT_EQ(gActorPhysicsHooks.bodyAngularVel(body), CVector(0, 0.5f, 0));

    // Saved states round-trip both velocities.
    ASSERT_NE(gActorCollideHooks.getBodyVelocities, nullptr);
    // The hooks take four floats a vector, though only the first three are compared.
    float linear[4], angular[4];
    gActorCollideHooks.getBodyVelocities(body, linear, angular);
    EXPECT_EQ(CVector(linear[0], linear[1], linear[2]), CVector(1, 2, 3));
    // Both vectors differ from the ones set before, so a setter that did nothing could not pass.
    const float newLinear[4] = {4, 5, 6, 0}, newAngular[4] = {0, 0, 1, 0};
    gActorCollideHooks.setBodyVelocities(body, newLinear, newAngular);
    EXPECT_EQ(gActorPhysicsHooks.bodyLinearVel(body), CVector(4, 5, 6));
    EXPECT_EQ(gActorPhysicsHooks.bodyAngularVel(body), CVector(0, 0, 1));

    // A push through the centre meets the plain mass.
    SCollisionNotify notify;
    notify.result.point = object->pos;
    notify.result.normal = CVector(0, 1, 0);
    // The push goes through the centre, so its lever arm is zero and the inertia adds nothing.
    // What is left is 1 / mass = 1 / 2 = 0.5.
    EXPECT_NEAR(gActorCollideHooks.invEffectiveMass(body, notify), 0.5f, 1e-5f);

    // Put to sleep by hand first, as a body that was already awake would make the activation check
    // meaningless.
    BodyDisable(body);
    ASSERT_FALSE(BodyIsEnabled(body));
    gActorCollideHooks.activateIsland(body);
    EXPECT_TRUE(BodyIsEnabled(body));
}

TEST_F(ProgramStartup, AFileWithoutDefinitionsIsAnError)
{
    EXPECT_EQ(getPhysicsFile("Empty.phys2", error, warnings), nullptr);
    EXPECT_STREQ(error, "Physics file holds no object definitions");
    // The failed file must not stay behind as a cache entry. The count of zero also depends on the
    // earlier tests having reset the physics manager in their tear-down.
    EXPECT_EQ(getPhysicsFileCacheCount(), 0);
    ASSERT_NE(create(), nullptr);
    object->definitionName = "Empty.phys2";
    // Cleared between the two attempts, so the second comparison cannot pass on the text left by
    // the first. It has to be written again by the object's setup, which passes the loader's
    // message on.
    error.empty();
    EXPECT_FALSE(object->setup(error, warnings));
    EXPECT_STREQ(error, "Physics file holds no object definitions");
    EXPECT_EQ(object->body, nullptr);
}

} // namespace

namespace {

// The renderer's colour tracks and waveforms reach properties and scripts
// through the program's own start-up.
TEST_F(ProgramStartup, ColourTracksAndWaveformsAreInstalled)
{
    // The call collects the names of value types that lack a text form. Only the absence of this
    // one name is checked, so other missing types do not fail the test.
    FastString missing;
    missingTextValueForms(missing);
    EXPECT_EQ(nullptr, std::strstr(missing, "CKeyFramedARGB")) << (const char*)missing;
    const struct {
        const char* key;
        int value;
    } exports[] = {{"EWaveType eWaveType_OffOffOn", 6},
                   {"E2DTransformControllerSlot e2DTransformController_VTrans", 5},
                   {"sizeof(SWaveformControl)", 20},
                   {"float SWaveformControl::phaseShift", 16},
                   {"EWaveType SWaveformControl::type", 0}};
    // The rows mix enum values, a structure size and member offsets, all looked up by their text
    // key. The layout rows agree with each other: the float at offset 16 takes 4 bytes and ends at
    // the size of 20.
    for (const auto& e : exports) {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(e.key);
        ASSERT_NE(nullptr, entry) << e.key;
        EXPECT_EQ(e.value, entry->value) << e.key;
    }
}

}  // namespace

namespace {

// The display lists the views make carry the world's portal visibility,
// filled by the program's own start-up.
TEST_F(ProgramStartup, DisplayListScenesCarryTheWorldsVisibility)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/visibility"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/visibility")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    // The room count is raised to 12 for a moment, just to see the display list follow the set. It
    // is put back before a scene is added, because the visibility work after that must see the
    // set's real number of rooms.
    const int rooms = gPortalSet->roomCount;
    gPortalSet->roomCount = 12;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    EXPECT_EQ(12, list->getRoomSceneBitCount());
    gPortalSet->roomCount = rooms;
    CDisplayListScene* scene = list->addScene();
    ASSERT_NE(nullptr, scene->visibility);
    // With no frustum every room of the set is seen.
    scene->visibility->frustumVolume.count = 0;
    scene->visibility->computeTrivialVisibility();
    EXPECT_EQ(rooms, scene->visibility->visibleRoomCount);
    // An empty volume and a volume without planes are opposites here. The empty one holds nothing,
    // so the node is culled; with a plane count of 0 there is nothing to reject it, so the same
    // node is kept.
    scene->visibility->sideClipVolume.setEmpty();
    CDisplayListNode* node = list->addNodeNoTrivialReject(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), nullptr,
                                                          1, nullptr, 0, nullptr);
    EXPECT_TRUE(scene->cullNode(*node));
    scene->visibility->sideClipVolume.count = 0;
    EXPECT_FALSE(scene->cullNode(*node));
    list.reset();
    gPortalSet->roomCount = rooms;
}

}  // namespace

namespace {

// Nodes are lit from the level set through what the program's start-up
// installed: the room's light and ambient inside it, the set's ambient
// outside every room.
TEST_F(ProgramStartup, NodesAreLitFromTheLevelSetsRooms)
{
    // The whole set is copied first, as the test replaces its rooms, lights and ambient and later
    // tests use the same global.
    const CPortalSet saved = *gPortalSet;
    CPortalLight lamp;
    lamp.setDefaults();
    lamp.position = CVector(2, 0, 0);
    // Comes after the defaults and the position, since it derives further values from the lamp's
    // settings. A change to the lamp after this line would need the call again.
    lamp.precomputeStuff();
    const int lampIndex[] = {0};
    CRoom room;
    room.bounds = CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10));
    // A room does not hold lights but indices into the set's light array, so this 0 means the lamp
    // once it is installed below.
    std::memcpy(room.lights, lampIndex, sizeof lampIndex);
    room.lightCount = 1;
    gPortalSet->rooms = &room;
    gPortalSet->roomCount = 1;
    // Built after the rooms are in place; it is what lets a point be matched to its room.
    loadRoomBsp(&room, 1);
    gPortalSet->lights = &lamp;
    gPortalSet->lightCount = 1;
    // Element 1 is the green part, as the context's ambientGreen shows. Only one component is
    // given a value, so a mixed-up order would not go unnoticed.
    gPortalSet->ambient[1] = 0.5f;

    std::unique_ptr<CDisplayList> list(new CDisplayList);
    list->reset();
    // Zeroed, so the node's centre is the origin, inside the room's bounds of -10 to 10.
    CDisplayListNode node{};
    SDisplayListCallbackInfo info{};
    info.node = &node;
    info.list = list.get();
    SGen2SimpleLightContext context{};
    context.setupForNode(info);
    ASSERT_EQ(1, context.count);
    EXPECT_EQ(&lamp, context.lights[0]);
    EXPECT_EQ(0.5f, context.ambientGreen);

    // At x = 50 the node is well past the room's edge at 10. The ambient is changed along with it,
    // so 0.25 can only come from a fresh read of the set and not from what the context held after
    // the first call. The light count must fall back to 0 as well.
    node.centre = CVector(50, 0, 0);
    gPortalSet->ambient[1] = 0.25f;
    context.setupForNode(info);
    EXPECT_EQ(0, context.count);
    EXPECT_EQ(0.25f, context.ambientGreen);

    list.reset();
    // The set still points at locals of this test. The tree goes first and the pointers are
    // cleared next, before the saved state is copied back, so nothing global refers to the stack
    // once the test returns.
    gPortalSet->resetBsp();
    gPortalSet->rooms = nullptr;
    gPortalSet->doorways = nullptr;
    gPortalSet->lights = nullptr;
    *gPortalSet = saved;
}

}  // namespace

namespace {

// A package of one model as its header chunk, then its full chunk.
HostBytes modelPackage(const char* name)
{
    // One build serves both chunks, so the header and the full model describe the same thing. The
    // tag "tip" is there for the lookup in the test below.
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    b.meshParts.push_back(smbTrianglePart("arm", 0));
    b.tagParts.push_back("tip");
    b.frameCount = 2;
    CPkgBuilder package;
    package.addChunk("ssmf", name, buildSmbHeader(b));
    package.addChunk("_smf", name, buildSmb(b));
    return package.build();
}

TEST_F(ProgramStartup, ModelPackagesFillTheModelCacheAndTheCleanUpPurgesIt)
{
    ASSERT_TRUE(CModelCache::initted);
    const HostBytes bytes = modelPackage("demo_swing");
    CInStreamMemory stream(bytes.data(), (int)bytes.size());
    char message[kPackageMessageSize] = "";
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    CModel* model = CModelCache::findByName("demo_swing");
    ASSERT_NE(model, nullptr);
    // The header chunk came first, so a false value means the full chunk completed the model. The
    // count of 1 after it shows that both chunks ended in a single entry; it also means earlier
    // tests must have purged the models they loaded.
    EXPECT_FALSE(model->headerOnly);
    EXPECT_EQ(CModelCache::cacheUsedCount, 1);

    {
        // The inner block matters: the instance holds the model's one reference, and its end gives
        // it back. Without that the purge below would have to keep the model.
        CModelInstance instance("demo_swing");
        ASSERT_TRUE(instance.cache(error, warnings)) << (const char*)error;
        CXForm tip;
        // Asked for in capitals though the model names it "tip", so the lookup must ignore case.
        EXPECT_TRUE(gActorModelHooks.modelTagToBody(&instance, "TIP", &tip));
        EXPECT_EQ(model->referenceCount, 1);
    }
    ASSERT_NE(gLevelPrepSystems.removeUnusedModels, nullptr);
    gLevelPrepSystems.removeUnusedModels();
    EXPECT_EQ(CModelCache::findByName("demo_swing"), nullptr);
}

TEST_F(ProgramStartup, PhysicsTakesModelsAndTheirCollisionMeshesFromTheCache)
{
    // One triangle with a ground type of 6, a value that stands out from a default of zero when
    // the hooks hand the part back.
    SSmbBuild b;
    SSmbCollisionPart hull;
    hull.name = "hull";
    hull.groundType = 6;
    hull.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    hull.indices = {0, 1, 2};
    b.collisionParts.push_back(hull);
    ::mkdir((disc + "/models").c_str(), 0755);
    ASSERT_TRUE(writeHostFile(disc + "/models/hull.smb", buildSmb(b)));
    // The root is set again after the new file is written and before anything loads it. The other
    // tests that add files to the running game's disc do the same.
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    CModel* model = gPhysicsFileHooks.loadModel("hull", error, warnings);
    ASSERT_NE(model, nullptr) << (const char*)error;
    EXPECT_EQ(gGeomModelHooks.getCollisionPartCount(model), 1);
    SGeomCollisionPart part{};
    ASSERT_TRUE(gGeomModelHooks.getCollisionPartByIndex(model, 0, &part));
    EXPECT_STREQ(part.name, "hull");
    EXPECT_EQ(part.groundType, 6);
    EXPECT_EQ(part.triangleCount, 1);
    // Vertices are packed three floats each, so element 3 is the x of the second vertex. The part
    // index after it is one past the end and must be refused, not clamped.
    EXPECT_FLOAT_EQ(part.vertices[3], 1.0f);
    EXPECT_FALSE(gGeomModelHooks.getCollisionPartByIndex(model, 1, &part));
    gPhysicsFileHooks.releaseModel(model);
    // Releasing the last reference does not free the model: it can still be read here with a count
    // of 0. The purge on the next line ends it, after which the pointer must not be used and only
    // the name is looked up.
    EXPECT_EQ(model->referenceCount, 0);
    gLevelPrepSystems.removeUnusedModels();
    EXPECT_EQ(CModelCache::findByName("hull"), nullptr);
}

}  // namespace

namespace {

// The views' services the program's start-up installs: the actor-name
// labels drawn in the ROM font, the level set's part of the lit passes,
// and the physics debug shapes of every space.

std::vector<int> gDebugPrimKinds;

TEST_F(ProgramStartup, ActorNameLabelsDrawTheirGlyphsFromTheDebugFont)
{
    // The table has entries from more than one library. The 13 characters compared are the length
    // of "engine_render", so its sub-libraries count too and rows of other libraries are left
    // alone.
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].table, "gActorNameLabelSystems") &&
            !std::strncmp(kSeamEntries[i].library, "engine_render", 13)) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    const SActorNameLabelSystems& labels = gActorNameLabelSystems;
    ASSERT_TRUE(labels.getDebugFontCellHeight && labels.getDebugFontCharWidth && labels.drawFacingQuad);
    EXPECT_EQ(24, labels.getDebugFontCellHeight());
    EXPECT_GT(labels.getDebugFontCharWidth('W'), labels.getDebugFontCharWidth('i'));
    EXPECT_GT(labels.getDebugFontCharWidth('i'), 0);

    CGameBase::SActorNameLabel label{};
    std::strcpy(label.name, "Ab");
    label.point[2] = 10.0f;
    // Opaque green with alpha in the top byte. The draw log keeps alpha in the lowest byte, which
    // is why the glyph vertices below are expected as 0x00FF00FF.
    label.color = 0xFF00FF00u;
    CGameBase::SActorNameDisplayListData data{1, &label};
    CMini3D::acquireThreadOwnership();
    CMini3D::beginScene();
    // Cleared right before the labels are drawn, so that the draw count below is theirs alone.
    GXControlClearLog();
    gGameBase->renderActorNameDebug3d(&data);
    CMini3D::endScene();
    // The backing quad, then one glyph quad a character from the font's
    // sheet, centred on the label's point.
    std::vector<const GXControlDraw*> drawn;
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
        drawn.push_back(GXControlGetDraw(i));
    // One backing quad and two glyphs for "Ab". This stops the test if the count is off, since the
    // lines after it index the draws. The backing is told from the glyphs by not using the font
    // sheet's texture format.
    ASSERT_EQ(3u, drawn.size());
    EXPECT_NE(GX_TF_IA8, drawn[0]->texture.format);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(GX_TF_IA8, drawn[i]->texture.format) << i;
        EXPECT_EQ(256, drawn[i]->texture.width) << i;
        EXPECT_EQ(0x00FF00FFu, drawn[i]->vertices[0].color) << i;
    }
}

TEST_F(ProgramStartup, TheLevelSetServesTheLitPasses)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/draw"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/draw")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    // The set's field is changed directly and read through the hook, which shows that the hook
    // looks at the live set. Each value is put back to 0, as the set outlives the test.
    gPortalSet->wireFrameMode = 2;
    EXPECT_EQ(2, gViewWorldHooks.getWireFrameMode());
    gPortalSet->wireFrameMode = 0;
    // Setting the field does nothing by itself; the renderer's flag follows only when the hook is
    // called. The second pass with 0 shows that fog is switched off again too, and leaves the
    // renderer as later tests expect it.
    gPortalSet->fogEnabled = 1;
    gViewWorldHooks.applyFog();
    EXPECT_EQ(1, CMini3D::fogFlag);
    gPortalSet->fogEnabled = 0;
    gViewWorldHooks.applyFog();
    EXPECT_EQ(0, CMini3D::fogFlag);
}

TEST_F(ProgramStartup, TheWaterReadsItsFileAndTheLevelSetThroughTheStartUp)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/water"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/water")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    EXPECT_NE(nullptr, gGVars->findMember("Rendering", "Render global water"));
    SWdfBuild build;
    // Two samples a side, hence four heights. Only the first is nonzero, so the reading at the
    // origin also shows which corner the grid starts from.
    build.gridSize = 2;
    build.heightScale = 0.5f;
    build.heights = {4, 0, 0, 0};
    ::mkdir((disc + "/sets").c_str(), 0755);
    ASSERT_TRUE(writeHostFile(disc + "/sets/startup.wdf", buildWdf(build)));
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    // The water file's name comes from the set's name: "startup.bst" leads to sets/startup.wdf,
    // the file just written.
    std::strcpy(gPortalSet->setName, "startup.bst");
    gPortalSet->waterEnabled = 1;
    gPortalSet->waterHeight = 3.0f;
    FastString error;
    ASSERT_TRUE(gPortalSet->loadWater(error)) << (const char*)error;
    gPortalSet->initWater();
    float height = 0;
    EXPECT_TRUE(gWater->getHeight(CVector(0, 0, 0), &height));
    // The stored height is scaled and then added to the set's water level: 3 + 0.5 * 4 = 5.
    EXPECT_FLOAT_EQ(3.0f + 0.5f * 4, height);
    gPortalSet->unloadWater();
    gPortalSet->waterEnabled = 0;
    gPortalSet->waterHeight = 0;
    gPortalSet->setName[0] = 0;
    // With the water unloaded the query must report failure. The fields are cleared before it, so
    // no later test finds a set that claims to have water.
    EXPECT_FALSE(gWater->getHeight(CVector(0, 0, 0), &height));
}

// Stands in for the drawing hook and notes just the kind of each shape. It writes to a global
// list, which a test has to clear before it starts recording.
void recordDebugPrim(CDisplayList&, const SPhysicsDebugPrim& prim)
{
    gDebugPrimKinds.push_back(prim.kind);
}

TEST_F(ProgramStartup, PhysicsDebugShapesComeFromEverySpace)
{
    ASSERT_NE(gBaseViewHooks.addPhysicsDebug, nullptr);
    const SPhysicsDebugDrawHooks saved = gPhysicsDebugDrawHooks;
    gPhysicsDebugDrawHooks.addPrim3D = recordDebugPrim;
    // One sphere in each of two spaces, so a walk that covered only the main space would record
    // one shape. The exact list expected below also needs both spaces to be empty beforehand,
    // which is why tests here destroy the geoms they make.
    dxGeom* inMain = CreateSphere(gPhysics->mainSpace, 1.0f);
    dxGeom* chunk = CreateSphere(gPhysics->debrisSpace, 0.5f);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    gDebugPrimKinds.clear();
    gBaseViewHooks.addPhysicsDebug(*list);
    EXPECT_EQ((std::vector<int>{ePhysicsDebugPrim_Sphere, ePhysicsDebugPrim_Sphere}), gDebugPrimKinds);
    GeomDestroy(inMain);
    GeomDestroy(chunk);
    gPhysicsDebugDrawHooks = saved;
}

// The physics debug view and the editor tools' queue both end as the
// renderer's display-list primitives.
TEST_F(ProgramStartup, DebugShapesAndQueuedDrawingsBecomeDisplayListPrimitives)
{
    ASSERT_NE(nullptr, gEditorToolsRenderer);
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_render/prims")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    // The actors' debug colour: components clamped to a byte.
    const unsigned colour = CMini3D::constantColorARGB;
    // The arguments run alpha, red, green, blue. 300 is held at 255 and -5 at 0, which gives
    // 0xFFFF0000; keeping only the low byte would have made the alpha 0x2C.
    gActorDebugDrawHooks.setARGB(300, 255, 0, -5);
    EXPECT_EQ(0xFFFF0000u, CMini3D::constantColorARGB);
    CMini3D::setARGB(colour);
    dxGeom* sphere = CreateSphere(gPhysics->mainSpace, 1.0f);
    dxGeom* box = CreateBox(gPhysics->mainSpace, 1.0f, 2.0f, 3.0f);
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    gBaseViewHooks.addPhysicsDebug(*list);
    std::vector<DisplayListCallback> callbacks;
    for (int i = 0; i < list->nodeCount; ++i)
        callbacks.push_back(list->nodes[i].callback);
    // The space lists its newest geom first.
    EXPECT_EQ((std::vector<DisplayListCallback>{CDisplayListPrim_BoxSolid3D_callback,
                                                CDisplayListPrim_Sphere_callback}),
              callbacks);
    GeomDestroy(sphere);
    GeomDestroy(box);
    // Drops the two shape nodes, so the count of 1 below is the queued line alone.
    list->reset();
    gEd->queueLine(CVector(0, 0, 0), CVector(1, 2, 3), 0xFFFF0000u, 2, "startup line");
    gEd->addQueuedRenderCallsToDisplayList(*list);
    gEd->clearQueuedRenderCalls();
    ASSERT_EQ(1, list->nodeCount);
    EXPECT_EQ(CDisplayListPrim_Line3D_callback, list->nodes[0].callback);
    // The line's end was (1, 2, 3), so its z is 3. It is read after the queue has been cleared,
    // which means the list's primitive must still be valid by then.
    EXPECT_EQ(3.0f, static_cast<const CDisplayListPrim_Line3D*>(list->nodes[0].userData)->to.z);
}

// The demo disc's mirror through the program's own registry and hooks: it
// sets up on its gizmo, references it, and in the main view draws its frame
// and glass but not its reflection (the quad behind the glass).
TEST_F(ProgramStartup, TheDemoMirrorDrawsItsGlassAndHidesItsReflection)
{
    // The tool's path serves only to find the build folder: the first cut removes the program's
    // name, the second its folder, and the demo disc's data lies below what remains.
    HostString bin = toolPath("vadiv").c_str();
    bin = bin.substr(0, bin.rfind('/'));
    const std::string demoModel = std::string(bin.substr(0, bin.rfind('/')).c_str()) + "/data/demo_disc/models/mirror.smb";
    std::ifstream in(demoModel, std::ios::binary);
    // The model is a product of another build step, so its absence skips the test and does not
    // fail it.
    if (!in)
        GTEST_SKIP() << "the demo disc is not built";
    ::mkdir((disc + "/models").c_str(), 0755);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(writeHostFile(disc + "/models/mirror.smb", bytes));
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    std::unique_ptr<CMirror> mirror(static_cast<CMirror*>(gActorClassRegistry->createByClassName("CMirror", error)));
    std::unique_ptr<CMirrorGizmo> gizmo(
        static_cast<CMirrorGizmo*>(gActorClassRegistry->createByClassName("CMirrorGizmo", error)));
    ASSERT_NE(nullptr, mirror);
    ASSERT_NE(nullptr, gizmo);
    // The class brings its own default model, named with .smf, and the copy made above as
    // mirror.smb is what serves it.
    EXPECT_STREQ("mirror.smf", mirror->modelInstance.getModelName());
    EXPECT_NE(nullptr, CMirror::registryEntry.findPropertyByKey("hMirrorGizmo"));
    // Must be set before setup(), which places the mirror on the gizmo this handle names.
    mirror->hMirrorGizmo = CEntityHandle<CActor>(gizmo.get());
    ASSERT_TRUE(mirror->setup(error, warnings)) << (const char*)error;
    // Enabling the mirror is what registers its gizmo with the manager; the end of the test checks
    // the reverse, that disabling takes it out again.
    mirror->onEnabled(true);
    EXPECT_TRUE(gMirrorGizmoManager->isRegistered(gizmo.get()));
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CDisplayListNode* node = mirror->addToDisplayList(*list);
    ASSERT_NE(nullptr, node);
    SDisplayListCallbackInfo info{};
    info.node = node;
    info.list = list.get();
    info.context.renderMode = kPassLit;
    // Level preparation caches the 2D textures the reflection map uses.
    ASSERT_NE(nullptr, gLevelPrepSystems.cache2DTextures);
    gLevelPrepSystems.cache2DTextures();
    CMini3D::acquireThreadOwnership();
    // A camera in front of the glass, the node's frame at the origin.
    CSaveMini3DCamera camera;
    // The origin is kept and put back by hand after the drawing, while the saved-camera object
    // above looks after the camera.
    const CVector origin = CMini3D::getOrigin();
    CMini3D::setViewPosition(CVector(0, 1, -5));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::beginScene();
    CMini3D::setOrigin(CVector(0, 0, 0));
    GXControlClearLog();
    node->callback(&info);
    CMini3D::endScene();
    CMini3D::setOrigin(origin);
    // Two draws, the frame and the glass. Both must lie at z = 0, the plane of the glass; the
    // reflection's quad lies behind it, so it would show as a third draw or as another depth.
    ASSERT_EQ(2u, GXControlGetDrawCount());
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
        EXPECT_EQ(0.0f, GXControlGetDraw(i)->vertices[0].pos[2]) << i;
    mirror->onEnabled(false);
    EXPECT_FALSE(gMirrorGizmoManager->isRegistered(gizmo.get()));
}

}  // namespace

namespace {

// A view's set-up reads the level set through what the program's start-up
// installed: the flood from the camera room, the outdoor room in the sun's
// scene, an enabled light of a seen room and the sun.
TEST_F(ProgramStartup, AViewSeesTheLevelSetsRoomsAndLights)
{
    const CPortalSet saved = *gPortalSet;
    CRoom rooms[3];
    // Three rooms in a row along z: room 2 from -150 to -50, room 0 from -50 to 50 and room 1 from
    // 50 to 150. Room 0 touches both others, but only room 1 gets a doorway, so room 2 must stay
    // unseen.
    rooms[0].bounds = CBoundingBox3D(CVector(-50, 0, -50), CVector(50, 100, 50));
    rooms[1].bounds = CBoundingBox3D(CVector(-50, 0, 50), CVector(50, 100, 150));
    rooms[1].isOutdoor = 1;
    rooms[2].bounds = CBoundingBox3D(CVector(-50, 0, -150), CVector(50, 100, -50));
    CPortalLight lamps[2];
    const char* names[2] = {"lit", "dark"};
    for (int i = 0; i < 2; ++i) {
        lamps[i].setDefaults();
        std::strcpy(lamps[i].name, names[i]);
        lamps[i].position = CVector(0, 50, 100);
        lamps[i].skipSwitch2 = 0;
        lamps[i].precomputeStuff();
    }
    // Both lamps share one position and one room, so this switch is the sole difference that can
    // keep "dark" out of the active lights.
    lamps[1].enabled = 0;
    const int roomLights[2] = {0, 1};
    std::memcpy(rooms[1].lights, roomLights, sizeof roomLights);
    rooms[1].lightCount = 2;
    // Room 0 sees room 1 through a doorway in the face they share.
    SDoorway door;
    door.outlineCount = 4;
    // The low bit of k picks the side in x and the next bit the height, so the four corners are
    // (-50, 0), (50, 0), (-50, 100) and (50, 100), all at z = 50.
    for (int k = 0; k < 4; ++k)
        door.outline[k] = CVector(k & 1 ? 50.0f : -50.0f, k & 2 ? 100.0f : 0.0f, 50.0f);
    door.links[0] = 0;
    door.links[1] = 1;
    door.linkCount = 2;
    // Stops at 2 on purpose: room 2 gets no links, no visible set and no outline, and so cannot be
    // reached from room 0.
    for (int i = 0; i < 2; ++i) {
        // The bit marks the entry as a doorway and the rest of the word is the doorway's index,
        // here 0.
        rooms[i].links[0] = static_cast<int32_t>(kDoorwayLinkBit);
        rooms[i].linkCount = 1;
        rooms[i].pvs[0] = static_cast<int32_t>(kDoorwayLinkBit);
        // The visible set lists the doorway first and then the room it leads to: 1 for room 0 and
        // 0 for room 1.
        rooms[i].pvs[1] = 1 - i;
        rooms[i].pvsCount = 2;
        rooms[i].outlineCount = 8;
        // The eight corners of the bounds, with one bit of k each for x, y and z. For room 0, k =
        // 5 gives (50, 0, 50).
        for (int k = 0; k < 8; ++k)
            rooms[i].outline[k] = CVector(k & 1 ? rooms[i].bounds.max.x : rooms[i].bounds.min.x,
                                          k & 2 ? rooms[i].bounds.max.y : rooms[i].bounds.min.y,
                                          k & 4 ? rooms[i].bounds.max.z : rooms[i].bounds.min.z);
    }
    gPortalSet->rooms = rooms;
    gPortalSet->roomCount = 3;
    gPortalSet->doorways = &door;
    gPortalSet->doorwayCount = 1;
    loadRoomBsp(rooms, 3);
    gPortalSet->lights = lamps;
    gPortalSet->lightCount = 2;
    gPortalSet->bounds = CBoundingBox3D(CVector(-50, 0, -150), CVector(50, 100, 150));
    gPortalSet->setMoonColor(255, 255, 255);

    {
        // The list and the view live in a block of their own, so they are gone before the set's
        // rooms and lights are taken away below.
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        CBaseView view;
        view.setWindow(0, 0, 640, 480);
        // The middle of room 0. The position for visibility is set along with the camera's,
        // because the flood starts from the room that holds it.
        view.position = view.visibilityPosition = CVector(0, 50, 0);
        view.createDisplayList(*list);
        ASSERT_EQ(3, list->sceneCount);
        const CPortalVisibility& main = *list->scenes[0].visibility;
        EXPECT_EQ(0, main.cameraRoom);
        // Room 2 is missing from the main scene although it touches the camera's room, as no
        // doorway joins them. The sun's scene holds the outdoor room alone.
        EXPECT_EQ((std::vector<int>{0, 1}), std::vector<int>(main.visibleRooms, main.visibleRooms + main.visibleRoomCount));
        const CPortalVisibility& sun = *list->scenes[1].visibility;
        EXPECT_EQ((std::vector<int>{1}), std::vector<int>(sun.visibleRooms, sun.visibleRooms + sun.visibleRoomCount));
        EXPECT_EQ(1 | 4 | 8, list->getRoomSceneBits(1));
        ASSERT_EQ(1, list->activeLightCount);
        EXPECT_STREQ("lit", list->activeLights[0].name);
        EXPECT_EQ(1, list->sunEnabled);
    }

    // The same order as in the lighting test: the tree, then the pointers to this test's locals,
    // then the saved set.
    gPortalSet->resetBsp();
    gPortalSet->rooms = nullptr;
    gPortalSet->doorways = nullptr;
    gPortalSet->lights = nullptr;
    *gPortalSet = saved;
}

}  // namespace

namespace {

TEST_F(ProgramStartup, StartsTheFontCacheAndServesTheTitleFont)
{
    EXPECT_TRUE(CFontCache::initted);
    for (const char* library : {"engine_render/fonts", "game_vadiv/fonts"}) {
        // Asserted first, so that an unbuilt library fails here and does not pass with its rows
        // merely unfilled.
        ASSERT_TRUE(isSeamLibraryBuilt(library));
        for (int i = 0; i < kSeamEntryCount; ++i)
            if (std::string(kSeamEntries[i].library) == library) {
                EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
            }
    }
    CBitFont font;
    // The global borrows a local font, so it is cleared again before the test ends. Both values
    // are read through the getter, which must therefore look at the global on each call and accept
    // null.
    gTitleFont = &font;
    EXPECT_EQ(&font, getTitleFont());
    gTitleFont = nullptr;
    EXPECT_EQ(nullptr, getTitleFont());
}

// The camera and video gizmos come with the program: their classes, the
// screens' model property text, the level reset of the video gizmos, and
// the game's own special textures.
TEST_F(ProgramStartup, RegistersTheGizmosAndResetsTheVideoGizmosWithTheLevel)
{
    for (const char* name : {"CRTTGizmo", "CVideoToTexture", "CVideoToTextureGizmo"}) {
        CEntity* e = gActorClassRegistry->createByClassName(name, error);
        ASSERT_NE(nullptr, e) << name << ": " << (const char*)error;
        delete e;
    }
    FastString missing;
    missingTextValueForms(missing);
    EXPECT_EQ(nullptr, std::strstr(missing, "CModelInstance")) << (const char*)missing;
    ASSERT_TRUE(isSeamLibraryBuilt("engine_render/video_screens"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (std::string(kSeamEntries[i].library) == "engine_render/video_screens") {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }

    CVideoToTextureGizmo gizmo;
    gizmo.onEnabled(true);
    ASSERT_TRUE(gVideoToTextureGizmoManager->isRegistered(&gizmo));
    // Empties the manager through the level hook without the gizmo being disabled. The gizmo is a
    // local, so it must not stay registered past the end of the test.
    gLevelPrepSystems.resetVideoToTextureGizmos();
    EXPECT_EQ(0, gVideoToTextureGizmoManager->getGizmoCount());

    // No level: the game's two textures only.
    gGame.createSpecialTextures();
    EXPECT_EQ(2, gSpecialTextures.renderTextureCount);
    EXPECT_EQ(256, gSpecialTextures.renderTextureSize[1][0]);
    // Frees what this test made, so that the textures do not carry over to the next one.
    CMini3D::freeSpecialTextures();
}

}  // namespace

namespace {

// The start-up's colour curves: one identity set in use for each manager,
// their script classes, and packages whose "_ccf" and "_cch" chunks reach
// the caches.
TEST_F(ProgramStartup, ColourCurvesStartAsIdentitySetsAndTheirChunksAreCached)
{
    EXPECT_EQ(gColorCurvesManager->getNumberOfColorCurvesAllocated(), 1);
    EXPECT_EQ(gColorCurvesManager->inUse(), 0);
    // An identity set returns a channel's own input unchanged and gives nothing across channels:
    // red from red is 200 for 200, and red with green is 0. The HDR inputs of 1000 go beyond a
    // byte's range, which the standard set does not need.
    EXPECT_EQ(gColorCurvesManager->getCCValue(0, eCCRed, eCCRed, 200), 200);
    EXPECT_EQ(gColorCurvesHDRManager->getCCValue(0, eCCRed, eCCRed, 1000), 1000);
    EXPECT_EQ(gColorCurvesHDRManager->getCCValue(0, eCCRed, eCCGreen, 1000), 0);
    char key[kVeskoErrorBufferSize];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CColorCurvesHDRManager", "void copyCC(int ccDest, int ccSrc)",
                                                            key, sizeof key));
    EXPECT_NE(VeskoVirtualMachine::findExport(key), nullptr);
    ASSERT_TRUE(isSeamLibraryBuilt("engine_render/color_curves"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (std::string(kSeamEntries[i].library) == "engine_render/color_curves") {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }

    // The caches may already hold entries, so the new ones are found by the old counts: a new
    // entry's index is the count before the load.
    const int standardBefore = CColorCurvesManager::CacheCount;
    const int hdrBefore = CColorCurvesHDRManager::CacheCount;
    CColorCurvesBuilder warm(false), bright(true);
    // One value in each set is moved off the identity, 100 to 120 and 900 to 1000, so the cached
    // data can be told from a default set.
    warm.at(eCCRed, eCCRed, 100) = 120;
    bright.at(eCCBlue, eCCBlue, 900) = 1000;
    CPkgBuilder package;
    package.addChunk("_ccf", "startup_warm", warm.build());
    package.addChunk("_cch", "startup_bright", bright.build());
    const HostBytes bytes = package.build();
    CInStreamMemory stream(bytes.data(), (int)bytes.size());
    char message[kPackageMessageSize] = "";
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    ASSERT_EQ(CColorCurvesManager::CacheCount, standardBefore + 1);
    ASSERT_EQ(CColorCurvesHDRManager::CacheCount, hdrBefore + 1);
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[standardBefore].data[100], 120);
    // The table is flat, with 1024 entries a curve and four curves, or 4096 entries, a block. Blue
    // is channel 2, so its own curve starts at 2 * 4096 + 2 * 1024 = 10240 and input 900 sits at
    // 11140. In the standard set red is channel 0, so input 100 is simply element 100.
    EXPECT_EQ(CColorCurvesHDRManager::aColorCurveCache[hdrBefore].data[2 * 4096 + 2 * 1024 + 900], 1000);
}

}  // namespace
