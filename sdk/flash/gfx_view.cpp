// The Flash kit stand-in's movie view.
#include "sdk/flash/gfx_view.h"

#include <cstdio>
#include <cstring>

#include "sdk/flash/control.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_renderer.h"

namespace {

using WideString = std::basic_string<wchar_t, std::char_traits<wchar_t>, CHostAllocator<wchar_t>>;

// splitPath refuses levels above this. It also keeps levelName within its buffer: "_level9999" is
// 10 characters plus the terminator, and the buffer holds 16.
const int kMaxLevel = 9999;

// A path split into its level and member names; false when it is bad.
// A name without a level is a member of _root.
bool splitPath(const char* path, int* level, HostVector<HostString>* names)
{
    if (!path || !*path)
        return false;
    // Works on a copy so that a bare name can get its level: "SYSTEM_WII" becomes
    // "_root.SYSTEM_WII" before the validity check.
    HostString full(path);
    if (full.compare(0, 5, "_root") != 0 && full.compare(0, 6, "_level") != 0)
        full = HostString("_root.") + full;
    if (!GFxIsValidPath(full.c_str()))
        return false;
    std::size_t at = 0;
    if (full.compare(0, 5, "_root") == 0) {
        *level = 0;
        at = 5;
    } else {
        at = 6;
        // The digits after "_level" give the number. "_level12.a.b" yields 12 and leaves at on the
        // '.' at index 8; "_level0" ends up as level 0, the same as "_root".
        int n = 0;
        while (at < full.size() && full[at] >= '0' && full[at] <= '9')
            n = n * 10 + (full[at++] - '0');
        *level = n;
    }
    names->clear();
    // Each round starts with at on a '.' and ends with it on the next '.' or at the end. For
    // "_level12.a.b" that gives "a" (index 9) and then "b" (index 11). A path that is only a level
    // leaves names empty, which callers test for.
    while (at < full.size()) {
        const std::size_t start = at + 1;  // past the '.'
        std::size_t end = full.find('.', start);
        if (end == HostString::npos)
            end = full.size();
        names->push_back(full.substr(start, end - start));
        at = end;
    }
    // The outputs are already written when the level is out of range, so callers may use them only
    // after a true result.
    return *level <= kMaxLevel;
}

// Level 0 is always spelled "_root", so "_level0.x" and "_root.x" produce the same node path.
// RemoveObject compares such paths as text and depends on this single spelling.
HostString levelName(int level)
{
    if (level == 0)
        return "_root";
    char text[16];
    std::snprintf(text, sizeof text, "_level%d", level);
    return text;
}

HostString argsText(const GFxValue* args, unsigned count)
{
    HostString text;
    // Null args give an empty text whatever the count, since this only feeds the log.
    for (unsigned i = 0; args && i < count; ++i) {
        if (i)
            text += ", ";
        text += args[i].ToLogText();
    }
    return text;
}

// The format list's arguments as values; false when the list is bad.
bool formatArgs(const char* format, va_list args, HostVector<GFxValue>* out)
{
    out->clear();
    if (!format)
        return true;
    const char* p = format;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (*p != '%')
            return false;
        ++p;
        if (*p == 's') {
            const char* text = va_arg(args, const char*);
            out->push_back(GFxValue(text ? text : ""));
            ++p;
        } else if (*p == 'd') {
            // Numbers are all stored as double, which holds each 32-bit int and unsigned exactly.
            out->push_back(GFxValue(double(va_arg(args, int))));
            ++p;
        } else if (*p == 'u') {
            out->push_back(GFxValue(double(va_arg(args, unsigned))));
            ++p;
        } else if (*p == 'f') {
            out->push_back(GFxValue(va_arg(args, double)));
            ++p;
        } else if (p[0] == 'l' && p[1] == 's') {
            const wchar_t* text = va_arg(args, const wchar_t*);
            out->push_back(GFxValue(text ? text : L""));
            p += 2;
        } else {
            // An unknown specifier ends the parse, because the type of its argument is unknown and
            // the arguments after it could not be read.
            return false;
        }
        while (*p == ' ')
            ++p;
        // Values must be separated by a comma: "%s%d" and "%s %d" fail in the last branch, and
        // "%s," fails here. "%s, " fails at the start of the next round, where no '%' follows the
        // spaces.
        if (*p == ',') {
            ++p;
            if (!*p)
                return false;
        } else if (*p) {
            return false;
        }
    }
    return true;
}

