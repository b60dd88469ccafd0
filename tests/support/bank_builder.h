// Builds sound banks (".bnk") in memory, for the tests and for bnktool.
//
// A bank is a run of big-endian chunks (a 4-character tag, the body size,
// the body), BKHD first: version, bank ID, a word not read, the feedback
// flag. The builder writes the media index and data (DIDX, DATA), the
// hierarchy (HIRC: a count, then items of a type byte, a body size and the
// body, whose first word is the item's ID), the bank names (STID), the
// global settings (STMG) and the obstruction and occlusion curves (ENVS),
// and edits what it built (cut, resize, reorder) to make bad banks. It
// keeps its own copy of the layout and of the name hash, so that it cannot
// share a misreading with the engine's reader; it is checked against
// hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/byte_view.h"

#include <cstdint>
#include <vector>

// FNV-1 of the lower-cased name: the ID of a named sound object.
uint32_t bankNameID(const char* name);

// A source record (sounds, motion sources, music tracks).
struct SBankSource {
    // Low 4 bits: 1 codec, 2 source plug-in, 5 motion plug-in; the high 16
    // bits name the codec (1 PCM, 5 DSP-ADPCM).
    uint32_t pluginID = 0x10001;
    uint32_t streamType = 0;  // 0 in memory, 1 streamed, 2 streamed with prefetch
    uint32_t sourceID = 0;    // the media ID
    uint32_t fileID = 0;
    uint32_t fileOffset = 0;  // written unless streamType is 1
    uint32_t mediaSize = 0;
    uint8_t flags = 0;
    HostBytes params;  // written (with its size) for plug-in types 2 and 5
};

// A sound's loop: the count (1 once, 0 forever, n times) and the random
// modifier's range.
struct SBankLoop {
    int16_t count = 1;
    int16_t modMin = 0;
    int16_t modMax = 0;
};

// An action's fields; the parameter block written depends on the class
// (type & 0xFF000), and is left out when hasParams is false.
struct SBankAction {
    uint32_t id = 0;
    uint32_t type = 0x4011;  // play
    uint32_t target = 0;
    int32_t delay[3] = {0, 0, 0};  // ms: base, minimum offset, maximum offset
    bool hasParams = true;
    int32_t transition[3] = {0, 0, 0};
    uint8_t curve = 4;
    uint32_t flag = 0;  // pause: include pending resume; resume: master resume
    uint32_t valueMeaning = 2;
    float value[3] = {0, 0, 0};  // set-value and seek: base, minimum, maximum
    HostVector<uint32_t> exceptions;
    uint32_t bankID = 0;
    uint8_t seekRelative = 0;
    uint8_t seekSnap = 0;
    uint8_t bypass = 0;
    uint8_t bypassMask = 0xFF;
    uint32_t group = 0;  // set state / switch
    uint32_t state = 0;
};

struct SBankCurvePoint {
    float x;
    float y;
    uint32_t curve;
};

// A value of the node parameter block with its random range.
struct SBankValue {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
};

struct SBankEffect {
    uint8_t slot = 0;
    uint32_t fxID = 0;
    uint8_t shareSet = 0;
    uint8_t rendered = 0;
};

struct SBankPathVertex {
    float x, y, z;
    int32_t duration;  // ms
};

struct SBankPathItem {
    uint32_t firstVertex;
    uint32_t vertexCount;
    float rangeX;
    float rangeY;
};

// The positioning part: one byte when overrideParent is 0; the 2D panner
// byte when is3D is 0; the type's fields otherwise (type 3: the update
// flag; type 2: the path).
struct SBankPositioning {
    uint8_t overrideParent = 0;
    uint32_t centerPct = 0;
    float panLR = 0.0f;
    float panFR = 0.0f;
    uint8_t is3D = 0;
    uint8_t panner = 0;
    uint32_t type = 0;
    uint32_t attenuationID = 0;
    uint8_t spatialized = 0;
    uint8_t dynamic = 0;
    uint32_t pathMode = 0;
    uint8_t looping = 0;
    uint32_t transitionTime = 0;
    uint8_t followOrientation = 0;
    HostVector<SBankPathVertex> vertices;
    HostVector<SBankPathItem> items;
};

