// The "list" behaviour of the Flash kit stand-in: what plays the menus'
// list screens ("ScrollingListScreen.swf" and its kin) in place of their
// ActionScript. It keeps lists of entries under the screen's root clip,
// moves the focus and runs selections when the game asks, and answers
// through the external interface after the movie file's frame delays.
//
// The behaviour plays a screen movie on its own or as a child movie under
// a screen's clip of the container movie (GFxLoadChildMovie); paths below
// are relative to its root.
//
// Lists: the clips named by the parameter "lists" (names below the root,
// default "r_list l_list list"), made when the behaviour starts; the first
// is the main list, which the root's functions fill. Each entry is shown
// as the text field "<list>.item<N>.label" (through the translator).
//
// On a list: vEnableRollAndLockMode(on), vAdd(label, enabled),
// vFocusOnNext(down) (stops at either end), bIsIdle() (false from a
// selection's start to its end), bIsScrolling() (true for the "list_scroll"
// frames after each vFocusOnNext; 0 unless the movie file gives it),
// oGetItemProperty(index, name) (the entry's song id when name is the
// root member SONG_DATA_ID, which the behaviour sets to "songID"; else
// undefined, as for an entry without an id),
// vChangeFocus(index, true) (focus, then select: a locked entry answers
// "list_locked_item_selected", an entry with two or more option values
// toggles it and answers "list_option_item_toggled" (list, index), any
// other "list_select_started" (list) and "list_select_finished" (list,
// index); with the parameter "select_flag" set to "number" only a Number
// flag selects and any other just focuses, as the title's list does),
// vSetButtonSlidePercentage(index, percent) and
// vSetFocusedButtonSlidePercentage(percent) (kept as the entry clip's
// member "slide"). A focus change answers "list_focus_lost" (list, old
// index; when one was focused) and "list_focus_gained" (list, index).
//
// On the root: vInitialize() focuses the main list's entry given by the
// root member m_nDefaultSelection (0 when missing; clamped) and answers
// "list_focus_gained"; vSetButtonLock(index, locked), vAddOptions(index,
// value key) (shown as "<list>.item<N>.option<K>"), vSetOption(index,
// value), vAddSong(id, title key, ..., locked, ...) (the id kept) and
// vAddAchievement(name key, description key, icon, locked, badge) append
// to or change the main list's entries.
//
// Looks: each entry clip "<list>.item<N>" takes the movie file's style
// "<list>_item" (else "item"), with "<list>_locked" ("locked") laid over a
// locked entry and "<list>_focus" ("focus") over the focused one; entries
// stand "<list>_step" (parameter, else the item style's height and 6)
// apart from the item style's place down. With the parameter "<list>_rows"
// only that many entries show, scrolled to keep the focus in view.
//
// Delays (frames): "list_focus" for the focus pair, "list_select_started",
// "list_select_finished" (counted from the selection's start),
// "list_locked_item_selected", "list_option_item_toggled"; each 1 unless
// the movie file gives it. Keys are not read: the screens drive the list.
// Indexes that name no entry are ignored. Main thread only.
#pragma once

#include "sdk/flash/gfx_behaviour.h"

class CListBehaviour : public GFxBehaviour {
public:
    static const int kMaxEntries = 256;

    struct SEntry {
        HostString label;
        bool enabled = true;
        bool locked = false;
        int optionCount = 0;
        int option = 0;
        double slide = 0.0;
        bool hasSongId = false;
        double songId = 0.0;
    };
    struct SList {
        HostString path;
        GFxValue value;  // the list clip (holds it)
        HostVector<SEntry> entries;
        int focus = -1;
        bool rollAndLock = false;
        int selectFramesLeft = 0;  // frames until the selection ends; 0 idle
        int scrollFramesLeft = 0;  // frames until the focus has scrolled; 0 still
    };

    void OnStart(GFxMovieView& view) override;
    void OnFrame(GFxMovieView& view) override;
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override;

    int GetListCount() const { return int(lists.size()); }
    const SList* GetList(int i) const { return (i >= 0 && i < GetListCount()) ? &lists[size_t(i)] : nullptr; }
    const SList* FindList(const char* name) const;

private:
    SList* listOf(const GFxObjectNode& target);
    SList* mainList() { return lists.empty() ? nullptr : &lists[0]; }
    SEntry* entryOf(SList* list, const GFxValue* args, unsigned argCount, unsigned index);
    void append(GFxMovieView& view, SList& list, const char* label, bool enabled, bool locked);
    void focus(GFxMovieView& view, SList& list, int index);
    // Lays the list's entries out with their styles (see above).
    void layout(GFxMovieView& view, SList& list);
    void select(GFxMovieView& view, SList& list, int index);
    bool onRoot(GFxMovieView& view, const char* method, const GFxValue* args, unsigned argCount);
    bool onList(GFxMovieView& view, SList& list, const char* method, const GFxValue* args, unsigned argCount,
                GFxValue* result);

    HostVector<SList> lists;
};
