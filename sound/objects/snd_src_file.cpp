// Streamed sources (see snd_src_file.h).
#include "sound/objects/snd_src_file.h"

#include "engine/core/byteorder.h"
#include "engine/platform/deterministic.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_source.h"
#include "sound/snd_stream_mgr.h"

#include <cstring>

using namespace SND::StreamMgr;

namespace {

// A loop region shorter than this cannot be looped (as in memory).
const uint32_t kMinLoopEnd = 383;
// Silence before the first sample may take at most this much of the ring.
const uint32_t kMaxLead = CSndSrcFileBase::kHalfFrames - 14;
// DSP-ADPCM frames: 8 bytes, 16 nibbles, 14 samples.
const uint32_t kAdpcmFrameBytes = 8;
const uint32_t kAdpcmFrameSamples = 14;
// Output samples per second: a frame offset's unit.
const uint64_t kOutputRate = 32000;
const uint32_t kNoFile = 0xFFFFFFFFu;

// In the deterministic mode a source waits for its stream's data instead of
// finding it missing: whether the IO thread has read a buffer yet would
// otherwise decide the frame a sound starts in, and two runs of one input
// would mix differently. (The disc completes reads at once in that mode,
// so the wait is short.)
bool waitForData()
{
    return isDeterministicMode();
}

}  // namespace

