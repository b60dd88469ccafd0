// Camera path level text: the input is level text loaded from memory into a
// game base with the path classes registered; a path it places ("Path") is
// built from its keys, evaluated along and beyond its length in every loop
// type, searched for closest times and written back as text.
#include "engine/actors/camera_path_actor.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "fuzz/support/level_game.h"

#include <cmath>
#include <cstdlib>

namespace {

void registerPathClasses()
{
    if (!gActorClassRegistry->findByClassName("CActor"))
        CActor::initClass(gActorClassRegistry);
    CSplinePath::initClass(gActorClassRegistry);
    CCameraPathActor::initClass(gActorClassRegistry);
}

void exercise(CActor* actor)
{
    if (!actor || actor->getClassType() != &CCameraPathActor::registryEntry)
        return;
    CCameraPathActor* path = static_cast<CCameraPathActor*>(actor);
    path->setupPath();
    const float total = path->getTotalTime();
    CCameraPathActor::CameraPathSKey key;
    for (int loop = 0; loop < 4; ++loop) {
        path->loopType = loop;
        for (int i = -2; i < 12; ++i) {
            float focal = 0;
            path->evalCamera(total * i / 8.0f, nullptr, nullptr, &focal);
            path->bEval(float(i), &key, nullptr);
        }
    }
    int hintKey = 0;
    float hintParam = 0;
    path->findClosestTimeToPoint(CVector(1, 2, 3), &hintKey, &hintParam, 0.01f);
    path->findClosestTimeToPoint(CVector(-4, 0, 9), nullptr, nullptr, 0.01f);
    char buffer[65536];
    COutStreamMemory out(buffer, sizeof buffer);
    CWriter writer(out);
    DynamicString error;
    path->writeText(writer, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLevelTextInput(data, size, registerPathClasses,
                       [](CGameBase& game) { exercise(game.findActorByName("Path")); });
    return 0;
}
