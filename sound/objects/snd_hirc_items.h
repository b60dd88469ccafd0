// The objects the bank's hierarchy items create, by item type, and the
// records of the item types whose subsystems are not built yet.
#pragma once

#include "sound/snd_hirc.h"

// Item objects that only hold their place in their index until their
// subsystems come: dialogue events and custom effects. The body is
// consumed unread after its ID.
class CSndItemRecord : public CSndHircObject {
public:
    CSndItemRecord(uint32_t id, uint8_t type) : CSndHircObject(id), m_type(type) {}
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool) override
    {
        return size >= 4 ? SND_Success : SND_InvalidFile;
    }
    uint8_t Type() const { return m_type; }

private:
    uint8_t m_type;
};

// Creates the object of an item type (2, 5-9, 14-19) in its index.
CSndHircObject* sndCreateHircItem(uint8_t type, uint32_t id);
