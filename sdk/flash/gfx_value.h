// The Flash kit stand-in's values: what the game hands a movie and gets
// back (undefined, null, booleans, numbers, 8-bit and wide strings) and
// the movie's objects (clips and plain objects with members).
//
// A value owns its own copy of a string. An object value holds a counted
// reference to one object of a movie; copying the value takes another
// reference, so an object lives while any value holds it. Values compare
// equal by type and content, objects by identity. An object belongs to the
// view that made it: once that view is gone the object keeps its members
// but Invoke, GotoAndPlay and SetDisplayInfo on it fail. Main thread only.
#pragma once

#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_look.h"

class GFxMovieView;
class GFxObjectNode;

class GFxValue {
public:
    enum ValueType {
        VT_Undefined = 0,
        VT_Null,
        VT_Boolean,
        VT_Number,
        VT_String,
        VT_StringW,
        VT_Object,         // a plain object
        VT_DisplayObject,  // a movie clip (or text field)
    };

    // A clip's display state; each Set marks its field as given, and
    // SetDisplayInfo changes only the given fields.
    class DisplayInfo {
    public:
        enum { V_x = 1, V_y = 2, V_rotation = 4, V_xscale = 8, V_yscale = 16, V_alpha = 32, V_visible = 64 };
        DisplayInfo() {}
        explicit DisplayInfo(bool visible) { SetVisible(visible); }
        void SetVisible(bool v) { visible = v, varsSet |= V_visible; }
        void SetPosition(double px, double py) { x = px, y = py, varsSet |= V_x | V_y; }
        void SetRotation(double r) { rotation = r, varsSet |= V_rotation; }
        void SetScale(double sx, double sy) { xScale = sx, yScale = sy, varsSet |= V_xscale | V_yscale; }
        void SetAlpha(double a) { alpha = a, varsSet |= V_alpha; }
        bool IsFlagSet(unsigned flag) const { return (varsSet & flag) != 0; }
        unsigned GetFlags() const { return varsSet; }
        bool GetVisible() const { return visible; }
        double GetX() const { return x; }
        double GetY() const { return y; }
        double GetRotation() const { return rotation; }
        double GetXScale() const { return xScale; }
        double GetYScale() const { return yScale; }
        double GetAlpha() const { return alpha; }

    private:
        unsigned varsSet = 0;
        bool visible = true;
        double x = 0, y = 0, rotation = 0, xScale = 100, yScale = 100, alpha = 100;
    };

    GFxValue() {}
    GFxValue(bool v) { SetBoolean(v); }
    GFxValue(double v) { SetNumber(v); }
    GFxValue(int v) { SetNumber(v); }
    GFxValue(unsigned v) { SetNumber(v); }
    GFxValue(const char* v) { SetString(v); }
    GFxValue(const wchar_t* v) { SetStringW(v); }
    GFxValue(ValueType type) { if (type == VT_Null) SetNull(); }
    GFxValue(const GFxValue& other);
    GFxValue& operator=(const GFxValue& other);
    ~GFxValue();

    ValueType GetType() const { return type; }
    bool IsUndefined() const { return type == VT_Undefined; }
    bool IsNull() const { return type == VT_Null; }
    bool IsBool() const { return type == VT_Boolean; }
    bool IsNumber() const { return type == VT_Number; }
    bool IsString() const { return type == VT_String; }
    bool IsStringW() const { return type == VT_StringW; }
    // Plain objects and clips.
    bool IsObject() const { return type == VT_Object || type == VT_DisplayObject; }
    bool IsDisplayObject() const { return type == VT_DisplayObject; }

    // The content, or false / 0 / "" / L"" for a value of another type.
    bool GetBool() const { return type == VT_Boolean && boolValue; }
    double GetNumber() const { return type == VT_Number ? numberValue : 0.0; }
    const char* GetString() const { return type == VT_String ? text.c_str() : ""; }
    const wchar_t* GetStringW() const { return type == VT_StringW ? wideText.c_str() : L""; }

    void SetUndefined();
    void SetNull();
    void SetBoolean(bool v);
    void SetNumber(double v);
    // A null text gives the empty string.
    void SetString(const char* v);
    void SetStringW(const wchar_t* v);

