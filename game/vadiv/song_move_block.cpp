// CSongMoveBlockActor and the chart element readers (see song_move_block.h).
#include "game/vadiv/song_move_block.h"

#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/session_data.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/xml_document.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"

// Points at the actor constructed last and does not own it.
CSongMoveBlockActor* wg_poSongMoveBlock = nullptr;

int32_t CSongMoveBlockActor::fileVersion = 1;
CEntityClassType CSongMoveBlockActor::registryEntry("CSongMoveBlockActor", &CSongMoveBlockActor::CreateFunc,
                                                    &CSongMoveBlockActor::fileVersion, 1, &CActor::registryEntry,
                                                    sizeof(CSongMoveBlockActor), nullptr);

namespace {

// Both folder names end in a backslash because vLoad and szGetInputMove join them directly to a
// file name.
const char* const kSongFolder = "data\\songs\\";
const char* const kInputMoveFolder = "data\\inputmoves\\";
const int kWarningLength = 256;

// The measure element names of the beat icon slots, in slot order.
const char* const kBeatIconElements[kBeatIconSlots] = {"BeatIcon1", "BeatIcon1Half", "BeatIcon2", "BeatIcon2Half",
                                                       "BeatIcon3", "BeatIcon3Half", "BeatIcon4", "BeatIcon4Half"};
// Entry i names the element read into aszLyrics[i], so the order here fixes which line a lyric
// lands on.
const char* const kLyricElements[kLyricLines] = {"Lyrics1", "Lyrics2", "Lyrics3", "Lyrics4"};

// Stored flags of the actor's flag word every song actor clears.
const uint32_t kSongActorClearedFlags = kActorFlagRenderable | kActorFlagCollidable;

// A count of zero or less gives null, not an empty array: delete[] in Reset accepts null, and the
// lookups test for it. SSongMoveBlock has its own constructor, which this value initialisation
// runs, so measures the file leaves out start with that constructor's defaults.
template <class T>
T* newZeroedArray(int count)
{
    if (count <= 0)
        return nullptr;
    // Value-initialised: records the file declares but does not give stay
    // empty (zero counts, empty names) instead of holding old heap bytes.
    T* items = new (std::nothrow) T[size_t(count)]();
    if (!items)
        GTFO("Out of memory");
    return items;
}

// The asset of an icon: the part after the last backslash, with ".swf" in
// place of its extension; false when it had to be cut to fit.
bool iconAsset(const char* text, char* out, int size)
{
    // The folder is dropped before the dot is searched, so a dot in a folder name is not taken for
    // the extension: "ui.v2\star" and "ui\star.png" both give "star.swf". Empty text gives ".swf".
    const char* name = std::strrchr(text, '\\');
    name = name ? name + 1 : text;
    const char* dot = std::strrchr(name, '.');
    const int stem = dot ? int(dot - name) : int(std::strlen(name));
    const int written = std::snprintf(out, size_t(size), "%.*s.swf", stem, name);
    // snprintf returns the length it wanted to write, without the terminator, so a result equal to
    // size already means a lost character.
    return written >= 0 && written < size;
}

}  // namespace

// ---- Element readers ----------------------------------------------------------------

const char* ParseXMLNodeToString(TiXmlNode* node)
{
    // Accepting null lets callers pass the result of FirstChild straight in. The text returned
    // belongs to the document and dies with it, which is why the readers copy it into the records.
    // An element without text gives null, just like a missing node.
    if (!node)
        return nullptr;
    TiXmlElement* element = node->ToElement();
    return element ? element->GetText() : nullptr;
}

// Reads the leading number and ignores what follows it: "12 beats" gives 12. A missing node, an
// empty element and text that does not start with a number all give 0, so a caller that must tell
// these apart has to test the node first.
int ParseXMLNodeToInt(TiXmlNode* node)
{
    const char* text = ParseXMLNodeToString(node);
    int value = 0;
    if (text)
        std::sscanf(text, "%d", &value);
    return value;
}

