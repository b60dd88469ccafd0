// Steps per second of the rigid-body core on two fixed scenes: a 20-link
// hinge chain hanging from the world, and 100 bodies joined in pairs by ball
// joints. Scenes are built from a fixed seed outside the timed region; each
// run steps a fresh scene for a fixed number of steps so that nothing falls
// asleep while it is measured.
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

const float kStep = 0.02f;
// At kStep this is 200 x 0.02 = 4 simulated seconds per scene.
const int kStepsPerScene = 200;

// The mass is that of a 1 x 0.2 x 0.2 box, long along x, whatever shape a caller attaches later.
// No geom is created here, so scenes built from these bodies alone have joints but no collisions.
dxBody* makeBody(dxWorld* w, float x, float y, float z)
{
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1.0f, 0.2f, 0.2f);
    BodySetMass(b, &m);
    BodySetPosition(b, x, y, z);
    BodyEnable(b);
    return b;
}

// Builds the chain stretched out along +x, so it starts level and swings down. Link i is centred
// at i + 0.5 and hinged at x = i: link 3 covers 3 to 4 and meets link 2 at x = 3. The hinge axes
// point along z, which keeps the swing in the x-y plane.
dxWorld* buildHingeChain(int links)
{
    dxWorld* w = WorldCreate();
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* prev = nullptr;
    for (int i = 0; i < links; i++) {
        dxBody* b = makeBody(w, float(i) + 0.5f, 0.0f, 0.0f);
        dxJoint* j = JointCreateHinge(w, nullptr);
        // On the first pass prev is null, which ties the link to the world. Attaching comes before
        // the anchor and axis, because those are given in world coordinates and relate to the
        // bodies already joined.
        JointAttach(j, b, prev);
        JointSetHingeAnchor(j, float(i), 0.0f, 0.0f);
        JointSetHingeAxis(j, 0.0f, 0.0f, 1.0f);
        prev = b;
    }
    return w;
}

dxWorld* buildPairs(int bodies, unsigned seed)
{
    dxWorld* w = WorldCreate();
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(-50.0f, 50.0f);
    std::uniform_real_distribution<float> spin(-5.0f, 5.0f);
    // Bodies are made two at a time, so an odd count would leave one out, and runScene's check of
    // activeCount against the count would then fail.
    for (int i = 0; i + 1 < bodies; i += 2) {
        // Separate declarators are evaluated left to right, so the draws go to x, y and z in a
        // fixed order.
        float x = place(rng), y = place(rng), z = place(rng);
        dxBody* a = makeBody(w, x, y, z);
        // The second body sits one unit along x, end to end with the first, so the ball joint at x
        // + 0.5 lies where the two ends meet.
        dxBody* b = makeBody(w, x + 1.0f, y, z);
        BodySetAngularVel(a, spin(rng), spin(rng), spin(rng));
        BodySetLinearVel(b, spin(rng), spin(rng), spin(rng));
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, a, b);
        JointSetBallAnchor(j, x + 0.5f, y, z);
    }
    return w;
}

// Times only the stepping: each iteration builds a scene through the build pointer, steps it,
// checks it and destroys it, with the clock paused around everything but the steps. The seed
// restarts at 12345 on every call and goes up by one per scene, so the sequence of scenes repeats
// from run to run.
void runScene(benchmark::State& state, dxWorld* (*build)(int, unsigned), int count)
{
    long steps = 0;
    unsigned seed = 12345;
    for (auto _ : state) {
        state.PauseTiming();
        dxWorld* w = build(count, seed++);
        state.ResumeTiming();
        for (int i = 0; i < kStepsPerScene; i++)
            WorldStepFast1(w, kStep, 10);
        steps += kStepsPerScene;
        state.PauseTiming();
        // A sleeping body costs less to step and would flatter the rate, so all count bodies must
        // still be active. This reads the world and so has to come before WorldDestroy.
        if (w->activeCount != count)
            state.SkipWithError("a body fell asleep while measured");
        WorldDestroy(w);
        state.ResumeTiming();
    }
    // A rate counter is divided by the measured time, which leaves out the paused building and
    // teardown.
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

// Gives the chain builder the signature runScene expects. The seed is dropped because the chain
// has nothing random in it.
dxWorld* buildChainScene(int links, unsigned) { return buildHingeChain(links); }

void BM_HingeChain20(benchmark::State& state) { runScene(state, buildChainScene, 20); }
void BM_Pairs100(benchmark::State& state) { runScene(state, buildPairs, 100); }

}  // namespace

