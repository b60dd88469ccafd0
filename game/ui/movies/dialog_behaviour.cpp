// The menus' modal message dialog as a movie plays it.
#include "game/ui/movies/dialog_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

#include <cstdio>
#include <cstring>

namespace {

const int kDialogTextCount = 5;
const int kDefaultResultDelay = 2;
const int kDefaultClosedDelay = 1;
const char* const kDefaultDialogClip = "_root.dialog";
const int kPathBytes = 300;

}  // namespace

// A null method name gives false here, whereas OnInvoke compares the name without that check and
// so needs a real string.
bool CDialogBehaviour::IsDialogMethod(const char* method)
{
    return method && (std::strcmp(method, "vOpenDialog") == 0 || std::strcmp(method, "vCloseDialog") == 0);
}

void CDialogBehaviour::OnKey(GFxMovieView& view, const GFxKeyEvent& event)
{
    // Return answers 0 and Escape 1, each with a delay of one frame. Answering leaves the dialog
    // open, since only vCloseDialog clears the flag.
    if (open && event.Type == GFxEvent::KeyDown && (event.KeyCode == GFxKey::Return || event.KeyCode == GFxKey::Escape))
        Answer(view, event.KeyCode == GFxKey::Return ? 0 : 1, 1);
}

bool CDialogBehaviour::OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method,
                                  const GFxValue* args, unsigned argCount, GFxValue* result)
{
    // Opening does not look at the flag, so a second vOpenDialog rewrites the texts of a dialog
    // that is already up.
    if (std::strcmp(method, "vOpenDialog") == 0) {
        open = true;
        const char* clip = ClipPath(view);
        char path[kPathBytes];
        std::snprintf(path, sizeof path, "%s.panel", clip);
        ApplyStyle(view, view.MakeObject(clip, true), "dialog");
        ApplyStyle(view, view.MakeObject(path, true), "dialog_panel");
        for (int i = 0; i < kDialogTextCount; ++i) {
            std::snprintf(path, sizeof path, "%s.text%d", clip, i);
            GFxObjectNode* field = view.MakeObject(path, true);
            // Only a non-empty string counts as text. With two arguments, fields 0 and 1 can show
            // while 2 to 4 are hidden and blanked, so nothing lingers from an earlier opening.
            // Arguments after the fifth are not read.
            const bool text = args && unsigned(i) < argCount && args[i].IsString() && *args[i].GetString();
            char style[32];
            std::snprintf(style, sizeof style, "dialog_text%d", i);
            ApplyStyle(view, field, style);
            if (field)
                field->ApplyDisplayInfo(GFxValue::DisplayInfo(text));
            view.ShowText(path, text ? args[i].GetString() : "");
        }
        // Show only finds the clip and never makes it, so it has to follow the MakeObject calls
        // above.
        Show(view, true);
        if (const char* answer = GetParam(view, "dialog_answer")) {
            int value = 0;
            // The parameter must start with a number: "2" queues the answer 2, while "yes" queues
            // none and leaves the dialog waiting for a key.
            if (std::sscanf(answer, "%d", &value) == 1)
                Answer(view, value, GetDelay(view, "dialog_result", kDefaultResultDelay));
        }
        if (result)
            result->SetUndefined();
        return true;
    }
    if (std::strcmp(method, "vCloseDialog") == 0) {
        // Closing a dialog that is not open still counts as handled but queues no "dialog_closed".
        if (open) {
            open = false;
            Show(view, false);
            QueueCallback(view, GetDelay(view, "dialog_closed", kDefaultClosedDelay), "dialog_closed", nullptr, 0);
        }
        if (result)
            result->SetUndefined();
        return true;
    }
    return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
}

const char* CDialogBehaviour::ClipPath(GFxMovieView& view) const
{
    // The clip is looked up on each call instead of being stored. A missing parameter or an
    // invalid path falls back to the default clip.
    const char* clip = GetParam(view, "dialog_clip");
    return clip && GFxIsValidPath(clip) ? clip : kDefaultDialogClip;
}

void CDialogBehaviour::Show(GFxMovieView& view, bool shown)
{
    if (GFxObjectNode* node = view.FindObject(ClipPath(view)))
        node->ApplyDisplayInfo(GFxValue::DisplayInfo(shown));
}

void CDialogBehaviour::Answer(GFxMovieView& view, int answer, int delay)
{
    const GFxValue value(answer);
    QueueCallback(view, delay, "dialog_result", &value, 1);
}

GFxBehaviour* makeDialogBehaviour()
{
    return new CDialogBehaviour;
}
