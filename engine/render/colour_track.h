// CKeyFramedARGB: a track of colour keys (time, alpha, red, green, blue)
// evaluated by linear interpolation, once through or looping.
//
// The effects evaluate type 1 tracks with computeLoopOnce and type 2 with
// computeLoop; reflected properties read and write tracks through the text
// form (installColourTrackTextForm puts it in the property value table).
// Keys are kept in ascending time order by whoever writes them; both
// evaluations need at least one key. Plain value type, one thread at a time.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"

class CInStream;
class COutStream;

// The colour of a track at a time: four channels as stored in the keys.
struct SColourARGB
{
    float a, r, g, b;
};

class CKeyFramedARGB
{
public:
    // Version word of the binary and text forms.
    static constexpr int kVersion = 1;
    // Bytes of the track's fixed part and of one key, for memory reports.
    static constexpr int kFixedBytes = 48;
    static constexpr int kKeyBytes = 20;

    struct SKeyFrame
    {
        float time;
        float alpha, red, green, blue;
    };

    int type;
    Array<SKeyFrame> keys;

    CKeyFramedARGB() : type(0) {}

    void reset();
    // Holds at the first and the last key outside the track's span.
    SColourARGB computeLoopOnce(float t) const;
    // Wraps at the last key's time; before the first key it blends from the
    // last key into the first.
    SColourARGB computeLoop(float t) const;

    // The text form; false with the message on malformed text.
    bool loadText(CInStream& in, String& error);
    bool loadText(CInStream& in, char* error);
    void saveText(COutStream& out) const;
    // The binary form; a wrong version is fatal, a short or inconsistent
    // record returns false with the track emptied.
    bool loadBinary(CInStream& in);
    int getMemorySizeInBytes() const;

    CKeyFramedARGB& operator=(const CKeyFramedARGB& other);

private:
    CKeyFramedARGB(const CKeyFramedARGB&) = delete;
};

// Size of loadText's message buffer.
constexpr int kColourTrackErrorSize = 1024;

// Installs the track's pair in the property value text table.
void installColourTrackTextForm();
void uninstallColourTrackTextForm();