WideString widen(const char* text)
{
    WideString wide;
    // Bytes are read as unsigned so that 0xE9 becomes the wide character 0xE9 and not a negative
    // value. Each byte gives one character; multi-byte sequences are not decoded.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
        wide.push_back(wchar_t(*p));
    return wide;
}

HostString narrow(const wchar_t* text)
{
    HostString out;
    // The reverse of widen for 1 to 255. Anything above, such as 0x20AC, becomes '?', so a
    // translated text can lose characters here.
    for (const wchar_t* p = text; p && *p; ++p)
        out.push_back(*p > 0 && *p < 256 ? char(*p) : '?');
    return out;
}

}  // namespace

// The order matters: the references are taken first because MakeItems shows texts through the
// translator, and OnStart comes last so that the behaviour finds the root level and the movie
// file's objects in place. def may be null; the movie then starts with an empty root.
GFxMovieView::GFxMovieView(GFxMovieDef* def, GFxBehaviour* behaviour, GFxTranslator* translator,
                           GFxExternalInterface* handler, GFxRenderConfig* renderConfig)
    : behaviour(behaviour)
{
    GHoldRef(this->def, def);
    GHoldRef(this->translator, translator);
    GHoldRef(this->externalInterface, handler);
    GHoldRef(this->renderConfig, renderConfig);
    GFlashControlAddView(this);
    GFlashControlLogMovie(def ? def->GetFileURL() : "");
    // The root must exist even when the movie file has no items, since FindObject, SetVariable and
    // Invoke do not make missing objects.
    level(0, true);
    if (const GFxMovieFile* movie = def ? def->GetMovieFile() : nullptr)
        MakeItems(*movie, "_root");
    if (behaviour)
        behaviour->OnStart(*this);
}

HostString GFxMapRootPath(const char* path, const char* root)
{
    if (!path)
        return HostString();
    const std::size_t rootLength = std::strncmp(path, "_root", 5) == 0     ? 5
                                   : std::strncmp(path, "_level0", 7) == 0 ? 7
                                                                           : 0;
    // "_level0" only when the name ends there ("_level01" is level 1).
    if (rootLength && (path[rootLength] == '\0' || path[rootLength] == '.'))
        return HostString(root ? root : "_root") + (path + rootLength);
    return path;
}

void GFxMovieView::MakeItems(const GFxMovieFile& movie, const char* root)
{
    // Items are applied in file order, and an object keeps the kind it was first made with. A
    // child listed before its clip makes that parent a plain object, and the later clip item then
    // finds it and does not replace it.
    for (const GFxMovieFile::Item& item : movie.items) {
        const HostString path = GFxMapRootPath(item.path.c_str(), root);
        switch (item.kind) {
        case GFxMovieFile::Item_Clip:
            if (GFxObjectNode* node = MakeObject(path.c_str(), true)) {
                node->ApplyDisplayInfo(item.display);
                node->MergeLook(item.look);
            }
            break;
        case GFxMovieFile::Item_Object:
            MakeObject(path.c_str(), false);
            break;
        case GFxMovieFile::Item_Member: {
            // "_root.header.title" sets "title" on "_root.header", which is made when missing. A
            // path without a '.' has no parent to set it on and is skipped.
            const std::size_t dot = path.rfind('.');
            GFxObjectNode* parent = dot == HostString::npos ? nullptr : MakeObject(path.substr(0, dot).c_str(), false);
            if (parent)
                parent->SetMember(path.substr(dot + 1).c_str(), item.value);
            break;
        }
        case GFxMovieFile::Item_Text:
            ShowText(path.c_str(), item.value.GetString());
            // ShowText has made the field by now unless the path was refused, so a lookup is
            // enough.
            if (GFxObjectNode* node = FindObject(path.c_str())) {
                node->ApplyDisplayInfo(item.display);
                node->MergeLook(item.look);
            }
            break;
        }
    }
    // Tweens come after all the items, so clips the items describe already have their display info
    // and look; a path not made so far gets a new clip.
    for (const GFxMovieFile::Anim& anim : movie.anims) {
        const HostString path = GFxMapRootPath(anim.path.c_str(), root);
        if (GFxObjectNode* node = MakeObject(path.c_str(), true))
            node->SetLabelTween(anim.tween);
    }
}