struct SBankNodeState {
    uint32_t stateID;
    uint32_t objectID;  // the state item holding its values
};

struct SBankNodeStateGroup {
    uint32_t group;
    uint8_t syncType;
    HostVector<SBankNodeState> states;
};

struct SBankNodeCurve {
    uint32_t rtpcID;
    uint32_t paramID;
    uint32_t curveID;
    uint8_t scaling;
    HostVector<SBankCurvePoint> points;
};

// The node parameter block that sounds, containers and actor-mixers carry.
struct SBankNode {
    uint8_t fxOverride = 0;
    uint8_t fxBypass = 0;  // written only with effects
    HostVector<SBankEffect> effects;
    uint32_t bus = 0;
    uint32_t parent = 0;
    int8_t priority = 50;
    uint8_t priorityOverride = 0;
    uint8_t priorityApplyDist = 0;
    int8_t priorityDistOffset = 0;
    SBankValue volume, lfe, pitch, lpf;
    SBankPositioning positioning;
    uint8_t virtualQueue = 0;
    uint8_t killNewest = 0;
    uint8_t overLimitVirtual = 0;
    uint16_t maxInstances = 0;
    uint8_t globalLimit = 1;
    uint8_t belowThreshold = 0;
    uint8_t maxInstOverride = 0;
    uint8_t virtualOverride = 0;
    HostVector<SBankNodeStateGroup> stateGroups;
    HostVector<SBankNodeCurve> curves;
    // The motion link, written only in a bank with the motion flag.
    uint32_t motionBus = 0;
    SBankValue motionVolume, motionLPF;
};

// Appends the node parameter block; motion: the bank header's motion flag.
void bankNodeBlock(HostBytes& out, const SBankNode& node, bool motion);

// One bus that a bus ducks while anything plays on it.
struct SBankDuck {
    uint32_t target = 0;
    float volume = 0.0f;  // dB
    int32_t fadeOutMs = 0;
    int32_t fadeInMs = 0;
    uint8_t curve = 4;
};

// A bus item (type 8) field by field.
struct SBankBus {
    uint32_t id = 0;
    uint32_t parent = 0;
    float volume = 0.0f, lfe = 0.0f, pitch = 0.0f, lpf = 0.0f;
    uint8_t killNewest = 0;
    uint8_t useVirtual = 0;
    uint16_t maxInstances = 0;
    uint8_t maxOverride = 0;
    uint16_t channels = 63;
    uint8_t unused = 0;
    uint8_t compressor = 0;
    uint8_t environmental = 0;
    uint32_t recoveryMs = 0;
    float maxDuckVolume = -96.3f;
    HostVector<SBankDuck> ducks;
    uint8_t bypass = 0;  // written when there are effects or the bus is environmental
    HostVector<SBankEffect> effects;  // the rendered byte is not read for buses
    HostVector<SBankNodeCurve> curves;
    HostVector<SBankNodeStateGroup> stateGroups;
    // The motion link, written only in a bank with the motion flag: the
    // motion bus ID, then (when not 0) its values.
    uint32_t motionBus = 0;
    SBankValue motionVolume, motionLPF;
};

