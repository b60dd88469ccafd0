/*
 * Runs a chain of codecs as one codec, with a fixed-size buffer between each stage and the next.
 * Input goes through stage 0 into the first buffer, and pipeData then moves bytes from buffer to
 * buffer until the last stage writes to the caller's output. The fill counts and endedCount
 * outlive a call, so a call that stopped at a full output is resumed by the next one. setCodecs
 * comes first, and start readies the same chain for another stream.
 */
#include "engine/core/codec/pipecodec.h"

#include "engine/core/codec/codec_heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"

#include <cstdarg>
#include <cstring>

CPipeCodec::~CPipeCodec()
{
    freeStages();
    codecFree(stages);
    codecFree(buffers);
    codecFree(fills);
}

void CPipeCodec::freeStages()
{
    for (int i = 0; i < stageCount; ++i) {
        releaseCodec(stages[i]);
        stages[i] = nullptr;
    }
    for (int i = 0; i + 1 < stageCount; ++i) {
        codecFree(buffers[i]);
        buffers[i] = nullptr;
    }
}

void CPipeCodec::setCodecs(int count, ...)
{
    // Must run while stageCount still holds the old count, which says how many stages and buffers
    // there are to release.
    freeStages();
    if (count != stageCount) {
        codecFree(stages);
        codecFree(buffers);
        codecFree(fills);
        stages = nullptr;
        buffers = nullptr;
        fills = nullptr;
        stageCount = 0;
        if (count > 0) {
            stages = static_cast<CCodec**>(codecAlloc(count * static_cast<int>(sizeof(CCodec*))));
            buffers = static_cast<uint8_t**>(codecAlloc(count * static_cast<int>(sizeof(uint8_t*))));
            fills = static_cast<int*>(codecAlloc(count * static_cast<int>(sizeof(int))));
            if (!stages || !buffers || !fills)
                GTFO("Out of codec memory");
            std::memset(stages, 0, count * sizeof(CCodec*));
            std::memset(buffers, 0, count * sizeof(uint8_t*));
        }
        stageCount = count;
    }
    va_list args;
    va_start(args, count);
    // Each stage takes two int arguments, its kind and then nonzero to compress, so the caller
    // passes exactly 2 * count of them, first stage first.
    for (int i = 0; i < count; ++i) {
        int kind = va_arg(args, int);
        int compress = va_arg(args, int);
        stages[i] = getCodec(static_cast<ECodec>(kind), compress != 0);
        if (!stages[i])
            GTFO("Error allocating codec type %d", kind);
    }
    va_end(args);
    // buffers[i] joins stage i to stage i + 1, so three stages use two buffers and the last slot
    // stays null.
    for (int i = 0; i + 1 < count; ++i) {
        buffers[i] = static_cast<uint8_t*>(codecAlloc(kPipeBufferSize));
        if (!buffers[i])
            GTFO("Out of codec memory");
        fills[i] = 0;
    }
    endedCount = 0;
}

void CPipeCodec::start()
{
    for (int i = 0; i < stageCount; ++i)
        stages[i]->start();
    for (int i = 0; i + 1 < stageCount; ++i)
        fills[i] = 0;
    endedCount = 0;
}

int CPipeCodec::convertData(CInStream& in, COutStream& out)
{
    if (stageCount == 0)
        return CCodec::convertData(in, out);
    if (stageCount == 1)
        return stages[0]->convertData(in, out);
    for (;;) {
        bool inputDone = false;
        bool produced = false;
        if (fills[0] < kPipeBufferSize) {
            COutStreamMemory buffer(buffers[0] + fills[0], kPipeBufferSize - fills[0]);
            int r = stages[0]->convertData(in, buffer);
            if (r == 0)
                return 0;
            fills[0] += buffer.tell();
            produced = buffer.tell() > 0;
            inputDone = r == 1;
        }
        int r = pipeData(out, false);
        if (r == 0)
            return 0;
        // Comes before the inputDone test: even with the input used up, a full output must bring
        // the caller back for the bytes still in the chain.
        if (r == 2)
            return 2;
        if (inputDone)
            return 1;
        // Stage 0 made nothing and nothing moved: the chain is stuck, and
        // another pass would not change that.
        if (!produced && !moved)
            return 0;
    }
}

int CPipeCodec::end(COutStream& out)
{
    if (stageCount == 0)
        return 1;
    if (stageCount == 1)
        return stages[0]->end(out);
    return pipeData(out, true);
}

int CPipeCodec::runStage(int i, COutStream& out, bool& progress)
{
    // A stage runs even on an empty buffer, so that output it still holds
    // (a run, a string, a block) moves on as soon as there is room.
    CInStreamMemory input(buffers[i - 1], fills[i - 1]);
    int r = stages[i]->convertData(input, out);
    int consumed = input.tell();
    if (consumed > 0) {
        // The unread rest moves to the front, so free room is always one piece at the tail: with
        // 100 bytes held and 60 consumed, 40 move down and the next write starts at 40.
        fills[i - 1] -= consumed;
        std::memmove(buffers[i - 1], buffers[i - 1] + consumed, fills[i - 1]);
        progress = true;
    }
    if (r != 1)
        return r;
    // Stage i may end only once the stages before it have ended and its own input is used up.
    // While endedCount is 0 this never holds, as i starts at 1, so plain conversion ends nothing.
    if (static_cast<unsigned int>(i) == endedCount) {
        int e = stages[i]->end(out);
        if (e != 1)
            return e;
        ++endedCount;
    }
    return 1;
}

int CPipeCodec::pipeData(COutStream& out, bool ending)
{
    const unsigned int count = static_cast<unsigned int>(stageCount);
    bool progress = true;
    moved = false;
    while (progress && endedCount < count) {
        progress = false;
        // Stage 0 may need several passes to end: a result of 2 leaves endedCount at 0, and it is
        // called again once stage 1 has made room.
        if (ending && endedCount == 0 && fills[0] < kPipeBufferSize) {
            COutStreamMemory buffer(buffers[0] + fills[0], kPipeBufferSize - fills[0]);
            int r = stages[0]->end(buffer);
            if (r == 0)
                return 0;
            if (r == 1)
                endedCount = 1;
            if (buffer.tell() > 0) {
                fills[0] += buffer.tell();
                progress = true;
            }
        }
        // Stages already ended are skipped. One pass can end several in turn, since each end
        // raises endedCount to the next i.
        int first = endedCount > 1 ? static_cast<int>(endedCount) : 1;
        for (int i = first; i + 1 < stageCount; ++i) {
            if (fills[i] >= kPipeBufferSize)
                continue;
            COutStreamMemory buffer(buffers[i] + fills[i], kPipeBufferSize - fills[i]);
            int r = runStage(i, buffer, progress);
            if (buffer.tell() > 0) {
                fills[i] += buffer.tell();
                progress = true;
            }
            // A 2 from a middle stage only means its buffer is full, which the next stage
            // relieves, so it is not passed on.
            if (r == 0)
                return 0;
        }
        int last = stageCount - 1;
        int before = out.tell();
        int r = runStage(last, out, progress);
        if (out.tell() != before)
            progress = true;
        // Gathered over all passes, because the loop usually stops on a pass without progress;
        // convertData reads it to tell a stuck chain from a drained one.
        moved = moved || progress;
        if (r == 0)
            return 0;
        if (r == 2)
            return 2;
    }
    if (!progress && ending && endedCount < count)
        GTFO("Weirdness in piped decompression");
    return 1;
}
