// CBitFont: records, reset and kill, font description and kerning files,
// and caching the page textures.
#include "engine/render/bitfont.h"

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Loaded fonts fill the first gFontCount entries without gaps; loadFnt appends and kill removes.
CBitFont* gFontList[kMaxFonts];
int gFontCount = 0;

// Packs one UTF-8 character left-aligned, first byte on top: "A" gives 0x41000000 and the bytes C3
// A9 give 0xC3A90000. Code 0 means the end of the text, in which case bytes receives 0. These
// codes are the keys for both the character list and the kerning table.
uint32_t packCharCode(const char* text, int* bytes)
{
    const int n = CBitFont::getCharBytes(text);
    uint32_t code = 0;
    int used = 0;
    // A sequence cut short by the end of the text stops at the zero byte.
    for (; used < n && text[used]; ++used)
        code |= uint32_t((unsigned char)text[used]) << (24 - 8 * used);
    if (bytes)
        *bytes = used ? used : 0;
    return code;
}

// The length comes from the lead byte alone. A stray continuation byte or invalid lead counts as
// one byte, so a caller stepping through text always moves on.
int CBitFont::getCharBytes(const char* text)
{
    const unsigned char c = (unsigned char)*text;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 1;
}

CBitFont::CBitFont()
{
    reset();
}

CBitFont::~CBitFont()
{
    kill();
}

// Only overwrites the pointers and frees nothing, so it is for a new object or for kill once the
// memory has been released.
void CBitFont::reset()
{
    charList = nullptr;
    charCount = 0;
    vertexAlloc = nullptr;
    vertices = nullptr;
    vertexCount = 0;
    batchPage = 0;
    maxCharWidth = maxCharHeight = 0;
    lineHeight = 0;
    charSpacing = 1;
    lineGap = 2;
    shadowX = 2;
    shadowY = 1;
    kerning = nullptr;
    scale = 1.0f;
}

void CBitFont::kill()
{
    // Closes the gap this font leaves in the list: removing B from A, B, C leaves A, C and a null
    // entry. A font that was never listed changes nothing.
    int kept = 0;
    for (int i = 0; i < gFontCount; ++i)
        if (gFontList[i] != this)
            gFontList[kept++] = gFontList[i];
    for (int i = kept; i < gFontCount; ++i)
        gFontList[i] = nullptr;
    gFontCount = kept;
    ourFree(vertexAlloc);
    ourFree(charList);
    ourFree(kerning);
    reset();
}

// Binary search, valid only while charList is sorted by code, as loadFnt leaves it. Code 0 is
// refused because skipped version 3 lines leave zeroed records in the list.
SChar* CBitFont::findCode(uint32_t code) const
{
    if (!code || !charList)
        return nullptr;
    SChar* end = charList + charCount;
    SChar* it = std::lower_bound(charList, end, code, [](const SChar& c, uint32_t v) { return c.code < v; });
    return it != end && it->code == code ? it : nullptr;
}

SChar* CBitFont::getCharInfo(const char* text)
{
    return findCode(packCharCode(text, nullptr));
}

// Walks this character's run in the font's kerning table up to the entry with code 0. No run, no
// matching pair or the end of the text all give 0.
float SChar::findKernTo(const char* next) const
{
    const uint32_t code = packCharCode(next, nullptr);
    if (!code)
        return 0.0f;
    for (const SKernEntry* k = kerning; k && k->code; ++k)
        if (k->code == code)
            return k->amount;
    return 0.0f;
}

