// CSndDialogueEvent (see snd_dialogue.h).
#include "sound/objects/snd_dialogue.h"

#include "engine/core/byteorder.h"

#include <new>

// Creates an event and enters it in the index still empty; SetInitialValues then fills it from the
// bank body. The IDs are converted from big-endian, while the tree is copied as raw bytes into
// m_tree, which also keeps the ID count as its depth.
CSndDialogueEvent* CSndDialogueEvent::Create(uint32_t id)
{
    return sndEnterIndex(new (std::nothrow) CSndDialogueEvent(id), eSndIndex_DialogueEvents);
}

CSndDialogueEvent::~CSndDialogueEvent()
{
    ::operator delete(m_pIDs);
}

SNDRESULT CSndDialogueEvent::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    const uint32_t count = in.be32();
    // The counts are checked against the body before anything is made.
    if (!in.ok() || !in.has(size_t(count) * 4))
        return SND_Fail;
    const uint8_t* ids = in.view(size_t(count) * 4);
    const uint32_t treeSize = in.be32();
    const uint8_t first = in.u8();
    const uint8_t second = in.u8();
    const uint8_t* tree = in.ok() ? in.view(treeSize) : nullptr;
    if (!in.ok())
        return SND_Fail;
    ::operator delete(m_pIDs);
    // Nulled at once, so a count of 0 or a failed allocation leaves no freed pointer for the
    // destructor.
    m_pIDs = nullptr;
    if (count) {
        m_pIDs = static_cast<uint32_t*>(::operator new(size_t(count) * 4, std::nothrow));
        if (!m_pIDs)
            return SND_InsufficientMemory;
        for (uint32_t i = 0; i < count; ++i)
            m_pIDs[i] = readBE32(ids + size_t(i) * 4);
    }
    return m_tree.Init(count, tree, treeSize, first, second);
}
