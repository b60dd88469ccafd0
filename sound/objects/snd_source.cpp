// CSndSource (see snd_source.h).
#include "sound/objects/snd_source.h"

#include "sound/objects/snd_pbi.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_hirc.h"
#include "sound/snd_memory.h"

#include <cstring>
#include <new>

namespace {

// The pointer is read afresh on every call and may be null, so the methods below test it before
// each use.
CSndBankMgr* banks()
{
    return SND::SoundEngine::g_pBankManager;
}

}  // namespace

// Because it is noexcept, a null from the pool makes the new expression yield null without running
// the constructor. Clone's null test depends on that.
void* CSndSource::operator new(size_t size) noexcept
{
    return SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId, uint32_t(size));
}

void CSndSource::operator delete(void* block) noexcept
{
    if (block)
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, block);
}

// Zeroing the whole flags word matters here, since Reset later clears only its top ten bits and
// would keep whatever the rest held.
CSndSource::CSndSource() : m_pData(nullptr), m_pluginID(kSndPluginIDBySource), m_bOwnsName(false)
{
    m_info.sourceID = 0xFFFFFFFFu;
    m_info.fileID = 0xFFFFFFFFu;
    m_info.fileOffset = 0;
    m_info.inMemorySize = 0;
    m_info.flags = 0;
}

CSndSource::~CSndSource()
{
    Reset();
}

// Runs first in every SetSource and last in the destructor. Ownership has to be tested before it
// is cleared, otherwise a copied name would leak. Data given by the caller is just forgotten. The
// plug-in ID is left alone, so each SetSource assigns its own.
void CSndSource::Reset()
{
    if (m_bOwnsName && m_pData)
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, m_pData);
    m_bOwnsName = false;
    m_info.sourceID = 0;
    m_info.fileID = 0xFFFFFFFFu;
    m_info.fileOffset = 0;
    m_info.inMemorySize = 0;
    m_pData = nullptr;
    // The low 22 bits survive: flags of 0x83000005 become 0x00000005.
    m_info.flags &= ~SndMediaInformation::kTopTenBits;
}

// The size passed to the pool has 32 bits, so a length of 0xFFFFFFFF is refused: adding the
// terminator would wrap the request to 0 bytes.
char* CSndSource::CopyName(const char* name)
{
    const size_t length = strlen(name);
    if (length >= 0xFFFFFFFFu)
        return nullptr;
    char* copy = static_cast<char*>(SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId, uint32_t(length + 1)));
    if (copy)
        memcpy(copy, name, length + 1);
    return copy;
}

// The name must not be the one this source already owns, because Reset frees that block before the
// copy is taken.
void CSndSource::SetSource(uint32_t sourceID, uint32_t pluginID, const char* fileName, bool lfe, bool external)
{
    Reset();
    m_pluginID = pluginID;
    if (fileName) {
        m_pData = CopyName(fileName);
        // When the copy fails the source is still marked as set and streamed; FileName then
        // returns null and the media can be found by ID only.
        m_bOwnsName = m_pData != nullptr;
    }
    m_info.sourceID = sourceID;
    m_info.SetSourceType(eSndSourceType_Streamed);
    m_info.Set(SndMediaInformation::kSourceSet, true);
    m_info.Set(SndMediaInformation::kLFE, lfe);
    m_info.Set(SndMediaInformation::kExternal, external);
}

void CSndSource::SetSource(uint32_t pluginID, const SndMediaInformation& info)
{
    Reset();
    m_pluginID = pluginID;
    m_info = info;
    m_info.Set(SndMediaInformation::kSourceSet, true);
}

void CSndSource::SetSource(uint32_t pluginID, void* data, const SndMediaInformation& info)
{
    // Has to come before the pointer is stored, as the Reset inside it clears m_pData. It also
    // leaves m_bOwnsName false, which keeps the caller's data from ever being freed here.
    SetSource(pluginID, info);
    m_pData = data;
}

