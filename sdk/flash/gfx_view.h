// The Flash kit stand-in's movie view: one playing instance of a movie.
//
// The game's side: Advance, Display, HandleEvent (key events), variables
// by path, Invoke of the movie's functions, the viewport and view modes,
// and the external interface through which the movie calls the game.
//
// Paths: "_root" is "_level0"; "_levelN" is level N (0 to 9999); a path
// goes on through members with "." ("_root.header.dtText"). A name with no
// level in front is a member of "_root" ("SYSTEM_WII").
//
// The movie's side (what behaviours use, gfx_behaviour.h): objects made by
// path, texts shown through the translator, and callbacks queued to the
// external interface after a number of frames. Each Advance plays exactly
// one frame (the stand-in has no frame rate), so a callback queued with a
// delay of N frames reaches the external interface in the N-th Advance
// after it was queued; a delay of 0 calls the external interface at once.
//
// A view holds its definition; it may be released from inside its own
// external interface callback (it stays alive to the end of the Advance).
// Every call is logged through control.h. Main thread only.
#pragma once

#include "sdk/flash/gfx_value.h"

class GFxBehaviour;
class GFxRenderConfig;
class GFxTranslator;

// Key codes of the ActionScript 2 Key object.
struct GFxKey {
    enum Code {
        VoidSymbol = 0,
        Backspace = 8,
        Tab = 9,
        Return = 13,
        Shift = 16,
        Control = 17,
        Escape = 27,
        Space = 32,
        PageUp = 33,
        PageDown = 34,
        End = 35,
        Home = 36,
        Left = 37,
        Up = 38,
        Right = 39,
        Down = 40,
    };
};

struct GFxEvent {
    enum EventType {
        None = 0,
        MouseMove = 1,
        MouseDown = 2,
        MouseUp = 3,
        MouseWheel = 4,
        KeyDown = 5,
        KeyUp = 6,
        SceneResize = 7,
        SetFocus = 8,
        KillFocus = 9,
    };
    explicit GFxEvent(EventType type = None) : Type(type) {}
    EventType Type;
};

struct GFxKeyEvent : GFxEvent {
    GFxKeyEvent(EventType type = None, GFxKey::Code code = GFxKey::VoidSymbol, unsigned char asciiCode = 0,
                unsigned wcharCode = 0, unsigned char keyboardIndex = 0)
        : GFxEvent(type), KeyCode(code), AsciiCode(asciiCode), WcharCode(wcharCode), KeyboardIndex(keyboardIndex)
    {
    }
    GFxKey::Code KeyCode;
    unsigned char AsciiCode;
    unsigned WcharCode;
    unsigned char SpecialKeysState = 0;
    unsigned char KeyboardIndex;
};

struct GViewport {
    enum { View_UseScissorRect = 1 };
    GViewport() {}
    GViewport(int bufferWidth, int bufferHeight, int left, int top, int width, int height, unsigned flags = 0)
        : BufferWidth(bufferWidth), BufferHeight(bufferHeight), Left(left), Top(top), Width(width), Height(height),
          Flags(flags)
    {
    }
    int BufferWidth = 0, BufferHeight = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int ScissorLeft = 0, ScissorTop = 0, ScissorWidth = 0, ScissorHeight = 0;
    float Scale = 1.0f;
    float AspectRatio = 1.0f;
    unsigned Flags = 0;
};

// The game's handler of a movie's ExternalInterface calls.
class GFxExternalInterface : public GRefCountBase {
public:
    virtual void Callback(GFxMovieView* view, const char* methodName, const GFxValue* args, unsigned argCount) = 0;
};

struct GFxMovieFile;

// The path with a leading "_root" or "_level0" replaced by root; other
// paths as they are.
HostString GFxMapRootPath(const char* path, const char* root);

class GFxMovieView : public GRefCountBase {
public:
    enum ScaleModeType { SM_NoScale, SM_ShowAll, SM_ExactFit, SM_NoBorder };
    enum AlignType { Align_Center, Align_TopCenter, Align_BottomCenter, Align_CenterLeft, Align_CenterRight,
                     Align_TopLeft, Align_TopRight, Align_BottomLeft, Align_BottomRight };
    enum SetVarType { SV_Normal, SV_Sticky, SV_Permanent };

    // Made by GFxMovieDef::CreateInstance.
    GFxMovieView(GFxMovieDef* def, GFxBehaviour* behaviour, GFxTranslator* translator,
                 GFxExternalInterface* handler, GFxRenderConfig* renderConfig);
    ~GFxMovieView() override;

    // ---- The game's side.
    GFxMovieDef* GetMovieDef() const { return def; }
    // Plays one frame: the behaviour's frame step, then the callbacks that
    // have come due, in the order queued. catchUpFrames is only recorded.
    void Advance(float deltaT, unsigned catchUpFrames = 0);
    // Records the display with the render config's renderer.
    void Display();
    // Key events go to the behaviour; other events are ignored. Returns
    // whether the event was a key event.
    bool HandleEvent(const GFxEvent& event);

