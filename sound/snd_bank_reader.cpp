// CSndBankReader (see snd_bank_reader.h).
#include "sound/snd_bank_reader.h"

#include <cstring>

SNDRESULT CSndBankReader::Init()
{
    if (m_bInitialized)
        return SND_Fail;
    m_pMemory = nullptr;
    m_uAvailable = 0;
    m_bInitialized = true;
    return SND_Success;
}

void CSndBankReader::Term()
{
    CloseFile();
    m_bInitialized = false;
}

SNDRESULT CSndBankReader::SetFile(const void* address, uint32_t size)
{
    if (!address)
        return SND_Fail;
    m_pMemory = static_cast<const uint8_t*>(address);
    m_uAvailable = size;
    return SND_Success;
}

SNDRESULT CSndBankReader::SetFile(const char*, uint32_t, void*)
{
    return SND_BankReadError;
}

SNDRESULT CSndBankReader::SetFile(uint32_t, uint32_t, uint32_t, void*, bool)
{
    return SND_BankReadError;
}

SNDRESULT CSndBankReader::FillData(void* dst, uint32_t size, uint32_t& read, bool)
{
    read = size < m_uAvailable ? size : m_uAvailable;
    if (read) {
        memcpy(dst, m_pMemory, read);
        m_pMemory += read;
        m_uAvailable -= read;
    }
    return SND_Success;
}

SNDRESULT CSndBankReader::FillDataEx(void* dst, uint32_t size)
{
    uint32_t read = 0;
    FillData(dst, size, read);
    return read == size ? SND_Success : SND_BankReadError;
}

SNDRESULT CSndBankReader::Skip(uint32_t size, uint32_t& skipped)
{
    skipped = size < m_uAvailable ? size : m_uAvailable;
    m_pMemory += skipped;
    m_uAvailable -= skipped;
    return SND_Success;
}

const uint8_t* CSndBankReader::GetData(uint32_t size)
{
    if (!m_pMemory || size > m_uAvailable)
        return nullptr;
    const uint8_t* data = m_pMemory;
    m_pMemory += size;
    m_uAvailable -= size;
    return data;
}

void CSndBankReader::Reset()
{
    m_pMemory = nullptr;
    m_uAvailable = 0;
}

void CSndBankReader::CloseFile()
{
    Reset();
}
