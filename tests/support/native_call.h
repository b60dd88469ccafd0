// Calls a registered script function the way the script machine does:
// found by its class (null for a global) and declaration, handed the frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"

inline void callNativeExport(const char* className, const char* declaration, uint32_t* frame)
{
    char key[512];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key));
    const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
    ASSERT_NE(nullptr, entry) << key;
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
}
