// The Flash kit stand-in's values and objects.
#include "sdk/flash/gfx_value.h"

#include <cstdio>
#include <cstring>

#include "sdk/flash/control.h"
#include "sdk/flash/gfx_view.h"

// ---- GFxValue ----------------------------------------------------------------

GFxValue::GFxValue(const GFxValue& other)
    : type(other.type), boolValue(other.boolValue), numberValue(other.numberValue), text(other.text),
      wideText(other.wideText), object(other.object)
{
    // The pointer was copied above, so this value needs its own reference: the destructor releases
    // one for each value that holds an object.
    if (object)
        object->AddRef();
}

GFxValue& GFxValue::operator=(const GFxValue& other)
{
    if (this == &other)
        return *this;
    // Take the new reference before dropping the old: the old object may
    // be the only holder of the new one.
    GFxObjectNode* old = object;
    object = other.object;
    if (object)
        object->AddRef();
    type = other.type;
    boolValue = other.boolValue;
    numberValue = other.numberValue;
    text = other.text;
    wideText = other.wideText;
    // Released last because other may itself be a member of the old object, and dropping that
    // object could destroy other before its texts were copied.
    if (old)
        old->Release();
    return *this;
}

GFxValue::~GFxValue()
{
    if (object)
        object->Release();
}

void GFxValue::SetUndefined()
{
    // The value is fully undefined before the release, since dropping the last reference can
    // destroy the node and the values it holds.
    GFxObjectNode* old = object;
    object = nullptr;
    type = VT_Undefined;
    boolValue = false;
    numberValue = 0.0;
    text.clear();
    wideText.clear();
    if (old)
        old->Release();
}

void GFxValue::SetNull()
{
    // Clearing first drops any object or text held before, so a value only carries content of its
    // current type.
    SetUndefined();
    type = VT_Null;
}

void GFxValue::SetBoolean(bool v)
{
    SetUndefined();
    type = VT_Boolean;
    boolValue = v;
}

void GFxValue::SetNumber(double v)
{
    SetUndefined();
    type = VT_Number;
    numberValue = v;
}

void GFxValue::SetString(const char* v)
{
    HostString copy(v ? v : "");  // v may point into this value
    SetUndefined();
    type = VT_String;
    text = copy;
}

void GFxValue::SetStringW(const wchar_t* v)
{
    // Copied before the clear for the same reason as in SetString: v may be this value's own text.
    std::basic_string<wchar_t, std::char_traits<wchar_t>, CHostAllocator<wchar_t>> copy(v ? v : L"");
    SetUndefined();
    type = VT_StringW;
    wideText = copy;
}

GFxValue GFxValue::FromObject(GFxObjectNode* node)
{
    GFxValue value;
    if (node) {
        // This reference belongs to the returned value; the caller keeps its own and still has to
        // release it.
        node->AddRef();
        value.object = node;
        value.type = node->IsDisplayObject() ? VT_DisplayObject : VT_Object;
    }
    return value;
}

// Tests for presence, not content: a member that was set to undefined still counts.
bool GFxValue::HasMember(const char* name) const
{
    return object && name && object->FindMember(name);
}

bool GFxValue::GetMember(const char* name, GFxValue* out) const
{
    // out may be this very value, as when walking down a path. The assignment then takes over the
    // member before it lets go of the object that contains it.
    const GFxValue* member = (object && name) ? object->FindMember(name) : nullptr;
    if (out) {
        if (member)
            *out = *member;
        else
            out->SetUndefined();
    }
    // Only compared with null, as the assignment to out may already have freed the object the
    // member lived in.
    return member != nullptr;
}