// Same rules as ParseXMLNodeToInt: 0.0 stands for a missing node, an empty element or unreadable
// text. readMeasure therefore tests that the element exists before it replaces a default of -1.
float ParseXMLNodeToFloat(TiXmlNode* node)
{
    const char* text = ParseXMLNodeToString(node);
    float value = 0.0f;
    if (text)
        std::sscanf(text, "%f", &value);
    return value;
}

// True needs the whole text to match "True"; a missing node, an empty element or "1" gives false.
bool ParseXMLNodeToBool(TiXmlNode* node)
{
    const char* text = ParseXMLNodeToString(node);
    return text && __zel_stricmp(text, "True") == 0;
}

// Works in place and swaps one character for one, so the length and the field's limit are
// unaffected. Null is accepted and left alone.
void vConvertDashToUnderscore(char* text)
{
    for (; text && *text; ++text)
        if (*text == '-')
            *text = '_';
}

// Returns the n-th number of a blank-separated list, counting from 1, or 0 when there is no such
// number. The text is walked from its start on every call. For "5 9 13" and n = 2 the loop reads
// 5, passes the blank and returns 9; n = 4 meets the end of the text and returns 0. A 0 in the
// list therefore looks the same as a missing entry.
int nParseCameraDataString(const char* text, int n)
{
    if (!text || n < 1)
        return 0;
    const char* p = text;
    for (int i = 1;; ++i) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            return 0;
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: "0x10" reads as 16 and "010" as 8, so a leading
        // zero in a chart changes the number.
        long value = std::strtol(p, &end, 0);
        if (end == p)
            return 0;
        // A number past the int range is held at its end, not wrapped.
        if (value > INT_MAX)
            value = INT_MAX;
        else if (value < INT_MIN)
            value = INT_MIN;
        if (i == n)
            return int(value);
        // The check below comes after the return for i == n, so "5,9" still gives 5 for n = 1 but
        // 0 for n = 2.
        p = end;
        // The numbers are blank-separated: anything else ends the list.
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return 0;
    }
}

// Decodes a two-digit value: the tens give the first beat, counted from 1, and the units give how
// many beats in a row are set. 23 gives first = 2 and left = 3, which sets entries 1, 2 and 3. 0
// sets none.
void vFlipBookFlags(int value, bool flags[kBeatsPerChartMeasure])
{
    const int first = value / 10;
    // The run is cut at beat 4: 34 asks for four beats from beat 3, but left becomes 5 - 3 = 2, so
    // entries 2 and 3 are set.
    int left = value - 10 * first;
    if (left > 5 - first)
        left = 5 - first;
    for (int k = 0; k < kBeatsPerChartMeasure; ++k) {
        flags[k] = false;
        if (k >= first - 1 && left > 0) {
            flags[k] = true;
            --left;
        }
    }
}

// ---- The measure record -------------------------------------------------------------

SSongMoveBlock::SSongMoveBlock()
{
    szAnimation[0] = szVOCall[0] = szEvent[0] = szFacialAnimation[0] = 0;
    // -1 marks a value the measure does not give, here and in the input move and icon indices
    // below. readMeasure overwrites a field only when its element is present, so these defaults
    // are what remains otherwise.
    fAnimationBlendTime = -1.0f;
    fBaseAnimSpeed = -1.0f;
    nInputMove = -1;
    for (int32_t& icon : anBeatIcon)
        icon = -1;
    for (bool& flag : abFlipBook)
        flag = false;
    for (char* line : aszLyrics)
        line[0] = 0;
    fBPM = 0.0f;
    fStopTime = 0.0f;
    nBeatsInMeasure = 4;
    for (int32_t& time : anBeatTime)
        time = 0;
}

// ---- The actor ----------------------------------------------------------------------

CEntity* CSongMoveBlockActor::CreateFunc()
{
    // The nothrow form makes this return null when memory runs out, so the caller has to test the
    // result.
    return new (std::nothrow) CSongMoveBlockActor;
}

