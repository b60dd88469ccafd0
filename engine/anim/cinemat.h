// Level cinematics: named lists of timed events stored in the level file.
//
// A CCinemat owns its events, entities of the classes registered in
// gCinematEventRegistry (all derived from CCinematEventBase), created by
// class name while its block of the level file is read. The game base makes
// one per name of the level's "cinemat-list" (installLevelCinemats fills the
// framework's seams for it), sets them up after the actors, begins, ends and
// skips them by name and frees them with the level. The game steps the
// active ones once a frame (process): each event executes when the
// cinematic's clock reaches its start time and is then processed until it
// reports that it has finished. Event slots left empty by the file are
// passed over everywhere. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/entity/entity.h"

class CCinemat;
class COutStream;
class CReader;
class CStrList;

// Names of a cinematic, its skip subroutine and its event classes.
constexpr int kCinematNameSize = 64;
constexpr int kCinematSkipSubroutineSize = 64;
constexpr int kCinematEventClassNameLength = 64;
constexpr int kCinematEventNameSize = 32;
// Event classes the registry holds.
constexpr int kCinematEventRegistryCapacity = 15;
// Most events one cinematic may announce with "numEvents"; a larger or a
// negative count is refused rather than sized.
constexpr int kMaxCinematEvents = 1024;

// What execute and process report.
enum ECinematEventState {
    eCinematEvent_Busy = 1,      // its time is over but it is still busy
    eCinematEvent_Running = 2,
    eCinematEvent_Finished = 3,
};

class CCinematEventBase : public CEntity {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    // The number the next constructed event takes in its "CE%d" name.
    static int32_t s_NextCinematEventID;
    static void initClass(CEntityClassTypeRegistry* registry);

    CCinematEventBase();
    ~CCinematEventBase() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}

    // The event's start; an ECinematEventState.
    virtual int execute() = 0;
    virtual int executePreview() { return eCinematEvent_Finished; }
    // A step while it runs, time seconds after its start.
    virtual int process(float time) { return eCinematEvent_Finished; }
    virtual int processPreview(float time) { return eCinematEvent_Finished; }
    virtual void preExecute() {}
    // False when the event cannot work in the level; index is its slot.
    virtual bool setup(CCinemat* cinemat, int index) { return true; }
    virtual void prepareForPreview(CCinemat* cinemat, int index) {}
    virtual void onSkip() {}
    virtual void startup() {}
    virtual void restart() {}

    // offset + time has reached the duration.
    bool isTimeOver(float time) const { return timeOffset + time >= duration; }

    char eventName[kCinematEventNameSize];
    float startTime;
    float duration;
    float timeOffset;
};

class CCinemat {
public:
    CCinemat();
    ~CCinemat();

    // Reads the content of the cinematic's block; stops before the block's
    // own end tag. False with the reason in error.
    bool readText(CReader& reader, String& error);
    // setup(this, i) on every event; the first refusal fails the whole.
    bool setup(String& error, CStrList& warnings);
    bool begin(String& error);
    bool onSkip(String& error);
    bool end(String& error) { return true; }
    // Steps the clock by dt: events whose start time is reached execute,
    // running ones are processed. True while some event has not finished.
    bool process(float dt);
    void freeMemory();
    // Bytes the events take; writes nothing.
    int getMemoryUsageReport(COutStream& stream, bool verbose);

    // False with the length message for a class tag over 64 characters
    // (the tagged text reader refuses such tags before this sees them).
    static bool checkEventClassName(const char* tag, String& error);

    void setName(const char* text);
    const char* getName() const { return name; }
    int getEventCount() const { return events.n(); }
    // The event of a slot; null for an empty slot or an index outside.
    CCinematEventBase* getEvent(int index) const;

    char name[kCinematNameSize];
    Array<CCinematEventBase*> events;
    float time;
    char skipSubroutine[kCinematSkipSubroutineSize];
    bool setupFailed;
    float duration;
    bool skipped;

private:
    CCinemat(const CCinemat&) = delete;
    CCinemat& operator=(const CCinemat&) = delete;

    // Sizes the event array to count empty slots.
    void resizeEvents(int count);
    bool readProperty(CReader& reader, const String& tag, String& error);
    bool readEventBlock(CReader& reader, const String& tag, int& nextSlot, String& error);

    // ECinematEventState of each slot while the cinematic plays, 0 before
    // the event has executed.
    Array<int8_t> states;
};

extern CEntityClassTypeRegistry* gCinematEventRegistry;

// Registers the engine's event classes (once, until killCinematBaseClasses
// empties the event registry again).
void initCinematBaseClasses();
void killCinematBaseClasses();
// Steps the game base's active cinematics by dt; the game calls it once a
// frame after the script tick.
void processLevelCinemats(float dt);
// Fills the framework's level, level preparation, video and memory report
// seams with the level cinematics.
void installLevelCinemats();
void uninstallLevelCinemats();
