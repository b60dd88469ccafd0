/*
 * Converts a save slot to its 644-byte big-endian image and back, and judges whether a read image
 * can be used. Encoding and decoding share one walk, visitSlotFields, which hands each stored
 * field and its offset to a visitor: CEncoder writes the field to the buffer, CDecoder fills it
 * from there. The CRC is taken over encoded bytes, so host byte order and struct padding do not
 * affect it. decodeSlot checks nothing itself, so an image from storage has to pass checkSaveImage
 * first.
 */
#include "game/vadiv/save_image.h"

#include <cmath>
#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/platform/savefile.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/save_slot.h"

namespace {

const int P = kSaveImageProgressOffset;
const int O = kSaveImageOptionsOffset;

// N comes from the member's declaration while the offsets are fixed by hand, so lengthening an
// array would run it into the next field. For example m_anTimesCompleted starts at P + 4 and
// m_anBestStars at P + 124, which leaves room for exactly 30 values.
template <typename T, int N>
void s32Array(CSaveFieldVisitor& v, const char* name, int offset, T (&values)[N])
{
    for (int i = 0; i < N; ++i)
        v.s32(name, i, offset + 4 * i, values[i]);
}

template <int N>
void u8Array(CSaveFieldVisitor& v, const char* name, int offset, uint8_t (&values)[N])
{
    for (int i = 0; i < N; ++i)
        v.u8(name, i, offset + i, values[i]);
}

// Bytes that no field covers are left as they are, so the caller clears the buffer first.
class CEncoder : public CSaveFieldVisitor {
public:
    explicit CEncoder(uint8_t* out) : out(out) {}
    void s32(const char*, int, int offset, int32_t& value) override { writeBE32(out + offset, uint32_t(value)); }
    void u32(const char*, int, int offset, uint32_t& value) override { writeBE32(out + offset, value); }
    void u8(const char*, int, int offset, uint8_t& value) override { out[offset] = value; }
    void f32(const char*, int, int offset, float& value) override { writeBEFloat(out + offset, value); }
    uint8_t* out;
};

class CDecoder : public CSaveFieldVisitor {
public:
    explicit CDecoder(const uint8_t* in) : in(in) {}
    void s32(const char*, int, int offset, int32_t& value) override { value = int32_t(readBE32(in + offset)); }
    void u32(const char*, int, int offset, uint32_t& value) override { value = readBE32(in + offset); }
    void u8(const char*, int, int offset, uint8_t& value) override { value = in[offset]; }
    void f32(const char*, int, int offset, float& value) override { value = readBEFloat(in + offset); }
    const uint8_t* in;
};

// Separate from the slot walk so that computeOptionsCrc can encode the options alone. The offsets
// leave gaps for padding, such as bytes 5 to 7 after the one-byte field at 4, and the last field
// ends at 48, the size of the block.
void visitOptions(SOptionsData& o, CSaveFieldVisitor& v)
{
    v.s32("options.reserved0", -1, O + 0, o.m_nReserved0);
    v.u8("options.reserved4", -1, O + 4, o.m_bReserved4);
    v.s32("options.reserved8", -1, O + 8, o.m_nReserved8);
    v.u8("options.reserved12", -1, O + 12, o.m_bReserved12);
    v.u8("options.m_bCoachingEnabled", -1, O + 13, o.m_bCoachingEnabled);
    v.s32("options.reserved16", -1, O + 16, o.m_nReserved16);
    v.u8("options.m_bLyricsDisplayEnabled", -1, O + 20, o.m_bLyricsDisplayEnabled);
    v.u8("options.reserved21", -1, O + 21, o.m_bReserved21);
    v.u8("options.m_bPhotoCaptureEnabled", -1, O + 22, o.m_bPhotoCaptureEnabled);
    s32Array(v, "options.reserved24", O + 24, o.m_anReserved24);
    v.u8("options.reserved36", -1, O + 36, o.m_bReserved36);
    v.s32("options.reserved40", -1, O + 40, o.m_nReserved40);
    v.s32("options.reserved44", -1, O + 44, o.m_nReserved44);
}

}  // namespace

void visitSlotFields(SSlot& s, CSaveFieldVisitor& v)
{
    v.s32("m_nVersion", -1, 0, s.m_nVersion);
    v.u32("m_nCrc", -1, 4, s.m_nCrc);
    v.u8("m_bInUse", -1, 8, s.m_bInUse);
    v.u8("m_bReserved", -1, 9, s.m_bReserved);
    s32Array(v, "m_tSaveTime", 12, s.m_tSaveTime);
    v.s32("reserved.value", -1, 48, s.m_oReserved.m_nValue);
    u8Array(v, "reserved.flag", 52, s.m_oReserved.m_abFlag);
    s32Array(v, "reserved.values", 56, s.m_oReserved.m_anValue);

    CPersistData& p = s.m_oPersistData;
    v.u8("progress.m_bMenuTutorialDone", -1, P + 0, p.m_bMenuTutorialDone);
    v.u8("progress.m_bVadivTutorialDone", -1, P + 1, p.m_bVadivTutorialDone);
    s32Array(v, "progress.m_anTimesCompleted", P + 4, p.m_anTimesCompleted);
    s32Array(v, "progress.m_anBestStars", P + 124, p.m_anBestStars);
    s32Array(v, "progress.m_anHighScore", P + 244, p.m_anHighScore);
    // The high scores end at P + 364; the four bytes skipped before this array are the place of
    // the options pointer.
    s32Array(v, "progress.m_anStarTotal", P + 368, p.m_anStarTotal);
    s32Array(v, "progress.reserved", P + 384, p.m_anReserved);
    v.f32("progress.m_fPlayTime", -1, P + 392, p.m_fPlayTime);
    v.u8("progress.reserved396", -1, P + 396, p.m_bReserved);
    u8Array(v, "progress.m_abAchievementAwarded", P + 397, p.m_abAchievementAwarded);
    u8Array(v, "progress.m_abAchievementPending", P + 414, p.m_abAchievementPending);
    v.s32("progress.m_nAchievementCount", -1, P + 432, p.m_nAchievementCount);
    u8Array(v, "progress.m_abSongUnlocked", P + 436, p.m_abSongUnlocked);
    s32Array(v, "progress.m_anSongsUnlockedInTier", P + 468, p.m_anSongsUnlockedInTier);
    v.s32("progress.m_nScore", -1, P + 484, p.m_nScore);
    v.s32("progress.m_nMissCount", -1, P + 488, p.m_nMissCount);
    v.s32("progress.m_nOkayCount", -1, P + 492, p.m_nOkayCount);
    v.s32("progress.m_nGoodCount", -1, P + 496, p.m_nGoodCount);
    v.s32("progress.m_nGreatCount", -1, P + 500, p.m_nGreatCount);

    visitOptions(s.m_oOptions, v);
}

