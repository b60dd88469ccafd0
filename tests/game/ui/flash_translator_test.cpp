// The kit's translator: "$" keys become their entries, other texts stay.
#include "game/ui/flash_translator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string gLastKey;

const char* findForTranslator(const char* key)
{
    gLastKey = key;
    if (std::strcmp(key, "ui_helptext_1") == 0)
        return "<WII_A> Select";
    if (std::strcmp(key, "accented") == 0)
        return "caf\xE9 \x9C";  // Latin-1 e-acute, then the Windows oe ligature
    if (std::strcmp(key, "huge") == 0) {
        static std::string huge(10000, 'h');
        return huge.c_str();
    }
    if (std::strcmp(key, "nothing") == 0)
        return nullptr;
    return key;  // a missing key shows as itself, as szDBFind answers
}

// The translated text, or "(unchanged)".
std::wstring translated(FlashTranslatorImpl& translator, const wchar_t* text)
{
    GFxTranslator::TranslateInfo info(text);
    translator.Translate(&info);
    return info.IsTranslated() ? std::wstring(info.GetResult()) : L"(unchanged)";
}

TEST(FlashTranslator, KeysBecomeTheirEntries)
{
    FlashTranslatorImpl translator(findForTranslator);
    EXPECT_EQ(2u, translator.GetCaps());
    const struct {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {
        {L"$ui_helptext_1", L"<WII_A> Select"},
        {L"$missing_key", L"missing_key"},             // the key without its "$"
        {L"$accented", L"caf\u00E9 \u0153"},           // widened as the engine widens 8-bit text
        {L"$", L"(unchanged)"},                        // too short to be a key
        {L"x", L"(unchanged)"},
        {L"", L"(unchanged)"},
        {L"Plain words", L"(unchanged)"},
        {L"caf\u00E9 \u4E2D", L"(unchanged)"},        // other texts are never re-encoded
        {L"not $a key", L"(unchanged)"},
        {L"$nothing", L"(unchanged)"},                 // no answer leaves the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(c.shown), translated(translator, c.text)) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(FlashTranslator, LongKeysAndResultsStayInTheirBuffers)
{
    FlashTranslatorImpl translator(findForTranslator);
    const std::wstring longKey = L"$" + std::wstring(2000, L'k');
    EXPECT_EQ(std::wstring(510, L'k'), translated(translator, longKey.c_str()));
    EXPECT_EQ(510u, gLastKey.size());  // 511 characters read, "$" dropped
    EXPECT_EQ(std::wstring(8191, L'h'), translated(translator, L"$huge"));
}

TEST(FlashTranslator, WithoutACallbackNothingIsTranslated)
{
    FlashTranslatorImpl translator;
    EXPECT_EQ(L"(unchanged)", translated(translator, L"$ui_helptext_1"));
    translator.vSetDBFindCallback(findForTranslator);
    EXPECT_EQ(L"<WII_A> Select", translated(translator, L"$ui_helptext_1"));
    translator.Translate(nullptr);  // ignored
}

}  // namespace
