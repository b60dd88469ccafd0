// CSndSource: where a sound's media come from: media held in memory (in a
// loaded bank, loaded alone, or given by the caller), a streamed file
// (optionally with its head prefetched in memory), or a source plug-in.
// The upper renderer hands a sound's source to every instance it makes; the
// instance locks the media through it for its life.
//
// Sources and their file names come from the default pool. Audio thread, or
// the bank thread, under g_csMain.
#pragma once

#include "sound/snd_types.h"

#include <cstddef>
#include <cstdint>

class CSndPBI;
class CSndUsageSlot;

// Source types of a media description.
enum : uint32_t {
    eSndSourceType_None = 0,
    eSndSourceType_Streamed = 1,
    eSndSourceType_Plugin = 2,
    eSndSourceType_InMemory = 3,
};

// What describes a source's media. The flags word is declared from its
// most significant bit down: language specific, prefetch, the source type
// (5 bits), source set, LFE, external; the 22 bits below are never set by
// sounds and kept by SetSource.
struct SndMediaInformation {
    static const uint32_t kLanguageSpecific = 0x80000000u;  // under the language's folder
    static const uint32_t kPrefetch = 0x40000000u;          // a streamed file's head lies in memory
    static const uint32_t kSourceTypeShift = 25;
    static const uint32_t kSourceTypeMask = 0x1Fu << kSourceTypeShift;
    static const uint32_t kSourceSet = 0x01000000u;
    static const uint32_t kLFE = 0x00800000u;       // starts as centre + LFE
    static const uint32_t kExternal = 0x00400000u;  // resolved from media the game gave
    static const uint32_t kTopTenBits = 0xFFC00000u;

    uint32_t sourceID;      // the media's ID; for a plug-in, its effect object's
    uint32_t fileID;        // the file that holds the media; -1 none
    uint32_t fileOffset;    // of the media in that file
    uint32_t inMemorySize;  // bytes held in memory (a prefetched head, or all of it)
    uint32_t flags;

    uint32_t SourceType() const { return (flags & kSourceTypeMask) >> kSourceTypeShift; }
    void SetSourceType(uint32_t type)
    {
        flags = (flags & ~kSourceTypeMask) | ((type << kSourceTypeShift) & kSourceTypeMask);
    }
    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    void Set(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
};

// The plug-in ID of a source plug-in set by its effect object's ID.
const uint32_t kSndPluginIDBySource = 0xFFFFFFFFu;

class CSndSource {
public:
    CSndSource();
    virtual ~CSndSource();

    // A streamed file by name (copied; without a copy when the pool has no
    // room for it).
    void SetSource(uint32_t sourceID, uint32_t pluginID, const char* fileName, bool lfe, bool external);
    // Media described by a bank or by the game.
    void SetSource(uint32_t pluginID, const SndMediaInformation& info);
    // Media whose data the caller supplies (not owned).
    void SetSource(uint32_t pluginID, void* data, const SndMediaInformation& info);
    // A source plug-in named, with its parameters, by the effect object of
    // that ID.
    void SetSource(uint32_t sourceID);

    // The media for an instance: the source's own data, or the loaded media
    // of the source ID (whose bank, with a reference, goes to the instance's
    // usage slot); null and 0 when none is loaded.
    void LockDataPtr(void*& data, uint32_t& size, CSndPBI* pbi);
    void UnLockDataPtr();
    // The same lock, the bank handed to the caller (null for own data or
    // media loaded alone); for the play path that makes its instance later.
    void LockDataPtr(void*& data, uint32_t& size, CSndUsageSlot*& bank);

    // Loads and gives back media held in memory alone (prepared events).
    SNDRESULT PrepareData();
    void UnPrepareData();

    // A copy from the default pool; null when the pool has no room. Media
    // data are shared; a file name the source owns is copied, so that each
    // source frees its own. Freed with Destroy.
    CSndSource* Clone() const;
    static void Destroy(CSndSource* source);

    const SndMediaInformation& MediaInfo() const { return m_info; }
    uint32_t PluginID() const { return m_pluginID; }
    uint32_t SourceType() const { return m_info.SourceType(); }
    // The file name of a streamed source, or null.
    const char* FileName() const;
    void* DataPtr() const { return m_pData; }
    bool IsSourceSet() const { return m_info.Has(SndMediaInformation::kSourceSet); }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    void Reset();
    // A copy of the name from the default pool, or null.
    static char* CopyName(const char* name);

    SndMediaInformation m_info;
    void* m_pData;  // a streamed source's own file name, or media the caller gave
    uint32_t m_pluginID;
    // m_pData is a name this source copied: only then is it freed (a
    // streamed description given with the caller's data keeps the data).
    bool m_bOwnsName;
};
