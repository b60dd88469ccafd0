// The save file's image: slot 0 encoded field by field into 644 big-endian
// bytes, and read back the same way.
//
// Offsets: version 0, CRC 4, in-use 8, reserved flag 9, save time 12-47,
// a reserved run 48-91, the progress record 92-595 (its options pointer at
// 456 is a run-time address and always 0 in the image), the options block
// 596-643. Padding is 0. The CRC (SConsoleSaveFileCrc) covers the options
// block only, so a changed progress byte keeps the CRC; the reader checks
// that the progress holds values play can produce instead.
//
// visitSlotFields is the one description of the layout: encoding, decoding
// and the text listing of the save tool all walk it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SSlot;
struct SOptionsData;
class CPersistData;

constexpr int kSaveImageBytes = 644;
constexpr int kSaveImageCrcOffset = 4;
constexpr int kSaveImageProgressOffset = 92;
constexpr int kSaveImageProgressBytes = 504;
constexpr int kSaveImageOptionsOffset = 596;
constexpr int kSaveImageOptionsBytes = 48;
constexpr int kSaveImageOptionsPointerOffset = kSaveImageProgressOffset + 364;

// One field of the image: its name, the element index for arrays (else -1),
// its file offset and the native field.
class CSaveFieldVisitor {
public:
    virtual ~CSaveFieldVisitor() {}
    virtual void s32(const char* name, int index, int offset, int32_t& value) = 0;
    virtual void u32(const char* name, int index, int offset, uint32_t& value) = 0;
    virtual void u8(const char* name, int index, int offset, uint8_t& value) = 0;
    virtual void f32(const char* name, int index, int offset, float& value) = 0;
};

// Every stored field of the slot in file order (padding and the options
// pointer are not fields).
void visitSlotFields(SSlot& slot, CSaveFieldVisitor& visitor);

// The 644-byte image of the slot (out has room for kSaveImageBytes).
void encodeSlot(const SSlot& slot, uint8_t* out);
// Fills the slot's fields from an image; the record's options pointer is
// left as it is.
void decodeSlot(const uint8_t* image, SSlot& slot);

// The CRC of the options block as encoded, and of an image's bytes 596-643.
uint32_t computeOptionsCrc(const SOptionsData& options);
uint32_t computeImageCrc(const uint8_t* image);

// What a read image is worth.
enum ESaveImageCheck : int {
    eSaveImage_Ok = 0,
    eSaveImage_Short,        // fewer than 644 bytes
    eSaveImage_BadVersion,   // not version 9
    eSaveImage_BadCrc,       // the options block does not match the CRC
    eSaveImage_BadProgress,  // the progress holds values play never makes
};
ESaveImageCheck checkSaveImage(const uint8_t* image, size_t size);
// Whether a progress record holds values play can produce: stars 0-3,
// flags 0 or 1, no negative count, score, star total or play time.
bool bIsProgressPlausible(const CPersistData& data);
const char* saveImageCheckName(ESaveImageCheck check);