BENCHMARK(BM_HingeChain20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pairs100)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Narrow-phase contacts per second by collider pair: 256 seeded
// configurations per pair, each shape turned at random and placed so that
// most pairs touch; the timed loop only calls Collide.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"

#include <vector>

namespace {

const int kColliderConfigs = 256;

// The class numbers are the ones the BM_Collide functions pass, and default takes 3 for the
// cylinder. The convex benchmarks call this with eGeomClass_ values, so the cases must stay in
// step with that enum. The null space leaves each geom to be destroyed by the caller.
dxGeom* makeBenchShape(int cls, std::mt19937& rng)
{
    std::uniform_real_distribution<float> size(0.4f, 1.6f);
    switch (cls) {
    case 0:
        return CreateSphere(nullptr, size(rng));
    case 1:
        return CreateBox(nullptr, size(rng), size(rng), size(rng));
    case 2:
        // Size runs from 0.4 to 1.6, so halving it gives a radius of 0.2 to 0.8, next to a length
        // of 0.4 to 1.6.
        return CreateCapsule(nullptr, 0.5f * size(rng), size(rng));
    default:
        return CreateCylinder(nullptr, 0.6f * size(rng), size(rng));
    }
}

// Turns the geom at random and puts each coordinate within reach of the origin. A reach of 0
// leaves the geom centred there, still turned, while drawing as many numbers as any other reach.
void placeAtRandom(dxGeom* g, std::mt19937& rng, float reach)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Four draws scaled to unit length make a valid rotation quaternion, though the turns are not
    // spread evenly over all rotations.
    float q[4] = {u(rng), u(rng), u(rng), u(rng)};
    Normalize4(q);
    // Three rows of four floats, the fourth in each row being padding.
    float R[12];
    dQtoR(q, R);
    GeomSetRotation(g, R);
    GeomSetPosition(g, reach * u(rng), reach * u(rng), reach * u(rng));
}

void runColliderPair(benchmark::State& state, int c1, int c2)
{
    // Each ordered pair of classes gets its own seed: sphere and box use 777 + 0 + 1 = 778,
    // cylinder against cylinder 777 + 48 + 3 = 828. Changing the class numbers therefore changes
    // the configurations.
    std::mt19937 rng(777u + 16u * (unsigned)c1 + (unsigned)c2);
    std::vector<dxGeom*> first, second;
    for (int i = 0; i < kColliderConfigs; i++) {
        dxGeom* a = makeBenchShape(c1, rng);
        dxGeom* b = makeBenchShape(c2, rng);
        // The first shape is offset by up to 0.8 on each axis and the second stays at the origin,
        // so the centres are at most about 1.39 apart.
        placeAtRandom(a, rng, 0.8f);
        placeAtRandom(b, rng, 0.0f);
        first.push_back(a);
        second.push_back(b);
    }
    ContactGeom contacts[16];
    long calls = 0, made = 0;
    for (auto _ : state) {
        // Nothing moves between iterations, so each one repeats the same 256 calls. At most 5
        // contacts are asked for, which fits the array of 16, and the last argument is the stride
        // between contacts.
        for (int i = 0; i < kColliderConfigs; i++)
            made += Collide(first[i], second[i], 5, contacts, sizeof(ContactGeom));
        calls += kColliderConfigs;
        benchmark::ClobberMemory();
    }
    state.counters["collides_per_second"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
    // The fallback to 1 avoids dividing zero by zero when the loop did not run.
    state.counters["contacts_per_call"] = double(made) / double(calls ? calls : 1);
    // The geoms were created without a space, so no space will free them.
    for (int i = 0; i < kColliderConfigs; i++) {
        GeomDestroy(first[i]);
        GeomDestroy(second[i]);
    }
}

void BM_CollideSphereBox(benchmark::State& state) { runColliderPair(state, 0, 1); }
void BM_CollideCapsuleBox(benchmark::State& state) { runColliderPair(state, 2, 1); }
void BM_CollideCapsuleCapsule(benchmark::State& state) { runColliderPair(state, 2, 2); }
void BM_CollideBoxBox(benchmark::State& state) { runColliderPair(state, 1, 1); }
void BM_CollideCylinderSphere(benchmark::State& state) { runColliderPair(state, 3, 0); }
void BM_CollideCylinderCapsule(benchmark::State& state) { runColliderPair(state, 3, 2); }
void BM_CollideCylinderBox(benchmark::State& state) { runColliderPair(state, 3, 1); }
void BM_CollideCylinderCylinder(benchmark::State& state) { runColliderPair(state, 3, 3); }

}  // namespace

