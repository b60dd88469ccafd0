// The keyboard as the engine sees it: the key table by scan code, the typed-
// key buffer, the mouse values and the CKey accessor (gKey).
//
// On the console nothing fills the keyboard and the mouse: the only writer
// of the key table is the menu control mode, which turns remote buttons and
// the d-pad into the arrow, Enter, Escape and PLUS keys (menu_controls.h);
// the mouse values stay 0. CKey answers only while
// gAllowEditorMouseAndKeyboardInput is set (the game sets it at start);
// otherwise every member does nothing and answers false or 0. Codes outside
// the table read as up and are never written. Main thread only.
#pragma once

// Entries of the key table: scan codes, codes above 255 being the extended
// keys.
const int kKeysetSize = 600;
// Scan-code masks of the keyboard scan, without and with the extended keys.
const int kKeyScanMaskBasic = 127;
const int kKeyScanMaskExtended = 511;

// Scan codes the engine names.
enum EKeyCode {
    eKey_Escape = 1,
    eKey_Enter = 28,
    eKey_Ctrl = 29,
    eKey_Alt = 56,
    eKey_Up = 72,
    eKey_Left = 75,
    eKey_Right = 77,
    eKey_Down = 80,
    eKey_RightCtrl = 285,
    eKey_RightAlt = 312,
    eKey_Plus = 524,  // the remote's PLUS in the menu control mode
};

// Key states by scan code: 1 down, 0 up.
extern unsigned char keyset[kKeysetSize];
// The typed-key buffer's indexes; equal when it is empty.
extern int keyBufferHead;
extern int keyBufferTail;
// Mouse state; 0 on the console.
extern int mouseB;
extern int mouseWheel;
extern int mouseMickiesX;
extern int mouseMickiesY;

extern bool gAllowEditorMouseAndKeyboardInput;
// Extended keys stay allowed whatever allowExtendedKeys is told.
extern bool overrideExtendedKeysSetting;
// kKeyScanMaskBasic or kKeyScanMaskExtended.
extern int keyScanMask;

// Empties the typed-key buffer.
void unbufferKeyboard();
// Clears the whole key table.
void clearKeyset();
// Clears the mouse values.
void clearMouse();

class CKey {
public:
    // The key's state, cleared: true once per press.
    bool debounce(int code);
    // Empties the typed-key buffer.
    void clear();
    // Lets the scan see the extended keys (also while
    // overrideExtendedKeysSetting is set).
    void allowExtendedKeys(bool allow);
    // Either Ctrl key down; either Alt key down.
    bool pressedCtrl() const;
    bool pressedAlt() const;
};

extern CKey gKey;
