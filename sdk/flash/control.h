// Test controls of the Flash player kit stand-in.
//
// - What the kit was started with, and a listener told at each start (for
//   tests that check when the kit starts relative to other calls).
// - A log of what passes between the game and its movies: the game's
//   invokes, the movies' callbacks to the game, variables set, key events
//   and the texts the movies show (after the translator). Entries carry
//   the movie's file name; the log keeps the last 4096 entries.
// - Injection: movies whose path contains a given text fail to load, or
//   load but never call the game back (their callbacks are dropped).
// - The live views, and a movie's call of the game made at once.
// Main thread only.
#pragma once

#include "sdk/flash/gfx.h"
#include "sdk/flash/gfx_view.h"

struct GFlashControlStart {
    GMemoryHeapDesc desc;
    int segmentCount;
    unsigned segmentSizes[GSysAllocStatic::kMaxSegments];
};

// Called inside GSystem::Init with what it was given; null removes it.
typedef void (*GFlashControlStartListener)(const GFlashControlStart& start, void* user);
void GFlashControlSetStartListener(GFlashControlStartListener listener, void* user);
// The last start's record (zeroed before any); how many starts and stops.
const GFlashControlStart& GFlashControlGetLastStart();
int GFlashControlGetStartCount();
int GFlashControlGetDestroyCount();

// ---- The log.
enum EFlashLogKind {
    eFlashLog_Invoke,    // name: the method path ("_root.vPushScreen", "_root.header.gotoAndPlay")
    eFlashLog_Callback,  // name: the method; delivered to the external interface (or dropped: no handler)
    eFlashLog_Variable,  // name: the path
    eFlashLog_Key,       // name: "down" or "up"; args: the key code
    eFlashLog_Text,      // name: the text field's path; args: the text shown, quoted
};
struct SFlashLogEntry {
    EFlashLogKind kind;
    HostString movie;  // the movie's file name
    HostString name;
    HostString args;   // the arguments as logged: "\"a\", 2, true"
};
void GFlashControlClearLog();
const HostVector<SFlashLogEntry>& GFlashControlGetLog();
// Entries of the kind whose name is name (any name when null).
int GFlashControlCount(EFlashLogKind kind, const char* name = nullptr);
// The args of the last such entry, or null.
const char* GFlashControlLastArgs(EFlashLogKind kind, const char* name);
// The whole log as lines "kind movie name(args)", for failure messages.
HostString GFlashControlLogText();
// Adds an entry (the kit itself logs through this).
void GFlashControlLog(EFlashLogKind kind, const char* movie, const char* name, const char* args);
// The movies the kit put in play, in order: a view made of a movie
// definition, or a movie loaded into a clip of a view (a container's
// screen, a HUD container's control); the movie's path each, the last 1024.
// Kept apart from the log, which a long run fills with the frames'
// invokes; emptied with it.
const HostVector<HostString>& GFlashControlGetMovieLog();
void GFlashControlLogMovie(const char* movie);

// ---- Injection (cleared by GFlashControlReset).
// CreateMovie of a path containing the text fails ("movie load failure").
void GFlashControlFailMovie(const char* pathPart);
// Views of a movie whose path contains the text drop every callback.
void GFlashControlMuteMovie(const char* pathPart);
bool GFlashControlIsFailing(const char* path);
bool GFlashControlIsMuted(const char* path);
// Clears the log and the injections.
void GFlashControlReset();

// ---- Views.
// Views alive now, in the order made.
int GFlashControlGetViewCount();
GFxMovieView* GFlashControlGetView(int i);
// The newest live view of a movie whose path contains the text, or null.
GFxMovieView* GFlashControlFindView(const char* pathPart);
// The movie calls the game now (logged, and dropped when muted as any
// callback).
void GFlashControlCallGame(GFxMovieView* view, const char* method, const GFxValue* args = nullptr,
                           unsigned argCount = 0);
// Kept by the views (made and destroyed).
void GFlashControlAddView(GFxMovieView* view);
void GFlashControlRemoveView(GFxMovieView* view);