void CSongMoveBlockActor::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    // Both names are relative to the song folder, which vLoad puts in front. An empty marker file
    // name means that no beats are loaded.
    t.add(P::eDataType_CString, "Name of song XML file to read", "szXMLSongFile",
          ENTITY_MEMBER_OFFSET(CSongMoveBlockActor, szXMLSongFile), true, kFileNameLength);
    t.add(P::eDataType_CString, "Name of song marker file to read", "szSongMarkerFile",
          ENTITY_MEMBER_OFFSET(CSongMoveBlockActor, szSongMarkerFile), true, kFileNameLength);
    VeskoVirtualMachine::exportClass("CSongMoveBlockActor", "CActor", -1);
}

CSongMoveBlockActor::CSongMoveBlockActor()
    : m_nNumMeasures(0), m_paMeasures(nullptr), m_nNumIcons(0), m_bLoaded(false), m_nErrorFlags(0),
      m_fBaseAnimSpeed(0.0f), m_nNumFacialAnimations(0), m_paFacialAnimations(nullptr), m_paIcons(nullptr),
      m_nNumInputMoves(0), m_paInputMoves(nullptr)
{
    szXMLSongFile[0] = szSongMarkerFile[0] = 0;
    m_szBackgroundMovie[0] = 0;
    for (int32_t& m : m_anCameraMeasure)
        m = 0;
    // A second actor takes the pointer over from the first.
    wg_poSongMoveBlock = this;
}

CSongMoveBlockActor::~CSongMoveBlockActor()
{
    Reset();
    // When a newer actor has already taken the pointer over, destroying the older one must leave
    // it alone.
    if (wg_poSongMoveBlock == this)
        wg_poSongMoveBlock = nullptr;
}

bool CSongMoveBlockActor::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // Done after the base setup has succeeded, so flags set there are cleared as well.
    actorFlags &= ~kSongActorClearedFlags;
    return true;
}

// Frees all that a chart read has filled and returns the actor to its unread state. The pointers
// are nulled and the counts zeroed together, because the lookups rely on both; pointers handed out
// earlier by measureAt, szGetIconAsset or poGetFacialAnimationAssetIndex are dead afterwards. The
// two file names are kept, so vLoad can read the same song again.
void CSongMoveBlockActor::Reset()
{
    delete[] m_paMeasures;
    delete[] m_paIcons;
    delete[] m_paFacialAnimations;
    delete[] m_paInputMoves;
    m_paMeasures = nullptr;
    m_paIcons = nullptr;
    m_paFacialAnimations = nullptr;
    m_paInputMoves = nullptr;
    m_nNumMeasures = m_nNumIcons = m_nNumFacialAnimations = m_nNumInputMoves = 0;
    m_nErrorFlags = 0;
    m_bLoaded = false;
    m_fBaseAnimSpeed = 0.0f;
    m_szBackgroundMovie[0] = 0;
    for (int32_t& m : m_anCameraMeasure)
        m = 0;
    m_oModelFiles.removeAll();
    m_oAnimations.removeAll();
}

void CSongMoveBlockActor::vLoad()
{
    char path[kMaxChartPathLength + 1];
    // The chart is read once: a further call skips it until Reset clears both the loaded mark and
    // the error flags. A failed read also ends up marked as loaded, with its reason in
    // m_nErrorFlags, so it is not tried again on each call.
    if (!m_bLoaded && m_nErrorFlags == 0) {
        std::snprintf(path, sizeof path, "%s%s", kSongFolder, szXMLSongFile);
        ReadXMLData(path, true);
        m_bLoaded = true;
    }
    // Not covered by the loaded mark: each call hands the marker file to the metronome again,
    // provided the metronome exists by then.
    if (szSongMarkerFile[0] && wg_poMetronome) {
        std::snprintf(path, sizeof path, "%s%s", kSongFolder, szSongMarkerFile);
        wg_poMetronome->vLoadBeats(path);
    }
}

void CSongMoveBlockActor::vSetupAnims()
{
    // The lead and the side dancers keep the chart's animations cached.
    if (wg_poDancer)
        wg_poDancer->cacheAnimationsForCurrentLevel();
    // A side entry can be null, so each one is tested.
    if (gSessionData)
        for (CDancerBackup* side : gSessionData->m_apoSideDancer)
            if (side)
                side->cacheAnimationsForCurrentLevel();
}

