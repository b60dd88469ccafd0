// SndDecisionTree: a dialogue event's decision tree, kept as the bank
// stores it. Nothing in the engine reads the tree data or its two
// settings; the event keeps them for the game's dialogue tools.
#pragma once

#include "sound/snd_types.h"

#include <cstdint>

struct SndDecisionTree {
    SndDecisionTree() = default;
    ~SndDecisionTree() { Term(); }
    SndDecisionTree(const SndDecisionTree&) = delete;
    SndDecisionTree& operator=(const SndDecisionTree&) = delete;

    // Copies size bytes of data (none for 0) and stores the depth and the
    // settings: 1, or 52 when the copy cannot be made (the depth and the
    // settings are then left as they were).
    SNDRESULT Init(uint32_t depth, const void* data, uint32_t size, uint8_t first, uint8_t second);
    // Frees the data.
    void Term();

    uint32_t m_depth = 0;  // the number of IDs of the event
    uint8_t* m_pData = nullptr;  // owned
    uint32_t m_size = 0;
    uint16_t m_first = 0;
    uint8_t m_second = 0;
};
