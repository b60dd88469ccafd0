// The "list" behaviour (see list_behaviour.h).
#include "game/ui/movies/list_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/flash/gfx_movie_file.h"

namespace {

// Turns the game's calls on a movie's clips into changes of stored lists, and redraws the clips
// from that stored state. OnStart has to run first: it builds the lists against which OnInvoke
// matches a call's target, passing it to onList for a list clip or to onRoot for the root clip.
// Adding, locking, focusing and switching options all end in layout, which works out each entry
// clip's look and place anew. Focus and selection also queue callbacks to the game, while OnFrame
// counts down the frames behind the idle and scrolling answers.
const char* const kDefaultLists = "r_list l_list list";
// The property under which the list keeps a song's id (the root member
// SONG_DATA_ID names it).
const char* const kSongDataId = "songID";
const int kDefaultDelay = 1;
// Pixels between entries beyond the item style's height.
const float kEntryGap = 6.0f;
const int kPathBytes = 320;

// A number parameter of the movie, as the movie file bounds its
// coordinates; false for anything else (no number, NaN, infinite, huge).
bool paramNumber(const char* text, double* out)
{
    // strtod leaves end at text when nothing parses, so "abc" fails while "12px" gives 12. It also
    // accepts "nan", which would pass the size comparison below, hence the separate finite test.
    // On failure out is untouched, so a caller's default stands.
    char* end = nullptr;
    const double value = text ? std::strtod(text, &end) : 0.0;
    if (!text || end == text || !std::isfinite(value) || std::fabs(value) > GFxMovieFile::kMaxCoordinate)
        return false;
    *out = value;
    return true;
}

// The argument as an index: numbers truncated; -1 for anything else.
int argIndex(const GFxValue* args, unsigned argCount, unsigned i)
{
    if (!args || i >= argCount || !args[i].IsNumber())
        return -1;
    const double number = args[i].GetNumber();
    // The range is tested on the double because converting an out-of-range double to int is
    // undefined. Truncation goes towards zero, so 2.9 gives 2 and -0.5 gives 0, while -1 and NaN
    // give -1.
    return (number > -1.0 && number < 2147483647.0) ? int(number) : -1;
}

const char* argText(const GFxValue* args, unsigned argCount, unsigned i)
{
    // A missing or non-text argument becomes an empty string, so callers can copy or compare the
    // result without a null check.
    return (args && i < argCount && args[i].IsString()) ? args[i].GetString() : "";
}

bool argBool(const GFxValue* args, unsigned argCount, unsigned i)
{
    return args && i < argCount && args[i].GetBool();
}

bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Loads an icon movie (a plain clip) into the clip at path; false when the
// name is empty or names no movie of the disc.
bool loadIcon(GFxMovieView& view, const char* path, const HostString& movie)
{
    GFxBehaviour* icon = nullptr;
    // The empty name is tested first, so an entry without an icon never reaches the loader.
    if (movie.empty() || !GFxLoadChildMovie(view, movie.c_str(), path, &icon))
        return false;
    delete icon;  // an icon plays nothing: its clips stay, its behaviour is not needed
    return true;
}

}  // namespace

void CListBehaviour::OnStart(GFxMovieView& view)
{
    const char* names = GetParam(view, "lists");
    HostString list = names ? names : kDefaultLists;
    size_t at = 0;
    while (at < list.size()) {
        // Splits at single spaces: in "r_list l_list" the first name ends at 6 and the next search
        // starts at 7. Doubled spaces give empty names, which are skipped, and after the last name
        // at passes the size and ends the loop.
        const size_t end = list.find(' ', at) == HostString::npos ? list.size() : list.find(' ', at);
        const HostString name = list.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        const HostString path = HostString(GetRoot()) + "." + name;
        GFxObjectNode* node = view.MakeObject(path.c_str(), true);
        if (!node)
            continue;  // not a name the kit can resolve
        SList entry;
        entry.path = path;
        // The value refers to the clip's node; listOf compares that node's address with a call's
        // target, and callbacks pass the value to the game to say which list they mean.
        entry.value = GFxValue::FromObject(node);
        lists.push_back(entry);
    }
    const HostString idPath = HostString(GetRoot()) + ".SONG_DATA_ID";
    // Published at start so that the game can read the key here and pass it back to
    // oGetItemProperty, which compares it with the same constant.
    view.SetVariable(idPath.c_str(), GFxValue(kSongDataId));
}