bool CSongMoveBlockActor::ReadXMLData(const char* path, bool)
{
    char* data = nullptr;
    int length = 0;
    if (!readWholeFile(path, &data, &length)) {
        redText(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path);
        m_nErrorFlags |= eSongChartError_Unreadable;
        return false;
    }
    // The document lives inside readDocument and is gone when it returns, so the file buffer
    // outlives it and can be freed next, whether or not the parse succeeded.
    const bool ok = readDocument(path, data, length);
    ourFree2(data);
    return ok;
}

// The name serves for the document and for messages; no file is opened. The text stays the
// caller's and is not freed here.
bool CSongMoveBlockActor::ReadXMLDataFromMemory(const char* name, const char* text, long length)
{
    return readDocument(name ? name : "", text, length);
}

// Common end of both read paths. Text that is null, empty or unparsable, or that has no "Root"
// element, leaves root null and takes the single failure exit below. Success means that the root
// was found: missing sections are reported through m_nErrorFlags and do not make this return
// false.
bool CSongMoveBlockActor::readDocument(const char* path, const char* text, long length)
{
    TiXmlDocumentEx document(path);
    TiXmlNode* root = nullptr;
    if (text && length > 0 && document.LoadFromMemory(text, length))
        root = document.FirstChild("Root");
    if (!root || !root->ToElement()) {
        redText(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData(%s): unable to open\n", path);
        m_nErrorFlags |= eSongChartError_Unreadable;
        return false;
    }
    // The measures look up input moves and icons by key.
    readHeader(root);
    readMeasures(root);
    return true;
}

void CSongMoveBlockActor::warn(const char* format, ...)
{
    char text[kWarningLength];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 255 characters. The result is then passed as an argument for
    // "%s", so percent signs that came from the chart are not read as a format again.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    redText(DEBUG_CHANNEL_GENERAL, "CSongMoveBlockActor::ReadXMLData: %s\n", text);
}

// Copies text into a fixed field, always terminated, and warns when it has to cut. With a size of
// 64, a text of 63 characters fits whole, while 64 characters lose the last one. Null text stores
// an empty string.
void CSongMoveBlockActor::copyField(char* field, int size, const char* text, const char* what)
{
    if (!text)
        text = "";
    const int length = int(std::strlen(text));
    if (length >= size)
        warn("%s longer than %d characters, cut", what, size - 1);
    std::snprintf(field, size_t(size), "%.*s", size - 1, text);
}

// A count out of range becomes 0 and is not clamped to max, so the whole list is then treated as
// empty: the first record found draws a warning and ends its loop. A missing node gives 0 without
// a warning.
int CSongMoveBlockActor::readCount(TiXmlNode* node, int max, const char* what)
{
    if (!node)
        return 0;
    const int count = ParseXMLNodeToInt(node);
    if (count < 0 || count > max) {
        warn("%s %d refused (0 to %d)", what, count, max);
        return 0;
    }
    return count;
}

// Compares exactly, including case, and returns the first match, so a duplicate key hides the
// later record. -1 stands for both an unknown key and an empty element.
int CSongMoveBlockActor::findKey(const SChartAsset* records, int count, const char* key) const
{
    if (!key)
        return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(records[i].szKey, key) == 0)
            return i;
    return -1;
}