CSndSrcFileBase::CSndSrcFileBase(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : CSndSrcBaseEx(ctx, node) {}

CSndSrcFileBase::~CSndSrcFileBase()
{
    StopStream();
}

// ---- header ------------------------------------------------------------------------------------

SNDRESULT CSndSrcFileBase::ParseMedia(const uint8_t* buffer, uint32_t size, uint16_t tag,
                                      SndFileParser::MediaFormat& format)
{
    SndFileParser::FormatInfo info;
    SndFileParser::SeekInfo seek;
    const SNDRESULT parsed = SndFileParser::Parse(buffer, size, info, &m_markers, &m_uLoopStart, &m_uLoopEnd,
                                                  &m_uDataSize, &m_uDataOffset, &seek);
    if (parsed != SND_Success)
        return parsed;
    // Media of more than two channels (or none) are refused here.
    if (!SndFileParser::ReadFormat(info, tag, format))
        return SND_InvalidFile;
    return SND_Success;
}

SNDRESULT CSndSrcFileBase::FinishHeader(int16_t loopCount)
{
    // The data must start on a whole frame of all channels, or the file's
    // frames could not be found from its byte offsets.
    if (m_uBlockAlign == 0 || m_uDataOffset % m_uBlockAlign || m_uSampleCount == 0)
        return SND_InvalidFile;
    // Frames and bytes are counted from the file's start in 32 bits.
    if (uint64_t(m_uDataOffset) + m_uDataSize > 0xFFFFFFFFu ||
        uint64_t(HeaderFrames()) + m_uSampleCount + kVoiceFrames > 0xFFFFFFFFu)
        return SND_InvalidFile;
    if (loopCount == 1 || m_uLoopEnd == 0) {
        m_uLoopStart = 0;
        m_uLoopEnd = m_uSampleCount - 1;
    } else if (m_uLoopEnd < m_uLoopStart || m_uLoopEnd >= m_uSampleCount) {
        return SND_InvalidFile;
    }
    // A region this short would have the stream jump back every few
    // frames: refused as it is for media in memory.
    if (loopCount != 1 && m_uLoopEnd < kMinLoopEnd)
        return SND_Fail;
    m_pCtx->SetMediaFormat(m_format.sampleRate, m_format.channelMask);
    m_pCtx->InvalidateFeedbackParameters();
    CacheMediaFormat(m_format.channelMask);
    if (m_pStream) {
        SndAutoStmHeuristics h;
        m_pStream->GetHeuristics(h);
        h.fThroughput = GetThroughput();
        h.uLoopStart = h.uLoopEnd = 0;
        if (loopCount != 1)
            LoopRegion(h.uLoopStart, h.uLoopEnd);
        const float priority = m_pCtx->CurrentPriority();
        h.priority = int8_t(priority < 0.0f ? 0 : priority > 100.0f ? 100 : priority);
        m_pStream->SetHeuristics(h);
        m_pStream->SetMinimalBufferSize(m_uBlockAlign * kVoiceFrames / FrameUnit());
    }
    return SND_Success;
}

void CSndSrcFileBase::LoopRegion(uint32_t& start, uint32_t& end) const
{
    uint32_t remainder = 0;
    start = m_uDataOffset + SampleOffsetToFileOffset(m_uLoopStart, remainder);
    end = m_uDataOffset + SampleOffsetToFileOffset(m_uLoopEnd + 1, remainder);
    if (remainder)
        end += m_uBlockAlign;  // the frame holding the loop end, whole
}

uint32_t CSndSrcFileBase::Stride() const
{
    return RingAddr(kVoiceFrames) - RingAddr(0);
}

void CSndSrcFileBase::UpdateStreamLoopHeuristic()
{
    if (!m_pStream)
        return;
    SndAutoStmHeuristics h;
    m_pStream->GetHeuristics(h);
    h.uLoopStart = h.uLoopEnd = 0;
    if (m_uLoopsLeft != 1)
        LoopRegion(h.uLoopStart, h.uLoopEnd);
    m_pStream->SetHeuristics(h);
}

// ---- start and stop ------------------------------------------------------------------------

SNDRESULT CSndSrcFileBase::StartStream()
{
    if (m_bWaitingFirst)
        return ProcessFirstBuffer();
    const CSndSource* source = m_pCtx->GetSource();
    if (!source)
        return SND_Fail;
    const char* name = source->FileName();
    const SndMediaInformation& media = source->MediaInfo();
    if (!name && media.fileID == kNoFile)
        return SND_Fail;
    SND::ISndStreamMgr* manager = SND::ISndStreamMgr::m_pStreamMgr;
    if (!manager)
        return SND_Fail;
    const float priority = m_pCtx->CurrentPriority();
    SndAutoStmHeuristics h = {};
    h.fThroughput = 1.0f;
    h.uMinNumBuffers = uint8_t(ChannelCount() == 1 ? 2 : 1);
    h.priority = int8_t(priority < 0.0f ? 0 : priority > 100.0f ? 100 : priority);
    SndFileSystemFlags flags = {};
    flags.uCompanyID = media.Has(SndMediaInformation::kExternal) ? 1 : 0;
    flags.uCodecID = source->PluginID() >> 16;
    flags.bIsLanguageSpecific = media.Has(SndMediaInformation::kLanguageSpecific);
    SndAutoStmBufSettings buffers = {0, kMinBufferBytes, kBufferMultiple};
    ISndAutoStream* stream = nullptr;
    const SNDRESULT created = name ? manager->CreateAuto(name, &flags, h, &buffers, stream, true)
                                   : manager->CreateAuto(media.fileID, &flags, h, &buffers, stream, true);
    if (created != SND_Success || !stream)
        return created != SND_Success ? created : SND_Fail;
    m_pStream = stream;
    if (media.Has(SndMediaInformation::kPrefetch) && !m_pCtx->IsSeekPending() && m_pCtx->DataPtr() &&
        m_pCtx->DataSize())
        return StartFromHead();
    m_pStream->Start();
    return ProcessFirstBuffer();
}

SNDRESULT CSndSrcFileBase::ProcessFirstBuffer()
{
    m_bPreBuffering = m_pCtx->NeedsPrebuffering();
    void* buffer = nullptr;
    uint32_t size = 0;
    const SNDRESULT got = m_pStream ? m_pStream->GetBuffer(buffer, size, waitForData()) : SND_Fail;
    if (got == SND_NoDataReady) {
        m_bWaitingFirst = true;
        return SND_FormatNotReady;
    }
    m_bWaitingFirst = false;
    if ((got != SND_DataReady && got != SND_NoMoreData) || !buffer || size == 0)
        return SND_Fail;
    m_bHolding = true;
    m_bHeldIsHead = false;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const SNDRESULT parsed = ParseHeader(bytes, size, m_pCtx->LoopCount());
    if (parsed != SND_Success)
        return parsed;
    if (!m_pCtx->IsSeekPending()) {
        m_uStreamPosition = 0;
        m_uSkip = HeaderFrames();
        m_eRestart = eRestart_Start;
        return TakeStreamBuffer(bytes, size);
    }
    return StartAtSeek();
}

SNDRESULT CSndSrcFileBase::StartAtSeek()
{
    uint32_t offset = GetSourceOffset();
    m_uSeams = 0;
    if (offset >= m_uSampleCount)
        return SND_Fail;
    // Too close to the loop end to fill the voice: the play starts at the
    // loop start, later by the frames that were left. On the last play
    // there is no loop to go to; it starts where it was asked to.
    const uint32_t end = PlayEnd();
    if (m_uLoopsLeft != 1 && uint64_t(offset) + kVoiceFrames > end) {
        const uint32_t skipped = end > offset ? end - offset : 0;
        offset = m_uLoopStart;
        if (m_uLoopsLeft)
            --m_uLoopsLeft;
        const uint64_t later = uint64_t(skipped) * kOutputRate / m_format.sampleRate;
        m_pCtx->SetFrameOffset(m_pCtx->FrameOffset() + int32_t(later > 0x7FFFFFFF ? 0x7FFFFFFF : later));
    }
    const SNDRESULT moved = Reposition(offset);
    m_pCtx->ClearSeek();
    return moved;
}

SNDRESULT CSndSrcFileBase::StartFromHead()
{
    const uint8_t* head = m_pCtx->DataPtr();
    const uint32_t size = m_pCtx->DataSize();
    const SNDRESULT parsed = ParseHeader(head, size, m_pCtx->LoopCount());
    if (parsed != SND_Success)
        return parsed;
    // The head is used up to kVoiceFrames before the end of the play, cut
    // to whole stream blocks; less than kVoiceFrames of audio is not used.
    const uint32_t block = m_pStream->GetBlockSize() ? m_pStream->GetBlockSize() : 1;
    const uint32_t end = PlayEnd();
    uint32_t remainder = 0;
    uint32_t used = end > kVoiceFrames ? m_uDataOffset + SampleOffsetToFileOffset(end - kVoiceFrames, remainder)
                                       : m_uDataOffset;
    if (used > size)
        used = size;
    used -= used % block;
    if (used <= m_uDataOffset || (used - m_uDataOffset) % m_uBlockAlign ||
        BytesToSampleOffset(used - m_uDataOffset) < kVoiceFrames)
        used = m_uDataOffset;
    int64_t real = 0;
    if (m_pStream->SetPosition(used, SndMoveMethod_Begin, &real) != SND_Success || real < 0 || real > used)
        return SND_Fail;
    m_uStreamPosition = 0;
    m_uSkip = HeaderFrames();
    m_eRestart = eRestart_Start;
    if (used > m_uDataOffset) {
        m_bHolding = true;
        m_bHeldIsHead = true;
        if (ProcessStreamBuffer(head, used) != SND_Success)
            return SND_Fail;
    }
    if (!m_bLoopSeam) {
        const uint32_t requested = BytesToSampleOffset(used);
        SetStreamStart(uint32_t(real));
        m_uSkip = requested - m_uStreamPosition;
    }
    m_pStream->Start();
    return SND_Success;
}

void CSndSrcFileBase::StopStream()
{
    if (m_pStream) {
        m_pStream->Destroy();
        m_pStream = nullptr;
    }
    m_bHolding = m_bHeldIsHead = false;
    m_pNextData = nullptr;
    m_uFramesLeft = 0;
    m_pRest = nullptr;
    m_uRestSize = m_uCarryBytes = m_uDropBytes = 0;
    m_bWaitingFirst = false;
    m_ring.Free();
    CSndSrcBaseEx::StopStream();
}

SNDRESULT CSndSrcFileBase::StopLooping()
{
    m_uLoopsLeft = 1;
    UpdateStreamLoopHeuristic();
    return SND_Success;
}

// ---- the stream side ----------------------------------------------------------------------

SNDRESULT CSndSrcFileBase::ProcessStreamBuffer(const uint8_t* buffer, uint32_t size)
{
    const uint32_t endFrame = HeaderFrames() + PlayEnd();
    const uint32_t frames = BytesToSampleOffset(size);
    const uint32_t first = m_uStreamPosition;
    m_uStreamPosition += frames;
    m_bLoopSeam = false;
    const uint32_t skip = m_uSkip;
    if (skip >= frames) {
        m_uSkip -= frames;
        m_pNextData = nullptr;
        m_uFramesLeft = 0;
    } else {
        // The data go on at the skipped-to sample, inside its unit.
        uint32_t remainder = 0;
        m_pNextData = buffer + SampleOffsetToFileOffset(skip, remainder);
        m_uNextSub = remainder;
        m_uFramesLeft = frames - skip;
        m_uSkip = 0;
        if (m_eRestart != eRestart_None) {
            OnDataRestart(m_eRestart);
            m_eRestart = eRestart_None;
        }
    }
    if (m_uStreamPosition < endFrame)
        return SND_Success;
    // The buffer reaches the end of the play: its frames stop there.
    const uint32_t dataAt = first + (skip < frames ? skip : frames);
    const uint32_t exact = endFrame > dataAt ? endFrame - dataAt : 0;
    if (exact < m_uFramesLeft)
        m_uFramesLeft = exact;
    if (m_uLoopsLeft == 1) {
        m_bEndReached = true;
        return SND_Success;
    }
    uint32_t remainder = 0;
    int64_t real = 0;
    const uint32_t loopAt = m_uDataOffset + SampleOffsetToFileOffset(m_uLoopStart, remainder);
    if (m_pStream->SetPosition(loopAt, SndMoveMethod_Begin, &real) != SND_Success || real < 0 || real > loopAt)
        return SND_Fail;
    SetStreamStart(uint32_t(real));
    m_uSkip = HeaderFrames() + m_uLoopStart - m_uStreamPosition;
    m_eRestart = eRestart_Seam;
    if (m_uLoopsLeft)
        --m_uLoopsLeft;
    m_bLoopSeam = true;
    ++m_uSeams;
    if (m_uLoopsLeft == 1)
        UpdateStreamLoopHeuristic();
    return SND_Success;
}

void CSndSrcFileBase::ReleaseHeld()
{
    if (m_bHolding && !m_bHeldIsHead && m_pStream)
        m_pStream->ReleaseBuffer();
    m_bHolding = m_bHeldIsHead = false;
    m_pNextData = nullptr;
    m_uFramesLeft = 0;
    m_pRest = nullptr;
    m_uRestSize = 0;
}

void CSndSrcFileBase::SetStreamStart(uint32_t real)
{
    // The data start on a whole unit, so units are whole from the file's
    // start on (no header read yet: no units).
    const uint32_t into = m_uBlockAlign ? real % m_uBlockAlign : 0;
    m_uDropBytes = into ? m_uBlockAlign - into : 0;
    m_uCarryBytes = 0;
    m_uStreamPosition = BytesToSampleOffset(real + m_uDropBytes);
}

SNDRESULT CSndSrcFileBase::TakeStreamBuffer(const uint8_t* buffer, uint32_t size)
{
    m_pRest = nullptr;
    m_uRestSize = 0;
    const uint32_t drop = m_uDropBytes < size ? m_uDropBytes : size;
    m_uDropBytes -= drop;
    buffer += drop;
    size -= drop;
    if (m_uCarryBytes == 0)
        return TakeWholeUnits(buffer, size);
    // The unit the last buffer began ends here: it is taken on its own,
    // then the rest of this buffer.
    const uint32_t need = m_uBlockAlign - m_uCarryBytes;
    const uint32_t part = need < size ? need : size;
    memcpy(m_carry + m_uCarryBytes, buffer, part);
    m_uCarryBytes += part;
    if (m_uCarryBytes < m_uBlockAlign) {
        m_pNextData = nullptr;
        m_uFramesLeft = 0;
        return SND_Success;
    }
    m_uCarryBytes = 0;
    if (ProcessStreamBuffer(m_carry, m_uBlockAlign) != SND_Success)
        return SND_Fail;
    if (!m_bLoopSeam && !m_bEndReached) {
        m_pRest = buffer + part;
        m_uRestSize = size - part;
    }
    return SND_Success;
}

SNDRESULT CSndSrcFileBase::TakeWholeUnits(const uint8_t* buffer, uint32_t size)
{
    const uint32_t whole = m_uBlockAlign ? size - size % m_uBlockAlign : size;
    if (ProcessStreamBuffer(buffer, whole) != SND_Success)
        return SND_Fail;
    // A unit cut by the buffer's end waits for the next buffer, unless the
    // stream has moved or ended before it.
    if (whole < size && !m_bLoopSeam && !m_bEndReached) {
        m_uCarryBytes = size - whole;
        memcpy(m_carry, buffer + whole, m_uCarryBytes);
    }
    return SND_Success;
}

SNDRESULT CSndSrcFileBase::FetchData()
{
    while (m_uFramesLeft == 0) {
        if (m_pRest) {
            // The held buffer goes on after a unit joined from two buffers.
            const uint8_t* rest = m_pRest;
            const uint32_t size = m_uRestSize;
            m_pRest = nullptr;
            m_uRestSize = 0;
            if (TakeWholeUnits(rest, size) != SND_Success)
                return SND_Fail;
            continue;
        }
        ReleaseHeld();
        if (m_bEndReached)
            return SND_NoMoreData;
        if (!m_pStream)
            return SND_Fail;
        void* buffer = nullptr;
        uint32_t size = 0;
        const SNDRESULT got = m_pStream->GetBuffer(buffer, size, waitForData());
        if (got == SND_NoDataReady)
            return SND_NoDataReady;
        if (got == SND_NoMoreData && size == 0) {
            // The file ended before the media said: the play ends here.
            m_bEndReached = true;
            m_bCutShort = true;
            return SND_NoMoreData;
        }
        if ((got != SND_DataReady && got != SND_NoMoreData) || !buffer)
            return SND_Fail;
        m_bHolding = true;
        if (TakeStreamBuffer(static_cast<const uint8_t*>(buffer), size) != SND_Success)
            return SND_Fail;
    }
    return SND_DataReady;
}

SNDRESULT CSndSrcFileBase::Reposition(uint32_t offset)
{
    if (!m_pStream)
        return SND_Fail;
    ReleaseHeld();
    m_bEndReached = m_bCutShort = false;
    m_bLoopSeam = false;
    m_uSeams = 0;
    uint32_t remainder = 0;
    const uint32_t at = m_uDataOffset + SampleOffsetToFileOffset(offset, remainder);
    int64_t real = 0;
    if (m_pStream->SetPosition(at, SndMoveMethod_Begin, &real) != SND_Success || real < 0 || real > at)
        return SND_Fail;
    m_uPosition = offset;
    SetStreamStart(uint32_t(real));
    m_uSkip = HeaderFrames() + offset - m_uStreamPosition;
    m_eRestart = eRestart_Seek;
    UpdateStreamLoopHeuristic();
    m_bPreBuffering = m_pCtx->NeedsPrebuffering();
    m_pStream->Start();
    m_bNeedReposition = false;
    return SND_Success;
}

void CSndSrcFileBase::EnterVirtual()
{
    if (m_pStream)
        m_pStream->Stop();
    ReleaseHeld();
    // Jumps the stream made ahead of the position are plays not yet heard.
    if (m_uLoopsLeft)
        m_uLoopsLeft = uint16_t(m_uLoopsLeft + m_uSeams);
    m_uSeams = 0;
    m_bEndReached = false;
    m_ring.Free();
    m_bPrimed = m_bVoiceStarted = m_bDataDone = m_bEndPending = false;
    m_bStopPending = m_bStopApplied = false;
    m_bNeedReposition = true;
}

// ---- the voice side ----------------------------------------------------------------------

SNDRESULT CSndSrcFileBase::AcquireVoice(int32_t frameOffset)
{
    if (m_bNeedReposition && Reposition(m_uPosition) != SND_Success)
        return SND_Fail;
    const uint32_t channels = ChannelCount() ? ChannelCount() : 1;
    if (m_ring.Alloc(RingChannelBytes(), channels) != SND_Success)
        return SND_Fail;
    const SNDRESULT result = GetHardwareVoices();
    if (result != SND_Success) {
        m_ring.Free();
        return result;
    }
    // Silence before the first sample within this frame: the data start on
    // a whole unit, the voice that many frames before them.
    uint32_t lead = frameOffset > 0 ? sndFramesToU32(double(frameOffset) * GetPitchSRRatio()) : 0;
    if (lead > kMaxLead)
        lead = kMaxLead;
    // The voice plays the ring from its start: the lead is silence, not
    // what a ring of the pool held before.
    if (lead)
        SilenceRing(0, lead);
    SubmitData(RingAddr(0), RingAddr(kVoiceFrames - 1), Stride(), false, nullptr, VoiceFormat());
    m_uCursor = lead;
    m_uWritten = lead;
    m_uPlayed = 0;
    m_uGapCount = 0;
    if (lead)
        m_gaps[m_uGapCount++] = {0, lead};
    m_bPrimed = m_bVoiceStarted = m_bDataDone = m_bEndPending = false;
    m_bStopPending = m_bStopApplied = false;
    SetPitch();
    return result;
}

void CSndSrcFileBase::SilenceRing(uint32_t ringFrame, uint32_t frames)
{
    const uint32_t bytes = RingSampleBytes();
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        uint8_t* at = m_ring.Channel(c) + ringFrame * bytes;
        memset(at, 0, frames * bytes);
        DCStoreRange(at, frames * bytes);
    }
}

