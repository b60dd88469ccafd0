// Animated model tests' shared set-up: a one-mesh model built on the test
// disc, a model actor set up on it, and frames run until playing ends.
#pragma once

#include "engine/actors/animated_model.h"
#include "engine/core/strlist.h"
#include "engine/math/euler_angles.h"
#include "tests/engine/render/model_fixture.h"

class AnimatedModelFixture : public RenderModelTest {
protected:
    // A one-mesh model of `frames` frames at `fps`; with `withArm`, a
    // collision part "arm_box" that moves from z 0 to z 4 over the frames.
    void addAnimatedModel(const char* name, int frames, float fps, bool withArm = false)
    {
        SSmbBuild b = oneMeshModel();
        b.frameCount = frames;
        b.framesPerSecond = fps;
        if (withArm) {
            SSmbCollisionPart arm;
            arm.name = "arm_box";
            arm.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};
            arm.indices = {0, 1, 2, 1, 3, 2};
            b.collisionParts.push_back(arm);
        }
        b.partTree.assign(b.totalParts(), 0);
        for (int f = 0; f < frames; ++f)
            for (int p = 0; p < b.totalParts(); ++p)
                b.keys.push_back(smbTurnKey(0, 0, 0, p == 1 ? 4.0f * f / float(frames - 1) : 0.0f));
        addModel(name, b);
        mountDisc();
    }
    bool setUp(CAnimatedModel& m, const char* model, bool collision = false)
    {
        m.modelInstance.setModelName(model);
        m.useCollisionParts = collision;
        m.warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        return m.setup(error, warnings);
    }
    // Frames of dt until playing ends (at most `limit`); -1 when it never ends.
    static int framesUntilStopped(CAnimatedModel& m, float dt, int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            m.process(dt);
            if (!m.isPlaying())
                return i;
        }
        return -1;
    }

    FastString error;
    CStrList warnings;
};
