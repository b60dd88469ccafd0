// CSndVoicePlaybackCtrl (see snd_voice_ctrl.h).
#include "sound/objects/snd_voice_ctrl.h"

#include "sdk/os/os.h"

namespace {

// A DSP-ADPCM frame: 8 bytes, 16 nibbles, the first two the header.
const uint32_t kAdpcmSamplesPerFrame = 14;
const uint32_t kAdpcmNibblesPerFrame = 16;
const uint32_t kAdpcmHeaderNibbles = 2;

// Besides choosing how the setters below write, this tells ProcessSubmitCallback that AX has yet
// to take the voice's address block, so the loop address read from it does not yet prove a jump.
bool addressesMarked(const AXVPB* voice)
{
    return (voice->sync & AX_SYNC_ADDR) != 0;
}

}  // namespace

// Submissions start at SetupVoice. With no flags set the channel count is zero too, so
// CacheMediaFormat has to run before the first submission, or the loops over channels touch no
// voice.
CSndVoicePlaybackCtrl::CSndVoicePlaybackCtrl()
    : m_pVoice{nullptr, nullptr},
      m_pSubmit(&CSndVoicePlaybackCtrl::SetupVoice),
      m_pPendingCallback(nullptr),
      m_uPendingEnd(0),
      m_uPendingStride(0),
      m_uReferenceAddress(0),
      m_uFlags(0)
{
}

void CSndVoicePlaybackCtrl::CacheMediaFormat(uint32_t channelMask)
{
    uint32_t channels = uint32_t(__builtin_popcount(channelMask));
    // The cap keeps the loops over ChannelCount() inside m_pVoice.
    if (channels > kMaxChannels)
        channels = kMaxChannels;
    // The count goes above the five flag bits, which are kept: mask 0x3 gives 2 channels, stored
    // as 2 << 5 = 0x40.
    m_uFlags = uint8_t((m_uFlags & ((1u << kFlag_ChannelShift) - 1)) | (channels << kFlag_ChannelShift));
}

void CSndVoicePlaybackCtrl::SetLoopAddr(AXVPB* voice, uint32_t address)
{
    if (addressesMarked(voice))
        voice->pb.addr.loopAddress = address;
    else
        AXSetVoiceLoopAddr(voice, address);
}

void CSndVoicePlaybackCtrl::SetEndAddr(AXVPB* voice, uint32_t address)
{
    if (addressesMarked(voice))
        voice->pb.addr.endAddress = address;
    else
        AXSetVoiceEndAddr(voice, address);
}

void CSndVoicePlaybackCtrl::SetLoop(AXVPB* voice, uint16_t looping)
{
    if (addressesMarked(voice))
        voice->pb.addr.looping = looping;
    else
        AXSetVoiceLoop(voice, looping);
}

// ProcessSubmitCallback and StopLoopingAX clear kFlag_Pending before they call this, so a callback
// that submits again from inside can set the flag anew without having it wiped.
void CSndVoicePlaybackCtrl::CallPending()
{
    if (m_pPendingCallback)
        m_pPendingCallback(this);
}

void CSndVoicePlaybackCtrl::SetupVoice(uint32_t start, uint32_t end, uint32_t stride, bool last,
                                       SubmitCallback callback, uint16_t format)
{
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        if (!m_pVoice[c])
            continue;
        AXPBADDR addr;
        // Looping stays on unless the sound ends here, because a later region is reached by
        // jumping to the loop address.
        addr.looping = last ? 0 : 1;
        addr.format = format;
        addr.loopAddress = start + c * stride;
        addr.endAddress = end + c * stride;
        addr.currentAddress = start + c * stride;
        AXSetVoiceAddr(m_pVoice[c], &addr);
    }
    // The voice loops on this region until the next submission arrives.
    m_pSubmit = &CSndVoicePlaybackCtrl::ChangeInputAddresses;
    SetFlag(kFlag_LastRegion, last);
    // A first region with a callback counts as pending although the voice starts inside it:
    // ProcessSubmitCallback completes it and makes the call after AX has taken the addresses.
    if (callback) {
        m_pPendingCallback = callback;
        m_uPendingEnd = end;
        // Kept with the end: completing the submission sets every channel's
        // end from it, and channel 1's would otherwise fall on channel 0's.
        m_uPendingStride = stride;
        m_uReferenceAddress = start;
        SetFlag(kFlag_Pending, true);
    }
}

