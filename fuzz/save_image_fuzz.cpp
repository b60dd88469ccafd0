// The game's save image: the input is the data of GAME9.SAV. It is judged
// by the load check, decoded and listed as the save tool does, then stored
// behind a valid file header in a scratch flash and read by the save
// manager's blocking load, which must leave slot 0 either loaded or reset.
#include "engine/core/qmstring.h"
#include "fuzz/support/fuzz_support.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "sdk/nand/control.h"
#include "tests/support/save_builder.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 4096)
        return 0;
    const HostString flash = fuzzScratchFolder() + "/save_image_flash";
    fuzzResetFolder(flash);
    SSaveHeaderFields fields;
    fields.title = "Tamblor Vadiv";
    fields.length = uint32_t(size);
    const std::vector<uint8_t> file = buildSaveFile(fields, std::vector<uint8_t>(data, data + size));
    fuzzWriteFile(flash + NAND_CONTROL_HOME_DIR + "/GAME9.SAV", file.data(), file.size());
    if (!NANDControlSetRoot(flash.c_str()))
        return 0;
    NANDControlResetCapacity();
    NANDControlClearErrors();
    fuzzGuard([&] {
        const ESaveImageCheck check = checkSaveImage(data, size);
        HostString listing, error;
        saveListing(data, size, listing, error);
        if (size >= size_t(kSaveImageBytes)) {
            SSlot slot;
            decodeSlot(data, slot);
            bIsProgressPlausible(slot.m_oPersistData);
        }
        FastString loadError;
        const bool loaded = gSaveGameManager->bBlockingLoad(loadError);
        // A load succeeds exactly for images the check accepts; either way
        // the records point at their own slots.
        if (loaded != (check == eSaveImage_Ok) || gPersistentData[0] != &gSaveFile.m_aSlot[0].m_oPersistData ||
            gPersistentData[0]->m_poOptions != &gSaveFile.m_aSlot[0].m_oOptions ||
            !bIsProgressPlausible(*gPersistentData[0]))
            std::abort();
    });
    return 0;
}
