// A damage record for one call, on the engine's scratch stack: scripts may
// receive its address as a 32-bit word, which a record on the program
// stack could not give. Popped when the scope ends.
#pragma once

#include <new>

#include "engine/core/scratch.h"
#include "engine/entity/damage_info.h"

class CScratchDamageInfo {
public:
    CScratchDamageInfo() : info(new (pushScratchMemory(int(sizeof(SDamageInfo)))) SDamageInfo) {}
    ~CScratchDamageInfo()
    {
        info->~SDamageInfo();
        popScratchMemory(int(sizeof(SDamageInfo)));
    }
    SDamageInfo& operator*() const { return *info; }
    SDamageInfo* operator->() const { return info; }

private:
    SDamageInfo* info;

    CScratchDamageInfo(const CScratchDamageInfo&) = delete;
    CScratchDamageInfo& operator=(const CScratchDamageInfo&) = delete;
};
