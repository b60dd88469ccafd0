// CSongMoveBlockActor: the song level's chart, read from an XML file under
// "data\songs\" into memory: a header (base animation speed, measure count,
// background video, camera zoom measures, dancer animations, facial
// animation assets, recorded input moves, HUD icons) and one SSongMoveBlock
// per measure. The metronome fills the measures' beat times from the song
// marker file and counts measures; the session counts the input moves for
// the maximum score; the move recordings, dancers, camera, video gizmo and
// HUD read the rest. The actor neither draws nor works per frame.
//
// A chart that cannot be read leaves no measures (count 0) but still counts
// as loaded, so nothing retries and readers see an empty song. The arrays
// hold exactly the declared counts: elements beyond a count, negative
// counts, strings longer than their fields and a measure count above
// kMaxChartMeasures are refused or cut with a warning. Every lookup by
// measure goes through measureAt, which checks the count. Main thread only;
// wg_poSongMoveBlock points at the level's chart while it lives.
#pragma once

#include <cstdint>

#include "engine/core/strlist.h"
#include "engine/entity/actor.h"

class TiXmlNode;
class TiXmlElement;

// Bits of CSongMoveBlockActor::m_nErrorFlags: what the chart lacked.
enum ESongChartError : uint32_t {
    eSongChartError_Unreadable = 0x01,          // the file cannot be opened or parsed
    eSongChartError_NoCameraZoom = 0x02,
    eSongChartError_NoIcons = 0x08,
    eSongChartError_NoMeasures = 0x10,
    eSongChartError_NoBackgroundMovie = 0x20,
    eSongChartError_EmptyLyric = 0x40,
    eSongChartError_NoInputDetection = 0x80,
    eSongChartError_NoFacialAnimations = 0x100,
    eSongChartError_NoAnimation = 0x200,
};

// Beat icon slots of a measure: each beat and its half beat.
const int kBeatIconSlots = 8;
const int kBeatsPerChartMeasure = 4;
const int kLyricLines = 4;
const int kLyricLength = 32;
const int kMeasureTextLength = 64;
const int kChartKeyLength = 128;
// A song of this many measures runs over an hour at any tempo a chart uses:
// a larger count is refused as corrupt.
const int kMaxChartMeasures = 4096;
// Icons and facial animation records a chart may declare.
const int kMaxChartRecords = 1024;
// Input moves a chart may declare: the move recordings hold 64.
const int kMaxChartInputMoves = 64;
// Longest path of a chart or marker file, terminator excluded.
const int kMaxChartPathLength = 127;

// One measure of the chart.
struct SSongMoveBlock {
    SSongMoveBlock();

    char szAnimation[kMeasureTextLength];        // dance animation
    char szVOCall[kMeasureTextLength];           // voice-over line to say
    char szEvent[kMeasureTextLength];            // event for the dancers
    char szFacialAnimation[kMeasureTextLength];
    float fAnimationBlendTime;                   // -1: the dancer's default
    float fBaseAnimSpeed;                        // -1: the header's
    int32_t nInputMove;                          // input move record, -1 none
    int32_t anBeatIcon[kBeatIconSlots];          // icon record per slot, -1 none
    bool abFlipBook[kBeatsPerChartMeasure];
    char aszLyrics[kLyricLines][kLyricLength];   // '-' stored as '_'
    float fBPM;                                  // 0: keep the tempo
    float fStopTime;
    int32_t nBeatsInMeasure;                     // from the marker file
    int32_t anBeatTime[kBeatsPerChartMeasure];   // from the marker file, ms
};

struct SFacialAnimationAsset {
    char szBaseName[kChartKeyLength];
    int32_t nNumVariants;
};

// An icon or an input move: the key measures name and its asset.
struct SChartAsset {
    char szKey[kChartKeyLength];
    char szAsset[kChartKeyLength];
};

class CSongMoveBlockActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers "CSongMoveBlockActor" with its two file-name properties.
    static void initClass(CEntityClassTypeRegistry* registry);

    CSongMoveBlockActor();
    ~CSongMoveBlockActor() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    // Reads the chart once (unless an error bit is already set), then the
    // marker file, when one is named, on every call.
    void vLoad();
    // Asks the lead and the side dancers to cache the level's animations.
    void vSetupAnims();
    // Frees every array and zeroes the counts, flags and header.
    void Reset();
    // Reads a chart file through the file layer; false when it cannot be
    // opened or parsed (bit 0x01 and a warning).
    bool ReadXMLData(const char* path, bool unused);
    // Reads a chart held in memory (name is for the messages).
    bool ReadXMLDataFromMemory(const char* name, const char* text, long length);

    float fGetBaseAnimSpeed() const { return m_bLoaded ? m_fBaseAnimSpeed : 0.0f; }
    const char* szGetBackgroundVideo() const { return m_bLoaded ? m_szBackgroundMovie : nullptr; }
    int nGetZoomOutStartMeasure() const { return m_bLoaded ? m_anCameraMeasure[0] : 0; }
    int nGetZoomOutEndMeasure() const { return m_bLoaded ? m_anCameraMeasure[1] : 0; }
    int nGetZoomInStartMeasure() const { return m_bLoaded ? m_anCameraMeasure[2] : 0; }
    int nGetZoomInEndMeasure() const { return m_bLoaded ? m_anCameraMeasure[3] : 0; }
    // Entry i of the model file list; null before loading or outside it.
    const char* szGetDFMfilename(int i) const;
    const char* szGetIconAsset(int i) const;
    const SFacialAnimationAsset* poGetFacialAnimationAssetIndex(int i) const;
    // "data\inputmoves\" and the asset of input move i, in one static
    // buffer the next call overwrites; null outside the records.
    const char* szGetInputMove(int i) const;
    // Measure record i, or null outside 0..m_nNumMeasures-1: a song that
    // runs past its chart has no moves there.
    const SSongMoveBlock* measureAt(int i) const;
    SSongMoveBlock* measureAt(int i);

    static const int kFileNameLength = 64;
    char szXMLSongFile[kFileNameLength];
    char szSongMarkerFile[kFileNameLength];
    int32_t m_nNumMeasures;
    SSongMoveBlock* m_paMeasures;
    char m_szBackgroundMovie[32];
    int32_t m_nNumIcons;
    bool m_bLoaded;
    uint32_t m_nErrorFlags;
    float m_fBaseAnimSpeed;
    CStrList m_oModelFiles;
    CStrList m_oAnimations;
    int32_t m_anCameraMeasure[4];
    int32_t m_nNumFacialAnimations;
    SFacialAnimationAsset* m_paFacialAnimations;
    SChartAsset* m_paIcons;
    int32_t m_nNumInputMoves;
    SChartAsset* m_paInputMoves;

private:
    bool readDocument(const char* path, const char* text, long length);
    void readHeader(TiXmlNode* root);
    void readMeasures(TiXmlNode* root);
    void readMeasure(TiXmlElement* element, SSongMoveBlock& block);
    int findKey(const SChartAsset* records, int count, const char* key) const;
    // Copies text into a field of size bytes; a longer text is cut with a
    // warning naming what it was.
    void copyField(char* field, int size, const char* text, const char* what);
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Reads a declared count: negative or above max is refused (0) with a
    // warning.
    int readCount(TiXmlNode* node, int max, const char* what);
};

extern CSongMoveBlockActor* wg_poSongMoveBlock;

// Chart element readers.
int ParseXMLNodeToInt(TiXmlNode* node);
float ParseXMLNodeToFloat(TiXmlNode* node);
// The element's text, null when it has none.
const char* ParseXMLNodeToString(TiXmlNode* node);
bool ParseXMLNodeToBool(TiXmlNode* node);
void vConvertDashToUnderscore(char* text);
// The n-th (1-based) blank-separated integer of text ("%i"), 0 when the text
// is null or ends before it.
int nParseCameraDataString(const char* text, int n);
// The four beats' flip-book flags of a "FlipBookImages" value.
void vFlipBookFlags(int value, bool flags[kBeatsPerChartMeasure]);