BENCHMARK(BM_CollideSphereBox);
BENCHMARK(BM_CollideCapsuleBox);
BENCHMARK(BM_CollideCapsuleCapsule);
BENCHMARK(BM_CollideBoxBox);
BENCHMARK(BM_CollideCylinderSphere);
BENCHMARK(BM_CollideCylinderCapsule);
BENCHMARK(BM_CollideCylinderBox);
BENCHMARK(BM_CollideCylinderCylinder);

// Convex hulls (random boxes and tetrahedra as triangle meshes) against
// every other class, placed at random so that about half the pairs touch.
#include "engine/core/scratch.h"
#include "engine/physics/convex.h"

namespace {

dxGeom* makeBenchConvex(std::mt19937& rng)
{
    std::uniform_real_distribution<float> size(0.4f, 1.6f);
    // Half extents, so the full sides run from 0.4 to 1.6 like the other shapes.
    const float h[3] = {0.5f * size(rng), 0.5f * size(rng), 0.5f * size(rng)};
    float v[24];
    // Bit a of the corner number picks the sign on axis a: corner 5 is binary 101 and lies at (+x,
    // -y, +z). The triangle table below relies on this numbering.
    for (int k = 0; k < 8; k++)
        for (int a = 0; a < 3; a++)
            v[3 * k + a] = (k & (1 << a)) ? h[a] : -h[a];
    // Outward-wound: two triangles per face.
    static const unsigned short tris[36] = {0, 6, 2, 0, 4, 6, 1, 7, 5, 1, 3, 7, 0, 5, 4, 0, 1, 5,
                                            2, 7, 3, 2, 6, 7, 0, 3, 1, 0, 2, 3, 4, 7, 6, 4, 5, 7};
    return CreateConvex(nullptr, v, 8, tris, 12, nullptr, nullptr);
}

void runConvexPair(benchmark::State& state, int otherClass)
{
    // The scratch memory is shared by the whole process, and this function runs many times, so it
    // is set up only if still absent. This and the class set-up come before the first hull is
    // made.
    if (!gScratchMemory)
        initScratchMemory();
    initConvexClass();
    std::mt19937 rng(991u + (unsigned)otherClass);
    std::vector<dxGeom*> first, second;
    for (int i = 0; i < kColliderConfigs; i++) {
        dxGeom* a = makeBenchConvex(rng);
        // makeBenchShape has no convex case and would return a cylinder, so a second hull has to
        // be made separately.
        dxGeom* b = otherClass == eGeomClass_Convex ? makeBenchConvex(rng) : makeBenchShape(otherClass, rng);
        placeAtRandom(a, rng, 0.8f);
        placeAtRandom(b, rng, 0.0f);
        // The bounds depend on rotation and position, so they are computed after placement. Once
        // is enough, since nothing moves in the timed loop.
        a->computeAABB();
        b->computeAABB();
        first.push_back(a);
        second.push_back(b);
    }
    // The array length and the limit passed to Collide are the same constant and must stay so, or
    // contacts could be written past the end.
    ContactGeom contacts[kConvexMaxContacts];
    long calls = 0, made = 0;
    for (auto _ : state) {
        for (int i = 0; i < kColliderConfigs; i++)
            made += Collide(first[i], second[i], kConvexMaxContacts, contacts, sizeof(ContactGeom));
        calls += kColliderConfigs;
        benchmark::ClobberMemory();
    }
    state.counters["collides_per_second"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
    state.counters["contacts_per_call"] = double(made) / double(calls ? calls : 1);
    for (int i = 0; i < kColliderConfigs; i++) {
        GeomDestroy(first[i]);
        GeomDestroy(second[i]);
    }
}

void BM_CollideConvexSphere(benchmark::State& state) { runConvexPair(state, eGeomClass_Sphere); }
void BM_CollideConvexBox(benchmark::State& state) { runConvexPair(state, eGeomClass_Box); }
void BM_CollideConvexCapsule(benchmark::State& state) { runConvexPair(state, eGeomClass_Capsule); }
void BM_CollideConvexCylinder(benchmark::State& state) { runConvexPair(state, eGeomClass_Cylinder); }
void BM_CollideConvexConvex(benchmark::State& state) { runConvexPair(state, eGeomClass_Convex); }

}  // namespace

BENCHMARK(BM_CollideConvexSphere);
BENCHMARK(BM_CollideConvexBox);
BENCHMARK(BM_CollideConvexCapsule);
BENCHMARK(BM_CollideConvexCylinder);
BENCHMARK(BM_CollideConvexConvex);

// Broad phase: pairs found per second by the sweep-and-prune space for 1,000
// boxes that all move every collide, wandering inside a 60 x 10 x 60 region
// (a few hundred overlapping pairs at any time).
#include "engine/math/box3d.h"
#include "engine/physics/sweep_objects.h"
#include "engine/physics/sweep_space.h"

namespace {

// The space hands the callback its own copy of the context, so the count
// lives here.
int64_t gSweepPairsFound = 0;
// Runs once per reported pair, so its cost is part of the timed collide and is kept to one
// increment.
void countPair(void*, dxGeom*, dxGeom*) { ++gSweepPairsFound; }

// Body i owns velocity[3 * i] to velocity[3 * i + 2], which are distances per moveBoxes call, not
// per second. The struct frees nothing itself: the benchmark destroys the space and the world.
struct SMovingBoxes {
    dxWorld* world;
    dxSweepSpace* space;
    std::vector<dxBody*> bodies;
    std::vector<float> velocity;  // three per body
};

SMovingBoxes buildMovingBoxes(int count, unsigned seed)
{
    SMovingBoxes s;
    s.world = WorldCreate();
    gSweepObjects->init();
    gSweepObjects->reset();
    // The quadtree reaches past the region the boxes roam. A centre can overshoot 30 by up to 0.3
    // and a box reaches at most 1 further, giving 31.3, well inside 40.
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-40, -10, -40), CVector(40, 20, 40)));
    s.space = dSweepSpaceCreate(nullptr);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(-30.0f, 30.0f);
    std::uniform_real_distribution<float> height(0.0f, 10.0f);
    std::uniform_real_distribution<float> side(0.5f, 2.0f);
    std::uniform_real_distribution<float> speed(-0.3f, 0.3f);
    for (int i = 0; i < count; i++) {
        dxBody* b = makeBody(s.world, place(rng), height(rng), place(rng));
        // The world is never stepped in this benchmark, so it does not matter that the box's size
        // differs from the one makeBody took the mass from.
        dxGeom* g = CreateBox(s.space, side(rng), side(rng), side(rng));
        GeomSetBody(g, b);
        s.bodies.push_back(b);
        for (int k = 0; k < 3; k++)
            s.velocity.push_back(speed(rng));
    }
    return s;
}

