// FlashTranslatorImpl (see flash_translator.h).
#include "game/ui/flash_translator.h"

#include "engine/core/strutil.h"

void FlashTranslatorImpl::Translate(TranslateInfo* info)
{
    if (!m_pfnDBFind || !info)
        return;
    const wchar_t* text = info->GetKey();
    // Only keys are translated. Any other text is left to the kit as it
    // stands: a round trip through the 8-bit key buffer would turn its
    // accented letters into their UTF-8 bytes and cut it at 511 characters.
    if (!text || text[0] != L'$' || text[1] == 0)
        return;
    unicodeToAscii(m_szKey, text, kKeySize);
    const char* result = m_pfnDBFind(m_szKey + 1);
    if (!result)
        return;
    asciiToUnicode(m_wszResult, result, kResultSize);
    info->SetResult(m_wszResult, -1);
}