uint32_t CSndSrcFileBase::RingAddr(uint32_t frame) const
{
    return PCMSampleOffsetToVoiceAddr(m_ring.Channel(0), frame, RingSampleBytes() == 2);
}

uint32_t CSndSrcFileBase::RingFrameOfAddr(uint32_t address) const
{
    const uint8_t* at = PCMVoiceToAbsoluteCachedAddr(address, RingSampleBytes() == 2);
    return uint32_t(at - m_ring.Channel(0)) / RingSampleBytes();
}

SNDRESULT CSndSrcFileBase::Fill(uint32_t count)
{
    SNDRESULT result = SND_DataReady;
    uint32_t written = 0;
    while (written < count && !m_bDataDone) {
        const SNDRESULT got = FetchData();
        if (got == SND_Fail)
            return SND_Fail;
        if (got == SND_NoDataReady) {
            result = SND_NoDataReady;
            break;
        }
        if (got == SND_NoMoreData) {
            // The file ended early: the last sample is the last written.
            m_bDataDone = true;
            m_uEndFrame = (m_uCursor + written + kVoiceFrames - 1) % kVoiceFrames;
            m_uEndTimeline = m_uWritten + written ? m_uWritten + written - 1 : 0;
            m_bEndPending = true;
            break;
        }
        uint32_t take = count - written;
        if (take > m_uFramesLeft)
            take = m_uFramesLeft;
        Deinterleave(m_pNextData, m_uNextSub, take, m_uCursor + written);
        uint32_t remainder = 0;
        m_pNextData += SampleOffsetToFileOffset(m_uNextSub + take, remainder);
        m_uNextSub = remainder;
        m_uFramesLeft -= take;
        written += take;
        if (m_uFramesLeft == 0 && m_bEndReached) {
            m_bDataDone = true;
            m_uEndFrame = m_uCursor + written - 1;
            m_uEndTimeline = m_uWritten + written - 1;
            m_bEndPending = true;
        }
    }
    if (written < count) {
        SilenceRing(m_uCursor + written, count - written);
        if (result == SND_NoDataReady) {
            // Starving: the voice plays silence here, and the position waits
            // for as long.
            const uint32_t gap = count - written;
            m_uStarvedFrames += gap;
            if (m_uGapCount < kMaxGaps)
                m_gaps[m_uGapCount++] = {m_uWritten + written, gap};
            else
                m_gaps[kMaxGaps - 1].frames += gap;
        }
    }
    m_uCursor = (m_uCursor + count) % kVoiceFrames;
    m_uWritten += count;
    return result;
}

