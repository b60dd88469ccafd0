// The "dialog" behaviour: the menus' modal message dialog as a movie plays
// it. The container behaviour carries one for its own movie.
//
// _root.vOpenDialog(title, body, three options, n) shows the five texts in
// the text fields text0 .. text4 of the dialog clip (through the
// translator) and opens the dialog. The dialog clip is the one the movie
// parameter "dialog_clip" names (a level above the screens, "_level900",
// so that it lies over them), else _root.dialog. What shows, from the
// movie file's styles where it gives them: the clip ("dialog", a backdrop
// over the stage), its panel "panel" ("dialog_panel"), and each text field
// ("dialog_text<i>": the title, the body and the option buttons); a field
// without a text hides, and the whole dialog hides when it closes.
// With the movie parameter "dialog_answer" it answers
// "dialog_result" with that number after the delay "dialog_result" (2
// frames). While it is open Enter answers "dialog_result" 0 and Escape 1,
// one frame later, and the dialog takes every key. _root.vCloseDialog()
// closes an open dialog: "dialog_closed" after "dialog_closed" (1).
// Main thread only.
#pragma once

#include "sdk/flash/gfx_behaviour.h"

class CDialogBehaviour : public GFxBehaviour {
public:
    // Keys are the dialog's while it is open.
    void OnKey(GFxMovieView& view, const GFxKeyEvent& event) override;
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override;

    // Whether the invoke on _root is the dialog's (then OnInvoke answers it).
    static bool IsDialogMethod(const char* method);
    bool IsOpen() const { return open; }

private:
    void Answer(GFxMovieView& view, int answer, int delay);
    void Show(GFxMovieView& view, bool shown);
    const char* ClipPath(GFxMovieView& view) const;

    bool open = false;
};