void CSndVoicePlaybackCtrl::ChangeInputAddresses(uint32_t start, uint32_t end, uint32_t stride, bool last,
                                                 SubmitCallback callback, uint16_t)
{
    AXVPB* first = m_pVoice[0];
    if (!first)
        return;
    // With 1000 to 2000 playing, a region 2001 to 3000 starts past the end and is deferred. A
    // region 1500 to 2500 overlaps, so with the voice at 1800 the loop becomes 1500 and the end
    // 2500 at once.
    const AXPBADDR& now = first->pb.addr;
    // A region that does not follow the one playing waits until the voice
    // arrives at it; so does every region while one is pending.
    bool deferred = (m_uFlags & kFlag_Pending) != 0 || start > now.endAddress || end < now.loopAddress ||
                    now.currentAddress > end;
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        AXVPB* voice = m_pVoice[c];
        if (!voice)
            continue;
        // The loop address is set in both cases. For a deferred region the old end must stay,
        // since reaching it is what sends the voice to the new start.
        SetLoopAddr(voice, start + c * stride);
        if (!deferred) {
            SetEndAddr(voice, end + c * stride);
            // A deferred last region leaves looping on, or the voice would stop at the old end;
            // ProcessSubmitCallback turns it off after the entry.
            if (last)
                SetLoop(voice, 0);
        }
    }
    SetFlag(kFlag_LastRegion, last);
    if (deferred) {
        // There is one pending slot: a submission made while another waits replaces its end,
        // stride and callback.
        m_uPendingEnd = end;
        m_uPendingStride = stride;
        m_pPendingCallback = callback;
        // The position at submission time is the mark against which ProcessSubmitCallback
        // recognises the jump.
        m_uReferenceAddress = first->pb.addr.currentAddress;
        SetFlag(kFlag_Pending, true);
    } else if (callback) {
        callback(this);
    }
}

bool CSndVoicePlaybackCtrl::ProcessSubmitCallback()
{
    AXVPB* first = m_pVoice[0];
    if (!first)
        return true;
    // While a chained region is pending, the loop address is already the new region's start, but
    // the end address is still that of the region playing.
    const uint32_t loop = first->pb.addr.loopAddress;
    const uint32_t end = first->pb.addr.endAddress;
    const uint32_t current = first->pb.addr.currentAddress;
    // With nothing pending, the one thing left to detect is a voice past its inclusive end.
    if (!(m_uFlags & kFlag_Pending))
        return current <= end;
    const uint32_t pending = m_uPendingEnd;
    // Seen outside the pending region before and inside it now, the voice
    // has jumped into it by the loop address, however near its end.
    const bool jumpedIn = current >= loop && current <= pending &&
                          (m_uReferenceAddress < loop || m_uReferenceAddress > pending) && !addressesMarked(first);
    // A region lying lower in memory than the one playing comes here as well: with the end at
    // 9000, the pending end at 2000 and the voice moving forward at 8500, the test holds and the
    // call returns true to keep waiting.
    if (!jumpedIn && current + kPendingMargin >= pending) {
        // Close to the pending end without an entry, the voice is out of data if that end lies
        // past its own, if it has moved backwards since the last look, or if it has passed its own
        // end.
        if (pending > end || current < m_uReferenceAddress || current > end)
            return false;
        m_uReferenceAddress = current;
        return true;
    }
    // Still ahead of the new region, or with the address block not yet taken by AX, the voice is
    // fine as long as it is within its present end.
    if (!jumpedIn && (current < loop || addressesMarked(first))) {
        if (current > end)
            return false;
        m_uReferenceAddress = current;
        return true;
    }
    // The voice has entered the new region: it ends where that region ends.
    for (uint32_t c = 0; c < ChannelCount(); ++c) {
        AXVPB* voice = m_pVoice[c];
        if (!voice)
            continue;
        AXSetVoiceEndAddr(voice, pending + c * m_uPendingStride);
        if (m_uFlags & kFlag_LastRegion)
            AXSetVoiceLoop(voice, 0);
    }
    SetFlag(kFlag_Pending, false);
    CallPending();
    m_uReferenceAddress = current;
    return true;
}

