// Fixtures of the HUD tests: a probe control and a probe HUD container
// over movie files on a scratch disc (the menu container tests' disc).
#pragma once

#include <string>
#include <vector>

#include "game/ui/flash_hud_container.h"
#include "tests/game/ui_container/container_fixture.h"

// A control that counts what the HUD asks of it.
class CProbeControl : public FlashControlBase {
public:
    CProbeControl() { ++sLive; }
    ~CProbeControl() override { --sLive; }
    void vShow() override { ++shows; }
    void vHide() override { ++hides; }
    void vUpdate(float dt) override
    {
        ++updates;
        lastDt = dt;
    }
    void lock(bool locked) { m_bVisibilityLocked = locked; }
    // The clip's visible flag as the movie holds it.
    bool clipVisible() const
    {
        GFxValue::DisplayInfo info;
        return m_oClip.GetDisplayInfo(&info) && info.GetVisible();
    }

    static int sLive;
    int shows = 0;
    int hides = 0;
    int updates = 0;
    float lastDt = -1.0f;
};
inline int CProbeControl::sLive = 0;

struct SProbeControlDesc {
    const char* asset;
    bool enabled;
};

// A HUD whose controls are probes made from a list each initialisation.
class CProbeHud : public FlashHudContainerBase {
public:
    CProbeHud(const char* movie, std::vector<SProbeControlDesc> list) : descs(std::move(list)), movieName(movie)
    {
        vSetHudMovieName(movie);
    }
    ~CProbeHud() override {}
    void vInitializeControls() override
    {
        ++initialisations;
        made.clear();
        vSetHudMovieName(movieName.c_str());
        for (const SProbeControlDesc& d : descs) {
            CProbeControl* control = new CProbeControl;
            control->vInitValues(d.asset, d.asset, d.enabled);
            vAddControl(control);
            made.push_back(control);
        }
    }
    void setLoadState(int state) { m_eLoadState = state; }

    std::vector<SProbeControlDesc> descs;
    std::string movieName;
    std::vector<CProbeControl*> made;
    int initialisations = 0;
};

class HudTest : public MenuContainerTest {
protected:
    void SetUp() override
    {
        MenuContainerTest::SetUp();
        CProbeControl::sLive = 0;
        addMovie("Hud.gfx", CMovieText("hud"));
        addMovie("WiiButtonIconLibrary.gfx", CMovieText("clip").clip("_root.m_abmpButtonIcons"));
        for (const char* name : {"Beat", "Wheel", "Meter", "Lyrics"})
            addMovie((std::string(name) + ".gfx").c_str(), CMovieText("control"));
    }
    void TearDown() override
    {
        hud.reset();
        MenuContainerTest::TearDown();
    }
    CProbeHud& makeHud(std::vector<SProbeControlDesc> controls)
    {
        hud.reset(new CProbeHud("Hud.swf", std::move(controls)));
        hud->vInitialize();
        return *hud;
    }

    std::unique_ptr<CProbeHud> hud;
};