void CSndSrcFileBase::TryApplyEnd(uint32_t current)
{
    if (!m_bEndPending || !m_pVoice[0] || m_bStopApplied)
        return;
    if (m_bStopPending) {
        // A stop before the data's end leaves the end to it; a later one
        // is moot.
        if (m_uStopAt < m_uEndTimeline)
            return;
        m_bStopPending = false;
    }
    uint32_t end = m_uEndFrame;
    if (current > end) {
        // The voice has to wrap first, unless it went past the end already
        // in the ring's first half: then it ends where it is.
        if (current >= kHalfFrames || end >= kHalfFrames)
            return;
        end = current;
    }
    StopLoopingAX(RingAddr(end), Stride(), false);
    m_bEndPending = false;
}

uint64_t CSndSrcFileBase::VoiceTimeline(uint32_t current) const
{
    // m_uCursor is the ring frame of timeline frame m_uWritten, and the ring
    // holds the kVoiceFrames frames before it.
    uint32_t behind = (m_uCursor + kVoiceFrames - current) % kVoiceFrames;
    if (behind == 0)
        behind = kVoiceFrames;
    return m_uWritten >= behind ? m_uWritten - behind : 0;
}

void CSndSrcFileBase::TakeStopOffset(uint32_t current)
{
    const float stopOffset = m_pCtx->GetAndClearStopOffset();
    if (stopOffset < 0.0f)
        return;
    const uint64_t s = sndFramesToU32(double(stopOffset) * GetPitchSRRatio());
    const uint64_t at = VoiceTimeline(current);
    // The offset counts from the start of the frame about to be mixed,
    // whose first sample is the one the voice plays next (it has read two
    // past it): the last sample heard is s - 1 past that one. A stop before
    // what the voice has read stops it at once (TryApplyStop).
    const uint64_t heard = at > kReadAhead ? at - kReadAhead : 0;
    m_uStopAt = heard + s > 0 ? heard + s - 1 : 0;
    SetFlag(kFlag_StopAccurate, true);
    m_bStopPending = !(m_bDataDone && m_uEndTimeline <= m_uStopAt);
    TryApplyStop(current);
}