void CListBehaviour::OnFrame(GFxMovieView&)
{
    for (SList& list : lists) {
        // Both counts stop at 0, the value that bIsIdle and bIsScrolling take as finished.
        if (list.selectFramesLeft > 0)
            --list.selectFramesLeft;
        if (list.scrollFramesLeft > 0)
            --list.scrollFramesLeft;
    }
}

const CListBehaviour::SList* CListBehaviour::FindList(const char* name) const
{
    // A null name gives the root path with a bare dot, which matches no list because OnStart skips
    // empty names.
    const HostString path = HostString(GetRoot()) + "." + (name ? name : "");
    for (const SList& list : lists)
        if (list.path == path)
            return &list;
    return nullptr;
}

CListBehaviour::SList* CListBehaviour::listOf(const GFxObjectNode& target)
{
    // Matches the list clip itself, not clips below it. The returned pointer refers into the lists
    // vector, which grows only in OnStart.
    for (SList& list : lists)
        if (list.value.GetObjectNode() == &target)
            return &list;
    return nullptr;
}

CListBehaviour::SEntry* CListBehaviour::entryOf(SList* list, const GFxValue* args, unsigned argCount,
                                                    unsigned index)
{
    // A bad argument arrives as -1 and fails the range test, and a null list is accepted, so
    // callers need only test the result. The pointer lasts until an entry is next added to that
    // list.
    const int i = argIndex(args, argCount, index);
    return (list && i >= 0 && i < int(list->entries.size())) ? &list->entries[size_t(i)] : nullptr;
}

void CListBehaviour::append(GFxMovieView& view, SList& list, const char* label, bool enabled, bool locked)
{
    // A full list drops the new entry silently. Callers that go on to fill in the new entry
    // compare the size before and after to learn whether there is one.
    if (int(list.entries.size()) >= kMaxEntries)
        return;
    SEntry entry;
    entry.label = label;
    entry.enabled = enabled;
    entry.locked = locked;
    list.entries.push_back(entry);
    char path[320];
    // The entry is already stored, so its index is the size less one: the first entry's label is
    // item0.label.
    std::snprintf(path, sizeof path, "%s.item%d.label", list.path.c_str(), int(list.entries.size()) - 1);
    view.ShowText(path, label);
    layout(view, list);
}

void CListBehaviour::layout(GFxMovieView& view, SList& list)
{
    // Style and parameter names use the last part of the path, so a list at "_root.r_list" looks
    // for "r_list_item" and then for plain "item".
    const std::size_t dot = list.path.rfind('.');
    const HostString name = dot == HostString::npos ? list.path : list.path.substr(dot + 1);
    auto styleOf = [&](const char* suffix) {
        const GFxMovieFile::Style* style = FindStyle(view, (name + "_" + suffix).c_str());
        return style ? style : FindStyle(view, suffix);
    };
    const GFxMovieFile::Style* item = styleOf("item");
    const GFxMovieFile::Style* locked = styleOf("locked");
    const GFxMovieFile::Style* focused = styleOf("focus");
    const GFxMovieFile::Style* option = styleOf("option");
    // An item height of 30 gives a step of 36. Without a height the step is 0 and the entries
    // share one place, unless the list's own step parameter replaces it below.
    float step = item && item->look.Has(GFxLook::F_Height) ? item->look.height + kEntryGap : 0.0f;
    double given = 0.0;
    if (paramNumber(GetParam(view, (name + "_step").c_str()), &given))
        step = float(given);
    // 0 means no limit, so every entry shows; a parameter below 1 comes to the same after
    // truncation.
    int rows = 0;
    if (paramNumber(GetParam(view, (name + "_rows").c_str()), &given))
        rows = int(given);
    // The window starts at the top and moves only as far as needed to make the focus its last row.
    // With 5 rows and focus 7, first is 3 and entries 3 to 7 show; with focus 4 it is 0.
    int first = 0;
    if (rows > 0 && list.focus >= rows)
        first = list.focus - rows + 1;
    const float x = item && item->display.IsFlagSet(GFxValue::DisplayInfo::V_x) ? float(item->display.GetX()) : 0.0f;
    const float y = item && item->display.IsFlagSet(GFxValue::DisplayInfo::V_x) ? float(item->display.GetY()) : 0.0f;
    for (int i = 0; i < int(list.entries.size()); ++i) {
        char path[kPathBytes];
        std::snprintf(path, sizeof path, "%s.item%d", list.path.c_str(), i);
        GFxObjectNode* clip = view.MakeObject(path, true);
        if (!clip)
            continue;
        // Starts from the plain item look each time, so a lock or focus look from an earlier
        // layout does not linger. The focus look is merged last and so lies over the locked one.
        GFxLook look = item ? item->look : GFxLook();
        if (list.entries[size_t(i)].locked && locked)
            look.Merge(locked->look);
        if (i == list.focus && focused)
            look.Merge(focused->look);
        clip->SetLook(look);
        GFxValue::DisplayInfo info;
        // Places are relative to the first visible entry: with first at 3, entry 3 stands at y and
        // entry 4 one step below. Entries scrolled off still get a place but are hidden by the
        // next call.
        info.SetPosition(x, y + step * float(i - first));
        info.SetVisible(rows <= 0 || (i >= first && i < first + rows));
        clip->ApplyDisplayInfo(info);
        // Of an option entry's values only the one set shows.
        const SEntry& entry = list.entries[size_t(i)];
        // With three values and option 1 set, option1 is shown while option0 and option2 are
        // hidden. An entry without options skips the loop.
        for (int k = 0; k < entry.optionCount; ++k) {
            char optionPath[kPathBytes + 16];
            std::snprintf(optionPath, sizeof optionPath, "%s.option%d", path, k);
            GFxObjectNode* value = view.FindObject(optionPath);
            if (!value)
                continue;
            if (option)
                value->SetLook(option->look);
            value->ApplyDisplayInfo(GFxValue::DisplayInfo(k == entry.option));
        }
    }
}

