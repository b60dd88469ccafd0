// CSndState: the values a state gives the nodes that use its state group
// (bank item type 1): volume, LFE volume, pitch and low-pass filter. Kept in
// the state index; the state manager that applies them comes later.
#pragma once

#include "sound/snd_hirc.h"

class CSndState : public CSndHircObject {
public:
    // A state with reference count 1 in the state index; null when memory
    // runs out.
    static CSndState* Create(uint32_t id);
    // Body: u32 ID, f32 volume, f32 LFE volume, f32 pitch, f32 low-pass
    // filter; 7 when shorter.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;

    float volume = 0.0f;
    float lfeVolume = 0.0f;
    float pitch = 0.0f;
    float lpf = 0.0f;

private:
    explicit CSndState(uint32_t id) : CSndHircObject(id) {}
};
