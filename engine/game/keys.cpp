// The key table, the typed-key buffer, the mouse values and CKey.
#include "engine/game/keys.h"

#include <cstring>

// Holds the key table, typed-key indexes and mouse values as globals, with CKey as the guarded way
// to them. The free functions reset this state without checking gAllowEditorMouseAndKeyboardInput,
// so they work even while CKey ignores its calls.
unsigned char keyset[kKeysetSize];
int keyBufferHead = 0;
int keyBufferTail = 0;
int mouseB = 0;
int mouseWheel = 0;
int mouseMickiesX = 0;
int mouseMickiesY = 0;
bool gAllowEditorMouseAndKeyboardInput = false;
bool overrideExtendedKeysSetting = false;
int keyScanMask = kKeyScanMaskBasic;

CKey gKey;

namespace {

bool isKeyDown(int code)
{
    return code >= 0 && code < kKeysetSize && keyset[code] != 0;
}

}  // namespace

void unbufferKeyboard()
{
    keyBufferHead = keyBufferTail = 0;
}

void clearKeyset()
{
    std::memset(keyset, 0, sizeof(keyset));
}

void clearMouse()
{
    mouseB = mouseWheel = mouseMickiesX = mouseMickiesY = 0;
}

bool CKey::debounce(int code)
{
    if (!gAllowEditorMouseAndKeyboardInput || code < 0 || code >= kKeysetSize)
        return false;
    bool down = keyset[code] != 0;
    // Clearing the entry consumes the press: a second call returns false until something sets the
    // key again.
    keyset[code] = 0;
    return down;
}

void CKey::clear()
{
    if (gAllowEditorMouseAndKeyboardInput)
        unbufferKeyboard();
}

void CKey::allowExtendedKeys(bool allow)
{
    if (!gAllowEditorMouseAndKeyboardInput)
        return;
    // The condition groups as (allow || overrideExtendedKeysSetting), so allow false with the
    // override set still gives 511.
    keyScanMask = allow || overrideExtendedKeysSetting ? kKeyScanMaskExtended : kKeyScanMaskBasic;
}

bool CKey::pressedCtrl() const
{
    return gAllowEditorMouseAndKeyboardInput && (isKeyDown(eKey_Ctrl) || isKeyDown(eKey_RightCtrl));
}

bool CKey::pressedAlt() const
{
    return gAllowEditorMouseAndKeyboardInput && (isKeyDown(eKey_Alt) || isKeyDown(eKey_RightAlt));
}
