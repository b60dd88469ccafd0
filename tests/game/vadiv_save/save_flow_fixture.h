// The save flow on a scratch flash: its manager in place of the game's,
// slot 0 and the temporary slot as a fresh process has them, warnings
// collected, and save files planted and read back.
#pragma once

#include "engine/platform/savefile.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_flow.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "tests/support/nand_scratch.h"
#include "tests/support/save_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// The image of a slot just reset.
inline std::vector<uint8_t> resetSaveImage()
{
    SSlot slot;
    slot.reset();
    std::vector<uint8_t> image(kSaveImageBytes);
    encodeSlot(slot, image.data());
    return image;
}

class SaveFlowFixture : public NandScratch {
protected:
    void SetUp() override
    {
        NandScratch::SetUp();
        savedManager = gSaveGameManager;
        gSaveGameManager = &manager;
        resetSlots();
        warnings().clear();
        gRedTextSink = collectWarning;
        gPastStartMenu = false;
    }
    void TearDown() override
    {
        // Nothing may be left running or on screen for the next test.
        stepSaveThread();
        for (int i = 0; i < kDialogPoolSize; ++i)
            if (gpDialogSystem->getBox(i).isInUse())
                gpDialogSystem->getBox(i).close();
        for (int i = 0; i < 8; ++i)
            gpDialogSystem->process(0.3f);
        gRedTextSink = nullptr;
        gSaveGameManager = savedManager;
        resetSlots();
        NandScratch::TearDown();
    }

    // Slot 0 and the temporary slot as a fresh process has them: reset()
    // keeps the stamp time and the reserved run, which a stamping test
    // fills and a later new save would write.
    static void resetSlots()
    {
        for (SSlot* slot : {&gSaveFile.m_aSlot[0], &gActiveSlot}) {
            slot->reset();
            std::fill(std::begin(slot->m_tSaveTime), std::end(slot->m_tSaveTime), 0);
            slot->m_oReserved = SSlotReserved{};
        }
        CPersistData::resetPointers();
    }
    static std::vector<std::string>& warnings()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static void collectWarning(const char*, const char* text) { warnings().push_back(text); }

    // Plants a save file as the game stores it: the file header, naming
    // `headerLength` data bytes (the image's size when negative), then the
    // image.
    void plantSave(const std::vector<uint8_t>& image, const std::string& name = "GAME9.SAV",
                   int64_t headerLength = -1)
    {
        SSaveHeaderFields fields;
        fields.title = "Tamblor Vadiv";
        fields.length = uint32_t(headerLength < 0 ? int64_t(image.size()) : headerLength);
        writeHost(homeFile(name), buildSaveFile(fields, image));
    }
    // Plants GAME9.SAV from a save listing; returns its image.
    std::vector<uint8_t> plantListing(const std::vector<std::string>& listing)
    {
        HostVector<HostString> lines;
        for (const std::string& line : listing)
            lines.push_back(HostString(line.c_str()));
        HostBytes image;
        HostString error;
        EXPECT_TRUE(parseSaveListing(lines, image, error)) << error;
        std::vector<uint8_t> bytes(image.begin(), image.end());
        plantSave(bytes);
        return bytes;
    }
    // The image part of the stored save file.
    std::vector<uint8_t> storedImage() const
    {
        const std::vector<uint8_t> file = readHost(homeFile("GAME9.SAV"));
        if (file.size() < size_t(kFileHeaderSize + kSaveImageBytes))
            return {};
        return std::vector<uint8_t>(file.begin() + kFileHeaderSize, file.begin() + kFileHeaderSize + kSaveImageBytes);
    }
    int state() const { return manager.getStateMachine()->getState(); }

    CSaveGame_Wii manager;
    CSaveGame* savedManager = nullptr;
};