void CListBehaviour::focus(GFxMovieView& view, SList& list, int index)
{
    // Ignoring an out-of-range index is what stops vFocusOnNext at the ends: in a list of 4 with
    // focus 3, moving down asks for 4 and nothing changes. Asking for the current focus queues no
    // callbacks either.
    if (index == list.focus || index < 0 || index >= int(list.entries.size()))
        return;
    const int frames = GetDelay(view, "list_focus", kDefaultDelay);
    // The old index has to be queued before focus is overwritten. Both callbacks of the pair share
    // one delay, and the loss is queued first.
    if (list.focus >= 0) {
        const GFxValue lost[2] = {list.value, GFxValue(double(list.focus))};
        QueueCallback(view, frames, "list_focus_lost", lost, 2);
    }
    // Set before layout, which reads it for the focus look and the scroll window.
    list.focus = index;
    layout(view, list);
    // Only the main list drives the details clip; moving the focus in another list leaves it as it
    // is.
    if (&list == mainList())
        showDetails(view, list.entries[size_t(index)]);
    const GFxValue gained[2] = {list.value, GFxValue(double(index))};
    QueueCallback(view, frames, "list_focus_gained", gained, 2);
}

void CListBehaviour::select(GFxMovieView& view, SList& list, int index)
{
    if (index < 0 || index >= int(list.entries.size()))
        return;
    // Focus moves first, so its callbacks are queued ahead of the selection's. If the entry
    // already has the focus, only the selection answers.
    focus(view, list, index);
    SEntry& entry = list.entries[size_t(index)];
    const GFxValue args[2] = {list.value, GFxValue(double(index))};
    // The lock is tested before the options, so a locked entry with options does not toggle.
    // Neither a locked entry nor a toggle starts selectFramesLeft, so the list stays idle.
    if (entry.locked) {
        QueueCallback(view, GetDelay(view, "list_locked_item_selected", kDefaultDelay), "list_locked_item_selected",
                           nullptr, 0);
    } else if (entry.optionCount >= 2) {
        // Wraps round: with 3 values, option 2 goes back to 0. An entry with a single value has
        // nothing to toggle and is selected like a plain one.
        entry.option = (entry.option + 1) % entry.optionCount;
        layout(view, list);
        QueueCallback(view, GetDelay(view, "list_option_item_toggled", kDefaultDelay), "list_option_item_toggled",
                           args, 2);
    } else {
        const int started = GetDelay(view, "list_select_started", kDefaultDelay);
        int finished = GetDelay(view, "list_select_finished", kDefaultDelay);
        // Keeps the end from falling due before the start: with started 5 and finished 1, both use
        // 5.
        if (finished < started)
            finished = started;
        QueueCallback(view, started, "list_select_started", args, 1);
        QueueCallback(view, finished, "list_select_finished", args, 2);
        // The same count as the finished callback's delay, so bIsIdle stays false for as long as
        // that callback is due.
        list.selectFramesLeft = finished;
    }
}

