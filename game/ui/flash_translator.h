// FlashTranslatorImpl: the translator the Flash kit calls for every text a
// movie shows. A text beginning with "$" is replaced by the entry of the
// key after the "$" (through the lookup callback, UILocalization's
// szDBFind); any other text, and a text of 0 or 1 characters, is left as
// it stands. Keys are read as 8-bit text of up to 511 characters and
// results are widened (Latin-1) into a buffer of 8191 characters.
// Made from the kit's heap and installed as the loader's translator state
// by UILocalization::vInitializeTranslator. Main thread (inside the kit).
#pragma once

#include "sdk/flash/gfx_loader.h"

typedef const char* (*FlashDBFindFcn)(const char* key);

class FlashTranslatorImpl : public GFxTranslator {
public:
    static constexpr int kKeySize = 512;
    static constexpr int kResultSize = 8192;

    explicit FlashTranslatorImpl(FlashDBFindFcn find = nullptr) : m_pfnDBFind(find) {}
    // Plain text without trailing new-lines.
    unsigned GetCaps() const override { return Cap_StripTrailingNewLines; }
    void Translate(TranslateInfo* info) override;
    virtual void vSetDBFindCallback(FlashDBFindFcn find) { m_pfnDBFind = find; }

private:
    char m_szKey[kKeySize] = {};
    wchar_t m_wszResult[kResultSize] = {};
    FlashDBFindFcn m_pfnDBFind = nullptr;
};
