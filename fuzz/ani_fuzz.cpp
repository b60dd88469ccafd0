// Animation files (".ani"): the input is read from memory; a file that
// loads has every list sampled before, at and between its keys, its root
// motion summed and every tag's transform taken, as the game does.
#include "engine/anim/skeleton_animation.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void sample(const SKeyFrameList& list, float frames)
{
    for (float t : {-1.0f, 0.0f, 0.5f, frames * 0.5f, frames, frames + 1.0f}) {
        list.vector(t);
        list.quat(t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CSkeletalAnimationFile file;
        FastString error;
        CInStreamMemory stream(data, (int)size);
        if (!file.loadStreamBinary(stream, error))
            return;
        const float frames = (float)file.frameCount;
        for (int i = 0; i < file.trackCount; ++i)
            sample(file.tracks[i].list, frames);
        sample(file.rootTranslation, frames);
        sample(file.rootRotation, frames);
        for (int i = 0; i < file.tagCount; ++i) {
            const CSkeletalAnimationFile::STag& tag = file.tags[i];
            sample(tag.translation, frames);
            sample(tag.rotation, frames);
            sample(tag.scale, frames);
            tag.getTagToBoneMatrixForFrame(0.0f, false);
            tag.getTagToBoneMatrixForFrame(frames, true);
            file.findTagByName(tag.name);
        }
        CVector moved;
        CQuat turned;
        file.sumCanceledMovement(0.0f, frames, &moved, &turned);
        file.sumCanceledMovement(frames, 0.0f, &moved, &turned);
    });
    return 0;
}
