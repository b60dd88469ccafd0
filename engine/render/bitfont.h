// Bitmap fonts: a text description of each character's rectangle on one of
// up to eight texture pages, an optional ".kern" file of pair adjustments,
// and screen-space quads collected per font and page and sent to CMini3D as
// one quad list. Characters are UTF-8 sequences of one to four bytes, packed
// big-endian into a 32-bit code (first byte in the top byte).
//
// Fonts are shared by file name through CFontCache (16 entries, reference
// counted). Every loaded font is listed in gFontList so flushAllFonts can
// send what each one still holds. Main thread (the graphics owner) only.
#pragma once

#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"

#include <cstdint>

class CInStream;
class COutStream;
class CStrList;
class String;

// One kerning pair: the following character's code and the amount in units
// of the font's space width. A run ends at a zero code.
struct SKernEntry {
    uint32_t code;
    float amount;
};

struct SChar {
    uint32_t code;  // 0: an empty record
    uint16_t x, y;
    uint16_t width, height;
    uint16_t page;
    int16_t yOffset;
    int16_t advance;
    int16_t xOffset;
    float u0, v0, u1, v1;
    SKernEntry* kerning;

    // The amount toward the character at next (0 when none).
    float findKernTo(const char* next) const;
};

constexpr int kFontMaxPages = 8;
constexpr int kFontMaxVertices = 1000;
constexpr int kFontVertexBytes = 32032;
constexpr int kMaxFonts = 20;

// fitText flags.
enum EFitTextFlags {
    eFit_SkipLeadingSpace = 0x01,
    eFit_TrimTrailingSpace = 0x02,
    eFit_SkipTrailingSpace = 0x04,
    eFit_LineFeedEndsLine = 0x08,
    eFit_BreakInWord = 0x10,
    eFit_CutLongWord = 0x20,
    eFit_Append = 0x40,
};

class CBitFont {
public:
    CBitFont();
    virtual ~CBitFont();
    virtual float getTextWidth(const char* text);
    virtual int getTextHeight(const char* text);

    void reset();
    void kill();

    bool loadFnt(CInStream& in, const char* name, String& error, CStrList& warnings);
    bool loadFntVersion1(CInStream& in);
    bool loadFntVersion2(CInStream& in, const char* name);
    bool loadFntVersion3(CInStream& in, const char* name);
    bool loadKerning(CInStream& in);

    bool cache(String& error, CStrList& warnings);
    void cacheUngracefully();

    int drawText(const char* text, int x, int y, unsigned colour, unsigned shadowColour);
    int drawText(int x, int y, unsigned colour, unsigned shadowColour, const char* text)
    {
        return drawText(text, x, y, colour, shadowColour);
    }
    int drawTextR(const char* text, int x, int y, unsigned colour, unsigned shadowColour);
    int drawTextC(const char* text, int x, int y, unsigned colour, unsigned shadowColour);
    int drawChar(const char* text, int x, int y, unsigned colour, unsigned shadowColour);
    void flush();

    float getCharWidth(const char* text);
    SChar* getCharInfo(const char* text);
    static int getCharBytes(const char* text);

    int getSpaceWidth();
    void setSpaceWidth(int width);
    void setScale(float scale);

    int fitText(const char* text, char* out, int outSize, int maxWidth, int flags, int* consumed);
    int wrapText(const char* text, char* rows, int rowCount, int rowSize, int maxWidth);
    int wrapText2(const char* text, char* out, int size, int maxWidth);

    void selectTexture(int page, int stage);

    SChar* charList = nullptr;
    uint32_t charCount = 0;
    textureStruct pages[kFontMaxPages];
    void* vertexAlloc = nullptr;
    SD3DTLVertex* vertices = nullptr;
    int vertexCount = 0;
    int batchPage = 0;
    int maxCharWidth = 0, maxCharHeight = 0;
    int lineHeight = 0, charSpacing = 1, lineGap = 2;
    int shadowX = 2, shadowY = 1;
    int spaceWidth = 0;
    SKernEntry* kerning = nullptr;
    int paddingTop = 0, paddingRight = 0, paddingBottom = 0, paddingLeft = 0;
    float z = 1.1f, rhw = 0.9090909f;
    float scale = 1.0f;
    float baseSize = 12.0f;

private:
    // The record of a packed code (binary search), or null.
    SChar* findCode(uint32_t code) const;
    int drawOneLine(const char* text, int x, int y, unsigned colour);
    int drawWithoutBackEnd(const char* text, int x, int y);
    float spaceAdvance() const;

    CBitFont(const CBitFont&) = delete;
    CBitFont& operator=(const CBitFont&) = delete;
};

// White space as text layout sees it (space, tab, line ends, form feed).
bool isTextWhiteSpace(char c);

// The UTF-8 character at text packed as a code (0 for an empty text).
uint32_t packCharCode(const char* text, int* bytes);

class CBitFontCacheEntry : public CBitFont {
public:
    int index = 0;
    int referenceCount = 0;
    char fileName[256] = {};
};

constexpr int kFontCacheSize = 16;
extern const char* const kFontDirectory;

class CFontCache {
public:
    static void init();
    static void kill();
    static CBitFont* load(const char* name, String& error, CStrList& warnings);
    static CBitFont* load(const char* name);
    static void removeReference(CBitFont* font);
    static void removeUnused(bool all);
    static CBitFontCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool verbose);

    static CBitFontCacheEntry* cacheList[kFontCacheSize];
    static int cacheUsedCount;
    static bool initted;
};

extern CBitFont* gFontList[kMaxFonts];
extern int gFontCount;

// Fills the framework's font-cache entries (start-up, shut-down, report).
void installFontServices();
void uninstallFontServices();