// An attenuation set (item type 14).
struct SBankAttenuationCurve {
    uint8_t scaling = 0;
    HostVector<SBankCurvePoint> points;
};
struct SBankAttenuationRTPC {
    uint32_t rtpcID = 0, paramID = 0, curveID = 0;
    SBankAttenuationCurve curve;
};
struct SBankAttenuation {
    uint32_t id = 0;
    uint8_t coneEnabled = 0;
    float coneInside = 0, coneOutside = 0, coneVolume = 0, coneLPF = 0;  // degrees, dB
    uint8_t slots[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    HostVector<SBankAttenuationCurve> curves;
    HostVector<SBankAttenuationRTPC> rtpcs;
};

// A random/sequence container (item type 5): after the node block, its
// fields, the children and the playlist of {ID, weight}.
struct SBankRanSeqEntry {
    uint32_t id;
    uint8_t weight;
};
struct SBankRanSeq {
    uint32_t id = 0;
    SBankNode node;
    uint16_t loopCount = 1;  // 0 forever
    float transitionMs = 0.0f;
    float transitionMinMs = 0.0f;
    float transitionMaxMs = 0.0f;
    uint16_t avoidRepeat = 0;
    uint8_t transitionMode = 0;  // 0 none, 1-2 cross-fades, 3 delay, 4 sample-accurate, 5 interval
    uint8_t randomMode = 0;      // 0 standard, 1 shuffle
    uint8_t mode = 1;            // 0 random, 1 sequence
    uint8_t unused = 0;
    uint8_t resetAtEachPlay = 1;
    uint8_t pingPong = 0;
    uint8_t continuous = 0;
    uint8_t global = 1;
    HostVector<uint32_t> children;
    HostVector<SBankRanSeqEntry> playlist;
};

struct SBankSwitchList {
    uint32_t switchID;
    HostVector<uint32_t> nodes;
};
struct SBankSwitchNodeParams {
    uint32_t nodeID;
    uint8_t firstOnly = 0;
    uint8_t continueToPlay = 0;
    uint32_t onSwitchMode = 0;  // 0 play to end, 1 stop
    uint32_t fadeOutMs = 0;
    uint32_t fadeInMs = 0;
};
struct SBankSwitchCntr {
    uint32_t id = 0;
    SBankNode node;
    uint32_t groupType = 0;  // 0 switch group, 1 state group
    uint32_t group = 0;
    uint32_t defaultSwitch = 0;
    uint8_t continuousValidation = 0;
    HostVector<uint32_t> children;
    HostVector<SBankSwitchList> switches;
    HostVector<SBankSwitchNodeParams> nodeParams;
};

// A layer container (item type 9): after the node block, the children and
// the layer records (curves as the node block's, the crossfade game
// parameter and default, the associated children with their points).
struct SBankLayerChild {
    uint32_t childID;
    HostVector<SBankCurvePoint> points;
};
struct SBankLayer {
    uint32_t id = 0;
    HostVector<SBankNodeCurve> curves;
    uint32_t crossfadeRTPC = 0;
    float crossfadeDefault = 0.0f;
    HostVector<SBankLayerChild> children;
};
struct SBankLayerCntr {
    uint32_t id = 0;
    SBankNode node;
    HostVector<uint32_t> children;
    HostVector<SBankLayer> layers;
};

// A dialogue event (item type 15): the IDs, then the tree's size, its two
// settings and its bytes.
struct SBankDialogueEvent {
    uint32_t id = 0;
    HostVector<uint32_t> ids;
    uint8_t first = 0;
    uint8_t second = 0;
    HostBytes tree;
};

// The items of a HIRC chunk, in order.
class CHircBuilder {
public:
    CHircBuilder& item(uint8_t type, SBytesIn body);
    CHircBuilder& state(uint32_t id, float volume, float lfe, float pitch, float lpf);
    // A sound: ID, source, the node parameter block (defaults but for the
    // output bus and the parent), the loop.
    CHircBuilder& sound(uint32_t id, const SBankSource& source, uint32_t bus = 0, uint32_t parent = 0);
    CHircBuilder& sound(uint32_t id, const SBankSource& source, const SBankNode& node,
                        const SBankLoop& loop = SBankLoop());
    // The sound's source record alone.
    static void sourceRecord(HostBytes& out, const SBankSource& source);
    // A container or actor-mixer (types 5, 6, 7, 9) the same way; an
    // actor-mixer with no children.
    CHircBuilder& node(uint8_t type, uint32_t id, uint32_t bus = 0, uint32_t parent = 0);
    CHircBuilder& node(uint8_t type, uint32_t id, const SBankNode& node);
    // A random/sequence container; node(5, ...) writes one with the
    // defaults of SBankRanSeq, no children and an empty playlist.
    CHircBuilder& ranSeq(const SBankRanSeq& container);
    static HostBytes ranSeqBody(const SBankRanSeq& container, bool motion = false);
    // A switch container; node(6, ...) writes one with no group, children,
    // lists or node parameters.
    CHircBuilder& switchCntr(const SBankSwitchCntr& container);
    static HostBytes switchCntrBody(const SBankSwitchCntr& container, bool motion = false);
    // A layer container; node(9, ...) writes one with no children or
    // layers.
    CHircBuilder& layerCntr(const SBankLayerCntr& container);
    static HostBytes layerCntrBody(const SBankLayerCntr& container, bool motion = false);
    CHircBuilder& dialogueEvent(const SBankDialogueEvent& event);
    static HostBytes dialogueEventBody(const SBankDialogueEvent& event);
    // An actor-mixer: ID, the node parameter block, the child IDs.
    CHircBuilder& actorMixer(uint32_t id, const SBankNode& node, const HostVector<uint32_t>& children = {});
    // A bus with the defaults of SBankBus.
    CHircBuilder& bus(uint32_t id, uint32_t parentBus = 0);
    CHircBuilder& bus(const SBankBus& bus);
    // The bus body alone; motion: the bank header's motion flag.
    static HostBytes busBody(const SBankBus& bus, bool motion = false);
    CHircBuilder& action(const SBankAction& action);
    CHircBuilder& event(uint32_t id, const HostVector<uint32_t>& actions);
    CHircBuilder& attenuation(const SBankAttenuation& set);
    static HostBytes attenuationBody(const SBankAttenuation& set);
    // The count (the number of items unless overridden) and the items.
    HostBytes body() const;
    size_t count() const { return mCount; }
    uint32_t countOverride = 0xFFFFFFFFu;
    // The bank's motion flag: node blocks then carry the motion link.
    bool motion = false;

private:
    HostBytes mItems;
    size_t mCount = 0;
};

// A sound of the bank's own media `mediaID`, decoded with `codec` (the
// source's plug-in ID), played `loops` times (0 for ever).
inline CHircBuilder& addMediaSound(CHircBuilder& items, uint32_t id, uint32_t mediaID, uint32_t codec,
                                   const SBankNode& node, int16_t loops)
{
    SBankSource source;
    source.pluginID = codec;
    source.sourceID = mediaID;
    SBankLoop loop;
    loop.count = loops;
    return items.sound(id, source, node, loop);
}

struct SBankMedia {
    uint32_t id;
    HostBytes bytes;
};

struct SBankStateGroup {
    uint32_t id;
    uint32_t defaultTransitionMs;
    HostVector<uint32_t> transitions;  // from, to, time ms, ...
};

struct SBankSwitchPoint {
    float value;  // of the game parameter
    uint32_t switchID;
    uint32_t curve;
};

struct SBankSwitchGroup {
    uint32_t id;
    uint32_t gameParameter;
    HostVector<SBankSwitchPoint> points;
};

struct SBankSettings {
    float volumeThreshold = -96.0f;
    uint16_t maxVoices = 64;
    HostVector<SBankStateGroup> stateGroups;
    HostVector<SBankSwitchGroup> switchGroups;
    HostVector<std::pair<uint32_t, float>> gameParameters;  // ID, default
};

struct SBankCurve {
    uint8_t enabled = 0;
    uint8_t scaling = 0;
    HostVector<SBankCurvePoint> points;
};

class CBankBuilder {
public:
    CBankBuilder(uint32_t bankID, uint32_t version = 56, uint32_t feedback = 0);
    // Appends a chunk with the given tag and body.
    CBankBuilder& chunk(const char tag[4], SBytesIn body);
    CBankBuilder& chunk(const char tag[4], const std::vector<uint8_t>& body);
    // DIDX then DATA: the media one after another, each at a multiple of 16.
    CBankBuilder& media(const HostVector<SBankMedia>& media);
    CBankBuilder& hirc(const CHircBuilder& items);
    CBankBuilder& stid(const HostVector<std::pair<uint32_t, HostString>>& names);
    CBankBuilder& stmg(const SBankSettings& settings);
    CBankBuilder& envs(const SBankCurve curves[4]);