bool CListBehaviour::onRoot(GFxMovieView& view, const char* method, const GFxValue* args, unsigned argCount)
{
    SList* list = mainList();
    // Acts on the entries added so far, so the game has to fill the list first. An empty list
    // counts as handled but reports no focus.
    if (same(method, "vInitialize")) {
        if (!list || list->entries.empty())
            return true;
        GFxValue wanted;
        const HostString path = HostString(GetRoot()) + ".m_nDefaultSelection";
        view.GetVariable(&wanted, path.c_str());
        const int last = int(list->entries.size()) - 1;
        int index = 0;
        // Clamped as a double before the conversion, so a huge number cannot overflow int. With 5
        // entries, 7 gives 4, 2.9 gives 2, and a negative or missing number leaves 0.
        if (wanted.IsNumber() && wanted.GetNumber() > 0.0)
            index = wanted.GetNumber() >= double(last) ? last : int(wanted.GetNumber());
        // Otherwise focus would return early when the index is unchanged; with -1 it also queues
        // no list_focus_lost.
        list->focus = -1;  // a rebuilt list reports its focus afresh
        focus(view, *list, index);
        return true;
    }
    if (same(method, "vSetButtonLock")) {
        if (SEntry* entry = entryOf(list, args, argCount, 0)) {
            entry->locked = argBool(args, argCount, 1);
            layout(view, *list);
        }
        return true;
    }
    if (same(method, "vAddOptions")) {
        SEntry* entry = entryOf(list, args, argCount, 0);
        if (entry && entry->optionCount < kMaxEntries) {
            char path[320];
            std::snprintf(path, sizeof path, "%s.item%d.option%d", list->path.c_str(), argIndex(args, argCount, 0),
                          entry->optionCount);
            // The count before this step is the new value's number in the path, so the first is
            // option0. It must be raised before layout, which shows or hides only the values
            // counted.
            ++entry->optionCount;
            view.ShowText(path, argText(args, argCount, 1));
            layout(view, *list);
        }
        return true;
    }
    if (same(method, "vSetOption")) {
        SEntry* entry = entryOf(list, args, argCount, 0);
        const int value = argIndex(args, argCount, 1);
        // Accepts only values already added by vAddOptions. Unlike a toggle by selection, setting
        // one here queues no callback.
        if (entry && value >= 0 && value < entry->optionCount) {
            entry->option = value;
            layout(view, *list);
        }
        return true;
    }
    if (same(method, "vAddSong")) {
        // (id, title key, brand title key, album art, rating, locked, ...)
        if (list) {
            // If append drops the song because the list is full, back() is still an older entry,
            // and without the size test its id would be overwritten.
            const size_t before = list->entries.size();
            append(view, *list, argText(args, argCount, 1), true, argBool(args, argCount, 5));
            if (list->entries.size() > before && args && argCount > 0 && args[0].IsNumber()) {
                list->entries.back().hasSongId = true;
                list->entries.back().songId = args[0].GetNumber();
            }
        }
        return true;
    }
    if (same(method, "vAddAchievement")) {
        if (list)
            appendBadge(view, *list, args, argCount);
        return true;
    }
    return false;
}

void CListBehaviour::appendBadge(GFxMovieView& view, SList& list, const GFxValue* args, unsigned argCount)
{
    // (name key, description key, icon, locked, badge)
    const size_t before = list.entries.size();
    const bool locked = argBool(args, argCount, 3);
    append(view, list, argText(args, argCount, 0), true, locked);
    // Nothing was added to a full list, so back() would be some other entry. Otherwise before is
    // the new entry's index, used for the icon path below.
    if (list.entries.size() == before)
        return;
    SEntry& entry = list.entries.back();
    // Kept for entries that are no badge too, since showDetails reads it when the entry gains the
    // focus.
    entry.description = argText(args, argCount, 1);
    if (!argBool(args, argCount, 4))
        return;  // Back and other entries that are no badge show no icon
    entry.icon = argText(args, argCount, 2);
    // The root's shared icon replaces the entry's own in the stored entry, so the details clip
    // shows the locked picture as well. If that member is not a string, the entry's own icon
    // stays.
    if (locked) {
        GFxValue lockedIcon;
        view.GetVariable(&lockedIcon, MapPath("_root.m_szLockedAchievementIcon").c_str());
        if (lockedIcon.IsString())
            entry.icon = lockedIcon.GetString();
    }
    char path[kPathBytes];
    std::snprintf(path, sizeof path, "%s.item%d.icon", list.path.c_str(), int(before));
    if (loadIcon(view, path, entry.icon)) {
        const std::size_t dot = list.path.rfind('.');
        const HostString name = dot == HostString::npos ? list.path : list.path.substr(dot + 1);
        // Styled after the load, and only if it succeeded; a list at "_root.r_list" uses the style
        // "r_list_icon".
        ApplyStyle(view, view.FindObject(path), (name + "_icon").c_str());
    }
}