namespace {

// With a name, the message is a format taking the name and the count; without one it is printed as
// it is. Records come back zeroed, so fields a file version lacks read as 0.
SChar* allocChars(int count, const char* message, const char* name)
{
    SChar* list = static_cast<SChar*>(ourMalloc(count * (int)sizeof(SChar)));
    if (!list) {
        if (name)
            GTFO(message, name, count);
        GTFO("%s", message);
    }
    std::memset(list, 0, count * sizeof(SChar));
    return list;
}

void takeMaxima(CBitFont& font)
{
    for (uint32_t i = 0; i < font.charCount; ++i) {
        // The maxima only grow, starting from what the font already holds.
        font.maxCharWidth = std::max<int>(font.maxCharWidth, font.charList[i].width);
        font.maxCharHeight = std::max<int>(font.maxCharHeight, font.charList[i].height);
    }
}

// A character's rectangle from a file line; the advance is its width until
// the line says otherwise.
void setRect(SChar& c, uint32_t code, int x, int y, int w, int h, int yOffset)
{
    c.code = code;
    c.x = (uint16_t)x;
    c.y = (uint16_t)y;
    c.width = (uint16_t)w;
    c.height = (uint16_t)h;
    c.yOffset = (int16_t)yOffset;
    c.advance = (int16_t)w;
}

// Version 1 and 2 header: spacing, line height, gap, shadow offsets.
bool readOldHeader(CInStream& in, CBitFont& font)
{
    // The line skipped here precedes the five values; a header with fewer than five makes the load
    // fail.
    in.skipLine(1);
    return in.scanf("%d,%d,%d,%d,%d\n", &font.charSpacing, &font.lineHeight, &font.lineGap, &font.shadowX,
                    &font.shadowY) == 5;
}

}  // namespace

// Version 1 lists a continuous range of single-byte characters, one per line, with ready texture
// coordinates. A range of 32 to 126 allocates 95 records.
bool CBitFont::loadFntVersion1(CInStream& in)
{
    if (!readOldHeader(in, *this))
        return false;
    in.skipLine(1);
    int first = 0, last = 0;
    if (in.scanf("%d,%d\n", &first, &last) != 2)
        return false;
    // The code goes into the top byte of the packed key, which holds no more than 255.
    if (first < 0 || first > last || last > 255)
        GTFO("Invalid font firstChar/lastChar %d/%d\n", first, last);
    const int count = last - first + 1;
    charList = allocChars(count, "Unable to allocate memory for font character list", nullptr);
    for (int i = 0; i < count; ++i) {
        int x, y, w, h, yo;
        float u0, v0, u1, v1;
        // A short line ends the list without failing. charCount has counted only complete records,
        // so the unfilled rest of the allocation is never sorted or searched.
        if (in.scanf("%d,%d, %d,%d, %d, %f,%f, %f,%f\n", &x, &y, &w, &h, &yo, &u0, &v0, &u1, &v1) != 9)
            break;
        SChar& c = charList[charCount++];
        setRect(c, uint32_t(first + i) << 24, x, y, w, h, yo);
        c.u0 = u0;
        c.v0 = v0;
        c.u1 = u1;
        c.v1 = v1;
    }
    takeMaxima(*this);
    return true;
}

// Version 2 names each character by the first byte of a word and gives no texture coordinates,
// which cache works out later. Lines are gathered in a table by ASCII code first, so their order
// in the file does not matter and a repeated character takes its last line.
bool CBitFont::loadFntVersion2(CInStream& in, const char* name)
{
    if (!readOldHeader(in, *this))
        return false;
    struct SLine {
        bool used;
        int x, y, w, h, yo;
    } lines[0x80] = {};
    char word[32];
    for (;;) {
        SLine l = {true, 0, 0, 0, 0, 0};
        const int got = in.scanf("%31s", word);
        if (got != 1)
            break;
        // A word that fills the buffer and goes on is not a character line.
        if (std::strlen(word) == sizeof word - 1) {
            // Only a separator or the end of the stream may follow a word of 31 characters;
            // otherwise the rest of it would be read as the rectangle.
            const int next = in.peek();
            if (next >= 0 && next != ' ' && next != '\t' && next != '\n' && next != '\r')
                return false;
        }
        if (in.scanf(" %d, %d, %d, %d, %d\n", &l.x, &l.y, &l.w, &l.h, &l.yo) != 5)
            break;
        const unsigned char c = (unsigned char)word[0];
        if (c >= 0x80)
            GTFO("Invalid ASCII character 0x%X in font file\n", c);
        lines[c] = l;
    }
    int count = 0;
    for (const SLine& l : lines)
        count += l.used;
    // A file without characters still loads; charList stays null, and cache then has nothing to
    // do.
    if (!count)
        return true;
    charList = allocChars(count, "Unable to allocate charList for font %s with %d characters", name);
    for (int c = 0; c < 0x80; ++c) {
        const SLine& l = lines[c];
        if (!l.used)
            continue;
        setRect(charList[charCount++], uint32_t(c) << 24, l.x, l.y, l.w, l.h, l.yo);
    }
    takeMaxima(*this);
    return true;
}