    // Edits: the body size field of chunk i (0 is BKHD) rewritten; chunks
    // i and j swapped.
    CBankBuilder& resize(size_t chunk, uint32_t size);
    CBankBuilder& swap(size_t i, size_t j);
    size_t chunkCount() const { return mChunks.size(); }

    HostBytes bytes() const;
    // The bytes for the tests; the last chunk's size can be overstated.
    std::vector<uint8_t> build(uint32_t lastChunkSizeExtra = 0) const;
    // The bank without its last n bytes.
    static HostBytes cut(SBytesIn bank, size_t n);
    // A package chunk of the sound layer ("_bnk"): the bank's size
    // (little-endian), then the bank.
    static HostBytes packageContent(SBytesIn bank);

private:
    struct SChunk {
        char tag[4];
        uint32_t size;  // written size field
        HostBytes body;
    };
    HostVector<SChunk> mChunks;
};

// A RIFX WAVE in memory: "fmt " (16-bit PCM) and "data", big-endian samples,
// each channel's block after the other (samples given interleaved).
HostBytes bankRifxWave(const HostVector<int16_t>& samples, uint32_t sampleRate = 32000, uint16_t channels = 1);

// A bank whose named events each play one sound: a square tone of the
// given length and level (8 samples up, 8 down) on a bus of its own.
HostBytes toneEventBank(uint32_t bankID, const HostVector<HostString>& eventNames, size_t samples,
                        int16_t level = 8000);

// ---- Effect sets: share sets (item type 18) and custom effects (19) ----
// One body layout for both: ID, plug-in key (0xFFFFFFFF none), the
// parameter block with its u32 size, a u8 count of media {u8 data index,
// u32 source ID}, a u16 count of curves {u32 game parameter, u32 plug-in
// parameter, u32 curve ID, u8 scaling, u16 count, points}.
struct SBankFxMedia {
    uint8_t index;
    uint32_t sourceID;
};
// Effect curves have the layout of an attenuation's game-parameter curves.
using SBankFxCurve = SBankAttenuationRTPC;
struct SBankFx {
    uint32_t id = 0;
    uint32_t pluginID = 0xFFFFFFFFu;
    HostBytes params;
    HostVector<SBankFxMedia> media;
    HostVector<SBankFxCurve> curves;
};
HostBytes bankFxBody(const SBankFx& fx);
// An effect set of that ID with no plug-in, media or curves.
HostBytes bankFxBody(uint32_t id);
// A motion source (item type 17): its sources, each with the motion device
// it targets and a volume offset, then the node parameter block and the
// loop. The motion bus (item type 16) has the body of a bus (busBody).
struct SBankMotionSource {
    uint16_t company = 0;
    uint16_t device = 0;
    float volumeOffset = 0.0f;  // dB
    SBankSource source;
};
struct SBankMotionNode {
    uint32_t id = 0;
    HostVector<SBankMotionSource> sources;
    SBankNode node;
    SBankLoop loop;
};
// motion: the bank header's motion flag.
HostBytes bankMotionNodeBody(const SBankMotionNode& node, bool motion);

// ---- Music items: segments (type 10) and tracks (11) ----
// A stinger: five u32 in this order.
struct SBankStinger {
    uint32_t trigger = 0;
    uint32_t segment = 0;
    uint32_t syncType = 0;
    int32_t dontRepeatMs = 0;
    uint32_t lookAhead = 0;
};
// The music block that segments and music containers start with: ID, node
// parameter block, children, f64 grid period and offset (ms), f32 tempo,
// u8 beats per bar, beat value and own-meter flag, the stingers.
struct SBankMusicNode {
    uint32_t id = 0;
    SBankNode node;
    HostVector<uint32_t> children;
    double gridPeriodMs = 0.0;
    double gridOffsetMs = 0.0;
    float tempo = 0.0f;
    uint8_t beatsPerBar = 0;
    uint8_t beatValue = 0;
    uint8_t ownMeter = 0;
    HostVector<SBankStinger> stingers;
};
void bankMusicNodeBlock(HostBytes& out, const SBankMusicNode& music, bool motion = false);
// A fade of a transition rule: ms, curve, offset in ms.
struct SBankMusicFade {
    int32_t timeMs = 0;
    uint32_t curve = 0;
    int32_t offsetMs = 0;
};
// A transition rule (79 bytes); IDs 0xFFFFFFFF stand for any.
struct SBankMusicRule {
    uint32_t src = 0xFFFFFFFFu;
    uint32_t dest = 0xFFFFFFFFu;
    SBankMusicFade srcFade;
    uint32_t syncType = 0;
    uint8_t playPostExit = 0;
    SBankMusicFade destFade;
    uint32_t cueFilter = 0;
    uint32_t jumpTo = 0;
    uint16_t entryType = 0;
    uint8_t playPreEntry = 0;
    uint8_t hasTransSegment = 0;
    uint32_t transSegment = 0;
    SBankMusicFade transFadeIn, transFadeOut;
    uint8_t transPreEntry = 0;
    uint8_t transPostExit = 0;
};
// A u32 count, then the 79-byte rules (after a container's music block).
void bankMusicRules(HostBytes& out, const HostVector<SBankMusicRule>& rules);
struct SBankCue {
    uint32_t id;
    double positionMs;
};
// A segment: the music block, f64 duration (ms), u32 cue count, the cues
// (u32 ID, f64 position in ms).
struct SBankMusicSegment {
    SBankMusicNode music;
    double durationMs = 0.0;
    HostVector<SBankCue> cues;
};
HostBytes bankMusicSegmentBody(const SBankMusicSegment& segment, bool motion = false);
// A clip: sub-track, source ID, then f64 play-at, begin trim, end trim and
// source duration (ms).
struct SBankTrackClip {
    uint32_t subTrack = 0;
    uint32_t sourceID = 0;
    double playAtMs = 0.0;
    double beginTrimMs = 0.0;
    double endTrimMs = 0.0;
    double srcDurationMs = 0.0;
};
// A track: ID, the sources, the clips (with the sub-track count when there
// are clips), the node parameter block, the loop, the sub-track selection
// (0 first, 1 random, 2 sequence) and the look-ahead (ms).
struct SBankMusicTrack {
    uint32_t id = 0;
    HostVector<SBankSource> sources;
    HostVector<SBankTrackClip> clips;
    uint32_t subTracks = 1;
    SBankNode node;
    SBankLoop loop;
    uint32_t selection = 0;
    int32_t lookAheadMs = 0;
};
HostBytes bankMusicTrackBody(const SBankMusicTrack& track, bool motion = false);

// ---- Music switches (type 12) ----
// The music block and rules, u32 group type (0 switch, 1 state), u32 group,
// u32 default switch, u8 continue playback, u32 entry count, the entries
// (u32 switch ID, u32 node ID; node 0 is silence).
struct SBankMusicSwitchEntry {
    uint32_t switchID;
    uint32_t nodeID;
};
struct SBankMusicSwitch {
    SBankMusicNode music;
    HostVector<SBankMusicRule> rules;
    uint32_t groupType = 0;
    uint32_t group = 0;
    uint32_t defaultSwitch = 0;
    uint8_t continuePlayback = 1;
    HostVector<SBankMusicSwitchEntry> entries;
};
HostBytes bankMusicSwitchBody(const SBankMusicSwitch& container, bool motion = false);

// ---- Music playlists (type 13) ----
// One playlist item record (24 bytes): segment ID (0: a group), playlist
// item ID, child count, group type, i16 loop count, u16 weight, u16
// avoid-repeat count, u8 uses-weights, u8 shuffle.
struct SBankPlaylistItem {
    uint32_t segment = 0;
    uint32_t itemID = 0;
    uint32_t children = 0;
    uint32_t groupType = 0;
    int16_t loop = 1;
    uint16_t weight = 50;
    uint16_t avoidRepeat = 0;
    uint8_t usesWeights = 0;
    uint8_t shuffle = 0;
};
// A playlist: the music block, the rules, u32 item count and the records
// in depth-first order (each item followed by its children's items).
struct SBankMusicPlaylist {
    SBankMusicNode music;
    HostVector<SBankMusicRule> rules;
    HostVector<SBankPlaylistItem> items;
};
void bankPlaylistItem(HostBytes& out, const SBankPlaylistItem& item);
HostBytes bankMusicPlaylistBody(const SBankMusicPlaylist& playlist, bool motion = false);
