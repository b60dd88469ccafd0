// Helpers of the physics tests: contact blocks made the way the contact
// processing makes them, small scene builders and a check that a body stayed finite.
#pragma once

#include "engine/physics/body.h"
#include "engine/physics/joint.h"

#include <gtest/gtest.h>

#include <cmath>

// Makes `count` contact joints between b1 and b2 (either may be null) from
// the group's current stack, links them into the bodies' contact lists and
// raises the world's contact joint count. Each contact gets the position,
// normal and depth given and a surface of friction mu without other modes.
dxJointContactGroup* makeTestContacts(dxWorld* w, dxJointGroup* group, dxBody* b1, dxBody* b2, int count,
                                      const float (*pos)[3], const float* normal, float depth, float mu);

// A body of mass m (a solid sphere of radius r) at (x, y, z), enabled.
dxBody* makeTestBody(dxWorld* w, float x, float y, float z, float m = 1.0f, float r = 0.5f);

// Steps the world once with contacts between body and the static ground
// plane y = 0 at the four corners of a box of half size h standing on it
// (when it touches); the group is cleared after the step.
void stepBoxOnGround(dxWorld* w, dxJointGroup* group, dxBody* box, float h, float dt);

// True when the body's position, velocities and orientation are all numbers.
inline bool bodyFinite(const dxBody* b)
{
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(b->position[i]) || !std::isfinite(b->linearVel[i]) || !std::isfinite(b->angularVel[i]))
            return false;
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(b->quaternion[i]))
            return false;
    return true;
}

// A world with a joint group for the step's contacts.
class PhysicsWorldTest : public testing::Test {
protected:
    void SetUp() override
    {
        w = WorldCreate();
        group = JointGroupCreate(0);
    }
    void TearDown() override
    {
        JointGroupDestroy(group);
        WorldDestroy(w);
    }

    dxWorld* w = nullptr;
    dxJointGroup* group = nullptr;
};
