// Streamed cinematics: baked per-frame transforms of actors, breakable parts
// and the camera, read from a ".cinemat" file while they play. Only the
// header stays in memory. The cache holds up to kMaxStreamingCinemats
// entries, appended one at a time and emptied all at once.
//
// Playing: cue opens a read-ahead stream over the file with a buffer from
// the one stream heap (CinematGlobals::initClass) and starts the sound;
// play waits until two frames are buffered and takes the actors and the
// camera; each frame processStreamingCinemats moves the cursor (by the frame
// time, or to the sound's play position while the sound engine reports one)
// and seeks, and applyStreamingCinemats reads the current and next frame and
// places the camera, the actors and their bones. stop gives everything back.
// Element names read before a level was loaded are bound at cue; one still
// unbound then is skipped. Elements hold their actors by handle: one whose
// actor is deleted lets go of it, is skipped, and binds its name again at
// the next cue. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/entity_handle.h"
#include "engine/render/subtitle.h"
#include "sound/hsound.h"

class CInStream;
class CInStreamFileAsync;
class CActor;
class CRemoteHeap;
class CVector;

constexpr const char* kCinematDirectory = "cinemats";
constexpr int kMaxStreamingCinemats = 64;
constexpr int kStreamingCinematNewestVersion = 10;
constexpr int kStreamingCinematOldestVersion = 8;
constexpr int kStreamingCinematTableRecordSize = 520;
constexpr int kStreamingCinematFileNameLength = 67;  // 66 characters and the terminator
// The one block every cued cinematic takes its read-ahead buffer from, and
// the most one cinematic takes.
constexpr int kStreamingCinematStreamMemorySize = 102400;
constexpr int kStreamingCinematInputBufferSize = 51200;
constexpr int kStreamingCinematStreamBlocks = 128;
// A buffer should hold a second (30 frames) of data in each half.
constexpr int kStreamingCinematSecondBytes = kStreamingCinematInputBufferSize / 2;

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
        // The bound actor; null once it has been deleted.
        CActor* getActor() const;
        const SCinematTransform& getRoot() const { return root; }
        const SCinematTransform& getNextRoot() const { return nextRoot; }
        int getBreaker() const { return breaker; }

        // Binds the name to an actor, a breakable part or the camera; false
        // when none has it (the type stays unbound). Actors and breakable
        // parts are looked up only while a level is loaded.
        bool bind();
        // Places what the element is bound to from the current and next root
        // transform, and poses a skinned actor's bones from the parts. The
        // root is interpolated by fraction unless it jumps 1 unit or more.
        void apply(const CVector& scale, const CVector& offset, float fraction, bool);
        // The bound actor while it lives. Once it has been deleted the
        // element lets go of it and is left out like a name nothing answered
        // to, until a cue binds the name again; null then.
        CActor* liveActor();

    private:
        friend class CStreamingCinemat;
        void poseSkinnedModel(const CVector& scale);
        static constexpr int kMaxNameLength = 256;
        char name[kMaxNameLength] = {};
        int32_t type = eElement_Unbound;
        int32_t frameBytes = 0;
        // Held by handle: the actor may be deleted while the cinematic keeps
        // the element.
        CEntityHandle<CActor> actor;
        int breaker = -1;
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
    // (frame count - 1) / frame rate; 0 without a frame rate.
    float getDuration() const;
    // The frame the cursor is on, limited to the frames there are.
    int getCursorFrame() const;

    // Opens the read-ahead stream when it is not open, binds elements read
    // before the level loaded, marks the rooms, starts the sound and seeks
    // to the cursor (0 for a negative one). False, leaving the cinematic
    // idle, when two frames do not fit the read-ahead buffer.
    bool cue(float initialCursor);
    // -1 cannot play, 0 not yet (two frames are not buffered), 1 ready;
    // the reason in message for the first two.
    int isReadyToPlay(String& message);
    // Starts playing (waiting for the data when it is not buffered yet);
    // heldByCaller: only the caller advances it.
    void play(bool heldByCaller);
    // Reads the current and next frame from the stream; false when they
    // are not buffered (streaming fell behind).
    bool read();
    // Reads and applies the frame at the cursor.
    void apply();
    // Moves the read-ahead stream to the cursor's frame.
    void seekToCursor();
    // Stops playing, gives back the camera, the actors, the stream and its
    // buffer and stops the sound.
    void stop();
    // Stops and frees the elements and subtitles.
    void empty();

    // The sound it plays in time with, its playing instance, and its
    // subtitles.
    HSound& getSound() { return sound; }
    HSoundInstance& getSoundInstance() { return soundInstance; }
    CSubtitleSetInstance& getSubtitles() { return subtitles; }
    bool isStreamOpen() const { return stream != nullptr; }

    const char* getFileName() const { return fileName; }
    int getVersion() const { return version; }
    int getTableCount() const { return tableCount; }
    int getFrameCount() const { return frameCount; }
    float getFrameRate() const { return frameRate; }
    int getFrameSize() const { return frameSize; }
    int getHeaderSize() const { return headerSize; }
    int getState() const { return state; }
    enum EState { eState_Idle = 0, eState_Cued = 1, eState_Playing = 2, eState_PlayingHeld = 3 };
    bool isPlaying() const { return state == eState_Playing || state == eState_PlayingHeld; }
    bool hasCamera() const { return hasCameraFlag; }
    int getElementCount() const { return elementCount; }
    const CElement& getElement(int i) const { return elements[i]; }
    // Bit b of byte j is room 8j + b.
    const uint8_t* getRoomMask() const { return roomMask; }

    // Handler of the "_cin" package chunk: the chunk holds a header.
    static void packageHandler__cin(int chunkIndex, const char* chunkName, CInStream& data);