void CSndSrcFileBase::TryApplyStop(uint32_t current)
{
    if (!m_bStopPending || !m_pVoice[0])
        return;
    const uint64_t at = VoiceTimeline(current);
    if (m_uStopAt < at) {
        for (uint32_t c = 0; c < ChannelCount(); ++c)
            if (m_pVoice[c])
                AXSetVoiceState(m_pVoice[c], AX_VOICE_STOP);
    } else {
        if (m_uStopAt >= m_uWritten || current + (m_uStopAt - at) >= kVoiceFrames)
            return;  // not in the ring yet, or behind its wrap
        StopLoopingAX(RingAddr(current + uint32_t(m_uStopAt - at)), Stride(), false);
    }
    m_bStopPending = false;
    m_bStopApplied = true;
    m_bEndPending = false;
}

SNDRESULT CSndSrcFileBase::CheckPreBuffering()
{
    // In the deterministic mode every fetch waits for its data: how much
    // the IO thread has read ahead must not decide the frame the voice
    // starts in.
    if (waitForData()) {
        m_bPreBuffering = false;
        return SND_Success;
    }
    uint32_t bytes = 0;
    const SNDRESULT status = m_pStream ? m_pStream->QueryBufferingStatus(bytes) : SND_NoMoreData;
    if (status == SND_NoDataReady)
        return SND_NoDataReady;
    if (status == SND_DataReady) {
        // What the stream holds and what is left of the buffer in hand.
        uint32_t remainder = 0;
        const uint64_t held = uint64_t(bytes) + SampleOffsetToFileOffset(m_uFramesLeft, remainder);
        if (held < m_pStream->GetNominalBuffering())
            return SND_NoDataReady;
    }
    // Enough, no more to come, or an error the next fetch reports.
    m_bPreBuffering = false;
    return SND_Success;
}