// Expects the state Reset leaves, because the array pointers are overwritten and the animation
// names are appended. Each section is optional: a missing one leaves its records empty and reading
// goes on with the next. In the counted lists the declared number fixes the array size, and
// records beyond it are ignored.
void CSongMoveBlockActor::readHeader(TiXmlNode* root)
{
    TiXmlNode* info = root->FirstChild("SongInfo");
    if (!info)
        warn("no SongInfo: a song without measures");
    else {
        m_fBaseAnimSpeed = ParseXMLNodeToFloat(info->FirstChild("BaseAnimSpeed"));
        // The measure array is sized here, but readMeasures fills it later, once the keys it
        // refers to are known.
        m_nNumMeasures = readCount(info->FirstChild("NumberMeasures"), kMaxChartMeasures, "NumberMeasures");
        m_paMeasures = newZeroedArray<SSongMoveBlock>(m_nNumMeasures);
        if (TiXmlNode* movie = info->FirstChild("BackgroundMovie"))
            copyField(m_szBackgroundMovie, int(sizeof m_szBackgroundMovie), ParseXMLNodeToString(movie),
                      "BackgroundMovie");
        else
            m_nErrorFlags |= eSongChartError_NoBackgroundMovie;
        if (TiXmlNode* zoom = info->FirstChild("CameraZoom")) {
            const char* text = ParseXMLNodeToString(zoom);
            for (int i = 0; i < 4; ++i) {
                int measure = nParseCameraDataString(text, i + 1);
                // A measure number no chart can reach reads as a missing one.
                if (measure < -kMaxChartMeasures || measure > kMaxChartMeasures) {
                    warn("CameraZoom measure %d refused", measure);
                    measure = 0;
                }
                // The chart counts measures from 1 and the code from 0, so "9 17" is stored as 8,
                // 16, -1, -1: a missing number reads as 0 and becomes -1.
                m_anCameraMeasure[i] = measure - 1;
            }
        } else {
            m_nErrorFlags |= eSongChartError_NoCameraZoom;
        }
        if (TiXmlNode* end = info->FirstChild("ScriptedEnd")) {
            const char* text = ParseXMLNodeToString(end);
            // An empty element stores false; a chart without the element leaves the session's
            // value as it was.
            if (gSessionData)
                gSessionData->m_bScriptedEnd = text && simplePatternMatch(text, "true", false);
        }
    }

    // Counted as they are read, with no declared total. An empty Animation element still adds an
    // empty name and counts as one.
    int animations = 0;
    if (TiXmlNode* list = root->FirstChild("Animations")) {
        for (TiXmlElement* e = list->FirstChildElement("Animation"); e; e = e->NextSiblingElement("Animation")) {
            const char* text = e->GetText();
            m_oAnimations.add(text ? text : "");
            ++animations;
        }
    }
    if (animations < 1)
        m_nErrorFlags |= eSongChartError_NoAnimation;

    if (TiXmlNode* faces = root->FirstChild("FacialAnimationAssets")) {
        m_nNumFacialAnimations =
            readCount(faces->FirstChild("NumFacialAnimationsTotal"), kMaxChartRecords, "NumFacialAnimationsTotal");
        m_paFacialAnimations = newZeroedArray<SFacialAnimationAsset>(m_nNumFacialAnimations);
        int n = 0;
        for (TiXmlElement* e = faces->FirstChildElement("FacialAnimation"); e;
             e = e->NextSiblingElement("FacialAnimation"), ++n) {
            if (n >= m_nNumFacialAnimations) {
                warn("FacialAnimation %d beyond NumFacialAnimationsTotal %d ignored", n + 1, m_nNumFacialAnimations);
                break;
            }
            SFacialAnimationAsset& record = m_paFacialAnimations[n];
            copyField(record.szBaseName, kChartKeyLength, e->Attribute("BaseName"), "FacialAnimation BaseName");
            // QueryIntAttribute leaves its target alone when the attribute is missing, so the 0
            // set here is what such a record gets.
            int variants = 0;
            e->QueryIntAttribute("NumVariants", &variants);
            // The dancers cache every numbered variant of the first record
            // in a loop up to this count: it is a count like the others.
            if (variants < 0 || variants > kMaxChartRecords) {
                warn("FacialAnimation NumVariants %d refused (0 to %d)", variants, kMaxChartRecords);
                variants = 0;
            }
            record.nNumVariants = variants;
        }
    } else {
        m_nErrorFlags |= eSongChartError_NoFacialAnimations;
    }

    if (TiXmlNode* input = root->FirstChild("InputDetection")) {
        int count = readCount(input->FirstChild("NumberInputMoves"), kMaxChartRecords, "NumberInputMoves");
        // Unlike a count that readCount refuses, one above this lower limit is cut, so the first
        // moves stay usable. The loop below compares with the cut count and warns at the first
        // move past it.
        if (count > kMaxChartInputMoves) {
            warn("NumberInputMoves %d: only the first %d moves are kept", count, kMaxChartInputMoves);
            count = kMaxChartInputMoves;
        }
        m_nNumInputMoves = count;
        m_paInputMoves = newZeroedArray<SChartAsset>(count);
        int n = 0;
        for (TiXmlElement* e = input->FirstChildElement("InputMove"); e; e = e->NextSiblingElement("InputMove"), ++n) {
            if (n >= count) {
                warn("InputMove %d beyond NumberInputMoves %d ignored", n + 1, count);
                break;
            }
            copyField(m_paInputMoves[n].szKey, kChartKeyLength, e->Attribute("Key"), "InputMove Key");
            copyField(m_paInputMoves[n].szAsset, kChartKeyLength, e->Attribute("Asset"), "InputMove Asset");
        }
    } else {
        m_nErrorFlags |= eSongChartError_NoInputDetection;
    }

    if (TiXmlNode* icons = root->FirstChild("Icons")) {
        m_nNumIcons = readCount(icons->FirstChild("NumberIcons"), kMaxChartRecords, "NumberIcons");
        m_paIcons = newZeroedArray<SChartAsset>(m_nNumIcons);
        int n = 0;
        for (TiXmlElement* e = icons->FirstChildElement("Icon"); e; e = e->NextSiblingElement("Icon"), ++n) {
            if (n >= m_nNumIcons) {
                warn("Icon %d beyond NumberIcons %d ignored", n + 1, m_nNumIcons);
                break;
            }
            copyField(m_paIcons[n].szKey, kChartKeyLength, e->Attribute("Key"), "Icon Key");
            // iconAsset needs real text, so a missing attribute is passed as "" and gives ".swf".
            const char* asset = e->Attribute("Asset");
            if (!iconAsset(asset ? asset : "", m_paIcons[n].szAsset, kChartKeyLength))
                warn("Icon Asset longer than %d characters, cut", kChartKeyLength - 1);
        }
    } else {
        m_nErrorFlags |= eSongChartError_NoIcons;
    }
}

