// Streamed cinematics: baked per-frame transforms of actors, breakable parts
// and the camera, read from a ".cinemat" file while they play. Only the
// header stays in memory. The cache holds up to kMaxStreamingCinemats
// entries, appended one at a time and emptied all at once.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"

class CInStream;
class CActor;

constexpr const char* kCinematDirectory = "cinemats";
constexpr int kMaxStreamingCinemats = 64;
constexpr int kStreamingCinematNewestVersion = 10;
constexpr int kStreamingCinematOldestVersion = 8;
constexpr int kStreamingCinematTableRecordSize = 520;
constexpr int kStreamingCinematFileNameLength = 67;  // 66 characters and the terminator

// One transform of a frame: position and pitch, heading, bank in units of
// pi/32768 radians.
struct SCinematTransform {
    float x = 0, y = 0, z = 0;
    int16_t pitch = 0, heading = 0, bank = 0;
};

class CStreamingCinemat {
public:
    enum EElementType {
        eElement_Unbound = 0,
        eElement_Camera = 1,
        eElement_SkinnedActor = 2,
        eElement_Breaker = 4,
        eElement_Actor = 5,
    };

    struct SPart {
        int32_t boneHash = 0;
        int32_t boneIndexHint = 0;
        SCinematTransform transform;
    };

    class CElement {
    public:
        CElement() {}
        ~CElement() { delete[] parts; }
        CElement(const CElement&) = delete;
        CElement& operator=(const CElement&) = delete;

        // Reads the element's name and parts and binds the name while a
        // level is loaded. False with the reason in error.
        bool loadHeaderBinary(CInStream& stream, String& error);

        const char* getName() const { return name; }
        int getType() const { return type; }
        int getFrameBytes() const { return frameBytes; }
        int getPartCount() const { return partCount; }
        const SPart& getPart(int i) const { return parts[i]; }
        CActor* getActor() const { return actor; }
        const SCinematTransform& getRoot() const { return root; }
        const SCinematTransform& getNextRoot() const { return nextRoot; }

    private:
        friend class CStreamingCinemat;
        static constexpr int kMaxNameLength = 256;
        char name[kMaxNameLength] = {};
        int32_t type = eElement_Unbound;
        int32_t frameBytes = 0;
        CActor* actor = nullptr;
        int partCount = 0;
        SPart* parts = nullptr;
        SCinematTransform root, nextRoot;
    };

    CStreamingCinemat() {}
    ~CStreamingCinemat() { empty(); }
    CStreamingCinemat(const CStreamingCinemat&) = delete;
    CStreamingCinemat& operator=(const CStreamingCinemat&) = delete;

    // Opens "cinemats/<base name>.cinemat" and reads its header; the frames
    // the header announces must lie inside the file.
    bool load(const char* name, String& error);
    // Reads the header from the stream's position. fileName, when given,
    // becomes the cinematic's key.
    bool loadHeader(CInStream& stream, String& error, const char* fileName);
    // Takes the current and the next frame from two frames' bytes (the
    // current one first); false, reading nothing, when fewer are given.
    bool readFrames(const uint8_t* data, int size);
    // How far the cursor lies between the current and the next frame: 0
    // when a camera root jumps more than 1 unit or turns more than 30
    // degrees about any axis, since a cut is not interpolated.
    float getInterpolationFraction() const;
    float getCursor() const { return cursor; }
    void setCursor(float seconds) { cursor = seconds; }
    float getLens() const { return lens; }
    // Stops playback and frees the elements.
    void stop();
    void empty();

    const char* getFileName() const { return fileName; }
    int getVersion() const { return version; }
    int getTableCount() const { return tableCount; }
    int getFrameCount() const { return frameCount; }
    float getFrameRate() const { return frameRate; }
    int getFrameSize() const { return frameSize; }
    int getHeaderSize() const { return headerSize; }
    int getState() const { return state; }
    bool hasCamera() const { return hasCameraFlag; }
    int getElementCount() const { return elementCount; }
    const CElement& getElement(int i) const { return elements[i]; }
    // Bit b of byte j is room 8j + b.
    const uint8_t* getRoomMask() const { return roomMask; }

    // Handler of the "_cin" package chunk: the chunk holds a header.
    static void packageHandler__cin(int chunkIndex, const char* chunkName, CInStream& data);

private:
    bool hasCameraFlag = false;
    char fileName[kStreamingCinematFileNameLength] = {};
    int version = 0;
    int tableCount = 0;
    int32_t frameCount = 0;
    float frameRate = 0;
    int32_t frameSize = 0;
    int32_t headerSize = 0;
    float cursor = 0;
    int32_t state = 0;
    float vectors[4][3] = {};
    float lens = 0;
    int elementCount = 0;
    CElement* elements = nullptr;
    uint8_t roomMask[64] = {};
};

extern CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
extern int gStreamingCinematCount;

// The key a name is cached under: its base name with ".cinemat".
void makeStreamingCinematFileName(const char* name, char* out, int size);
// Finds the cinematic or loads its header and appends it; false when the
// cache is full or loading failed.
bool cacheStreamingCinemat(const char* name);
// The cached cinematic whose key matches name ignoring case, or null.
CStreamingCinemat* findStreamingCinemat(const char* name);
// Stops every cinematic that is not idle.
void stopStreamingCinemats();
// Stops and deletes every cached cinematic.
void resetStreamingCinematCache();

// Script exports of the streamed cinematics.
class CinematGlobals {
public:
    static void initClass();
};

// Fills the "_cin" package handler and the game loop's stop and the
// cache reset the game base calls; called from the program's start-up.
void installStreamingCinemats();
