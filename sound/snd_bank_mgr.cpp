// CSndBankMgr (see snd_bank_mgr.h).
#include "sound/snd_bank_mgr.h"

#include "engine/core/byteorder.h"
#include "sound/snd_alloc_hooks.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_memory.h"

#include <cstring>

namespace {

const uint32_t kTagBKHD = 0x424B4844u;  // "BKHD"
const SNDRESULT kMalformedChunk = 7;

}  // namespace

SNDRESULT CSndBankMgr::Init(int32_t priority, uint32_t stackSize)
{
    OSInitMutex(&m_banksLock);
    OSInitThreadQueue(&m_queueWait);
    m_pHead = m_pTail = nullptr;
    m_bStop = false;
    m_loadedCount = 0;
    m_pStack = SND::AllocHook(stackSize);
    if (!m_pStack)
        return SND_Fail;
    void* top = static_cast<uint8_t*>(m_pStack) + stackSize;
    if (!OSCreateThread(&m_thread, BankThreadFunc, this, top, stackSize, priority, 0)) {
        SND::FreeHook(m_pStack);
        m_pStack = nullptr;
        return SND_Fail;
    }
    m_bThreadExists = true;
    OSResumeThread(&m_thread);
    return SND_Success;
}

void CSndBankMgr::StopThread()
{
    if (!m_bThreadExists)
        return;
    BOOL level = OSDisableInterrupts();
    m_bStop = true;
    OSWakeupThread(&m_queueWait);
    OSRestoreInterrupts(level);
    OSJoinThread(&m_thread, nullptr);
    SND::FreeHook(m_pStack);
    m_pStack = nullptr;
    m_bThreadExists = false;
}

void CSndBankMgr::Term()
{
    StopThread();
    // Commands never run are dropped with their nodes.
    while (m_pHead) {
        SndBankCommand* next = m_pHead->next;
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, m_pHead);
        m_pHead = next;
    }
    m_pTail = nullptr;
}

SNDRESULT CSndBankMgr::QueueBankCommand(const SndBankCommand& command)
{
    if (!m_bThreadExists)
        return SND_Fail;
    SndBankCommand* node = static_cast<SndBankCommand*>(
        SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId, sizeof(SndBankCommand)));
    if (!node)
        return SND_InsufficientMemory;
    *node = command;
    node->next = nullptr;
    BOOL level = OSDisableInterrupts();
    if (m_pTail)
        m_pTail->next = node;
    else
        m_pHead = node;
    m_pTail = node;
    OSWakeupThread(&m_queueWait);
    OSRestoreInterrupts(level);
    return SND_Success;
}

void CSndBankMgr::UpdateBankName(uint32_t bankID, const char* stem)
{
    OSLockMutex(&m_banksLock);
    SName* slot = nullptr;
    for (SName& n : m_names) {
        if (n.bankID == bankID) {
            slot = &n;
            break;
        }
        if (!slot && n.bankID == 0)
            slot = &n;
    }
    if (slot) {
        slot->bankID = bankID;
        strncpy(slot->name, stem, kMaxNameLength - 1);
        slot->name[kMaxNameLength - 1] = 0;
    }
    OSUnlockMutex(&m_banksLock);
}

uint32_t CSndBankMgr::GetBankIDFromInMemorySpace(const void* data, uint32_t size)
{
    if (!data || size < 24)
        return 0;
    return readBE32(static_cast<const uint8_t*>(data) + 12);
}

SNDRESULT CSndBankMgr::CheckBank(const uint8_t* data, uint32_t size)
{
    if (!data || size < 8 + 16 || readBE32(data) != kTagBKHD || readBE32(data + 4) < 16)
        return kMalformedChunk;
    if (readBE32(data + 8) != kVersion)
        return SND_WrongBankVersion;
    uint32_t at = 0;
    while (at < size) {
        if (size - at < 8)
            return kMalformedChunk;
        uint32_t body = readBE32(data + at + 4);
        if (body > size - at - 8)
            return kMalformedChunk;
        at += 8 + body;
    }
    return SND_Success;
}

bool CSndBankMgr::IsLoaded(uint32_t bankID)
{
    OSLockMutex(&m_banksLock);
    bool found = false;
    for (uint32_t i = 0; i < m_loadedCount && !found; ++i)
        found = m_loaded[i] == bankID;
    OSUnlockMutex(&m_banksLock);
    return found;
}

uint32_t CSndBankMgr::GetLoadedCount()
{
    OSLockMutex(&m_banksLock);
    uint32_t n = m_loadedCount;
    OSUnlockMutex(&m_banksLock);
    return n;
}

SNDRESULT CSndBankMgr::execute(const SndBankCommand& c)
{
    switch (c.command) {
    case eSndBankCommand_Load: {
        if (c.source != eSndBankSource_Memory)
            return SND_BankReadError;
        SNDRESULT result = CheckBank(static_cast<const uint8_t*>(c.data), c.size);
        if (result != SND_Success)
            return result;
        OSLockMutex(&g_csMain);
        OSLockMutex(&m_banksLock);
        bool known = false;
        for (uint32_t i = 0; i < m_loadedCount && !known; ++i)
            known = m_loaded[i] == c.bankID;
        if (known)
            result = 69;  // already loaded
        else if (m_loadedCount == kMaxBanks)
            result = SND_InsufficientMemory;
        else
            m_loaded[m_loadedCount++] = c.bankID;
        OSUnlockMutex(&m_banksLock);
        OSUnlockMutex(&g_csMain);
        return result;
    }
    case eSndBankCommand_Unload: {
        OSLockMutex(&g_csMain);
        OSLockMutex(&m_banksLock);
        SNDRESULT result = SND_IDNotFound;
        for (uint32_t i = 0; i < m_loadedCount; ++i) {
            if (m_loaded[i] == c.bankID) {
                m_loaded[i] = m_loaded[--m_loadedCount];
                result = SND_Success;
                break;
            }
        }
        OSUnlockMutex(&m_banksLock);
        OSUnlockMutex(&g_csMain);
        return result;
    }
    case eSndBankCommand_ClearBanks:
        OSLockMutex(&g_csMain);
        OSLockMutex(&m_banksLock);
        m_loadedCount = 0;
        OSUnlockMutex(&m_banksLock);
        OSUnlockMutex(&g_csMain);
        return SND_Success;
    case eSndBankCommand_UnprepareAllEvents:
        return SND_Success;  // nothing is prepared yet
    default:
        return SND_Fail;
    }
}

void* CSndBankMgr::BankThreadFunc(void* argument)
{
    CSndBankMgr* self = static_cast<CSndBankMgr*>(argument);
    for (;;) {
        BOOL level = OSDisableInterrupts();
        while (!self->m_pHead && !self->m_bStop)
            OSSleepThread(&self->m_queueWait);
        if (self->m_bStop) {
            OSRestoreInterrupts(level);
            return nullptr;
        }
        SndBankCommand* node = self->m_pHead;
        self->m_pHead = node->next;
        if (!self->m_pHead)
            self->m_pTail = nullptr;
        OSRestoreInterrupts(level);
        SNDRESULT result = self->execute(*node);
        if (node->callback)
            node->callback(node->bankID, result, node->poolID, node->cookie);
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, node);
    }
}
