// The menus' text: the input is the text database "world\en\ui.txt", a zero
// byte, then texts a movie shows, one a line. The database is loaded as the
// menus load it; each text goes through the kit's translator, the lookup
// and the Latin-1 to UTF-8 conversion.
#include "engine/core/newmsg.h"
#include "engine/file/dosio.h"
#include "fuzz/support/fuzz_support.h"
#include "game/ui/flash_translator.h"
#include "game/ui/ui_localization.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const char* text = reinterpret_cast<const char*>(data);
    const char* zero = static_cast<const char*>(std::memchr(text, 0, size));
    const size_t databaseLength = zero ? size_t(zero - text) : size;
    const HostString disc = fuzzScratchFolder() + "/ui_text";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/world/en/ui.txt", text, databaseLength);
    if (!fuzzMountDisc(disc, true))
        return 0;
    setCurrentLanguage(eLanguage_English);
    const HostString shown = zero ? HostString(zero + 1, size - databaseLength - 1) : HostString();
    fuzzGuard([&shown] {
        UILocalization::bLoadDB("ui.txt");
        FlashTranslatorImpl translator(szDBFind);
        size_t start = 0;
        while (start <= shown.size()) {
            size_t end = shown.find('\n', start);
            if (end == HostString::npos)
                end = shown.size();
            const HostString line = shown.substr(start, end - start);
            std::wstring wide;
            for (unsigned char c : line)
                wide += wchar_t(c);
            GFxTranslator::TranslateInfo info(wide.c_str());
            translator.Translate(&info);
            if (info.IsTranslated() && (wide.size() < 2 || wide[0] != L'$'))
                std::abort();  // only "$" keys are ever replaced
            const char* utf8 = UILocalization::convertAsciiToUTF8(line.c_str());
            if (std::strlen(utf8) >= size_t(UILocalization::kUTF8BufferSize))
                std::abort();
            szDBFind(line.c_str());
            start = end + 1;
        }
        UILocalization::destroyInstance();
    });
    UILocalization::destroyInstance();
    resetGetFileInfoHooks();
    return 0;
}
