// CCheesyCipher: the engine's own reversible byte scrambling. Each byte is
// offset by the low byte of a 24-bit key that advances one congruential
// step per byte, then mapped through a fixed substitution table (and the
// reverse for unscrambling). Not cryptography: it only keeps bytes from
// reading as plain text.
#pragma once

#include "engine/core/codec/codec.h"

#include <cstdint>

class CCheesyCipher : public CCodec {
public:
    enum EMode { eMode_Scramble = 0, eMode_Unscramble = 1 };

    // The key starts from the fixed seed here; start() leaves it alone.
    explicit CCheesyCipher(int mode);
    // An unknown mode is fatal ("Invalid mode.").
    int convertData(CInStream& in, COutStream& out) override;

private:
    int mode;
    uint32_t key;  // 24 bits
};
