// Helpers that bnktool's source files share.
#pragma once

#include "engine/core/byteorder.h"
#include "sdk/os/hostmem.h"
#include "tests/support/bank_builder.h"

// A number (decimal or 0x hex) of at most 32 bits.
bool bnktoolParseNumber(const HostString& word, uint32_t& out);
// A signed decimal number.
bool bnktoolParseSigned(const HostString& word, int32_t& out);
// A number, or the hash of a name.
uint32_t bnktoolParseID(const HostString& word);
// VALUE MIN MAX from word i on.
bool bnktoolParseValue(const HostVector<HostString>& words, size_t i, SBankValue& value);
// "STATE:OBJECT,..." pairs of a state group; "X:Y:SHAPE,..." curve points.
bool bnktoolParseStates(const HostString& word, HostVector<SBankNodeState>& out);
bool bnktoolParsePoints(const HostString& word, HostVector<SBankCurvePoint>& out);
// Curve points as bnktoolParsePoints reads them.
HostString bnktoolPointsWord(const HostVector<SBankCurvePoint>& points);
// An ID as dump prints it (0x hex), and a float.
HostString bnktoolID(uint32_t value);
HostString bnktoolFloat(float value);

// The bus line (bnktool_bus.cpp): words from "bus" on; motion when the
// bank has the feedback flag.
bool bnktoolParseBus(const HostVector<HostString>& words, bool motion, SBankBus& bus, HostString& error);
// The bus body as a source line; false when the builder would not write
// exactly this body from one.
bool bnktoolDumpBus(const uint8_t* body, uint32_t size, bool motion, HostString& line);

// The attenuation line (bnktool_attenuation.cpp): words from "attenuation"
// on; and the body as such a line, false when the builder would not write
// exactly this body from one.
bool bnktoolParseAttenuation(const HostVector<HostString>& words, SBankAttenuation& set, HostString& error);
bool bnktoolDumpAttenuation(const uint8_t* body, uint32_t size, HostString& line);
// A game-parameter curve "rtpc GAMEPARAM PARAM CURVE SCALING X:Y:SHAPE,..."
// (of attenuations and effect sets): its words from i on (after "rtpc"),
// its bytes (false when cut short or without points), and its words.
bool bnktoolParseRTPC(const HostVector<HostString>& words, size_t i, SBankAttenuationRTPC& r);
bool bnktoolReadRTPC(CByteReader& in, SBankAttenuationRTPC& r);
HostString bnktoolRTPCWords(const SBankAttenuationRTPC& r);

// Hex bytes both ways: "0a1b..." to bytes, and bytes as such a word.
bool bnktoolParseHex(const HostString& word, HostBytes& out);
HostString bnktoolHex(const uint8_t* data, size_t size);

// The effect set lines "fxshareset" (item 18) and "fxcustom" (19)
// (bnktool_fx.cpp): words from the keyword on; and an item body as such a
// line, false when the builder would not write exactly this body from one.
bool bnktoolParseFx(const HostVector<HostString>& words, SBankFx& fx, HostString& error);
bool bnktoolDumpFx(uint8_t type, const uint8_t* body, uint32_t size, HostString& line);

// Shared by the item files: "A,B,..." split at sep; a byte; the node
// parameter words from word i on (bnktool.cpp); the node block as the
// builder writes it, and as words (bnktool_dump.cpp).
HostVector<HostString> bnktoolSplitWord(const HostString& word, char sep);
bool bnktoolParseByte(const HostString& word, uint8_t& out);
// A number of at most 16 bits.
bool bnktoolParseShort(const HostString& word, uint16_t& out);
bool bnktoolParseNode(const HostVector<HostString>& words, size_t i, SBankNode& node, HostString& error);
bool bnktoolReadNode(CByteReader& in, SBankNode& node);
HostString bnktoolNodeWords(const SBankNode& node);

