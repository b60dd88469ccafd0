// Fixture of the menu screens that play sound: the list screens' container
// and services (list_fixture.h) with the game's sound layer on the scratch
// disc, its audio clock stepped by hand. A bank holds the events whose posts
// a test counts (postedEvents, by default "Stop_ALL_Except_SFX" and
// "Play_MainMenu"), so that a post is seen as a playing event until the
// audio runs; a derived fixture writes its own banks in addBanks.
#pragma once

#include "tests/game/ui_lists/list_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/ax/control.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"
#include "tests/support/posted_events.h"

class MenuSoundTest : public ListScreenTest, protected CPostedEvents {
protected:
    static constexpr const char* kPostedBank = "Posted.bnk";
    static constexpr uint32_t kFirstPostedAction = 5175;

    void SetUp() override
    {
        ListScreenTest::SetUp();
        addBanks();
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
    }
    void TearDown() override
    {
        gMenuController->exitMenuSystem();
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
        ListScreenTest::TearDown();
    }
    void writeBank(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string folder = root + "/sound/GeneratedSoundBanks/Wii";
        ::mkdir((root + "/sound").c_str(), 0755);
        ::mkdir((root + "/sound/GeneratedSoundBanks").c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
    }
    // The posted events' bank (id 0x5600); a derived fixture adds its own.
    virtual void addBanks()
    {
        CHircBuilder events;
        uint32_t action = kFirstPostedAction;
        for (const char* name : postedEvents()) {
            SBankAction stop;
            stop.id = action++;
            stop.type = 0x1020;  // stop everything
            events.action(stop);
            events.event(bankNameID(name), {stop.id});
        }
        writeBank(kPostedBank, CBankBuilder(0x5600).hirc(events).build());
    }
    virtual std::vector<const char*> postedEvents() const { return {"Stop_ALL_Except_SFX", "Play_MainMenu"}; }
    // The disc, the kit and the sound layer with the posted events' bank.
    void startAll()
    {
        if (started)
            return;
        start();
        started = true;
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        ASSERT_TRUE(loadBank(kPostedBank));
        drain();
    }

    // The loaded banks but the posted events' one, in slot order.
    static std::vector<std::string> banks()
    {
        std::vector<std::string> names;
        for (int slot = 0; slot < kSndBankSlots; ++slot) {
            const char* name = gSound->getBankName(slot);
            if (name[0] && std::strcmp(name, kPostedBank) != 0)
                names.push_back(name);
        }
        return names;
    }
    static std::string music() { return gSound->getMusicName(); }
};