bool CSndVoicePlaybackCtrl::IsPlayingOutLastRegion() const
{
    const AXVPB* first = m_pVoice[0];
    if (!first || !(m_uFlags & kFlag_LastRegion) || (m_uFlags & kFlag_Pending) || first->pb.addr.looping)
        return false;
    // The end is inclusive: a voice that has read the last sample of a region ending at 2000
    // stands at 2001.
    return first->pb.addr.currentAddress == first->pb.addr.endAddress + 1;
}

void CSndVoicePlaybackCtrl::StopLoopingAX(uint32_t address, uint32_t stride, bool now)
{
    // With nothing pending, the region being played is itself cut at the address and made the
    // last.
    if (!(m_uFlags & kFlag_Pending)) {
        for (uint32_t c = 0; c < ChannelCount(); ++c) {
            if (AXVPB* voice = m_pVoice[c]) {
                SetLoop(voice, 0);
                SetEndAddr(voice, address + c * stride);
            }
        }
    } else {
        // Without now, the pending region is merely shortened. ProcessSubmitCallback applies the
        // new end on entry and turns looping off, because kFlag_LastRegion is set below.
        m_uPendingEnd = address;
        m_uPendingStride = stride;
        if (now) {
            SetFlag(kFlag_Pending, false);
            for (uint32_t c = 0; c < ChannelCount(); ++c) {
                if (AXVPB* voice = m_pVoice[c]) {
                    // The loop address still points at the pending region's start, so it is
                    // replaced along with the end; the submitter still gets its callback.
                    SetLoopAddr(voice, address + c * stride);
                    SetEndAddr(voice, address + c * stride);
                    SetLoop(voice, 0);
                }
            }
            CallPending();
        }
    }
    SetFlag(kFlag_LastRegion, true);
}

void CSndVoicePlaybackCtrl::GetLoopingAX(uint32_t& loopAddress, uint32_t& endAddress, uint32_t& stride) const
{
    loopAddress = m_pVoice[0] ? m_pVoice[0]->pb.addr.loopAddress : 0;
    endAddress = m_pVoice[0] ? m_pVoice[0]->pb.addr.endAddress : 0;
    stride = m_uPendingStride;
}

void CSndVoicePlaybackCtrl::StopSampleAccurate(uint32_t stop, uint32_t minAddress, uint32_t stride)
{
    SetFlag(kFlag_StopAccurate, true);
    if (!m_pVoice[0])
        return;
    if (stop < minAddress)
        stop = minAddress;
    if (m_uFlags & kFlag_Pending) {
        // The voice has yet to enter the pending region (it starts at the
        // loop address): a stop within it ends that region, not the one
        // the voice plays now.
        const uint32_t start = m_pVoice[0]->pb.addr.loopAddress;
        const uint32_t current = m_pVoice[0]->pb.addr.currentAddress;
        const bool entered = current >= start && current <= m_uPendingEnd;
        if (!entered && minAddress >= start && minAddress <= m_uPendingEnd) {
            // A stop past the pending region is cut to that region's end.
            StopLoopingAX(stop <= m_uPendingEnd ? stop : m_uPendingEnd, stride, false);
            return;
        }
    }
    const uint32_t end = m_pVoice[0]->pb.addr.endAddress;
    // With the end at 2000, a stop at 1800 ends there; a stop at 2500 with a minimum of 1900 ends
    // at 2000; a minimum of 2100 can no longer be met by the region.
    if (stop <= end) {
        StopLoopingAX(stop, stride, true);
    } else if (minAddress <= end) {
        StopLoopingAX(end, stride, true);
    } else {
        // The stop lies beyond the data submitted: the voices stop now.
        if (AXGetVoiceState(m_pVoice[0]) == AX_VOICE_RUN) {
            for (uint32_t c = 0; c < ChannelCount(); ++c)
                if (m_pVoice[c])
                    AXSetVoiceState(m_pVoice[c], AX_VOICE_STOP);
        }
        SetFlag(kFlag_LastRegion, true);
    }
}