void CListBehaviour::showDetails(GFxMovieView& view, const SEntry& entry)
{
    // The details clip is optional: a screen without one skips all of this.
    const HostString details = MapPath("_root.details");
    if (!view.FindObject(details.c_str()))
        return;
    view.ShowText((details + ".name").c_str(), entry.label.c_str());
    view.ShowText((details + ".description").c_str(), entry.description.c_str());
    const HostString icon = details + ".icon";
    // An entry without an icon gives false, which hides the clip so that the previous entry's
    // picture does not stay on show.
    const bool shown = loadIcon(view, icon.c_str(), entry.icon);
    if (GFxObjectNode* clip = view.FindObject(icon.c_str()))
        clip->ApplyDisplayInfo(GFxValue::DisplayInfo(shown));
}

bool CListBehaviour::onList(GFxMovieView& view, SList& list, const char* method, const GFxValue* args,
                              unsigned argCount, GFxValue* result)
{
    if (same(method, "vEnableRollAndLockMode")) {
        list.rollAndLock = argBool(args, argCount, 0);
    } else if (same(method, "vAdd")) {
        append(view, list, argText(args, argCount, 0), argBool(args, argCount, 1), false);
    } else if (same(method, "vFocusOnNext")) {
        if (!list.entries.empty()) {
            // With nothing focused, either direction starts at entry 0. Otherwise the index may
            // run one past an end, and focus ignores it.
            focus(view, list, list.focus < 0 ? 0 : list.focus + (argBool(args, argCount, 0) ? 1 : -1));
            // The count restarts even when the focus was already at an end and did not move.
            list.scrollFramesLeft = GetDelay(view, "list_scroll", 0);
        }
    } else if (same(method, "bIsIdle")) {
        if (result)
            result->SetBoolean(list.selectFramesLeft == 0);
    } else if (same(method, "bIsScrolling")) {
        if (result)
            result->SetBoolean(list.scrollFramesLeft > 0);
    } else if (same(method, "oGetItemProperty")) {
        const SEntry* entry = entryOf(&list, args, argCount, 0);
        // In every other case result keeps the undefined value that OnInvoke gave it before
        // calling here.
        if (result && entry && entry->hasSongId && same(argText(args, argCount, 1), kSongDataId))
            result->SetNumber(entry->songId);
    } else if (same(method, "vChangeFocus")) {
        // A movie whose parameter "select_flag" is "number" selects only
        // when the flag is a Number; a Boolean flag then just focuses.
        const char* selectFlag = GetParam(view, "select_flag");
        if (selectFlag && same(selectFlag, "number") && !(args && argCount > 1 && args[1].IsNumber()))
            focus(view, list, argIndex(args, argCount, 0));
        else
            select(view, list, argIndex(args, argCount, 0));
    } else if (same(method, "vSetButtonSlidePercentage") || same(method, "vSetFocusedButtonSlidePercentage")) {
        // The fifth letter tells the two names apart: 'F' in vSetFocused, 'B' in vSetButton. The
        // focused form takes its index from the list, so its percentage is argument 0 instead of
        // 1.
        const bool focused = method[4] == 'F';
        const int index = focused ? list.focus : argIndex(args, argCount, 0);
        const unsigned valueArg = focused ? 0 : 1;
        if (index >= 0 && index < int(list.entries.size()) && args && valueArg < argCount && args[valueArg].IsNumber()) {
            list.entries[size_t(index)].slide = args[valueArg].GetNumber();
            char path[320];
            std::snprintf(path, sizeof path, "%s.item%d.slide", list.path.c_str(), index);
            view.SetVariable(path, args[valueArg]);
        }
    } else {
        // An unknown method goes back to OnInvoke, which passes it to the base class.
        return false;
    }
    return true;
}

bool CListBehaviour::OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                                unsigned argCount, GFxValue* result)
{
    // Cleared before dispatch, so methods without an answer return undefined.
    if (result)
        result->SetUndefined();
    // A target that is a list is not tried as the root: what onList refuses goes straight to the
    // base class, as do calls on any other clip.
    if (SList* list = listOf(target)) {
        if (onList(view, *list, method, args, argCount, result))
            return true;
    } else if (view.FindObject(GetRoot()) == &target && onRoot(view, method, args, argCount)) {
        return true;
    }
    return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
}

GFxBehaviour* makeListBehaviour()
{
    return new CListBehaviour;
}
