// Level files: the input is level text, loaded from memory into a game
// base with the base actor class registered, then unloaded.
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/level_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    CGameBase* game = fuzzLevelGame(nullptr);
    if (!game)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        DynamicString error;
        game->loadLevelFromStream(stream, error);
    });
    fuzzGuard([game] { game->unloadLevel(); });
    return 0;
}