private:
    bool openStream();
    void closeStream();
    void applyRoomMask() const;
    // Another cached cinematic that plays with a camera; null when none.
    CStreamingCinemat* otherPlayingCamera() const;

    bool hasCameraFlag = false;
    char fileName[kStreamingCinematFileNameLength] = {};
    HSound sound;
    HSoundInstance soundInstance;
    int version = 0;
    int tableCount = 0;
    int32_t frameCount = 0;
    float frameRate = 0;
    int32_t frameSize = 0;
    int32_t headerSize = 0;
    float cursor = 0;
    bool textureIOSuspended = false;
    int32_t state = eState_Idle;
    float vectors[4][3] = {};
    float lens = 0;
    float savedZoom = -1;
    CSubtitleSetInstance subtitles;
    int elementCount = 0;
    CElement* elements = nullptr;
    uint8_t roomMask[64] = {};
    // The read-ahead stream and its buffer (a block of the stream heap, 0
    // when the stream took its own); two frames are copied out of it into
    // frameData to be read.
    CInStreamFileAsync* stream = nullptr;
    unsigned long streamBuffer = 0;
    uint8_t* frameData = nullptr;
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
// Check their arguments (failures go to the calling script) and cue or play.
void cueStreamingCinemat(const char* name, float initialCursorPos);
void playStreamingCinemat(const char* name, float initialCursorPos);
// Once a frame: moves every playing cinematic's cursor and stops those that
// reached their end; then, after the actors posed, applies their frames.
void processStreamingCinemats(float dt);
void applyStreamingCinemats();
// Stops every cinematic that is not idle.
void stopStreamingCinemats();
// Stops and deletes every cached cinematic.
void resetStreamingCinematCache();

// Diagnostics of playback (not ready, fell behind, small buffer); they go
// to the "CINEMAT" warning channel.
void reportCinematError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The frame-capture mode: frames are shown exactly, never interpolated.
extern bool gFrapsMode;

// Script exports of the streamed cinematics, and the stream memory every
// cued cinematic takes its read-ahead buffer from.
class CinematGlobals {
public:
    // Sets up the stream memory (once) and exports the script functions.
    static void initClass();
    // Frees the stream memory.
    static void killClass();
    static uint8_t* streamBuffer;
    static CRemoteHeap* streamBufferHeap;
};

// Fills the "_cin" package handler and the game loop's stop and the
// cache reset the game base calls; called from the program's start-up.
void installStreamingCinemats();
void uninstallStreamingCinemats();