GFxMovieView::~GFxMovieView()
{
    GFlashControlRemoveView(this);
    // The behaviour goes while the objects still exist, and the queue is emptied before they are
    // detached because its arguments may refer to them.
    delete behaviour;
    behaviour = nullptr;
    queue.clear();
    HostVector<GFxObjectNode*> dropped;
    // The list is moved out first, so the view no longer lists any object while they are being
    // taken apart. All are detached before the first reference is given back.
    dropped.swap(objects);
    for (GFxObjectNode* node : dropped)
        node->Detach();
    for (GFxObjectNode* node : dropped)
        node->Release();
    // levels holds plain pointers; the reference to a level's node is the one in objects, so
    // nothing is released here.
    levels.clear();
    levelNumbers.clear();
    GHoldRef(externalInterface, static_cast<GFxExternalInterface*>(nullptr));
    GHoldRef(renderConfig, static_cast<GFxRenderConfig*>(nullptr));
    GHoldRef(translator, static_cast<GFxTranslator*>(nullptr));
    GHoldRef(def, static_cast<GFxMovieDef*>(nullptr));
}

GFxObjectNode* GFxMovieView::level(int n, bool make)
{
    // levels and levelNumbers run in parallel: the same index in both is one level, so every
    // insertion and removal must touch both.
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levelNumbers[i] == n)
            return levels[i];
    if (!make)
        return nullptr;
    GFxObjectNode* node = new GFxObjectNode(this, levelName(n).c_str(), true);
    if (!node)
        return nullptr;
    objects.push_back(node);  // the view's reference
    levels.push_back(node);
    levelNumbers.push_back(n);
    return node;
}

// Walks down from the level, making what is missing. "header.dtText" with displayObject set makes
// "_root.header" as a plain object and "_root.header.dtText" as a clip. Objects that already exist
// are returned as they are, whatever displayObject says.
GFxObjectNode* GFxMovieView::MakeObject(const char* path, bool displayObject)
{
    int levelNumber = 0;
    HostVector<HostString> names;
    if (!splitPath(path, &levelNumber, &names))
        return nullptr;
    GFxObjectNode* node = level(levelNumber, true);
    HostString nodePath = levelName(levelNumber);
    for (std::size_t i = 0; node && i < names.size(); ++i) {
        // The path is built from the names asked for, so an object made below an alias is recorded
        // under the alias. RemoveObject later matches on this recorded path.
        nodePath += ".";
        nodePath += names[i];
        const GFxValue* member = node->FindMember(names[i].c_str());
        if (member && member->IsObject()) {
            node = member->GetObjectNode();
            continue;
        }
        // An undefined member is replaced by a new object, but a number or string in the way is
        // kept and the call fails.
        if (member && !member->IsUndefined())
            return nullptr;  // a member that is no object
        GFxObjectNode* child = new GFxObjectNode(this, nodePath.c_str(), displayObject && i + 1 == names.size());
        if (!child)
            return nullptr;
        objects.push_back(child);  // the view's reference
        node->SetMember(names[i].c_str(), GFxValue::FromObject(child));
        node = child;
    }
    return node;
}

GFxObjectNode* GFxMovieView::FindObject(const char* path) const
{
    int levelNumber = 0;
    HostVector<HostString> names;
    if (!splitPath(path, &levelNumber, &names))
        return nullptr;
    // The cast only serves to share level(); with make false it changes nothing. The result is a
    // borrowed pointer without a reference for the caller.
    GFxObjectNode* node = const_cast<GFxMovieView*>(this)->level(levelNumber, false);
    for (std::size_t i = 0; node && i < names.size(); ++i) {
        const GFxValue* member = node->FindMember(names[i].c_str());
        node = (member && member->IsObject()) ? member->GetObjectNode() : nullptr;
    }
    return node;
}