// Version 3 adds multi-byte characters, several texture pages, padding and separate advances. Its
// header supplies the largest character size, so the records are not scanned for it. A missing or
// malformed header or count leaves the font without characters but still returns true.
bool CBitFont::loadFntVersion3(CInStream& in, const char* name)
{
    in.skipLine(1);
    char header[1024];
    if (in.getLine(header, sizeof header) < 0)
        return true;
    int v[12] = {};
    const int got = std::sscanf(header, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                                &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    // Seven values stop before the padding, eleven include it and twelve add spaceWidth. Values
    // not given stay 0 from the initialiser.
    if (got != 7 && got != 11 && got != 12)
        return true;
    charSpacing = v[0];
    lineHeight = v[1];
    lineGap = v[2];
    shadowX = v[3];
    shadowY = v[4];
    maxCharHeight = v[5];
    maxCharWidth = v[6];
    paddingTop = v[7];
    paddingRight = v[8];
    paddingBottom = v[9];
    paddingLeft = v[10];
    spaceWidth = v[11];
    in.skipLine(1);
    int count = 0;
    // Each record line holds at least a dozen bytes; a count the stream
    // cannot hold is a damaged file, not a reason to allocate.
    const int length = in.getLength();
    // An 800-byte stream, for instance, may announce at most 101 records.
    if (in.scanf("%d", &count) != 1 || count <= 0 || (length >= 0 && count > length / 8 + 1))
        return true;
    charList = allocChars(count, "Unable to allocate charList for font %s with %d characters", name);
    // Covers every announced record, including those skipped below. They keep code 0, sort to the
    // front and are never found.
    charCount = (uint32_t)count;
    for (int i = 0; i < count; ++i) {
        unsigned b[4];
        int page, x, y, w, h, yo, adv, xo;
        const int n = in.scanf("%x,%x,%x,%x, %d, %d,%d, %d,%d, %d, %d, %d\n", &b[0], &b[1], &b[2], &b[3], &page,
                               &x, &y, &w, &h, &yo, &adv, &xo);
        // A negative result ends the records, while a line with too few fields is passed over and
        // reading goes on.
        if (n < 0)
            break;
        if (n < 10 || n > 12) {
            in.skipLine(1);
            continue;
        }
        SChar& c = charList[i];
        // The four hex bytes are packed as packCharCode does it, so C3,A9,0,0 matches the text
        // bytes C3 A9.
        setRect(c, (b[0] & 0xFF) << 24 | (b[1] & 0xFF) << 16 | (b[2] & 0xFF) << 8 | (b[3] & 0xFF), x, y, w, h, yo);
        c.page = (uint16_t)page;
        // The last two fields are optional: without an advance the width serves, and without an x
        // offset 0 does.
        c.advance = (int16_t)(n >= 11 ? adv : w);
        c.xOffset = (int16_t)(n == 12 ? xo : 0);
    }
    return true;
}

namespace {

// Reads one kerning token: a UTF-8 character up to a space or a line end.
bool readKernToken(CInStream& in, char* token, int size)
{
    int c;
    do
        c = in.getChar();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (c < 0)
        return false;
    int n = 0;
    while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        // Bytes beyond the buffer are read but dropped, so the stream still ends up behind the
        // whole token.
        if (n < size - 1)
            token[n++] = (char)c;
        c = in.getChar();
    }
    token[n] = 0;
    return true;
}

}  // namespace

