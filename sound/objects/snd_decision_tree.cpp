// SndDecisionTree (see snd_decision_tree.h).
#include "sound/objects/snd_decision_tree.h"

#include <cstring>
#include <new>

// Keeps one owned copy of the tree bytes. Init frees the old block before allocating, so data must
// not point into it, and Term nulls the pointer so that it can run again.
SNDRESULT SndDecisionTree::Init(uint32_t depth, const void* data, uint32_t size, uint8_t first, uint8_t second)
{
    Term();
    if (size) {
        m_pData = static_cast<uint8_t*>(::operator new(size, std::nothrow));
        if (!m_pData)
            return SND_InsufficientMemory;
        std::memcpy(m_pData, data, size);
        m_size = size;
    }
    m_depth = depth;
    m_first = first;
    m_second = second;
    return SND_Success;
}

void SndDecisionTree::Term()
{
    ::operator delete(m_pData);
    m_pData = nullptr;
    m_size = 0;
}