SNDRESULT CSndSrcFileBase::Feed()
{
    if (!m_ring.Channel(0))
        return SND_Fail;
    if (!m_bPrimed) {
        const uint32_t start = (m_uCursor + kVoiceFrames - uint32_t(m_uWritten)) % kVoiceFrames;
        const SNDRESULT filled = Fill(kVoiceFrames - m_uCursor);
        if (filled == SND_Fail)
            return SND_Fail;
        m_bPrimed = true;
        TryApplyEnd(start);
        return filled;
    }
    const uint32_t address = GetCurPosition();
    if (address < RingAddr(0) || address > RingAddr(kVoiceFrames - 1) + 1)
        return SND_DataReady;
    const uint32_t current = RingFrameOfAddr(address);
    TryApplyEnd(current);
    if (!m_ring.IsDataNeeded(AddrToByte(address)))
        return SND_DataReady;
    // The cursor stands at the start of the half the voice has left.
    m_uCursor = m_ring.WriteOffset() ? kHalfFrames : 0;
    const SNDRESULT filled = Fill(kHalfFrames);
    TryApplyEnd(current);
    return filled;
}

uint32_t CSndSrcFileBase::MediaFramesPlayed(uint64_t from, uint32_t n)
{
    uint64_t media = n;
    const uint64_t to = from + n;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_uGapCount; ++i) {
        SGap& g = m_gaps[i];
        const uint64_t gapEnd = g.at + g.frames;
        const uint64_t a = g.at > from ? g.at : from;
        const uint64_t b = gapEnd < to ? gapEnd : to;
        if (b > a)
            media -= b - a;
        if (gapEnd > to)
            m_gaps[kept++] = g;  // still ahead of the voice
    }
    m_uGapCount = kept;
    return uint32_t(media);
}

void CSndSrcFileBase::ReportPosition()
{
    m_markers.UpdatePositionInfo(m_pCtx, CSndMarkers::PlaybackRate(m_params.Pitch), m_uPosition, m_uSampleCount);
}

SNDRESULT CSndSrcFileBase::AdvancePosition(uint32_t n, bool keepingTime)
{
    for (;;) {
        const bool wraps = keepingTime ? m_uLoopsLeft != 1 : m_uSeams > 0;
        if (!wraps || uint64_t(m_uPosition) + n <= m_uLoopEnd)
            break;
        // The play passes the loop end: the markers up to it (not on it),
        // then on from the loop start.
        m_markers.NotifyRelevantMarkers(m_pCtx, m_uPosition, m_uLoopEnd);
        const uint32_t toEnd = m_uPosition <= m_uLoopEnd ? m_uLoopEnd + 1 - m_uPosition : 0;
        n = n > toEnd ? n - toEnd : 0;
        m_uPosition = m_uLoopStart;
        if (!keepingTime)
            --m_uSeams;
        else if (m_uLoopsLeft > 1)
            --m_uLoopsLeft;
    }
    if (keepingTime && m_uLoopsLeft == 1 && uint64_t(m_uPosition) + n >= m_uSampleCount) {
        m_markers.NotifyRelevantMarkers(m_pCtx, m_uPosition, m_uSampleCount);
        m_uPosition = m_uSampleCount;
        return SND_NoMoreData;
    }
    const uint64_t to = uint64_t(m_uPosition) + n;
    const uint32_t end = to > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(to);
    m_markers.NotifyRelevantMarkers(m_pCtx, m_uPosition, end);
    m_uPosition = end;
    return SND_DataReady;
}

SNDRESULT CSndSrcFileBase::GetBuffer(uint32_t frames)
{
    UpdateAllSourceParams();
    if (m_bPreBuffering && !m_bVoiceStarted && CheckPreBuffering() != SND_Success)
        return SND_NoDataReady;
    const uint32_t n = sndFramesToU32(double(frames) * GetPitchSRRatio());
    const SNDRESULT fed = Feed();
    if (fed == SND_Fail)
        return SND_Fail;
    if (!m_bVoiceStarted && m_pVoice[0]) {
        StartPlayback();
        m_bVoiceStarted = true;
    }
    AXVPB* voice = m_pVoice[0];
    if (voice && AXGetVoiceState(voice) == AX_VOICE_RUN && !m_bStopApplied) {
        const uint32_t address = GetCurPosition();
        if (address >= RingAddr(0) && address <= RingAddr(kVoiceFrames - 1) + 1) {
            const uint32_t current = RingFrameOfAddr(address);
            if (m_bStopPending)
                TryApplyStop(current);
            else
                TakeStopOffset(current);
        }
    }
    // A stopped voice plays nothing past its stop.
    uint32_t heard = n;
    if (m_bStopPending || m_bStopApplied)
        heard = m_uPlayed > m_uStopAt ? 0 : uint32_t(m_uStopAt + 1 - m_uPlayed < n ? m_uStopAt + 1 - m_uPlayed : n);
    const uint32_t media = MediaFramesPlayed(m_uPlayed, heard);
    m_uPlayed += n;
    AdvancePosition(media, false);
    ReportPosition();
    const bool gone = !voice || (AXGetVoiceState(voice) == AX_VOICE_STOP && !(voice->sync & AX_SYNC_STATE));
    const bool stopped = (Flags() & kFlag_StopAccurate) != 0;
    if (gone && (m_bDataDone || m_uPosition >= m_uSampleCount || stopped)) {
        // What the counted position had not reached yet was played; of a
        // file cut short, or a voice stopped on its sample, nothing more was.
        if (m_uPosition < m_uSampleCount && !m_bCutShort && !stopped)
            m_markers.NotifyRelevantMarkers(m_pCtx, m_uPosition, m_uSampleCount);
        return SND_NoMoreData;
    }
    return fed == SND_NoDataReady ? SND_NoDataReady : SND_DataReady;
}