// Measures are matched by position, not by a number in the file. When there are fewer elements
// than NumberMeasures, the remaining records keep their constructor defaults; extra ones end the
// loop with one warning.
void CSongMoveBlockActor::readMeasures(TiXmlNode* root)
{
    TiXmlNode* measures = root->FirstChild("Measures");
    if (!measures) {
        m_nErrorFlags |= eSongChartError_NoMeasures;
        return;
    }
    int n = 0;
    for (TiXmlElement* e = measures->FirstChildElement("Measure"); e; e = e->NextSiblingElement("Measure"), ++n) {
        if (n >= m_nNumMeasures) {
            warn("Measure %d beyond NumberMeasures %d ignored", n + 1, m_nNumMeasures);
            break;
        }
        readMeasure(e, m_paMeasures[n]);
    }
}

// Fills one record from its element. Child elements may come in any order, since each is looked up
// by name, and the first of that name is used.
void CSongMoveBlockActor::readMeasure(TiXmlElement* e, SSongMoveBlock& block)
{
    struct STextField {
        const char* element;
        char* field;
    };
    const STextField texts[] = {{"Animation", block.szAnimation},
                                {"VOCall", block.szVOCall},
                                {"Event", block.szEvent},
                                {"FacialAnimation", block.szFacialAnimation}};
    for (const STextField& t : texts)
        if (TiXmlNode* node = e->FirstChild(t.element))
            copyField(t.field, kMeasureTextLength, ParseXMLNodeToString(node), t.element);
    if (TiXmlNode* node = e->FirstChild("AnimationBlendTime"))
        block.fAnimationBlendTime = ParseXMLNodeToFloat(node);
    if (TiXmlNode* node = e->FirstChild("BaseAnimSpeed"))
        block.fBaseAnimSpeed = ParseXMLNodeToFloat(node);
    // Keys are turned into indices once, here, so the records hold plain numbers for
    // szGetInputMove and szGetIconAsset. A key that is not in the header gives -1, the same as no
    // element.
    if (TiXmlNode* node = e->FirstChild("InputMove"))
        block.nInputMove = findKey(m_paInputMoves, m_nNumInputMoves, ParseXMLNodeToString(node));
    for (int i = 0; i < kBeatIconSlots; ++i)
        if (TiXmlNode* node = e->FirstChild(kBeatIconElements[i]))
            block.anBeatIcon[i] = findKey(m_paIcons, m_nNumIcons, ParseXMLNodeToString(node));
    if (TiXmlNode* node = e->FirstChild("FlipBookImages"))
        vFlipBookFlags(ParseXMLNodeToInt(node), block.abFlipBook);
    for (int i = 0; i < kLyricLines; ++i) {
        TiXmlNode* node = e->FirstChild(kLyricElements[i]);
        if (!node)
            continue;
        // A lyric element without text sets an error flag and leaves the line empty, whereas a
        // missing element is normal and sets nothing.
        const char* text = ParseXMLNodeToString(node);
        if (!text) {
            m_nErrorFlags |= eSongChartError_EmptyLyric;
            continue;
        }
        copyField(block.aszLyrics[i], kLyricLength, text, kLyricElements[i]);
        vConvertDashToUnderscore(block.aszLyrics[i]);
    }
    if (TiXmlNode* node = e->FirstChild("BPM"))
        block.fBPM = ParseXMLNodeToFloat(node);
    if (TiXmlNode* node = e->FirstChild("StopTime"))
        block.fStopTime = ParseXMLNodeToFloat(node);
}