void CSndVoicePlaybackCtrl::StartPlayback()
{
    for (uint32_t c = 0; c < ChannelCount(); ++c)
        if (m_pVoice[c])
            AXSetVoiceState(m_pVoice[c], AX_VOICE_RUN);
}

void CSndVoicePlaybackCtrl::StopPlayback()
{
    // Voice 0 stands for the others, as they are started and stopped together.
    if (!m_pVoice[0] || AXGetVoiceState(m_pVoice[0]) != AX_VOICE_RUN)
        return;
    for (uint32_t c = 0; c < ChannelCount(); ++c)
        if (m_pVoice[c])
            AXSetVoiceState(m_pVoice[c], AX_VOICE_STOP);
}

void CSndVoicePlaybackCtrl::ResetPlayback()
{
    // The waiting callback is called before it is dropped. The state is cleared afterwards, so a
    // submission made from inside that callback does not stay pending, and the next one goes
    // through SetupVoice.
    if (m_uFlags & kFlag_Pending)
        CallPending();
    m_pPendingCallback = nullptr;
    SetFlag(kFlag_Pending | kFlag_LastRegion, false);
    m_pSubmit = &CSndVoicePlaybackCtrl::SetupVoice;
}

uint32_t CSndVoicePlaybackCtrl::GetCurPosition() const
{
    return m_pVoice[0] ? m_pVoice[0]->pb.addr.currentAddress : 0;
}

// For physical address 0x1000 and sample 10, 16-bit data gives (4096 + 20) / 2 = 2058 and 8-bit
// data gives 4106.
uint32_t CSndVoicePlaybackCtrl::PCMSampleOffsetToVoiceAddr(const uint8_t* data, uint32_t n, bool is16Bit)
{
    const uint32_t physical = OSCachedToPhysical(data);
    return is16Bit ? (physical + 2 * n) / 2 : physical + n;
}

uint8_t* CSndVoicePlaybackCtrl::PCMVoiceToAbsoluteCachedAddr(uint32_t address, bool is16Bit)
{
    return static_cast<uint8_t*>(OSPhysicalToCached(is16Bit ? 2 * address : address));
}

// For physical address 0x1000 and sample 30: 8192 for the start in nibbles, 32 for two whole
// frames, 2 for the samples left over and 2 for the header make 8228.
uint32_t CSndVoicePlaybackCtrl::ADPCMSampleOffsetToVoiceAddr(const uint8_t* data, uint32_t n)
{
    // The header nibbles of every frame are skipped.
    return 2 * OSCachedToPhysical(data) + kAdpcmNibblesPerFrame * (n / kAdpcmSamplesPerFrame) +
           n % kAdpcmSamplesPerFrame + kAdpcmHeaderNibbles;
}

// Two nibbles share a byte, so an odd address yields the byte that holds it.
uint8_t* CSndVoicePlaybackCtrl::ADPCMVoiceToAbsoluteCachedAddr(uint32_t address)
{
    return static_cast<uint8_t*>(OSPhysicalToCached(address / 2));
}