// Moves the bodies by setting positions directly, without the solver, so the benchmark measures
// the broad phase and not the dynamics.
void moveBoxes(SMovingBoxes& s)
{
    const float lo[3] = {-30.0f, 0.0f, -30.0f}, hi[3] = {30.0f, 10.0f, 30.0f};
    for (size_t i = 0; i < s.bodies.size(); i++) {
        const float* p = BodyGetPosition(s.bodies[i]);
        float q[3];
        for (int k = 0; k < 3; k++) {
            float& v = s.velocity[3 * i + k];
            q[k] = p[k] + v;
            // The direction flips after the move, so a box may end a step slightly outside. From
            // 29.9 with a speed of 0.3 it goes to 30.2, the speed becomes -0.3, and the next step
            // brings it back to 29.9.
            if (q[k] < lo[k] || q[k] > hi[k])
                v = -v;
        }
        BodySetPosition(s.bodies[i], q[0], q[1], q[2]);
    }
}

void BM_SweepPairs1000MovingBoxes(benchmark::State& state)
{
    SMovingBoxes s = buildMovingBoxes(1000, 2024u);
    SPhysicsContext context = {s.world, s.space, nullptr};
    SpaceCollide(s.space, &context, countPair);  // boxes enter the sweep
    // The count is global and survives earlier runs as well as the warm-up collide above, so it is
    // cleared just before timing.
    gSweepPairsFound = 0;
    for (auto _ : state) {
        // Moving the boxes is inside the timed region, so the pairs rate includes the cost of
        // setting 1,000 positions.
        moveBoxes(s);
        SpaceCollide(s.space, &context, countPair);
    }
    state.counters["pairs"] = benchmark::Counter((double)gSweepPairsFound, benchmark::Counter::kIsRate);
    state.counters["pairsPerCollide"] = (double)gSweepPairsFound / (double)state.iterations();
    // The geoms' space goes before the world, and the shared sweep state is cleared last, so that
    // the next build can start it afresh.
    SpaceDestroy(s.space);
    WorldDestroy(s.world);
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
}

}  // namespace