    // False when the path is bad or its parent object does not exist.
    bool SetVariable(const char* path, const GFxValue& value, SetVarType type = SV_Sticky);
    bool SetVariable(const char* path, const char* value, SetVarType type = SV_Sticky)
    {
        return SetVariable(path, GFxValue(value), type);
    }
    // False, out undefined, when nothing lies at the path.
    bool GetVariable(GFxValue* out, const char* path) const;

    // Calls the movie's function at the path ("_root.vPushScreen"); the
    // arguments as values or as a format list of "%s", "%d", "%u", "%f"
    // (double) and "%ls" (wide text) separated by commas and spaces. False
    // when the format is bad, the function's object does not exist or the
    // movie has no such function. result may be null.
    bool Invoke(const char* method, GFxValue* result, const GFxValue* args, unsigned argCount);
    bool Invoke(const char* method, GFxValue* result, const char* argFormat, ...);
    bool InvokeArgs(const char* method, GFxValue* result, const char* argFormat, va_list args);

    void SetViewport(const GViewport& viewport) { this->viewport = viewport, ++viewportSets; }
    const GViewport& GetViewport() const { return viewport; }
    int GetViewportSetCount() const { return viewportSets; }
    void SetViewScaleMode(ScaleModeType mode) { scaleMode = mode; }
    ScaleModeType GetViewScaleMode() const { return scaleMode; }
    void SetViewAlignment(AlignType align) { alignment = align; }
    AlignType GetViewAlignment() const { return alignment; }
    void SetBackgroundAlpha(float alpha) { backgroundAlpha = alpha; }
    float GetBackgroundAlpha() const { return backgroundAlpha; }
    void ForceCollectGarbage() { ++collections; }
    int GetCollectionCount() const { return collections; }
    // The view holds the handler; null removes it.
    void SetExternalInterface(GFxExternalInterface* handler) { GHoldRef(externalInterface, handler); }
    GFxExternalInterface* GetExternalInterface() const { return externalInterface; }
    // Frames played (Advance calls) so far.
    unsigned GetFrameCount() const { return frames; }

    // ---- The movie's side (behaviours, control.h).
    // The object at the path, made with any missing parents (plain objects;
    // the last one a clip when displayObject). Null when the path is bad.
    GFxObjectNode* MakeObject(const char* path, bool displayObject);
    // The object at the path, or null.
    GFxObjectNode* FindObject(const char* path) const;
    // The object at the path goes with every object made below it, as an
    // unloaded clip does: off its parent (a level off the levels) and out
    // of the view, whose memory of them is given back, and the calls its
    // clips had queued are dropped; values still held of them stay, inert.
    // Nothing when there is no such object.
    void RemoveObject(const char* path);
    // Makes the movie file's objects, members and texts with its "_root"
    // (and "_level0") at root.
    void MakeItems(const GFxMovieFile& movie, const char* root);
    // The frame delay the movie file gives the name, else fallback.
    int GetDelay(const char* name, int fallback) const;
    // The movie file's parameter, else null.
    const char* GetParam(const char* name) const;
    // Queues a call of the game's external interface frames from now (0:
    // at once). Dropped while control.h keeps this movie from answering,
    // and once the clip at owner's path (when given) is removed.
    void QueueCallback(int frames, const char* method, const GFxValue* args, unsigned argCount,
                       const char* owner = nullptr);
    int GetQueuedCallbackCount() const { return int(queue.size()); }
    // Shows the text in a text field at the path: the translator's result
    // (or the text itself) becomes the field's "text" and is logged.
    void ShowText(const char* path, const char* text);
    void ShowTextW(const char* path, const wchar_t* text);
    // The text the field at the path last showed ("" when none).
    HostString GetShownText(const char* path) const;
    // The behaviour (owned by the view).
    GFxBehaviour* GetBehaviour() const { return behaviour; }
    // Calls the behaviour for an invoke on an object of this view.
    bool InvokeOnObject(GFxObjectNode* node, const char* method, GFxValue* result, const GFxValue* args,
                        unsigned argCount);

private:
    struct SQueued {
        int frames;
        HostString method;
        HostVector<GFxValue> args;
        HostString owner;  // the clip whose call it is; empty: the movie's
        bool dropped = false;  // its clip went while the frame's calls were made
    };
    void deliver(const char* method, const GFxValue* args, unsigned argCount);
    GFxObjectNode* level(int n, bool make);

    GFxMovieDef* def = nullptr;
    GFxBehaviour* behaviour = nullptr;
    GFxTranslator* translator = nullptr;
    GFxExternalInterface* externalInterface = nullptr;
    GFxRenderConfig* renderConfig = nullptr;
    HostVector<int> levelNumbers;
    HostVector<GFxObjectNode*> levels;
    HostVector<GFxObjectNode*> objects;  // every object made, for Detach
    HostVector<SQueued> queue;
    HostVector<SQueued>* delivering = nullptr;  // the calls Advance is making now
    GViewport viewport;
    int viewportSets = 0;
    ScaleModeType scaleMode = SM_NoScale;
    AlignType alignment = Align_Center;
    float backgroundAlpha = 1.0f;
    int collections = 0;
    unsigned frames = 0;
};
