// Helpers of the physics manager and pinch tests: a fixture that starts the
// manager over a small level box with a ground plane as the level's set
// geom, body builders in both worlds, and a recorder of the callbacks the
// manager makes.
#pragma once

#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What the callbacks saw, in the order they were made.
struct SPhysicsEventLog {
    std::vector<std::string> events;
    // Per contact callback: the geoms and first contact of the group, and
    // the notified body's height at the time.
    struct SContactSeen {
        const dxJointContactGroup* group;
        dxGeom* geom1;
        dxGeom* geom2;
        int count;
        float normal[3];
        float depth;
        float height;
    };
    std::vector<SContactSeen> contacts;
};

// The notify context of a recorded geom or body: its name and the log.
struct SRecorded {
    const char* name;
    SPhysicsEventLog* log;
    dxBody* body;
};

void recordContact(void* context, const dxJointContactGroup* group);
void recordMoved(void* context);
// Logs the manager's call only (null force and torque), not the solver's.
void recordDerivative(void* context, float* force, float* torque, float dt);
// The collide filter of a recorded geom: logs "<name> collide", allows all.
bool recordCollide(void* context, dxGeom* g1, dxGeom* g2);

class PhysicsManagerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A box geom of the given size in the main space on a new enabled body
    // of the given mass at (x, y, z).
    dxGeom* addMainBox(float x, float y, float z, float size, float mass = 1.0f);
    // A static box geom (no body) in the main space.
    dxGeom* addStaticBox(float x, float y, float z, float size);
    // A box geom in the debris space on a new enabled body of the debris world.
    dxGeom* addDebrisBox(float x, float y, float z, float size);
    // Hooks the geom's contact callback and its body's moved and derivative
    // callbacks to the log under the name.
    void record(dxGeom* g, const char* name);
    // Makes the level set (the ground plane y = 0) through initSet.
    void loadLevelSet();

    SPhysicsEventLog log;
    std::vector<SRecorded*> recorded;
};

// Sets the geom's position through its body (and the body's previous position).
inline void placeBody(dxGeom* g, float x, float y, float z) { BodySetPosition(g->body, x, y, z); }