BENCHMARK(BM_SweepPairs1000MovingBoxes)->Unit(benchmark::kMicrosecond);

// The physics manager: frames of CPhysics::process(0.04, 2) for 200 boxes
// dropped in a loose grid onto a ground plane standing in for the level
// set, so that they hit the ground and their neighbours. Each run steps a
// fresh scene for 50 frames (two seconds of play) from a fixed seed.
#include "engine/physics/physics.h"

namespace {

const int kManagerBodies = 200;
const int kManagerFrames = 50;

// The plane has normal (0, 1, 0) and offset 0, so the ground is y = 0. The space argument is there
// to fit the hook's signature and is not used.
dxGeom* createBenchGround(dxSpace*)
{
    dxGeom* g = new dxPlane(nullptr, 0.0f, 1.0f, 0.0f, 0.0f);
    g->computeAABB();
    return g;
}

void buildManagerScene(unsigned seed)
{
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-40, -10, -40), CVector(40, 30, 40)));
    // The hook is installed before the manager is brought up, so that the plane is in place of a
    // level set by the time bodies are added.
    gPhysicsLevelSetHooks.createSet = createBenchGround;
    gPhysics->init();
    gPhysics->initSet();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::uniform_real_distribution<float> height(0.6f, 3.0f);
    std::uniform_real_distribution<float> angle(-0.5f, 0.5f);
    for (int i = 0; i < kManagerBodies; i++) {
        // Twenty columns by ten rows, 1.1 apart. Box 45 is in column 5, row 2, so before jitter x
        // = 5.5 - 11 = -5.5 and z = 2.2 - 5.5 = -3.3. Neighbouring unit boxes have a gap of only
        // 0.1, and the jitter of up to 0.2 each way can close it.
        float x = 1.1f * float(i % 20) - 11.0f + jitter(rng);
        float z = 1.1f * float(i / 20) - 5.5f + jitter(rng);
        dxBody* b = makeBody(gPhysics->mainWorld, x, height(rng), z);
        float R[12];
        // Both axes have a zero z component, so the boxes tilt about z alone. The first axis leans
        // at most atan(0.5), about 27 degrees.
        dRFrom2Axes(R, 1.0f, angle(rng), 0.0f, angle(rng), 1.0f, 0.0f);
        BodySetRotation(b, R);
        dxGeom* g = CreateBox(gPhysics->mainSpace, 1.0f, 1.0f, 1.0f);
        GeomSetBody(g, b);
    }
}

// Undoes buildManagerScene in reverse, the set before the manager and the shared sweep state last,
// since the next iteration sets all of it up again.
void killManagerScene()
{
    gPhysics->killSet();
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
}

void BM_ManagerFrame200BodiesOnPlane(benchmark::State& state)
{
    long frames = 0;
    long awake = 0;
    unsigned seed = 4242u;
    for (auto _ : state) {
        state.PauseTiming();
        buildManagerScene(seed++);
        state.ResumeTiming();
        for (int i = 0; i < kManagerFrames; i++)
            gPhysics->process(0.04f, 2);
        frames += kManagerFrames;
        state.PauseTiming();
        // Read before the teardown, which takes the manager's world with it. Unlike runScene,
        // bodies may fall asleep here, so the average left awake is reported to show how much work
        // the last frames had.
        awake += gPhysics->mainWorld->activeCount;
        killManagerScene();
        state.ResumeTiming();
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["awake_at_end"] = double(awake) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_ManagerFrame200BodiesOnPlane)->Unit(benchmark::kMillisecond);
