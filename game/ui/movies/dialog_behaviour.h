// The "dialog" behaviour: the menus' modal message dialog as a movie plays
// it. The container behaviour carries one for its own movie.
//
// _root.vOpenDialog(title, body, three options, n) shows the five texts in
// the text fields _root.dialog.text0 .. text4 (through the translator) and
// opens the dialog; with the movie parameter "dialog_answer" it answers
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

    bool open = false;
};