// Reset leaves inMemorySize at 0, so PrepareData and UnPrepareData do nothing for such a source.
void CSndSource::SetSource(uint32_t sourceID)
{
    Reset();
    m_pluginID = kSndPluginIDBySource;
    m_info.sourceID = sourceID;
    m_info.SetSourceType(eSndSourceType_Plugin);
    m_info.Set(SndMediaInformation::kSourceSet, true);
}

// m_pData can also be media from the caller, so the ownership flag, not the pointer, decides
// whether it is text.
const char* CSndSource::FileName() const
{
    return m_bOwnsName ? static_cast<const char*>(m_pData) : nullptr;
}

void CSndSource::LockDataPtr(void*& data, uint32_t& size, CSndUsageSlot*& bank)
{
    bank = nullptr;
    if (m_pData) {
        data = m_pData;
        size = m_info.inMemorySize;
        return;
    }
    data = nullptr;
    size = 0;
    if (CSndBankMgr* mgr = banks())
        data = const_cast<uint8_t*>(mgr->GetMedia(m_info.sourceID, size, bank));
    // Keeps the pair consistent whatever GetMedia wrote to size: null data always comes with 0
    // bytes.
    if (!data)
        size = 0;
}

void CSndSource::LockDataPtr(void*& data, uint32_t& size, CSndPBI* pbi)
{
    CSndUsageSlot* bank = nullptr;
    LockDataPtr(data, size, bank);
    // The bank arrives with a reference that must end up somewhere: the instance takes it over, or
    // without an instance it is dropped at once.
    if (bank) {
        if (pbi)
            pbi->SetUsageSlot(bank);
        else
            bank->Release(false);
    }
}

// Takes the same branch as LockDataPtr, so neither m_pData nor the source ID may change between a
// lock and its unlock.
void CSndSource::UnLockDataPtr()
{
    if (!m_pData)
        if (CSndBankMgr* mgr = banks())
            mgr->ReleaseMedia(m_info.sourceID);
}

SNDRESULT CSndSource::PrepareData()
{
    // No manager, no bytes held in memory, or data already at hand all count as success, since
    // there is nothing to load.
    CSndBankMgr* mgr = banks();
    if (!mgr || m_info.inMemorySize == 0 || m_pData)
        return SND_Success;
    // The bank manager takes the description in the bank's own terms.
    SndBankSourceData source = {};
    source.pluginID = m_pluginID;
    // 0 is not streamed, 1 streamed, 2 streamed with a prefetched head. The prefetch flag counts
    // only for the streamed type: type 3 gives 0 even with it set.
    source.streamType = m_info.SourceType() == eSndSourceType_Streamed ? (m_info.Has(SndMediaInformation::kPrefetch) ? 2 : 1) : 0;
    source.sourceID = m_info.sourceID;
    source.fileID = m_info.fileID;
    source.fileOffset = m_info.fileOffset;
    source.mediaSize = m_info.inMemorySize;
    source.sourceFlags = uint8_t((m_info.Has(SndMediaInformation::kLanguageSpecific) ? 1 : 0) |
                                 (m_info.Has(SndMediaInformation::kLFE) ? 2 : 0));
    source.mediaKind = m_info.SourceType();
    return mgr->LoadSingleMedia(source);
}

// Tests the same conditions as PrepareData, so a source that loaded nothing gives nothing back.
void CSndSource::UnPrepareData()
{
    CSndBankMgr* mgr = banks();
    if (mgr && m_info.inMemorySize != 0 && !m_pData)
        mgr->ReleaseSingleMedia(m_info.sourceID);
}

CSndSource* CSndSource::Clone() const
{
    CSndSource* copy = new CSndSource;
    if (!copy)
        return nullptr;
    copy->m_info = m_info;
    copy->m_pluginID = m_pluginID;
    copy->m_pData = m_pData;
    // The plain copy above shares the pointer, which is right for media but would free a name
    // twice. If copying the name fails, the clone ends with a null pointer and no ownership.
    if (m_bOwnsName) {
        copy->m_pData = CopyName(static_cast<const char*>(m_pData));
        copy->m_bOwnsName = copy->m_pData != nullptr;
    }
    return copy;
}

void CSndSource::Destroy(CSndSource* source)
{
    delete source;
}