bool GFxValue::SetMember(const char* name, const GFxValue& value)
{
    if (!object || !name || !*name)
        return false;
    GFxMovieView* view = object->GetView();
    // A string for a clip's text goes to the view and returns early, so it is not stored as a
    // member here. Any other type, or a clip whose view is gone, falls through and is stored like
    // an ordinary member.
    if (view && object->IsDisplayObject() && (std::strcmp(name, "text") == 0 || std::strcmp(name, "htmlText") == 0)) {
        if (value.IsString()) {
            view->ShowText(object->GetPath(), value.GetString());
            return true;
        }
        if (value.IsStringW()) {
            view->ShowTextW(object->GetPath(), value.GetStringW());
            return true;
        }
    }
    if (object->IsDisplayObject()) {
        // The clip's own properties.
        DisplayInfo info;
        // Position and scale are set in pairs, so the half not named is filled from the current
        // state: with the clip at (10, 20), setting "_x" to 5 applies (5, 20).
        const DisplayInfo& now = object->GetDisplayInfo();
        if (std::strcmp(name, "_visible") == 0 && value.IsBool())
            info.SetVisible(value.GetBool());
        else if (std::strcmp(name, "_alpha") == 0 && value.IsNumber())
            info.SetAlpha(value.GetNumber());
        else if (std::strcmp(name, "_x") == 0 && value.IsNumber())
            info.SetPosition(value.GetNumber(), now.GetY());
        else if (std::strcmp(name, "_y") == 0 && value.IsNumber())
            info.SetPosition(now.GetX(), value.GetNumber());
        else if (std::strcmp(name, "_xscale") == 0 && value.IsNumber())
            info.SetScale(value.GetNumber(), now.GetYScale());
        else if (std::strcmp(name, "_yscale") == 0 && value.IsNumber())
            info.SetScale(now.GetXScale(), value.GetNumber());
        // With no matching name and type, info has no flags set and this changes nothing.
        object->ApplyDisplayInfo(info);
    }
    // Display properties are stored as members too, so that GetMember finds the value that was
    // set.
    object->SetMember(name, value);
    return true;
}

bool GFxValue::Invoke(const char* name, GFxValue* result, const GFxValue* args, unsigned argCount)
{
    // Cleared before the checks so that a failed call never leaves an old result behind. result
    // must not be this value, or the object would be lost here and the call fail.
    if (result)
        result->SetUndefined();
    if (!object || !name || !*name || (argCount && !args))
        return false;
    GFxMovieView* view = object->GetView();
    if (!view)
        return false;
    // Keep the object while the movie answers: the answer may drop the
    // last other holder.
    GFxObjectNode* node = object;
    node->AddRef();
    const bool found = view->InvokeOnObject(node, name, result, args, argCount);
    node->Release();
    return found;
}

bool GFxValue::GotoAndPlay(const char* frame)
{
    if (!IsDisplayObject() || !frame)
        return false;
    GFxValue arg(frame);
    // Goes through the movie as a method call and does not set the label here, so it fails when
    // the movie does not answer it.
    return Invoke("gotoAndPlay", nullptr, &arg, 1);
}

bool GFxValue::SetDisplayInfo(const DisplayInfo& info)
{
    // The view is also needed below, for the movie's name in the log.
    if (!IsDisplayObject() || !object->GetView())
        return false;
    object->ApplyDisplayInfo(info);
    char args[96] = "";
    // Only visibility is written out; a change of position or alpha alone logs an empty argument
    // text.
    if (info.IsFlagSet(DisplayInfo::V_visible))
        std::snprintf(args, sizeof args, "visible=%s", info.GetVisible() ? "true" : "false");
    HostString name(object->GetPath());
    name += ".setDisplayInfo";
    GFlashControlLog(eFlashLog_Invoke, object->GetView()->GetMovieDef()->GetFileURL(), name.c_str(), args);
    return true;
}

bool GFxValue::GetDisplayInfo(DisplayInfo* out) const
{
    // Needs no view, so the last state of a detached clip can still be read. The flags copied
    // along tell which fields have been set on the clip so far.
    if (!IsDisplayObject() || !out)
        return false;
    *out = object->GetDisplayInfo();
    return true;
}

bool GFxValue::operator==(const GFxValue& other) const
{
    // No conversion between types: the number 1 differs from true, and an 8-bit text from a wide
    // one with the same letters.
    if (type != other.type)
        return false;
    switch (type) {
    case VT_Undefined:
    case VT_Null:
        return true;
    case VT_Boolean:
        return boolValue == other.boolValue;
    case VT_Number:
        return numberValue == other.numberValue;
    case VT_String:
        return text == other.text;
    case VT_StringW:
        return wideText == other.wideText;
    case VT_Object:
    case VT_DisplayObject:
        return object == other.object;
    }
    return false;
}

HostString GFxValue::ToLogText() const
{
    char number[64];
    switch (type) {
    case VT_Undefined:
        return "undefined";
    case VT_Null:
        return "null";
    case VT_Boolean:
        return boolValue ? "true" : "false";
    case VT_Number:
        // Whole numbers come out without a decimal point: 2.0 gives 2, and 1.5 gives 1.5.
        std::snprintf(number, sizeof number, "%.15g", numberValue);
        return number;
    case VT_String:
        return HostString("\"") + text + "\"";
    case VT_StringW: {
        // Wide texts log their 8-bit characters, others as '?'.
        HostString narrow("\"");
        for (wchar_t c : wideText)
            narrow.push_back(c > 0 && c < 256 ? char(c) : '?');
        return narrow + "\"";
    }
    case VT_Object:
    case VT_DisplayObject:
        return HostString("[") + object->GetPath() + "]";
    }
    return "";
}