// m_nCrc is written as the slot holds it, not computed here, so it must already match the options
// or checkSaveImage answers eSaveImage_BadCrc.
void encodeSlot(const SSlot& slot, uint8_t* out)
{
    // The walk never touches the padding, so this is what makes it 0; the gaps inside the options
    // block are covered by the CRC and must not vary.
    std::memset(out, 0, kSaveImageBytes);
    CEncoder encoder(out);
    // The walk reads the fields only; it takes them by reference so that one
    // description serves reading and writing.
    visitSlotFields(const_cast<SSlot&>(slot), encoder);
}

// Reads up to offset 643 without a length check, so image must hold all kSaveImageBytes.
void decodeSlot(const uint8_t* image, SSlot& slot)
{
    CDecoder decoder(image);
    visitSlotFields(slot, decoder);
}

uint32_t computeImageCrc(const uint8_t* image)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(image + kSaveImageOptionsOffset, kSaveImageOptionsBytes);
    crc.end();
    return crc.value;
}

// Needs a whole zeroed image because visitOptions writes at file offsets, from 596 on. The result
// equals computeImageCrc of an encodeSlot image that holds the same options.
uint32_t computeOptionsCrc(const SOptionsData& options)
{
    uint8_t image[kSaveImageBytes] = {};
    CEncoder encoder(image);
    visitOptions(const_cast<SOptionsData&>(options), encoder);
    return computeImageCrc(image);
}

bool bIsProgressPlausible(const CPersistData& p)
{
    auto flag = [](uint8_t b) { return b <= 1; };
    if (!flag(p.m_bMenuTutorialDone) || !flag(p.m_bVadivTutorialDone))
        return false;
    for (int song = 0; song < eSong_Count; ++song) {
        if (p.m_anTimesCompleted[song] < 0 || p.m_anHighScore[song] < 0)
            return false;
        if (p.m_anBestStars[song] < 0 || p.m_anBestStars[song] > c_nTotalScoreStars)
            return false;
        if (!flag(p.m_abSongUnlocked[song]))
            return false;
    }
    for (int tier = 0; tier < kSongTierCount; ++tier)
        if (p.m_anStarTotal[tier] < 0 || p.m_anSongsUnlockedInTier[tier] < 0)
            return false;
    for (int a = 0; a < eAchievement_Count; ++a)
        if (!flag(p.m_abAchievementAwarded[a]) || !flag(p.m_abAchievementPending[a]))
            return false;
    if (p.m_nAchievementCount < 0 || p.m_nAchievementCount > eAchievement_Count)
        return false;
    // The negated comparison also rejects NaN, for which every ordered comparison is false;
    // isfinite then rejects positive infinity.
    if (!(p.m_fPlayTime >= 0.0f) || !std::isfinite(p.m_fPlayTime))
        return false;
    return p.m_nScore >= 0 && p.m_nMissCount >= 0 && p.m_nOkayCount >= 0 && p.m_nGoodCount >= 0 &&
           p.m_nGreatCount >= 0;
}

// The order matters: the length is tested before a byte is read, and the version before the layout
// is relied on. The first failure is the one reported, so an image of version 8 with a wrong CRC
// gives eSaveImage_BadVersion. Bytes beyond the first 644 are ignored.
ESaveImageCheck checkSaveImage(const uint8_t* image, size_t size)
{
    if (!image || size < size_t(kSaveImageBytes))
        return eSaveImage_Short;
    if (int32_t(readBE32(image)) != kSaveVersion)
        return eSaveImage_BadVersion;
    if (readBE32(image + kSaveImageCrcOffset) != computeImageCrc(image))
        return eSaveImage_BadCrc;
    // The progress is checked on a scratch slot so that no game data moves.
    SSlot scratch;
    CDecoder decoder(image);
    visitSlotFields(scratch, decoder);
    return bIsProgressPlausible(scratch.m_oPersistData) ? eSaveImage_Ok : eSaveImage_BadProgress;
}

// The strings are literals that the caller must not free; a value outside the enum gives
// "unknown".
const char* saveImageCheckName(ESaveImageCheck check)
{
    switch (check) {
    case eSaveImage_Ok: return "ok";
    case eSaveImage_Short: return "short";
    case eSaveImage_BadVersion: return "bad version";
    case eSaveImage_BadCrc: return "bad crc";
    case eSaveImage_BadProgress: return "impossible progress";
    }
    return "unknown";
}
