// Shared set-up of the logical-control and monkey tests: the controller
// layer in its start-up state with the logical controls' hooks installed,
// the key table, menu mode and idle timers cleared, and helpers that build
// mappings.
#pragma once

#include "engine/game/controls.h"
#include "engine/game/keys.h"
#include "engine/game/menu_controls.h"
#include "tests/engine/platform/controller_fixture.h"

class ControlsFixture : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        installControlHooks();
        gFlashInputHooks = SFlashInputHooks();
        setMenuControlMode(0);
        gLastControllerToPushMenuControls = -1;
        clearInput();
        gAllowEditorMouseAndKeyboardInput = true;
        overrideExtendedKeysSetting = false;
        keyScanMask = kKeyScanMaskBasic;
        videoDeltaT = kFrame;
        resetIdleControlTimers();
    }
    void TearDown() override
    {
        setMenuControlMode(0);
        gFlashInputHooks = SFlashInputHooks();
        gAllowEditorMouseAndKeyboardInput = false;
        ControllerFixture::TearDown();
    }

    static constexpr float kFrame = 1.0f / 60.0f;

    static SControlMapping source(int type, int index)
    {
        SControlMapping m = {};
        m.sourceType = type;
        m.index = index;
        m.invertSlot = -1;
        return m;
    }
    static SControlMapping axisButton(int axis, bool positive, bool negative)
    {
        SControlMapping m = source(eControlSource_AxisButton, axis);
        m.positiveDirection = positive;
        m.negativeDirection = negative;
        return m;
    }
    static SControlMapping keyPair(int negativeKey, int positiveKey)
    {
        SControlMapping m = source(eControlSource_KeyPair, 0);
        m.negativeKey = negativeKey;
        m.positiveKey = positiveKey;
        return m;
    }
    // Appends a mapping; returns its logical control number.
    static int map(SControlInstance& instance, const SControlMapping& m)
    {
        *instance.mappings.add() = m;
        return instance.mappings.n() - 1;
    }
};