// After the total come groups: a first character, its number of pairs, then a second character and
// amount for each. The total counts group heads as well as pairs, which leaves room for each run's
// zero terminator: "A 2 V -1 W -2" has total 3 and fills the entries V, W and zero.
bool CBitFont::loadKerning(CInStream& in)
{
    char line[512];
    if (in.getLine(line, sizeof line) < 0)
        return false;
    const char* p = line;
    // Skips a UTF-8 byte order mark, which would otherwise stop the number from being read.
    if ((unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF)
        p += 3;
    int total = 0;
    if (std::sscanf(p, "%d", &total) != 1 || total <= 0)
        return true;
    // Every entry takes at least two bytes of the stream.
    const int length = in.getLength();
    if (length >= 0 && total > length)
        GTFO("Error reading font kerning table");
    // The old table goes: no character may keep its list into it.
    for (uint32_t i = 0; i < charCount; ++i)
        charList[i].kerning = nullptr;
    ourFree(kerning);
    kerning = static_cast<SKernEntry*>(ourMalloc(total * (int)sizeof(SKernEntry)));
    if (!kerning)
        GTFO("Out of memory allocating font kerning table.");
    std::memset(kerning, 0, total * sizeof(SKernEntry));
    int used = 0;
    bool openRun = false;
    for (int read = 0; read < total;) {
        char token[16];
        int pairs = 0;
        if (!readKernToken(in, token, sizeof token) || in.scanf("%d", &pairs) != 1)
            GTFO("Error reading font kerning table");
        ++read;
        // The lookup needs the sorted list, and the run is stored in the record itself, so kerning
        // is loaded after loadFnt has sorted.
        SChar* first = getCharInfo(token);
        if (openRun && used < total)
            ++used;  // the zero entry that ends the previous run
        openRun = false;
        if (first && used < total) {
            first->kerning = kerning + used;
            openRun = true;
        }
        for (int i = 0; i < pairs && read < total; ++i, ++read) {
            float amount = 0.0f;
            if (!readKernToken(in, token, sizeof token) || in.scanf("%f", &amount) != 1)
                GTFO("Error reading font kerning table");
            const uint32_t code = packCharCode(token, nullptr);
            // Pairs with a character the font lacks are still read, to keep in step with the
            // stream, but not stored.
            if (first && findCode(code) && used < total) {
                kerning[used].code = code;
                kerning[used].amount = amount;
                ++used;
            }
        }
    }
    // A run that filled the table to its end has no terminator; cut it so
    // lookups stop inside the table.
    if (used >= total && openRun) {
        kerning[total - 1].code = 0;
    }
    return true;
}

// Reads the records, sorts them, names the page textures, loads optional kerning, allocates the
// vertex buffer and registers the font. The stream is closed whether or not parsing succeeds, and
// each failure returned from here kills the font first. The textures themselves are loaded by
// cache.
bool CBitFont::loadFnt(CInStream& in, const char* name, String& error, CStrList& warnings)
{
    (void)warnings;
    ourFree(charList);
    charList = nullptr;
    charCount = 0;
    in.skipLine(1);
    int version = 0;
    bool ok = in.scanf("%d\n", &version) == 1;
    if (ok) {
        if (version == 1)
            ok = loadFntVersion1(in);
        else if (version == 2)
            ok = loadFntVersion2(in, name);
        else if (version == 3)
            ok = loadFntVersion3(in, name);
        else
            ok = false;
    }
    in.close();
    if (!ok) {
        error.printf("%s is corrupt", name);
        kill();
        return false;
    }
    z = 1.1f;
    // The reciprocal of z: 1 / 1.1 is about 0.9090909.
    rhw = 0.9090909f;
    // findCode depends on this order, and version 3 records arrive in whatever order the file has.
    std::sort(charList, charList + charCount, [](const SChar& a, const SChar& b) { return a.code < b.code; });
    int highest = 0;
    for (uint32_t i = 0; i < charCount; ++i)
        highest = std::max<int>(highest, charList[i].page);
    // Pages count from 0, so the highest allowed index is kFontMaxPages - 1.
    if (highest >= kFontMaxPages) {
        error.printf("Too many textures for font %s - had %d, max is %d", name, highest + 1, kFontMaxPages);
        kill();
        return false;
    }
    for (textureStruct& page : pages)
        page = textureStruct();
    char pageName[kTextureNameSize];
    for (int n = 0; n <= highest; ++n) {
        // Eight bytes are held back for the page number and extension. A single page turns
        // "menu.fnt" into "menu.tga"; with two pages the names are "menu00.tga" and "menu01.tga".
        std::snprintf(pageName, sizeof pageName - 8, "%s", name);
        if (highest == 0) {
            changeExtension(pageName, "tga");
        } else {
            removeExtension(pageName);
            const size_t at = std::strlen(pageName);
            std::snprintf(pageName + at, sizeof pageName - at, "%02d.tga", n);
        }
        pages[n].setName(pageName);
    }
    char kernName[kTextureNameSize];
    std::snprintf(kernName, sizeof kernName - 8, "%s", name);
    changeExtension(kernName, ".kern");
    {
        CInStreamFile kern;
        // Kerning is optional: a file that does not open is no error, and loadKerning's result is
        // not used.
        if (kern.open(kFontDirectory, kernName, eFileMode_Binary))
            loadKerning(kern);
    }
    vertexCount = 0;
    ourFree(vertexAlloc);
    vertexAlloc = ourMalloc(kFontVertexBytes);
    if (!vertexAlloc)
        GTFO("Out of memory");
    // Rounds up to a 32-byte boundary, so 0x1004 becomes 0x1020. vertexAlloc keeps the original
    // address, the one that must be freed.
    vertices = reinterpret_cast<SD3DTLVertex*>((reinterpret_cast<uintptr_t>(vertexAlloc) + 31) & ~uintptr_t(31));
    if (gFontCount >= kMaxFonts) {
        error.printf("Too many fonts");
        kill();
        return false;
    }
    gFontList[gFontCount++] = this;
    return true;
}

// Loads each page up to the highest one used and, for fonts whose file gave no texture
// coordinates, derives them from the page's size. That size is known only once the texture is
// cached, so loadFnt cannot do this.
bool CBitFont::cache(String& error, CStrList& warnings)
{
    // A loading thread may draw with this font meanwhile.
    CMini3DLock lock;
    if (!charList)
        return true;
    // One nonzero coordinate anywhere, from a version 1 file or an earlier pass, means the
    // existing ones are kept.
    bool zeroCoords = true;
    int highest = 0;
    for (uint32_t i = 0; i < charCount; ++i) {
        const SChar& c = charList[i];
        if (c.u0 != 0.0f || c.v0 != 0.0f || c.u1 != 0.0f || c.v1 != 0.0f)
            zeroCoords = false;
        highest = std::max<int>(highest, c.page);
    }
    for (int n = 0; n <= highest && n < kFontMaxPages; ++n) {
        if (!CMini3D::cacheTexture(&pages[n], error, warnings))
            return false;
        if (!zeroCoords)
            continue;
        SAPITextureFormat format;
        if (!CMini3D::getTextureFormat(&pages[n], &format) || format.width <= 0 || format.height <= 0) {
            error.printf("Cannot get font texture format for %s", pages[n].name);
            return false;
        }
        const float w = (float)format.width, h = (float)format.height;
        for (uint32_t i = 0; i < charCount; ++i) {
            SChar& c = charList[i];
            if (c.page != n)
                continue;
            // The rectangle is widened by the padding before scaling: x 10, width 20 and padding 1
            // on both sides on a 256-wide page give u0 = 9/256 and u1 = 31/256.
            c.u0 = (c.x - paddingLeft) / w;
            c.v0 = (c.y - paddingTop) / h;
            c.u1 = (c.x + paddingRight + c.width) / w;
            c.v1 = (c.y + paddingBottom + c.height) / h;
        }
    }
    return true;
}

// For callers with no way to report an error: a failed cache ends in GTFO with its message, and
// warnings are dropped.
void CBitFont::cacheUngracefully()
{
    FastString error;
    CStrList warnings;
    if (!cache(error, warnings))
        GTFO("CBitFont: %s", (const char*)error);
}

void CBitFont::selectTexture(int page, int stage)
{
    // loadFnt names only the pages the font uses, so an index inside the array may still have no
    // texture behind it.
    if (page < 0 || page >= kFontMaxPages || !pages[page].name[0])
        GTFO("CBitFont::selectTexture called with invalid index %d", page);
    CMini3D::texture(&pages[page], stage);
}