    // Members of an object: false for a value that is no object, and (Get)
    // for a member that does not exist, out then undefined. Setting "text"
    // or "htmlText" of a clip to a string shows that text (control.h);
    // setting "_visible" (a Boolean), "_alpha", "_x", "_y", "_xscale" or
    // "_yscale" (Numbers) of a clip also changes its display state.
    bool HasMember(const char* name) const;
    bool GetMember(const char* name, GFxValue* out) const;
    bool SetMember(const char* name, const GFxValue& value);
    // Calls a method of the object in its movie; false when this is no
    // object, its view is gone, or the movie has no such method. result
    // (may be null) receives what the method returns.
    bool Invoke(const char* name, GFxValue* result, const GFxValue* args, unsigned argCount);
    bool Invoke(const char* name, GFxValue* result = nullptr) { return Invoke(name, result, nullptr, 0); }
    bool Invoke(const char* name, GFxValue* result, const GFxValue& arg) { return Invoke(name, result, &arg, 1); }
    // Clips only: go to the frame label and play; change the display state.
    bool GotoAndPlay(const char* frame);
    bool SetDisplayInfo(const DisplayInfo& info);
    bool GetDisplayInfo(DisplayInfo* out) const;

    // Equal by type and content; objects by identity.
    bool operator==(const GFxValue& other) const;
    bool operator!=(const GFxValue& other) const { return !(*this == other); }

    // The stand-in's object behind an object value (null for others).
    GFxObjectNode* GetObjectNode() const { return object; }
    // An object value over the node (taking a reference); a null node gives
    // undefined.
    static GFxValue FromObject(GFxObjectNode* node);
    // Text of the value for logs: undefined, null, true, 1.5, "text".
    HostString ToLogText() const;

private:
    ValueType type = VT_Undefined;
    bool boolValue = false;
    double numberValue = 0.0;
    HostString text;
    std::basic_string<wchar_t, std::char_traits<wchar_t>, CHostAllocator<wchar_t>> wideText;
    GFxObjectNode* object = nullptr;
};

// One object of a movie: its path in the movie ("_root.header",
// "_level999"), members in the order first set, and for clips the display
// state, the look (gfx_look.h), the tweens of its frame labels and the
// frame label last played. The view that made it answers its invokes; the
// view forgets its objects when it goes.
class GFxObjectNode : public GRefCountBase {
public:
    GFxObjectNode(GFxMovieView* view, const char* path, bool displayObject);
    ~GFxObjectNode() override;

    const char* GetPath() const { return path.c_str(); }
    bool IsDisplayObject() const { return displayObject; }
    GFxMovieView* GetView() const { return view; }
    int GetMemberCount() const { return int(names.size()); }
    const char* GetMemberName(int i) const { return names[size_t(i)].c_str(); }
    const GFxValue& GetMemberValue(int i) const { return values[size_t(i)]; }
    // Null when there is no such member.
    const GFxValue* FindMember(const char* name) const;
    void SetMember(const char* name, const GFxValue& value);
    // The member goes (nothing when there is none).
    void RemoveMember(const char* name);
    const char* GetFrameLabel() const { return frameLabel.c_str(); }
    // Goes to the label and plays its tween when the clip has one.
    void SetFrameLabel(const char* label);
    const GFxValue::DisplayInfo& GetDisplayInfo() const { return display; }
    void ApplyDisplayInfo(const GFxValue::DisplayInfo& info);

    // ---- Drawing.
    const GFxLook& GetLook() const { return look; }
    // The set fields of the look replace the clip's.
    void MergeLook(const GFxLook& other) { look.Merge(other); }
    void SetLook(const GFxLook& other) { look = other; }
    // The tween a frame label plays (a second one for a label replaces it).
    void SetLabelTween(const GFxTween& tween);
    bool HasLabelTween(const char* label) const;
    // Plays the tween from its first frame.
    void PlayTween(const GFxTween& tween);
    // One frame of the tween playing (called by the view's Advance).
    void StepTween();
    const GFxTweenState& GetTweenState() const { return tweenState; }

    // The view drops its objects: members cleared (which breaks cycles)
    // and the view forgotten.
    void Detach();

private:
    GFxMovieView* view;
    HostString path;
    bool displayObject;
    HostVector<HostString> names;
    HostVector<GFxValue> values;
    HostString frameLabel;
    GFxValue::DisplayInfo display;
    GFxLook look;
    HostVector<GFxTween> labelTweens;
    GFxTweenState tweenState;
};
