// Colour-curve sets and their high-dynamic-range twin.
//
// A set describes a colour grade: for every pair of an input channel and an
// output channel (red, green, blue, alpha) one curve table indexed by the
// input value, so that an output channel is the sum over the input channels
// of their curves. The standard sets hold 256 entries of 8 bits per table
// (4096 bytes), the HDR sets 1024 entries of 16 bits (32768 bytes, values 0
// to 1023). Layout: input channel, then output channel, then entry.
//
// Scripts build and edit the sets (identity, fills, values, splines, HSVBC
// grades, lerps, blends, brightness/contrast, diagonal composition, copies)
// through the script classes "CColorCurvesManager" and
// "CColorCurvesHDRManager". Level packages carry sets as chunks "_ccf" and
// "_cch", which each manager keeps in a small cache by name for the whole
// run. Nothing in this renderer turns a set into a texture: textureValid is
// cleared by every change to the set in use, for whoever applies it.
//
// One object of each manager (theColorCurvesManager through
// gColorCurvesManager, theColorCurvesHDRManager through
// gColorCurvesHDRManager). Main thread only; nothing is locked. Every
// operation ignores a set index outside 0 <= index < curveCount, and takes
// channels modulo 4.
#pragma once

#include <cstddef>
#include <cstdint>

class CInStream;

enum EColorCurvesColorChannel {
    eCCRed = 0,
    eCCGreen = 1,
    eCCBlue = 2,
    eCCAlpha = 3,
};

// Name field of a chunk cache entry: names of 64 characters or more are
// refused.
constexpr int kColorCurveCacheNameSize = 64;
// Chunk payload version of "_ccf" and "_cch".
constexpr uint32_t kColorCurveChunkVersion = 1;
// Pairs the script forms of splines and blends take.
constexpr int kColorCurveScriptSplinePoints = 11;
constexpr int kColorCurveScriptBlendPairs = 10;

// The operations both managers share over sets of kEntries entries of
// TEntry per table. kClampSplinePositions: spline positions beyond the last
// entry are limited to it (HDR) instead of wrapping (standard).
template <class TEntry, int kEntries, bool kClampSplinePositions> class TColorCurveSets
{
public:
    static constexpr int kTableEntries = kEntries;
    static constexpr int kMaxValue = kEntries - 1;
    static constexpr int kSetEntries = 16 * kEntries;
    static constexpr int kSetSize = kSetEntries * int(sizeof(TEntry));

    // Spline control point types: bit 0 = float positions, bit 1 = float values.
    enum ESplineDataType {
        eSplineIntInt = 0,
        eSplineFloatInt = 1,
        eSplineIntFloat = 2,
        eSplineFloatFloat = 3,
    };

    int textureValid = 0;
    uint32_t curveCount = 0;
    TEntry* curves = nullptr;
    int curveInUse = 0;

    // Allocates n identity sets (nothing changes but the flags when the
    // allocation fails). kill frees them.
    void init(unsigned int n);
    void kill();
    void use(int i);
    int inUse() const { return curveInUse; }
    void invalidateTexture() { textureValid = 0; }
    int getNumberOfColorCurvesAllocated() const { return int(curveCount); }
    static int getColorCurveSize() { return kSetSize; }

    bool isValid(long long cc) const { return cc >= 0 && cc < (long long)curveCount; }
    // Table (in, out) of set cc; cc must be valid.
    TEntry* table(int cc, int in, int out) const
    {
        return curves + size_t(cc) * kSetEntries + size_t(in & 3) * 4 * kEntries + size_t(out & 3) * kEntries;
    }

    void setCCIdentity(int cc);
    void setCCTableIdentity(int cc, int in, int out);
    void setCCFill(int cc, int in, int out, int value, int start, int end);
    void setCCValue(int cc, int in, int out, int index, int value);
    // The entry, or -1 for an invalid set.
    int getCCValue(int cc, int in, int out, int index) const;
    void copyCCTable(int dest, int inDest, int outDest, int src, int inSrc, int outSrc);
    void copyCC(int dest, int src);
    void setCCLerp(int dest, int src0, int src1, float blend);
    // count pairs (int set, double weight) follow.
    void setCCBlend(unsigned int dest, unsigned int count, ...);
    void setCCBlendPairs(unsigned int dest, unsigned int count, const int* sets, const double* weights);
    // The script form: ten pairs, the unused ones with negative weights.
    void vesko_setCCBlend(int dest, const int* sets, const float* weights);
    void setCCHSVBC(int cc, float h, float s, float v, float b, float c);
    void applyBrightnessContrast(int dest, int src, float brightness, float contrast);
    void applyMajorDiagonal(int dest, int diag, int src);
    // count points (position, value) follow, each an int or a double as
    // type says.
    void setCCSpline(unsigned int dest, int in, int out, ESplineDataType type, unsigned int count, ...);
    void setCCSplinePoints(unsigned int dest, int in, int out, unsigned int count, const double* positions,
                           const double* values, ESplineDataType type);
    // The script forms: eleven pairs, the unused ones with negative values
    // (positions and values as numbers, typed by type).
    void setCCSplineScript(int dest, int in, int out, const double* positions, const double* values,
                           ESplineDataType type);
    void setCCSplineIntInt(int dest, int in, int out, const int* positions, const int* values);
    void setCCSplineIntFloat(int dest, int in, int out, const int* positions, const float* values);
    void setCCSplineFloatInt(int dest, int in, int out, const float* positions, const int* values);
    void setCCSplineFloatFloat(int dest, int in, int out, const float* positions, const float* values);

private:
    void invalidate(int cc)
    {
        if (cc == curveInUse)
            textureValid = 0;
    }
};

// A chunk cache entry: the chunk's name and its set, entries in host order.
template <class TEntry, int kEntries> struct TColorCurveCacheEntry {
    char name[kColorCurveCacheNameSize];
    TEntry data[16 * kEntries];
};

class CColorCurvesManager : public TColorCurveSets<uint8_t, 256, false>
{
public:
    static constexpr int kCacheCapacity = 1;
    static int CacheCount;
    static TColorCurveCacheEntry<uint8_t, 256> aColorCurveCache[kCacheCapacity];

    // The "_ccf" chunk: cached by name (a name already cached, a name of
    // 64 characters or more, a full cache, another version or a short
    // chunk leave the cache as it was).
    static void packageHandler__ccf(int tag, const char* name, CInStream& in);
    static void initClass();
};

class CColorCurvesHDRManager : public TColorCurveSets<uint16_t, 1024, true>
{
public:
    static constexpr int kCacheCapacity = 16;
    static int CacheCount;
    static TColorCurveCacheEntry<uint16_t, 1024> aColorCurveCache[kCacheCapacity];

    // The "_cch" chunk, as "_ccf"; its big-endian entries are stored in
    // host order.
    static void packageHandler__cch(int tag, const char* name, CInStream& in);
    static void initClass();
};

extern CColorCurvesManager theColorCurvesManager;
extern CColorCurvesManager* gColorCurvesManager;
extern CColorCurvesHDRManager theColorCurvesHDRManager;
extern CColorCurvesHDRManager* gColorCurvesHDRManager;

// Script registration of the channel enum (the HDR one adds nothing).
struct ColorCurvesGlobals {
    static void initClass();
};
struct ColorCurvesHDRGlobals {
    static void initClass() {}
};

// Fills the framework's "_ccf" and "_cch" package handlers; called by the
// program's start-up.
void installColorCurveServices();
void uninstallColorCurveServices();
// The start-up's sets (init(1), use(0) for both managers) and the
// shut-down's release (the HDR sets first).
void initColorCurves();
void killColorCurves();