void GFxMovieView::RemoveObject(const char* path)
{
    int levelNumber = 0;
    HostVector<HostString> names;
    if (!splitPath(path, &levelNumber, &names))
        return;
    GFxObjectNode* node = FindObject(path);
    if (!node)
        return;
    // Rebuilds the path in its normal form, "header.x" as "_root.header.x", so that it can be
    // compared with the paths the nodes carry.
    HostString full = levelName(levelNumber);
    for (const HostString& name : names)
        full += "." + name;
    if (names.empty()) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (levels[i] == node) {
                levels.erase(levels.begin() + std::ptrdiff_t(i));
                levelNumbers.erase(levelNumbers.begin() + std::ptrdiff_t(i));
                break;
            }
        }
    } else if (GFxObjectNode* parent = FindObject(full.substr(0, full.rfind('.')).c_str())) {
        parent->RemoveMember(names.back().c_str());
    }
    // An object that is only a member here (made under another path)
    // stays: only what was made below the path goes.
    if (full != node->GetPath())
        return;
    // Matches whole names only: for "_root.a", "_root.a" and "_root.a.b" match, but "_root.ab"
    // does not. Reading at[full.size()] stays in bounds, because an equal prefix means the text is
    // at least that long.
    auto within = [&full](const char* at) {
        const char after = std::strncmp(at, full.c_str(), full.size()) == 0 ? at[full.size()] : 'x';
        return after == '\0' || after == '.';
    };
    // An unloaded clip answers nothing more.
    for (std::size_t i = 0; i < queue.size();) {
        if (!queue[i].owner.empty() && within(queue[i].owner.c_str()))
            queue.erase(queue.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    // Calls already due have left the queue. Advance is looping over them by index, so they are
    // marked and not erased.
    if (delivering)
        for (SQueued& call : *delivering)
            if (!call.owner.empty() && within(call.owner.c_str()))
                call.dropped = true;
    HostVector<GFxObjectNode*> dropped;
    std::size_t kept = 0;
    // Compacts objects in place and keeps the order of those that stay. The dropped ones are out
    // of the list before Detach and Release run on them.
    for (GFxObjectNode* object : objects) {
        if (within(object->GetPath()))
            dropped.push_back(object);
        else
            objects[kept++] = object;
    }
    objects.resize(kept);
    for (GFxObjectNode* object : dropped)
        object->Detach();
    for (GFxObjectNode* object : dropped)
        object->Release();  // the view's reference
}

int GFxMovieView::GetDelay(const char* name, int fallback) const
{
    const GFxMovieFile* movie = def ? def->GetMovieFile() : nullptr;
    return movie ? movie->GetDelay(name, fallback) : fallback;
}

const char* GFxMovieView::GetParam(const char* name) const
{
    const GFxMovieFile* movie = def ? def->GetMovieFile() : nullptr;
    return movie ? movie->GetParam(name) : nullptr;
}

// Neither parameter is used: each call is one frame. The order is due calls collected, tweens
// stepped, behaviour run, calls delivered, so OnFrame sees the new tween positions.
void GFxMovieView::Advance(float, unsigned)
{
    AddRef();  // the game may release the view inside a callback
    ++frames;
    HostVector<SQueued> due;
    for (std::size_t i = 0; i < queue.size();) {
        // A delay of 1 reaches 0 in the next Advance, and a delay of 3 in the third. Since this
        // runs before OnFrame and the callbacks, a call they queue with a delay of 1 waits for the
        // following frame.
        if (--queue[i].frames <= 0) {
            due.push_back(queue[i]);
            queue.erase(queue.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    for (GFxObjectNode* node : objects)
        node->StepTween();
    if (behaviour)
        behaviour->OnFrame(*this);
    // A call may remove a clip whose calls are due in this frame as well.
    HostVector<SQueued>* outer = delivering;
    delivering = &due;
    // due is a local copy, so callbacks that add to or erase from the queue leave the method and
    // arguments being delivered intact.
    for (std::size_t i = 0; i < due.size(); ++i)
        if (!due[i].dropped)
            deliver(due[i].method.c_str(), due[i].args.data(), unsigned(due[i].args.size()));
    delivering = outer;
    // This may destroy the view, so no member may be touched after it.
    Release();
}

bool GFxMovieView::HandleEvent(const GFxEvent& event)
{
    if (event.Type != GFxEvent::KeyDown && event.Type != GFxEvent::KeyUp)
        return false;
    // The cast relies on Type alone, so whoever sends a KeyDown or KeyUp must pass a GFxKeyEvent.
    const GFxKeyEvent& key = static_cast<const GFxKeyEvent&>(event);
    char code[16];
    std::snprintf(code, sizeof code, "%d", int(key.KeyCode));
    GFlashControlLog(eFlashLog_Key, def ? def->GetFileURL() : "", event.Type == GFxEvent::KeyDown ? "down" : "up",
                     code);
    AddRef();
    if (behaviour)
        behaviour->OnKey(*this, key);
    Release();
    return true;
}

bool GFxMovieView::SetVariable(const char* path, const GFxValue& value, SetVarType)
{
    int levelNumber = 0;
    HostVector<HostString> names;
    // A level itself cannot be assigned, so "_root" alone fails. Missing parents are not made:
    // "a.b.c" needs "_root.a.b" to exist already. Failed calls return before the log entry.
    if (!splitPath(path, &levelNumber, &names) || names.empty())
        return false;
    HostString parentPath = levelName(levelNumber);
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        parentPath += "." + names[i];
    GFxObjectNode* parent = FindObject(parentPath.c_str());
    if (!parent)
        return false;
    GFlashControlLog(eFlashLog_Variable, def ? def->GetFileURL() : "", path, value.ToLogText().c_str());
    GFxValue object = GFxValue::FromObject(parent);
    return object.SetMember(names.back().c_str(), value);
}

bool GFxMovieView::GetVariable(GFxValue* out, const char* path) const
{
    // Cleared first so that every failing return leaves out undefined. out may be null when only
    // the existence of the path matters.
    if (out)
        out->SetUndefined();
    int levelNumber = 0;
    HostVector<HostString> names;
    if (!splitPath(path, &levelNumber, &names))
        return false;
    if (names.empty()) {
        GFxObjectNode* node = const_cast<GFxMovieView*>(this)->level(levelNumber, false);
        if (node && out)
            *out = GFxValue::FromObject(node);
        return node != nullptr;
    }
    HostString parentPath = levelName(levelNumber);
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        parentPath += "." + names[i];
    GFxObjectNode* parent = FindObject(parentPath.c_str());
    const GFxValue* member = parent ? parent->FindMember(names.back().c_str()) : nullptr;
    if (member && out)
        *out = *member;
    // A member that exists but is undefined still counts as found.
    return member != nullptr;
}

bool GFxMovieView::Invoke(const char* method, GFxValue* result, const GFxValue* args, unsigned argCount)
{
    if (result)
        result->SetUndefined();
    if (!method || (argCount && !args))
        return false;
    HostString target = "_root";
    HostString name = method;
    // "_root.header.vShow" splits into the object "_root.header" and the function "vShow"; without
    // a '.' the function belongs to "_root". The call is logged even when the object turns out not
    // to exist.
    const char* dot = std::strrchr(method, '.');
    if (dot) {
        target.assign(method, std::size_t(dot - method));
        name = dot + 1;
    }
    GFxObjectNode* node = FindObject(target.c_str());
    GFlashControlLog(eFlashLog_Invoke, def ? def->GetFileURL() : "", method, argsText(args, argCount).c_str());
    if (!node || name.empty() || !behaviour)
        return false;
    // The behaviour may cause the view to be released or the object to be removed, so both are
    // held through the call. The result is kept in a local because the view may be gone after
    // Release.
    AddRef();
    node->AddRef();
    const bool found = behaviour->OnInvoke(*this, *node, name.c_str(), args, argCount, result);
    node->Release();
    Release();
    return found;
}

bool GFxMovieView::Invoke(const char* method, GFxValue* result, const char* argFormat, ...)
{
    va_list args;
    va_start(args, argFormat);
    const bool found = InvokeArgs(method, result, argFormat, args);
    va_end(args);
    return found;
}

bool GFxMovieView::InvokeArgs(const char* method, GFxValue* result, const char* argFormat, va_list args)
{
    HostVector<GFxValue> values;
    // formatArgs consumes the list it is given, so it works on a copy and the caller's list stays
    // where it was.
    va_list copy;
    va_copy(copy, args);
    const bool good = formatArgs(argFormat, copy, &values);
    va_end(copy);
    if (!good) {
        if (result)
            result->SetUndefined();
        return false;
    }
    // With no values data() may be null, which the other Invoke accepts because the count is 0.
    return Invoke(method, result, values.data(), unsigned(values.size()));
}

bool GFxMovieView::InvokeOnObject(GFxObjectNode* node, const char* method, GFxValue* result, const GFxValue* args,
                                  unsigned argCount)
{
    // A node of another view is refused, as this view's behaviour must not run on it. The joined
    // name is only for the log: method goes to the behaviour as given and is not split at a '.'.
    if (!node || !method || node->GetView() != this)
        return false;
    HostString name = HostString(node->GetPath()) + "." + method;
    GFlashControlLog(eFlashLog_Invoke, def ? def->GetFileURL() : "", name.c_str(), argsText(args, argCount).c_str());
    if (!behaviour)
        return false;
    AddRef();
    const bool found = behaviour->OnInvoke(*this, *node, method, args, argCount, result);
    Release();
    return found;
}

void GFxMovieView::QueueCallback(int frames, const char* method, const GFxValue* args, unsigned argCount,
                                 const char* owner)
{
    // Muting is checked here and again in deliver, so a call queued before the movie was muted is
    // dropped too if it comes due while muted.
    if (!method || (argCount && !args) || (def && GFlashControlIsMuted(def->GetFileURL())))
        return;
    // An immediate call does not enter the queue, and owner plays no part in it. The view is held
    // because the handler may release it.
    if (frames <= 0) {
        AddRef();
        deliver(method, args, argCount);
        Release();
        return;
    }
    SQueued call;
    call.frames = frames;
    call.method = method;
    // The values are copied, so the caller's array need not outlive this call.
    call.args.assign(args, args + argCount);
    call.owner = owner ? owner : "";
    queue.push_back(call);
}

void GFxMovieView::deliver(const char* method, const GFxValue* args, unsigned argCount)
{
    if (def && GFlashControlIsMuted(def->GetFileURL()))
        return;
    GFlashControlLog(eFlashLog_Callback, def ? def->GetFileURL() : "", method, argsText(args, argCount).c_str());
    GFxExternalInterface* handler = externalInterface;
    if (!handler)
        return;
    // The handler is held through its own call, since it may replace or clear the view's external
    // interface, which would drop the view's reference.
    handler->AddRef();
    handler->Callback(this, method, args, argCount);
    handler->Release();
}

void GFxMovieView::ShowText(const char* path, const char* text)
{
    const WideString wide = widen(text ? text : "");
    ShowTextW(path, wide.c_str());
}

void GFxMovieView::ShowTextW(const char* path, const wchar_t* text)
{
    GFxObjectNode* node = MakeObject(path, true);
    if (!node)
        return;
    HostString shown;
    if (translator) {
        // A translator that finds nothing leaves info untranslated, and the original text is
        // shown, so both plain text and translation keys can be passed.
        GFxTranslator::TranslateInfo info(text);
        translator->Translate(&info);
        shown = narrow(info.IsTranslated() ? info.GetResult() : text);
    } else {
        shown = narrow(text);
    }
    // The member holds the translated, narrowed text, which is what GetShownText and a GetVariable
    // on the field's "text" read back.
    node->SetMember("text", GFxValue(shown.c_str()));
    GFlashControlLog(eFlashLog_Text, def ? def->GetFileURL() : "", node->GetPath(),
                     (HostString("\"") + shown + "\"").c_str());
}

HostString GFxMovieView::GetShownText(const char* path) const
{
    GFxObjectNode* node = FindObject(path);
    const GFxValue* text = node ? node->FindMember("text") : nullptr;
    return text ? HostString(text->GetString()) : HostString();
}