// ---- Lookups ------------------------------------------------------------------------

const char* CSongMoveBlockActor::szGetDFMfilename(int i) const
{
    // The loaded mark is tested as well as the range, so nothing is returned before vLoad has run.
    if (!m_bLoaded || i < 0 || i >= m_oModelFiles.count)
        return nullptr;
    return m_oModelFiles[i];
}

// Takes an index as stored in anBeatIcon. The -1 of an unused slot fails the range test and gives
// null, so callers must be ready for null.
const char* CSongMoveBlockActor::szGetIconAsset(int i) const
{
    if (i < 0 || i >= m_nNumIcons || !m_paIcons)
        return nullptr;
    return m_paIcons[i].szAsset;
}

// The record stays owned by the actor, and the pointer holds until Reset.
const SFacialAnimationAsset* CSongMoveBlockActor::poGetFacialAnimationAssetIndex(int i) const
{
    if (i < 0 || i >= m_nNumFacialAnimations || !m_paFacialAnimations)
        return nullptr;
    return &m_paFacialAnimations[i];
}

// The path is built in one static buffer shared by all calls: a second call overwrites the first
// result, so copy it if two are needed at once. An index of -1, the mark for no input move, gives
// null.
const char* CSongMoveBlockActor::szGetInputMove(int i) const
{
    static char path[kMaxChartPathLength + kChartKeyLength + 1];
    if (i < 0 || i >= m_nNumInputMoves || !m_paInputMoves)
        return nullptr;
    std::snprintf(path, sizeof path, "%s%s", kInputMoveFolder, m_paInputMoves[i].szAsset);
    return path;
}

// Counts from 0 and gives null outside the chart, so a caller can step past either end and test
// the result.
const SSongMoveBlock* CSongMoveBlockActor::measureAt(int i) const
{
    if (i < 0 || i >= m_nNumMeasures || !m_paMeasures)
        return nullptr;
    return &m_paMeasures[i];
}

SSongMoveBlock* CSongMoveBlockActor::measureAt(int i)
{
    // Goes through the const version so that the range test exists once. Casting const away is
    // valid because this overload is called on an actor that is not const.
    return const_cast<SSongMoveBlock*>(static_cast<const CSongMoveBlockActor*>(this)->measureAt(i));
}