bool CSndSrcFileBase::IsEndNear(uint32_t& frames)
{
    if (!m_pVoice[0] || !(Flags() & kFlag_LastRegion) || (Flags() & kFlag_Pending) || m_bEndPending)
        return false;
    const BOOL enabled = OSDisableInterrupts();
    bool near = false;
    const uint32_t address = GetCurPosition();
    if (address >= RingAddr(0) && address <= RingAddr(kVoiceFrames - 1) + 1) {
        uint32_t loop = 0, end = 0, stride = 0;
        GetLoopingAX(loop, end, stride);
        const uint32_t endFrame = RingFrameOfAddr(end) + 1;
        const uint32_t current = RingFrameOfAddr(address);
        near = EndsWithinNextFrame(endFrame > current ? endFrame - current : 0, frames);
    }
    OSRestoreInterrupts(enabled);
    return near;
}

// ---- virtual voices and seeks -----------------------------------------------------------------

SNDRESULT CSndSrcFileBase::TimeSkip(uint32_t frames)
{
    if (m_pCtx->GetStopOffset() >= 0.0f)
        return SND_NoMoreData;
    if (!m_bNeedReposition)
        EnterVirtual();
    ReportPosition();
    return AdvancePosition(sndFramesToU32(double(frames) * GetPitchSRRatio()), true);
}

void CSndSrcFileBase::VirtualOn(SndVirtualQueueBehavior behaviour)
{
    EnterVirtual();
    if (behaviour == SndVirtualQueueBehavior(0)) {
        m_uLoopsLeft = uint16_t(m_pCtx->LoopCount());
        m_uPosition = 0;
    }
}

SNDRESULT CSndSrcFileBase::VirtualOff(SndVirtualQueueBehavior behaviour, bool useSourceOffset)
{
    uint32_t offset = m_uPosition;
    if (behaviour == SndVirtualQueueBehavior(1) && useSourceOffset) {
        offset = GetSourceOffset();
        if (offset >= m_uSampleCount)
            return SND_Fail;
        m_pCtx->ClearSeek();
    }
    if (m_bNeedReposition || offset != m_uPosition)
        return Reposition(offset);
    return SND_Success;
}

SNDRESULT CSndSrcFileBase::ChangeSourcePosition()
{
    const bool hadVoices = m_pVoice[0] != nullptr;
    if (hadVoices)
        FreeVoices(true);
    EnterVirtual();
    const uint32_t offset = GetSourceOffset();
    if (offset >= m_uSampleCount || Reposition(offset) != SND_Success)
        return SND_Fail;
    m_pCtx->ClearSeek();
    return hadVoices ? AcquireVoice(0) : SND_Success;
}

// ---- CSndSrcFilePCM ----------------------------------------------------------------------------

SNDRESULT CSndSrcFilePCM::ParseHeader(const uint8_t* buffer, uint32_t size, int16_t loopCount)
{
    const SNDRESULT parsed = ParseMedia(buffer, size, SndFileParser::kFormatTagPCM, m_format);
    if (parsed != SND_Success)
        return parsed;
    m_uBlockAlign = m_format.blockAlign;
    m_uBytesPerSample = m_format.bitsPerSample / 8;
    m_uSampleCount = m_uBlockAlign ? m_uDataSize / m_uBlockAlign : 0;
    return FinishHeader(loopCount);
}

float CSndSrcFilePCM::GetThroughput() const
{
    return float(m_format.sampleRate) * m_uBlockAlign / 1000.0f;
}

uint32_t CSndSrcFilePCM::SampleOffsetToFileOffset(uint32_t sample, uint32_t& remainder) const
{
    remainder = 0;
    return sample * m_uBlockAlign;
}

uint32_t CSndSrcFilePCM::BytesToSampleOffset(uint32_t bytes) const
{
    return m_uBlockAlign ? bytes / m_uBlockAlign : 0;
}

void CSndSrcFilePCM::Deinterleave(const uint8_t* from, uint32_t sub, uint32_t frames, uint32_t ringFrame)
{
    (void)sub;  // a PCM unit is one sample
    const uint32_t bytes = m_uBytesPerSample;
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        uint8_t* to = m_ring.Channel(c) + ringFrame * bytes;
        const uint8_t* in = from + c * bytes;
        for (uint32_t f = 0; f < frames; ++f, in += m_uBlockAlign, to += bytes)
            memcpy(to, in, bytes);
        DCStoreRange(m_ring.Channel(c) + ringFrame * bytes, frames * bytes);
    }
}

// ---- CSndSrcFileADPCM --------------------------------------------------------------------------

