// UILocalization (see ui_localization.h).
#include "game/ui/ui_localization.h"

#include <new>

#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/flash_translator.h"
#include "game/ui/scaleform.h"
#include "sdk/flash/gfx_loader.h"

UILocalization* UILocalization::m_poInstance = nullptr;

namespace {

// The last lookup handed out as a plain pointer.
FastString sLastLookup;
char sUTF8Buffer[UILocalization::kUTF8BufferSize];

}  // namespace

UILocalization* UILocalization::getInstance()
{
    if (!m_poInstance) {
        m_poInstance = new (std::nothrow) UILocalization;
        if (!m_poInstance)
            GTFO("Out of memory to create UILocalization");
    }
    return m_poInstance;
}

void UILocalization::destroyInstance()
{
    delete m_poInstance;
    m_poInstance = nullptr;
    sLastLookup.empty();
}

UILocalization::~UILocalization()
{
    // The translator lives in the kit's memory: once the kit that made it
    // has stopped, that memory is gone and there is nothing to release.
    if (m_poTranslator && CScaleformGFx::getLoader() == m_poTranslatorLoader)
        m_poTranslator->Release();
    m_poTranslator = nullptr;
    m_oDatabase.freeMemory();
}

void UILocalization::vReleaseKitObjects()
{
    if (!m_poInstance || !m_poInstance->m_poTranslator)
        return;
    m_poInstance->m_poTranslator->Release();
    m_poInstance->m_poTranslator = nullptr;
    m_poInstance->m_poTranslatorLoader = nullptr;
}

bool UILocalization::bLoadDB(const char* name)
{
    UILocalization* self = getInstance();
    if (!self->m_bLoaded) {
        FastString error;  // dropped: an unreadable database shows every key as itself
        self->m_bLoaded = name && self->m_oDatabase.load(name, error);
        if (!self->m_bLoaded)
            self->m_oDatabase.freeMemory();
    }
    // A movie definition keeps the loader's translator of the time it was
    // read: installed here, the movies cached right after the database
    // (the front end's, the game's) show their texts, not their keys.
    if (self->m_bLoaded)
        vInitializeTranslator();
    return self->m_bLoaded;
}

void UILocalization::vInitializeTranslator()
{
    UILocalization* self = getInstance();
    GFxLoader* loader = CScaleformGFx::getLoader();
    if (self->m_poTranslator || !loader)
        return;
    self->m_poTranslator = new FlashTranslatorImpl(szDBFind);
    if (!self->m_poTranslator)
        GTFO("Out of memory to create FlashTranslatorImpl");
    self->m_poTranslatorLoader = loader;
    loader->SetTranslator(self->m_poTranslator);
}

FastString UILocalization::szGetLocalizedString(const char* key)
{
    FastString result;
    if (!key)
        return result;
    UILocalization* self = getInstance();
    const CDialogDatabaseEntry* entry = self->m_bLoaded ? self->m_oDatabase.find(key) : nullptr;
    if (!entry)
        entry = VeskoVirtualMachine::findDialogEntryByTag(key);
    if (entry)
        result = entry->text;
    else
        result = key;
    return result;
}

const CDialogDatabaseEntry* UILocalization::poFindUIDatabaseEntry(const char* tag)
{
    UILocalization* self = getInstance();
    return (self->m_bLoaded && tag) ? self->m_oDatabase.find(tag) : nullptr;
}

char* UILocalization::convertAsciiToUTF8(const char* text)
{
    int used = 0;
    if (text) {
        for (const unsigned char* in = reinterpret_cast<const unsigned char*>(text); *in; ++in) {
            const int size = *in < 0x80 ? 1 : 2;
            // Room for the character and the terminator, or stop before it.
            if (used + size + 1 > kUTF8BufferSize)
                break;
            if (size == 1) {
                sUTF8Buffer[used++] = static_cast<char>(*in);
            } else {
                sUTF8Buffer[used++] = static_cast<char>(0xC0 + (*in >> 6));
                sUTF8Buffer[used++] = static_cast<char>(0x80 + (*in & 0x3F));
            }
        }
    }
    sUTF8Buffer[used] = 0;
    return sUTF8Buffer;
}

const char* szDBFind(const char* key)
{
    sLastLookup = UILocalization::szGetLocalizedString(key);
    return sLastLookup;
}

const char* getLocalizedString(const char* key)
{
    return szDBFind(key);
}

const CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag)
{
    return UILocalization::poFindUIDatabaseEntry(tag);
}
