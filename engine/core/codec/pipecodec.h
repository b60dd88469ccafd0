// CPipeCodec: a chain of codecs run as one. Stage i writes into a 2,048-byte
// buffer that stage i + 1 reads; the last stage writes to the caller's
// output. Data moves through the chain whenever there is room, and `end`
// ends the stages in order, each once everything before it has ended and
// its input is used up.
#pragma once

#include "engine/core/codec/codec.h"

#include <cstdint>

constexpr int kPipeBufferSize = 2048;

class CPipeCodec : public CCodec {
public:
    CPipeCodec() {}
    ~CPipeCodec() override;

    // The count, then for each stage an ECodec and a compressing flag (both
    // int). Replaces the previous stages; out of codec memory is fatal.
    void setCodecs(int count, ...);

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    // Moves data through the chain (ending the stages when asked): 1 no
    // further progress, 2 the caller's output is full, 0 a stage failed.
    int pipeData(COutStream& out, bool ending);

private:
    void freeStages();
    // Runs stage i from buffer i - 1 into `out`, ending it when everything
    // before it has ended and its input is used up.
    int runStage(int i, COutStream& out, bool& progress);

    int stageCount = 0;
    CCodec** stages = nullptr;
    uint8_t** buffers = nullptr;  // stageCount - 1 buffers
    int* fills = nullptr;         // bytes waiting in each buffer
    unsigned int endedCount = 0;
    bool moved = false;           // the last pipeData moved some data
};