SNDRESULT CSndSrcFileADPCM::ParseHeader(const uint8_t* buffer, uint32_t size, int16_t loopCount)
{
    const SNDRESULT parsed = ParseMedia(buffer, size, SndFileParser::kFormatTagADPCM, m_format);
    if (parsed != SND_Success)
        return parsed;
    // The channel count field must agree with the mask: it sizes the frames
    // and the decoder records read.
    const uint16_t count = readBE16(m_format.decoders - SndFileParser::kAdpcmDecodersAt + 2);
    if (count != m_format.channels)
        return SND_InvalidFile;
    m_uBlockAlign = uint16_t(kAdpcmFrameBytes * m_format.channels);
    m_uSampleCount = m_format.sampleCount;
    for (uint32_t c = 0; c < m_format.channels; ++c)
        CSndSrcBankADPCM::ReadDecoder(m_format.decoders + c * SndFileParser::kAdpcmDecoderBytes, m_decoder[c]);
    // The data must hold the samples the format claims.
    if (uint64_t(m_uSampleCount) > uint64_t(m_uDataSize / m_uBlockAlign) * kAdpcmFrameSamples)
        return SND_InvalidFile;
    return FinishHeader(loopCount);
}

float CSndSrcFileADPCM::GetThroughput() const
{
    return float(m_format.sampleRate) * float(m_format.channels) * 8.0f / 14.0f / 1000.0f;
}

uint32_t CSndSrcFileADPCM::SampleOffsetToFileOffset(uint32_t sample, uint32_t& remainder) const
{
    remainder = sample % kAdpcmFrameSamples;
    return sample / kAdpcmFrameSamples * m_uBlockAlign;
}

uint32_t CSndSrcFileADPCM::BytesToSampleOffset(uint32_t bytes) const
{
    return m_uBlockAlign ? bytes / m_uBlockAlign * kAdpcmFrameSamples : 0;
}

uint32_t CSndSrcFileADPCM::FrameUnit() const
{
    return kAdpcmFrameSamples;
}

namespace {

// One DSP-ADPCM sample (sample `at` of the 8-byte frame `frame`), as the
// voices decode it: the 4.11 predictor over the last two samples plus the
// scaled nibble, rounded and clamped to 16 bits.
int16_t decodeAdpcm(const uint8_t* frame, uint32_t at, const int16_t coefs[16], uint16_t predScale, int16_t& yn1,
                    int16_t& yn2)
{
    const uint8_t byte = frame[1 + at / 2];
    int32_t nibble = at % 2 ? (byte & 15) : (byte >> 4);
    if (nibble >= 8)
        nibble -= 16;
    const uint32_t predictor = (predScale >> 4) & 7;
    const int64_t c1 = coefs[predictor * 2], c2 = coefs[predictor * 2 + 1];
    int64_t sample = ((int64_t(nibble) * (1 << (predScale & 15))) * 2048 + c1 * yn1 + c2 * yn2 + 1024) >> 11;
    sample = sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample;
    yn2 = yn1;
    yn1 = int16_t(sample);
    return yn1;
}

}  // namespace

void CSndSrcFileADPCM::OnDataRestart(ERestart kind)
{
    for (uint32_t c = 0; c < ChannelCount() && c < 2; ++c) {
        const CSndSrcBankADPCM::DecoderRecord& d = m_decoder[c];
        if (kind == eRestart_Seam)
            m_state[c] = {d.loopPredScale, d.loopYn1, d.loopYn2};
        else if (kind == eRestart_Start || m_uPosition < kAdpcmFrameSamples)
            m_state[c] = {d.predScale, d.yn1, d.yn2};  // the media's first frame: its own history
        else
            m_state[c] = {0, 0, 0};  // no history before the frame
    }
    // The play's first sample and the loop start are entered past the
    // frame's header, with the state the media give for them (as a voice
    // playing the media in memory does); a sample the stream was moved to
    // is reached by decoding its frame from the header on.
    m_bKeepHeader = kind != eRestart_Seek;
    m_bWarmUp = kind == eRestart_Seek;
}

void CSndSrcFileADPCM::Deinterleave(const uint8_t* from, uint32_t sub, uint32_t frames, uint32_t ringFrame)
{
    const uint32_t channels = ChannelCount() < 2 ? ChannelCount() : 2;
    for (uint32_t c = 0; c < channels; ++c) {
        SDecoder st = m_state[c];
        const int16_t* coefs = m_decoder[c].coefs;
        const uint8_t* unit = from + c * kAdpcmFrameBytes;
        uint32_t at = 0;
        bool keep = m_bKeepHeader;
        if (!m_bWarmUp)
            at = sub;
        // Warming up: the frame's samples before the first kept one only
        // bring the decoder's history to it.
        for (; at < sub; ++at) {
            if (at == 0 && !keep)
                st.predScale = unit[0];
            keep = false;
            decodeAdpcm(unit, at, coefs, st.predScale, st.yn1, st.yn2);
        }
        uint8_t* to = m_ring.Channel(c) + ringFrame * 2;
        for (uint32_t i = 0; i < frames; ++i, ++at) {
            if (at == kAdpcmFrameSamples) {
                at = 0;
                unit += m_uBlockAlign;
                keep = false;
            }
            if (at == 0 && !keep)
                st.predScale = unit[0];
            keep = false;
            writeBE16(to + i * 2, uint16_t(decodeAdpcm(unit, at, coefs, st.predScale, st.yn1, st.yn2)));
        }
        DCStoreRange(m_ring.Channel(c) + ringFrame * 2, frames * 2);
        m_state[c] = st;
    }
    if (frames > 0)
        m_bKeepHeader = m_bWarmUp = false;
}
