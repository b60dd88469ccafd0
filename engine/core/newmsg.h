// The message table: short localised system messages keyed by a string,
// and the language and platform codes localised file names are built from.
//
// initMessage reads one message file per language (kMessageFileFormat with
// the current language's code) into a table of at most kMaxMessages
// entries: every key and text lives in one block, and the keys are sorted
// byte-wise, so messageLookup is a binary search that returns the stored
// text without copying. Keys are case-sensitive (unlike every other name of
// the engine). A missing file leaves the table empty, and every lookup then
// returns its key; a malformed file is a fatal report.
//
// The table is written once at start-up, before other threads run, and
// only read afterwards.
#pragma once

// Languages and platforms come from settings and files as plain numbers; the
// fixed underlying type keeps every int a valid value, so a code outside the
// table reaches the lookups' range checks instead of being undefined.
enum ELanguage : int {
    eLanguage_English = 0,
    eLanguage_French = 1,
    eLanguage_Italian = 2,
    eLanguage_Spanish = 3,
    eLanguage_German = 4,
    eLanguage_Japanese = 5,
    eLanguage_Portuguese = 6,
    eLanguage_Dutch = 7,
    eLanguage_Korean = 8,
    eLanguage_Czech = 9,
    eLanguage_Hungarian = 10,
    eLanguage_Polish = 11,
    eLanguage_Russian = 12,
};

enum EPlatform : int {
    ePlatform_Win32 = 1,
    ePlatform_Mac = 2,
    ePlatform_PS2 = 3,
    ePlatform_Xbox = 4,
    ePlatform_GameCube = 5,
    ePlatform_Xbox360 = 6,
    ePlatform_PSP = 7,
    ePlatform_Editor = 8,
    ePlatform_PS3 = 9,
    ePlatform_Wii = 10,
    ePlatform_Unix = 11,
};

// The platform this program runs as.
constexpr EPlatform kCurrentPlatform = ePlatform_Wii;

// The message file, formatted with the current language's code.
constexpr const char* kMessageFileFormat = "world\\%s\\msglist.txt";
// Most records a message file may hold; one more is fatal.
constexpr int kMaxMessages = 1024;
// Longest key or text of a record, in characters.
constexpr int kMaxMessageLength = 1023;
// Longest double-byte font name kept from the file.
constexpr int kMaxDoubleByteFontLength = 255;

// Reads the message file into the table (replacing what it held). 1 when
// the file was read, 0 when it does not exist or cannot be opened.
int initMessage(const char* fileName);
// The text for the key, or the key itself when there is none.
const char* messageLookup(const char* key);
// Copies a looked-up text to out (size bytes, always terminated), putting
// value in place of its first "%" conversion (s or d, whichever is
// given; 0 for none) and one '%' for "%%"; any other '%' is copied as it
// is. Message texts come from a file, so they are never printf formats.
void substituteMessage(char* out, int size, const char* format, char conversion, const char* value);
// Number of messages in the table.
int getMessageCount();
// Values from the message file's header.
int getDoubleByteFlag();
const char* getDoubleByteFont();

// The current language: the console's language at start-up.
ELanguage getCurrentLanguage();
// Switches the language later file names are built with (tools and tests).
void setCurrentLanguage(ELanguage language);
// Two-letter code; "??" for a value outside the table.
const char* getLanguageCode(ELanguage language);
// Three-letter code and name; any other value is a fatal report.
const char* getPlatformCode(EPlatform platform);
const char* getPlatformName(EPlatform platform);