// ---- GFxObjectNode ------------------------------------------------------------

GFxObjectNode::GFxObjectNode(GFxMovieView* view, const char* path, bool displayObject)
    : view(view), path(path ? path : ""), displayObject(displayObject)
{
}

GFxObjectNode::~GFxObjectNode() {}

// names and values run in parallel, one index for both. The pointer returned points into values,
// so do not keep it across a call that adds or removes members.
const GFxValue* GFxObjectNode::FindMember(const char* name) const
{
    for (std::size_t i = 0; name && i < names.size(); ++i)
        if (names[i] == name)
            return &values[i];
    return nullptr;
}

void GFxObjectNode::SetMember(const char* name, const GFxValue& value)
{
    if (!name)
        return;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            // Replaced in place, so the member keeps its position in the order.
            values[i] = value;
            return;
        }
    names.push_back(name);
    values.push_back(value);
}

void GFxObjectNode::RemoveMember(const char* name)
{
    for (std::size_t i = 0; name && i < names.size(); ++i)
        if (names[i] == name) {
            // Out of the lists before the value goes: releasing it may
            // reach this node again.
            GFxValue dropped = values[i];
            names.erase(names.begin() + std::ptrdiff_t(i));
            values.erase(values.begin() + std::ptrdiff_t(i));
            return;
        }
}

void GFxObjectNode::SetFrameLabel(const char* label)
{
    frameLabel = label ? label : "";
    // A label without a tween leaves the one already playing untouched.
    for (const GFxTween& tween : labelTweens)
        if (tween.label == frameLabel) {
            PlayTween(tween);
            return;
        }
}

void GFxObjectNode::SetLabelTween(const GFxTween& tween)
{
    for (GFxTween& known : labelTweens)
        if (known.label == tween.label) {
            known = tween;
            return;
        }
    labelTweens.push_back(tween);
}

bool GFxObjectNode::HasLabelTween(const char* label) const
{
    for (const GFxTween& tween : labelTweens)
        if (label && tween.label == label)
            return true;
    return false;
}

void GFxObjectNode::PlayTween(const GFxTween& tween)
{
    tweenState.tween = tween;
    tweenState.frame = 0;
    // A tween of no frames is stored but never becomes active.
    tweenState.active = tween.frames > 0;
}

void GFxObjectNode::StepTween()
{
    // For a tween of 3 frames the third step brings frame to 3. A "from" tween then turns
    // inactive, while a "to" tween stays active and further steps stop here.
    if (!tweenState.active || tweenState.frame >= tweenState.tween.frames)
        return;
    ++tweenState.frame;
    // A "from" tween ends where the clip rests; a "to" tween holds its end.
    if (tweenState.frame >= tweenState.tween.frames && tweenState.tween.from)
        tweenState.active = false;
}

void GFxObjectNode::ApplyDisplayInfo(const GFxValue::DisplayInfo& info)
{
    if (info.IsFlagSet(GFxValue::DisplayInfo::V_visible))
        display.SetVisible(info.GetVisible());
    // One flag stands for the pair, as SetPosition marks x and y together; the scale below works
    // the same way.
    if (info.IsFlagSet(GFxValue::DisplayInfo::V_x))
        display.SetPosition(info.GetX(), info.GetY());
    if (info.IsFlagSet(GFxValue::DisplayInfo::V_rotation))
        display.SetRotation(info.GetRotation());
    if (info.IsFlagSet(GFxValue::DisplayInfo::V_xscale))
        display.SetScale(info.GetXScale(), info.GetYScale());
    if (info.IsFlagSet(GFxValue::DisplayInfo::V_alpha))
        display.SetAlpha(info.GetAlpha());
}

void GFxObjectNode::Detach()
{
    // Forgotten first, so that code reached by the releases below finds no view to call.
    view = nullptr;
    // Move the members out first: releasing them may release this node's
    // last holder in turn only after the lists are consistent.
    HostVector<GFxValue> dropped;
    dropped.swap(values);
    names.clear();
    labelTweens.clear();
    // The dropped values are released only when the function returns, after this last access to
    // the node. Its path, frame label, display state and look are kept.
    tweenState = GFxTweenState();
}
