// Streamed sources (see snd_src_file.h).
#include "sound/objects/snd_src_file.h"

#include "engine/core/byteorder.h"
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
const uint32_t kAdpcmFrameNibbles = 16;
const uint32_t kAdpcmFrameSamples = 14;
const uint32_t kAdpcmHeaderNibbles = 2;
// Output samples per second: a frame offset's unit.
const uint64_t kOutputRate = 32000;
const uint32_t kNoFile = 0xFFFFFFFFu;

uint32_t roundUp(uint32_t v, uint32_t unit)
{
    return unit > 1 ? (v + unit - 1) / unit * unit : v;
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
    void* buffer = nullptr;
    uint32_t size = 0;
    const SNDRESULT got = m_pStream ? m_pStream->GetBuffer(buffer, size, false) : SND_Fail;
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
        return ProcessStreamBuffer(bytes, size);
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
    if (used > m_uDataOffset) {
        m_bHolding = true;
        m_bHeldIsHead = true;
        if (ProcessStreamBuffer(head, used) != SND_Success)
            return SND_Fail;
    }
    if (!m_bLoopSeam) {
        const uint32_t requested = BytesToSampleOffset(used);
        m_uStreamPosition = BytesToSampleOffset(uint32_t(real));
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
    const uint32_t unit = FrameUnit();
    const uint32_t skip = m_uSkip - m_uSkip % unit;
    if (skip >= frames) {
        m_uSkip -= frames;
        m_pNextData = nullptr;
        m_uFramesLeft = 0;
    } else {
        uint32_t remainder = 0;
        m_pNextData = buffer + SampleOffsetToFileOffset(skip, remainder);
        m_uFramesLeft = frames - skip;
        m_uSkip = 0;
    }
    if (m_uStreamPosition < endFrame)
        return SND_Success;
    // The buffer reaches the end of the play: its frames stop there (a
    // DSP-ADPCM frame is taken whole).
    const uint32_t dataAt = first + (skip < frames ? skip : frames);
    const uint32_t exact = endFrame > dataAt ? endFrame - dataAt : 0;
    uint32_t whole = roundUp(exact, unit);
    if (whole > m_uFramesLeft)
        whole = m_uFramesLeft;
    m_uFramesLeft = whole;
    if (m_uLoopsLeft == 1) {
        m_uOvershoot = whole > exact ? whole - exact : 0;
        m_bEndReached = true;
        return SND_Success;
    }
    uint32_t remainder = 0;
    int64_t real = 0;
    const uint32_t loopAt = m_uDataOffset + SampleOffsetToFileOffset(m_uLoopStart, remainder);
    if (m_pStream->SetPosition(loopAt, SndMoveMethod_Begin, &real) != SND_Success || real < 0 || real > loopAt)
        return SND_Fail;
    m_uStreamPosition = BytesToSampleOffset(uint32_t(real));
    m_uSkip = HeaderFrames() + m_uLoopStart - m_uStreamPosition;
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
}

SNDRESULT CSndSrcFileBase::FetchData()
{
    while (m_uFramesLeft == 0) {
        ReleaseHeld();
        if (m_bEndReached)
            return SND_NoMoreData;
        if (!m_pStream)
            return SND_Fail;
        void* buffer = nullptr;
        uint32_t size = 0;
        const SNDRESULT got = m_pStream->GetBuffer(buffer, size, false);
        if (got == SND_NoDataReady)
            return SND_NoDataReady;
        if (got == SND_NoMoreData && size == 0) {
            // The file ended before the media said: the play ends here.
            m_bEndReached = true;
            m_bCutShort = true;
            m_uOvershoot = 0;
            return SND_NoMoreData;
        }
        if ((got != SND_DataReady && got != SND_NoMoreData) || !buffer)
            return SND_Fail;
        m_bHolding = true;
        if (ProcessStreamBuffer(static_cast<const uint8_t*>(buffer), size) != SND_Success)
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
    m_uStreamPosition = BytesToSampleOffset(uint32_t(real));
    m_uSkip = HeaderFrames() + offset - m_uStreamPosition;
    UpdateStreamLoopHeuristic();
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
    const uint32_t dataAt = roundUp(lead, FrameUnit());
    SubmitData(RingAddr(0), RingAddr(kVoiceFrames - 1), Stride(), false, nullptr, VoiceFormat());
    if (dataAt != lead)
        for (uint32_t c = 0; c < ChannelCount(); ++c)
            if (AXVPB* voice = Voice(c))
                AXSetVoiceCurrentAddr(voice, RingAddr(dataAt - lead) + c * Stride());
    m_uCursor = dataAt;
    m_uWritten = lead;
    m_uPlayed = 0;
    m_uGapCount = 0;
    if (lead)
        m_gaps[m_uGapCount++] = {0, lead};
    m_bPrimed = m_bVoiceStarted = m_bDataDone = m_bEndPending = false;
    SetPitch();
    return result;
}

void CSndSrcFileBase::SilenceRing(uint32_t ringFrame, uint32_t frames)
{
    const uint32_t unit = FrameUnit();
    const uint32_t unitBytes = RingChannelBytes() / (kVoiceFrames / unit);
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        uint8_t* at = m_ring.Channel(c) + ringFrame / unit * unitBytes;
        memset(at, 0, frames / unit * unitBytes);
        DCStoreRange(at, frames / unit * unitBytes);
    }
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
            m_bEndPending = true;
            break;
        }
        uint32_t take = count - written;
        if (take > m_uFramesLeft)
            take = m_uFramesLeft;
        Deinterleave(m_pNextData, take, m_uCursor + written);
        uint32_t remainder = 0;
        m_pNextData += SampleOffsetToFileOffset(take, remainder);
        m_uFramesLeft -= take;
        written += take;
        if (m_uFramesLeft == 0 && m_bEndReached) {
            m_bDataDone = true;
            m_uEndFrame = m_uCursor + written - 1 - (m_uOvershoot < written ? m_uOvershoot : 0);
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
    if (m_uCursor == 0)
        OnRingStartWritten();
    m_uCursor = (m_uCursor + count) % kVoiceFrames;
    m_uWritten += count;
    return result;
}

void CSndSrcFileBase::TryApplyEnd(uint32_t current)
{
    if (!m_bEndPending || !m_pVoice[0])
        return;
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
        OnRingPrimed(start);
        TryApplyEnd(start);
        return filled;
    }
    const uint32_t address = GetCurPosition();
    if (address < RingAddr(0) - (FrameUnit() > 1 ? kAdpcmHeaderNibbles : 0) || address > RingAddr(kVoiceFrames - 1) + 1)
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
    const uint32_t n = sndFramesToU32(double(frames) * GetPitchSRRatio());
    const SNDRESULT fed = Feed();
    if (fed == SND_Fail)
        return SND_Fail;
    if (!m_bVoiceStarted && m_pVoice[0]) {
        StartPlayback();
        m_bVoiceStarted = true;
    }
    const uint32_t media = MediaFramesPlayed(m_uPlayed, n);
    m_uPlayed += n;
    AdvancePosition(media, false);
    ReportPosition();
    AXVPB* voice = m_pVoice[0];
    const bool gone = !voice || (AXGetVoiceState(voice) == AX_VOICE_STOP && !(voice->sync & AX_SYNC_STATE));
    if (gone && (m_bDataDone || m_uPosition >= m_uSampleCount)) {
        // What the counted position had not reached yet was played; of a
        // file cut short, nothing more was.
        if (m_uPosition < m_uSampleCount && !m_bCutShort)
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

uint16_t CSndSrcFilePCM::VoiceFormat() const
{
    return Is16Bit() ? AX_FORMAT_PCM16 : AX_FORMAT_PCM8;
}

uint32_t CSndSrcFilePCM::RingAddr(uint32_t frame) const
{
    return PCMSampleOffsetToVoiceAddr(m_ring.Channel(0), frame, Is16Bit());
}

uint32_t CSndSrcFilePCM::RingFrameOfAddr(uint32_t address) const
{
    const uint8_t* at = PCMVoiceToAbsoluteCachedAddr(address, Is16Bit());
    return uint32_t(at - m_ring.Channel(0)) / m_uBytesPerSample;
}

uint32_t CSndSrcFilePCM::AddrToByte(uint32_t address) const
{
    return Is16Bit() ? address * 2 : address;
}

void CSndSrcFilePCM::Deinterleave(const uint8_t* from, uint32_t frames, uint32_t ringFrame)
{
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

uint32_t CSndSrcFileADPCM::RingChannelBytes() const
{
    return kVoiceFrames / kAdpcmFrameSamples * kAdpcmFrameBytes;
}

uint32_t CSndSrcFileADPCM::RingAddr(uint32_t frame) const
{
    return ADPCMSampleOffsetToVoiceAddr(m_ring.Channel(0), frame);
}

uint32_t CSndSrcFileADPCM::RingFrameOfAddr(uint32_t address) const
{
    const uint32_t nibble = address - 2 * OSCachedToPhysical(m_ring.Channel(0));
    const uint32_t inFrame = nibble % kAdpcmFrameNibbles;
    return (nibble / kAdpcmFrameNibbles) * kAdpcmFrameSamples +
           (inFrame < kAdpcmHeaderNibbles ? 0 : inFrame - kAdpcmHeaderNibbles);
}

void CSndSrcFileADPCM::Deinterleave(const uint8_t* from, uint32_t frames, uint32_t ringFrame)
{
    const uint32_t units = frames / kAdpcmFrameSamples;
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        uint8_t* to = m_ring.Channel(c) + ringFrame / kAdpcmFrameSamples * kAdpcmFrameBytes;
        for (uint32_t u = 0; u < units; ++u)
            memcpy(to + u * kAdpcmFrameBytes, from + u * m_uBlockAlign + c * kAdpcmFrameBytes, kAdpcmFrameBytes);
        DCStoreRange(to, units * kAdpcmFrameBytes);
    }
}

void CSndSrcFileADPCM::OnRingPrimed(uint32_t startFrame)
{
    // The voice starts inside the frame at startFrame, past its header: the
    // decoder takes that header, and the media's initial history when the
    // play starts at the media's first sample.
    const bool fromStart = m_uPosition == 0 && m_uGapCount == 0;
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        AXVPB* voice = Voice(c);
        if (!voice)
            continue;
        const CSndSrcBankADPCM::DecoderRecord& d = m_decoder[c];
        const uint8_t header = m_ring.Channel(c)[startFrame / kAdpcmFrameSamples * kAdpcmFrameBytes];
        const AXPBADPCMLOOP loop = {m_ring.Channel(c)[0], 0, 0};
        CSndSrcBankADPCM::SetVoiceDecoder(voice, d, header, fromStart ? d.yn1 : 0, fromStart ? d.yn2 : 0, loop);
        AXSetVoiceType(voice, AX_PB_TYPE_STREAM);
    }
}

void CSndSrcFileADPCM::OnRingStartWritten()
{
    // The voice wraps onto the ring's first frame past its header.
    for (uint32_t c = 0; c < ChannelCount(); ++c)
        if (AXVPB* voice = Voice(c)) {
            const AXPBADPCMLOOP loop = {m_ring.Channel(c)[0], 0, 0};
            AXSetVoiceAdpcmLoop(voice, &loop);
        }
}
