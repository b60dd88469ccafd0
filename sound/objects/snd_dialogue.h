// CSndDialogueEvent: a dialogue event (bank item type 15): the IDs of its
// levels and its decision tree, both kept as the bank gives them. Events
// live in the dialogue-event table of the engine's index from their bank
// read until their last reference goes; a second bank holding the same ID
// shares the first event. Nothing in the engine looks them up yet. Bank
// thread under g_csMain.
#pragma once

#include "sound/objects/snd_decision_tree.h"
#include "sound/snd_hirc.h"

class CSndDialogueEvent : public CSndHircObject {
public:
    // A new event with reference count 1 in its table; null when memory
    // runs out.
    static CSndDialogueEvent* Create(uint32_t id);
    ~CSndDialogueEvent() override;

    // Body: u32 ID (skipped), u32 ID count n, n IDs, u32 tree size s, two
    // u8 settings, s bytes of tree. 1; 2 for a body shorter than its
    // counts; 52 out of memory.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;

    uint32_t IDCount() const { return m_tree.m_depth; }
    // Null when the event has no IDs.
    const uint32_t* IDs() const { return m_pIDs; }
    const SndDecisionTree& Tree() const { return m_tree; }

private:
    explicit CSndDialogueEvent(uint32_t id) : CSndHircObject(id) {}
    uint32_t* m_pIDs = nullptr;  // owned
    SndDecisionTree m_tree;
};
