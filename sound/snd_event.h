// CSndEvent: what the game posts, a list of actions in bank order.
//
// The event holds one reference on each of its actions; actions must be in
// the action index before an event that lists them is read. Events are
// indexed by ID (the event table) only once their body read well
// (AddToIndex), and reference-counted like every indexed object.
#pragma once

#include "sound/snd_index.h"

class CSndAction;

class CSndEvent : public CSndIndexable {
public:
    // An event with an empty list, not indexed; null when memory runs out.
    static CSndEvent* CreateNoIndex(uint32_t id);
    // The event with ID id from the event index, with a reference, or null.
    static CSndEvent* GetAndAddRef(uint32_t id);

    ~CSndEvent() override;

    // Reads the bank body (ID, action count, action IDs): 1; 14 for an
    // action ID of 0; 2 for an action not in the index; 7 when the body runs
    // past its size. The actions read before a failure stay listed.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size);
    void AddToIndex();

    CSndAction* FirstAction() const { return m_pFirstAction; }
    uint32_t ActionCount() const { return m_uActionCount; }

    uint32_t m_uPrepareCount = 0;  // preparations by the bank manager

private:
    explicit CSndEvent(uint32_t id) : CSndIndexable(id) {}
    void append(CSndAction* action);

    CSndAction* m_pFirstAction = nullptr;
    CSndAction* m_pLastAction = nullptr;
    uint32_t m_uActionCount = 0;
};