// The switch, layer container and dialogue event lines
// (bnktool_containers.cpp): words from the keyword on; and the bodies as
// such lines, false when the builder would not write exactly this body
// from one.
bool bnktoolParseSwitch(const HostVector<HostString>& words, SBankSwitchCntr& container, HostString& error);
bool bnktoolDumpSwitch(const uint8_t* body, uint32_t size, bool motion, HostString& line);
bool bnktoolParseLayers(const HostVector<HostString>& words, SBankLayerCntr& container, HostString& error);
bool bnktoolDumpLayers(const uint8_t* body, uint32_t size, bool motion, HostString& line);
bool bnktoolParseDialogue(const HostVector<HostString>& words, SBankDialogueEvent& event, HostString& error);
bool bnktoolDumpDialogue(const uint8_t* body, uint32_t size, HostString& line);

// Source and loop words shared by the items that carry sources: "source
// PLUGIN STREAM FILE OFFSET SIZE FLAGS" and "params HEX" at words[i] (used:
// the words after it taken, 0 when words[i] is neither), "loop COUNT MIN
// MAX" the same (bnktool.cpp); a source record read, and a source's and a
// loop's words as dump prints them (bnktool_dump.cpp).
bool bnktoolParseSourceWord(const HostVector<HostString>& words, size_t i, SBankSource& source, size_t& used,
                            HostString& error);
bool bnktoolParseLoopWord(const HostVector<HostString>& words, size_t i, SBankLoop& loop, size_t& used,
                          HostString& error);
bool bnktoolReadSource(CByteReader& in, SBankSource& source);
HostString bnktoolSourceWords(const SBankSource& source);
HostString bnktoolLoopWords(const SBankLoop& loop);

// The music segment and music track lines (bnktool_music.cpp): words from
// the keyword on; and the bodies as such lines, false when the builder
// would not write exactly this body from one.
bool bnktoolParseSegment(const HostVector<HostString>& words, SBankMusicSegment& segment, HostString& error);
bool bnktoolDumpSegment(const uint8_t* body, uint32_t size, bool motion, HostString& line);
bool bnktoolParseTrack(const HostVector<HostString>& words, SBankMusicTrack& track, HostString& error);
bool bnktoolDumpTrack(const uint8_t* body, uint32_t size, bool motion, HostString& line);

// The music block's words (children, meter, stinger) shared by segments
// and music containers (bnktool_music.cpp): used = the values taken after
// word i (0: not a music word).
bool bnktoolParseMusicWord(const HostVector<HostString>& words, size_t i, SBankMusicNode& music, size_t& used,
                           HostString& error);
bool bnktoolReadMusicBlock(CByteReader& in, SBankMusicNode& music);
// Whether the meter has a source form (owned, or all zero).
bool bnktoolPlainMeter(const SBankMusicNode& music);
HostString bnktoolMusicWords(const SBankMusicNode& music);
// Music transition rules (bnktool_music_rules.cpp): "rule SRC DEST SYNC
// POSTEXIT SRCFADE SRCCURVE SRCOFFSET DESTFADE DESTCURVE DESTOFFSET CUEFILTER
// JUMPTO ENTRY PREENTRY [via SEGMENT INFADE INCURVE INOFFSET OUTFADE OUTCURVE
// OUTOFFSET PREENTRY POSTEXIT]" at word i; used = the words taken after it.
bool bnktoolParseMusicRule(const HostVector<HostString>& words, size_t i, SBankMusicRule& rule, size_t& used,
                           HostString& error);
// The u32 count and the 79-byte rules; false for a short body.
bool bnktoolReadMusicRules(CByteReader& in, HostVector<SBankMusicRule>& rules);
// " rule ..." words, or false when the rule has no source form.
bool bnktoolMusicRuleWords(const SBankMusicRule& rule, HostString& words);
// Music playlists (bnktool_playlist.cpp).
bool bnktoolParsePlaylist(const HostVector<HostString>& words, SBankMusicPlaylist& playlist, HostString& error);
bool bnktoolDumpPlaylist(const uint8_t* body, uint32_t size, bool motion, HostString& line);
// Music switches (bnktool_music_switch.cpp).
bool bnktoolParseMusicSwitch(const HostVector<HostString>& words, SBankMusicSwitch& container, HostString& error);
bool bnktoolDumpMusicSwitch(const uint8_t* body, uint32_t size, bool motion, HostString& line);
