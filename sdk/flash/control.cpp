// The Flash kit stand-in's test controls: the log, injection and views.
#include "sdk/flash/control.h"

#include <cstring>
#include <new>

namespace {

// Keeps the kit's log, the list of movies played, the injected path texts and the live views in
// one state object built on first use. The kit writes to it through the log and view calls, asks
// it whether a path is set to fail or stay mute, and tests read it back. Getters hand out
// references and pointers into the live containers, and nothing here locks. A reset empties the
// logs and injections but leaves the views, which are removed one by one through
// GFlashControlRemoveView.
const std::size_t kMaxLogEntries = 4096;
const std::size_t kMaxMovieEntries = 1024;

// Never destroyed: views and logs may be touched during static destruction.
struct SControlState {
    HostVector<SFlashLogEntry> log;
    HostVector<HostString> movies;
    HostVector<HostString> failing;
    HostVector<HostString> muted;
    HostVector<GFxMovieView*> views;
};

SControlState& state()
{
    static SControlState* s = new (OSHostAlloc(sizeof(SControlState))) SControlState();
    return *s;
}

// A case-sensitive substring test: "hud" matches "flash\hud_main.gfx" but not "flash\HUD.gfx". A
// null path matches nothing.
bool matchesAny(const HostVector<HostString>& parts, const char* path)
{
    for (const HostString& part : parts)
        if (path && std::strstr(path, part.c_str()))
            return true;
    return false;
}

}  // namespace

void GFlashControlLog(EFlashLogKind kind, const char* movie, const char* name, const char* args)
{
    HostVector<SFlashLogEntry>& log = state().log;
    // The oldest entry goes before the new one is added, so the size never passes the limit. Once
    // the log is full, each call shifts every index down by one.
    if (log.size() >= kMaxLogEntries)
        log.erase(log.begin());
    log.push_back(SFlashLogEntry{kind, movie ? movie : "", name ? name : "", args ? args : ""});
}

void GFlashControlClearLog()
{
    state().log.clear();
    state().movies.clear();
}

void GFlashControlLogMovie(const char* movie)
{
    HostVector<HostString>& movies = state().movies;
    if (movies.size() >= kMaxMovieEntries)
        movies.erase(movies.begin());
    movies.push_back(movie ? movie : "");
}

const HostVector<HostString>& GFlashControlGetMovieLog()
{
    return state().movies;
}

const HostVector<SFlashLogEntry>& GFlashControlGetLog()
{
    return state().log;
}

int GFlashControlCount(EFlashLogKind kind, const char* name)
{
    int count = 0;
    for (const SFlashLogEntry& entry : state().log)
        count += entry.kind == kind && (!name || entry.name == name);
    return count;
}

// The result points into the log entry; copy it before logging or clearing again.
const char* GFlashControlLastArgs(EFlashLogKind kind, const char* name)
{
    const HostVector<SFlashLogEntry>& log = state().log;
    // The index is unsigned, so it is tested before it is decremented: the body sees size - 1 down
    // to 0, and an empty log is never entered.
    for (std::size_t i = log.size(); i-- > 0;)
        if (log[i].kind == kind && (!name || log[i].name == name))
            return log[i].args.c_str();
    return nullptr;
}

HostString GFlashControlLogText()
{
    // Indexed by the entry's kind, so the order must follow EFlashLogKind and a new kind needs its
    // word here.
    static const char* const kKinds[] = {"invoke", "callback", "variable", "key", "text"};
    HostString text;
    for (const SFlashLogEntry& entry : state().log) {
        text += kKinds[entry.kind];
        text += " " + entry.movie + " " + entry.name + "(" + entry.args + ")\n";
    }
    return text;
}

void GFlashControlFailMovie(const char* pathPart)
{
    // An empty text is refused because strstr finds it in every path, which would make every movie
    // fail.
    if (pathPart && *pathPart)
        state().failing.push_back(pathPart);
}

void GFlashControlMuteMovie(const char* pathPart)
{
    if (pathPart && *pathPart)
        state().muted.push_back(pathPart);
}

bool GFlashControlIsFailing(const char* path)
{
    return matchesAny(state().failing, path);
}

bool GFlashControlIsMuted(const char* path)
{
    return matchesAny(state().muted, path);
}

void GFlashControlReset()
{
    state().log.clear();
    state().movies.clear();
    state().failing.clear();
    state().muted.clear();
}

int GFlashControlGetViewCount()
{
    return int(state().views.size());
}

GFxMovieView* GFlashControlGetView(int i)
{
    return (i >= 0 && i < GFlashControlGetViewCount()) ? state().views[std::size_t(i)] : nullptr;
}

// Searches from the back, where the newest views are, and passes over views without a movie
// definition. A null text finds nothing.
GFxMovieView* GFlashControlFindView(const char* pathPart)
{
    const HostVector<GFxMovieView*>& views = state().views;
    for (std::size_t i = views.size(); i-- > 0;)
        if (pathPart && views[i]->GetMovieDef() && std::strstr(views[i]->GetMovieDef()->GetFileURL(), pathPart))
            return views[i];
    return nullptr;
}

void GFlashControlCallGame(GFxMovieView* view, const char* method, const GFxValue* args, unsigned argCount)
{
    if (view)
        view->QueueCallback(0, method, args, argCount);
}

void GFlashControlAddView(GFxMovieView* view)
{
    state().views.push_back(view);
}

// Erasing in place keeps the remaining views in the order made, which GFlashControlFindView relies
// on. A view that is not listed is ignored.
void GFlashControlRemoveView(GFxMovieView* view)
{
    HostVector<GFxMovieView*>& views = state().views;
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i] == view) {
            views.erase(views.begin() + std::ptrdiff_t(i));
            return;
        }
}
