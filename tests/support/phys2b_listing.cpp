// Physics file listings (see phys2b_listing.h).
#include "tests/support/phys2b_listing.h"

#include <cstdio>
#include <cstring>

#include "engine/physics/physobj_def.h"
#include "tests/support/source_text.h"

namespace {

// ---- Names -----------------------------------------------------------------

bool needsEscape(unsigned char c)
{
    // A raw space would split a KEY=VALUE word and a raw '%' would read back as an escape. The
    // outer comparisons also catch control bytes, DEL and bytes from 0x80 up, so the names are
    // written in plain ASCII.
    return c <= ' ' || c > '~' || c == '#' || c == '%' || c == '=' || c == ',';
}

HostString escapeName(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    HostString out;
    // Taking the bytes as unsigned char keeps those from 0x80 up positive, so both table indexes
    // stay within 0 to 15. Byte 0xE9 gives kHex[14] and kHex[9], written "%E9".
    for (unsigned char c : name) {
        if (needsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// False on a '%' not followed by two hex digits, or an escaped zero byte
// (a name ends at its zero in the file).
bool unescapeName(const HostString& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The bounds tests give -1 for a digit past the end, so a cut-off "%4" fails the check
        // below instead of reading beyond the text.
        const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        out += char(hi * 16 + lo);
        // Together with the loop's own step this passes the three characters of the escape:
        // "a%20b" becomes 'a', a space and 'b'.
        i += 2;
    }
    return true;
}

// ---- Writing ---------------------------------------------------------------

HostString number(float f)
{
    char text[32];
    // Nine significant digits are enough for a 32-bit float to read back as the same value: 0.1f
    // is written 0.100000001. The longest result is about 16 characters, well inside the buffer.
    std::snprintf(text, sizeof text, "%.9g", double(f));
    return text;
}

HostString number(int32_t i)
{
    return hostNumber(i);
}

// Joins the values with commas and no spaces, so the list stays one word. A count of zero gives an
// empty string, which CFields::ints reads back as an empty list.
template <class T> HostString list(const T* values, int count)
{
    HostString out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += number(values[i]);
    }
    return out;
}

// Builds one output line by appending " KEY=VALUE" to the keyword. The calls return the line
// itself, so the order of chained calls is the order of keys in the file.
class CLine {
public:
    explicit CLine(const char* keyword) : text(keyword) {}
    CLine& key(const char* k, const HostString& value)
    {
        text += ' ';
        text += k;
        text += '=';
        text += value;
        return *this;
    }
    CLine& key(const char* k, float v) { return key(k, number(v)); }
    CLine& key(const char* k, int32_t v) { return key(k, number(v)); }
    CLine& name(const char* k, const std::string& v) { return key(k, escapeName(v)); }
    // Writes three keys, matching the three that CFields::mass takes; a change to one needs the
    // same change in the other.
    CLine& mass(const SPhys2bMass& m)
    {
        key("mass", m.mass);
        key("centre", list(m.centre, 3));
        return key("inertia", list(m.inertia, 12));
    }
    HostString text;
};

// ---- Reading ---------------------------------------------------------------

// The KEY=VALUE words of one line, each taken at most once.
class CFields {
public:
    // Splits the words after the keyword into fields and stops at the first bad one. The error
    // string is held by reference, so it must outlive this object; the getters and finish() write
    // to it later.
    CFields(const HostVector<HostString>& words, HostString& error) : error(error)
    {
        for (size_t i = 1; i < words.size(); ++i) {
            // The first '=' divides the word, so "name=" is a key with an empty value, while "=5"
            // has no key and is refused.
            const size_t eq = words[i].find('=');
            if (eq == HostString::npos || eq == 0) {
                fail("'" + words[i] + "' is not KEY=VALUE");
                return;
            }
            const HostString k = words[i].substr(0, eq);
            for (const auto& f : fields)
                if (f.key == k) {
                    fail("key '" + k + "' is given twice");
                    return;
                }
            fields.push_back({k, words[i].substr(eq + 1), false});
        }
    }
    bool failed() const { return bad; }

    // The getters share one pattern: a missing key leaves the output at the value the caller gave
    // it, which is how the builder's defaults survive, and a value that does not parse is recorded
    // through fail() without stopping the caller.
    void i32(const char* k, int32_t& out)
    {
        const HostString* v = take(k);
        int n = 0;
        if (v && !parseSourceInt(*v, &n))
            fail(HostString("'") + k + "' wants a whole number, not '" + *v + "'");
        else if (v)
            out = n;
    }
    void f32(const char* k, float& out)
    {
        const HostString* v = take(k);
        float f = 0;
        if (v && !parseSourceFloat(*v, &f))
            fail(HostString("'") + k + "' wants a number, not '" + *v + "'");
        else if (v)
            out = f;
    }
    void floats(const char* k, float* out, int count)
    {
        const HostString* v = take(k);
        if (v && !parseSourceFloatList(*v, out, count))
            fail(HostString("'") + k + "' wants " + hostNumber(count) + " comma-separated numbers");
    }
    void ints(const char* k, std::vector<int32_t>& out)
    {
        const HostString* v = take(k);
        if (!v)
            return;
        out.clear();
        size_t start = 0;
        // The test is <= so that the empty item after a trailing comma still reaches the parser
        // instead of being dropped: for "1," start is 2 and so is the size. A wholly empty value
        // skips the loop and leaves an empty list.
        while (!v->empty() && start <= v->size()) {
            size_t comma = v->find(',', start);
            if (comma == HostString::npos)
                comma = v->size();
            int n = 0;
            if (!parseSourceInt(v->substr(start, comma - start), &n)) {
                fail(HostString("'") + k + "' wants comma-separated whole numbers");
                return;
            }
            out.push_back(n);
            start = comma + 1;
        }
    }
    void name(const char* k, std::string& out)
    {
        const HostString* v = take(k);
        if (v && !unescapeName(*v, out))
            fail(HostString("'") + k + "' has a bad %XX escape");
    }
    void mass(SPhys2bMass& m)
    {
        f32("mass", m.mass);
        floats("centre", m.centre, 3);
        floats("inertia", m.inertia, 12);
    }
    // False when a key was not one of the line's keys.
    bool finish()
    {
        // Call this after the last getter: a field counts as used once a getter has asked for it,
        // so an earlier call would report valid keys as unknown.
        if (bad)
            return false;
        for (const auto& f : fields)
            if (!f.used) {
                fail("unknown key '" + f.key + "'");
                return false;
            }
        return true;
    }

private:
    struct SField {
        HostString key, value;
        bool used;
    };
    // Finds a key's value and marks it used, or returns null if the line lacks it. The pointer
    // goes into the fields vector, which does not grow after the constructor, so it stays valid
    // while the caller parses.
    const HostString* take(const char* k)
    {
        for (auto& f : fields)
            if (f.key == k) {
                f.used = true;
                return &f.value;
            }
        return nullptr;
    }
    void fail(const HostString& message)
    {
        // The first message is kept: the getters go on running after a failure, and a later one
        // must not overwrite the report.
        if (!bad)
            error = message;
        bad = true;
    }

    HostVector<SField> fields;
    HostString& error;
    bool bad = false;
};

// Where each record came from, for the cross-reference checks.
struct SObjectLines {
    int object = 0;
    // Parallel to the definition's vectors: components[i] is the source line of its component i,
    // so the two must be appended together.
    HostVector<int> components, parts, renders, collisions;
};

bool inRange(int i, size_t n)
{
    return i >= 0 && size_t(i) < n;
}

HostString at(int line)
{
    return ":" + hostNumber(line) + ": ";
}

// Runs once the whole listing is read, because a record may refer to lines below it, such as an
// object to a properties record. The failing returns use the comma operator: the message is
// assigned to error, then false is returned. lines runs parallel to b.definitions and gibLines to
// b.gibSets. The first problem found ends the check.
bool checkReferences(const CPhys2bBuilder& b, const HostVector<SObjectLines>& lines,
                     const HostVector<int>& gibLines, HostString& error)
{
    const size_t models = b.models.size();
    for (size_t s = 0; s < b.gibSets.size(); ++s)
        for (const SPhys2bGib& g : b.gibSets[s])
            if (!inRange(g.model, models))
                return error = at(gibLines[s]) + "gib model " + hostNumber(g.model) + " is not a listed model",
                       false;
    for (size_t d = 0; d < b.definitions.size(); ++d) {
        const SPhys2bDefinition& def = b.definitions[d];
        const SObjectLines& l = lines[d];
        // An object must name a listed properties record; the -1 that a component may use is
        // refused here.
        if (!inRange(def.propertiesIndex, b.properties.size()))
            return error = at(l.object) + "props " + hostNumber(def.propertiesIndex) +
                           " is not a listed properties record",
                   false;
        for (size_t c = 0; c < def.components.size(); ++c) {
            const SPhys2bComponent& comp = def.components[c];
            const HostString here = at(l.components[c]);
            if (comp.propertiesIndex != -1 && !inRange(comp.propertiesIndex, b.properties.size()))
                return error = here + "props " + hostNumber(comp.propertiesIndex) +
                               " is neither -1 nor a listed properties record",
                       false;
            if (comp.gibSetIndex != -1 && !inRange(comp.gibSetIndex, b.gibSets.size()))
                return error = here + "gibSet " + hostNumber(comp.gibSetIndex) + " is neither -1 nor a listed gib set",
                       false;
            if (comp.neighbours.size() > size_t(kPhysicsMaxNeighbours))
                return error = here + "a component has at most " + hostNumber(kPhysicsMaxNeighbours) + " neighbours",
                       false;
            for (int32_t n : comp.neighbours)
                if (!inRange(n, def.components.size()))
                    return error = here + "neighbour " + hostNumber(n) + " is not a component of the object", false;
            if (!comp.subObject.empty()) {
                bool found = false;
                // The search starts below the current object, so a definition can name neither
                // itself nor an earlier one. As every such reference points down the list,
                // sub-objects cannot form a loop.
                for (size_t k = d + 1; k < b.definitions.size() && !found; ++k)
                    found = b.definitions[k].name == comp.subObject;
                if (!found)
                    return error = here + "sub-object '" + escapeName(comp.subObject).c_str() +
                                   "' is not an object listed below this one",
                           false;
            }
        }
        for (size_t p = 0; p < def.logicalParts.size(); ++p) {
            const int ci = def.logicalParts[p].componentIndex;
            if (ci != -1 && !inRange(ci, def.components.size()))
                return error = at(l.parts[p]) + "component " + hostNumber(ci) +
                               " is neither -1 nor a component of the object",
                       false;
        }
        for (size_t r = 0; r < def.renderParts.size(); ++r) {
            const SPhys2bRenderPart& rp = def.renderParts[r];
            if (!inRange(rp.logicalPart, def.logicalParts.size()))
                return error = at(l.renders[r]) + "part " + hostNumber(rp.logicalPart) + " is not a part of the object",
                       false;
            if (!inRange(rp.model, models))
                return error = at(l.renders[r]) + "model " + hostNumber(rp.model) + " is not a listed model", false;
        }
        for (size_t c = 0; c < def.collisionParts.size(); ++c) {
            const SPhys2bCollisionPart& cp = def.collisionParts[c];
            if (!inRange(cp.logicalPart, def.logicalParts.size()))
                return error = at(l.collisions[c]) + "part " + hostNumber(cp.logicalPart) +
                               " is not a part of the object",
                       false;
            // The model index is tested for convex parts alone, so a collision part of another
            // type may hold any value there.
            if (cp.type == eGeomType_Convex && !inRange(cp.model, models))
                return error = at(l.collisions[c]) + "a convex part needs a listed model, not " + hostNumber(cp.model),
                       false;
        }
    }
    return true;
}

} // namespace

// Reads line by line into a builder that is cleared first, then checks the cross-references in one
// pass at the end. Records get their index from their position among records of the same kind. On
// failure the builder keeps what was read up to then, so callers should use it only after a true
// result.
bool parsePhys2bListing(const HostVector<HostString>& lines, CPhys2bBuilder& b, HostString& error)
{
    b = CPhys2bBuilder();
    HostVector<SObjectLines> objectLines;
    HostVector<int> gibLines;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        if (w.empty())
            continue;
        const int line = int(n + 1);
        const HostString& kw = w[0];
        HostString message;
        // Taken afresh for each line, because adding a definition may move the vector's storage.
        // It is the latest object, so a model or properties line in between does not end it.
        SPhys2bDefinition* object = b.definitions.empty() ? nullptr : &b.definitions.back();
        // Handled before CFields is built, because MODEL:PART words have no '=' and would be
        // refused there. A gibset line with no further words adds an empty set, which still takes
        // up an index.
        if (kw == "gibset") {
            std::vector<SPhys2bGib> set;
            for (size_t i = 1; i < w.size(); ++i) {
                const size_t colon = w[i].find(':');
                SPhys2bGib g;
                int model = 0, part = 0;
                if (colon == HostString::npos || !parseSourceInt(w[i].substr(0, colon), &model) ||
                    !parseSourceInt(w[i].substr(colon + 1), &part))
                    return error = at(line) + "gib '" + w[i] + "' is not MODEL:PART", false;
                g.model = model;
                g.part = part;
                set.push_back(g);
            }
            b.gibSets.push_back(set);
            gibLines.push_back(line);
            continue;
        }
        // A bad word found here is kept in message and comes out at finish(), so the branches need
        // no check of their own before reading keys.
        CFields f(w, message);
        if (kw == "model") {
            std::string name;
            f.name("name", name);
            if (!f.finish())
                return error = at(line) + message, false;
            b.models.push_back(name);
            continue;
        }
        if (kw == "object") {
            SPhys2bDefinition d;
            f.name("name", d.name);
            f.i32("props", d.propertiesIndex);
            f.f32("hitPoints", d.hitPoints);
            f.mass(d.mass);
            f.i32("trailing", d.trailingValue);
            // finish() reports its own problems through message, so the empty-name test applies to
            // an otherwise good line and the next test catches the rest. A line with "name=" ends
            // up here.
            if (f.finish() && d.name.empty())
                return error = at(line) + "an object needs a name", false;
            if (!message.empty())
                return error = at(line) + message, false;
            // Names must be unique because a component finds its sub-object by name.
            for (const SPhys2bDefinition& other : b.definitions)
                if (other.name == d.name)
                    return error = at(line) + "object '" + escapeName(d.name) + "' is listed twice", false;
            b.definitions.push_back(d);
            // Added in step with b.definitions: the component, part, render and collision branches
            // rely on objectLines.back() belonging to the latest object.
            objectLines.push_back(SObjectLines());
            objectLines.back().object = line;
            continue;
        }
        if (kw == "properties") {
            SPhys2bProperties p;
            f.f32("value0", p.value0);
            f.f32("value1", p.value1);
            for (int i = 0; i < 10; ++i) {
                const HostString k = "name" + hostNumber(i);
                f.name(k.c_str(), p.names[i]);
            }
            f.f32("value2", p.value2);
            f.f32("value3", p.value3);
            f.f32("value4", p.value4);
            f.i32("flags", p.flags);
            f.f32("value5", p.value5);
            f.f32("damageThreshold", p.damageThreshold);
            f.i32("gameInt", p.gameInt);
            f.name("gameEffect", p.gameEffect);
            f.f32("gameValue1", p.gameValue1);
            f.name("gameName", p.gameName);
            f.f32("gameValue2", p.gameValue2);
            if (!f.finish())
                return error = at(line) + message, false;
            b.properties.push_back(p);
            continue;
        }
        // Tested before the check for an object, so a misspelt keyword is reported as unknown even
        // at the top of the listing, where it would otherwise be blamed on a missing object line.
        const bool part = kw == "component" || kw == "part" || kw == "render" || kw == "collision";
        if (!part)
            return error = at(line) + "unknown record '" + kw + "'", false;
        if (!object)
            return error = at(line) + "a " + kw + " line must follow an object line", false;
        SObjectLines& where = objectLines.back();
        if (kw == "component") {
            SPhys2bComponent c;
            f.i32("kind", c.kind);
            f.name("sub", c.subObject);
            f.i32("flags", c.flags);
            f.f32("hitPoints", c.hitPoints);
            f.i32("props", c.propertiesIndex);
            f.i32("aux", c.auxIndex);
            f.i32("states", c.damageStateCount);
            f.i32("gibSet", c.gibSetIndex);
            f.ints("neighbours", c.neighbours);
            if (!f.finish())
                return error = at(line) + message, false;
            // The record and its line number go in together, and only after finish() has passed,
            // so index i means the same component in both vectors.
            object->components.push_back(c);
            where.components.push_back(line);
        } else if (kw == "part") {
            SPhys2bLogicalPart p;
            f.i32("kind", p.kind);
            f.i32("component", p.componentIndex);
            f.i32("state", p.damageState);
            f.mass(p.mass);
            if (!f.finish())
                return error = at(line) + message, false;
            object->logicalParts.push_back(p);
            where.parts.push_back(line);
        } else if (kw == "render") {
            SPhys2bRenderPart r;
            f.i32("part", r.logicalPart);
            f.i32("model", r.model);
            f.i32("modelPart", r.part);
            if (!f.finish())
                return error = at(line) + message, false;
            object->renderParts.push_back(r);
            where.renders.push_back(line);
        } else {
            SPhys2bCollisionPart c;
            f.i32("part", c.logicalPart);
            f.i32("model", c.model);
            f.i32("handle", c.handle);
            f.i32("type", c.type);
            f.floats("offset", c.offset, 3);
            f.floats("size", c.size, 3);
            f.floats("rotation", c.rotation, 9);
            f.i32("ground", c.groundType);
            f.i32("material", c.material);
            if (!f.finish())
                return error = at(line) + message, false;
            object->collisionParts.push_back(c);
            where.collisions.push_back(line);
        }
    }
    if (b.definitions.empty())
        return error = ": the listing has no object", false;
    return checkReferences(b, objectLines, gibLines, error);
}

// Writes the records in index order, since the reader numbers them by position; any reordering
// within a kind would change what the indexes mean. Nothing is validated here.
HostString writePhys2bListing(const CPhys2bBuilder& b)
{
    HostString out;
    const auto put = [&out](const CLine& l) {
        out += l.text;
        out += '\n';
    };
    for (const std::string& m : b.models) {
        CLine l("model");
        put(l.name("name", m));
    }
    for (const std::vector<SPhys2bGib>& set : b.gibSets) {
        CLine l("gibset");
        for (const SPhys2bGib& g : set)
            l.text += " " + hostNumber(g.model) + ":" + hostNumber(g.part);
        put(l);
    }
    // An object's component, part, render and collision lines must come before the next object
    // line, because the reader attaches them to the latest object.
    for (const SPhys2bDefinition& d : b.definitions) {
        CLine o("object");
        o.name("name", d.name).key("props", d.propertiesIndex).key("hitPoints", d.hitPoints);
        o.mass(d.mass).key("trailing", d.trailingValue);
        put(o);
        for (const SPhys2bComponent& c : d.components) {
            CLine l("  component");
            l.key("kind", c.kind).name("sub", c.subObject).key("flags", c.flags).key("hitPoints", c.hitPoints);
            l.key("props", c.propertiesIndex).key("aux", c.auxIndex).key("states", c.damageStateCount);
            l.key("gibSet", c.gibSetIndex).key("neighbours", list(c.neighbours.data(), int(c.neighbours.size())));
            put(l);
        }
        for (const SPhys2bLogicalPart& p : d.logicalParts) {
            CLine l("  part");
            l.key("kind", p.kind).key("component", p.componentIndex).key("state", p.damageState).mass(p.mass);
            put(l);
        }
        for (const SPhys2bRenderPart& r : d.renderParts) {
            CLine l("  render");
            l.key("part", r.logicalPart).key("model", r.model).key("modelPart", r.part);
            put(l);
        }
        for (const SPhys2bCollisionPart& c : d.collisionParts) {
            CLine l("  collision");
            l.key("part", c.logicalPart).key("model", c.model).key("handle", c.handle).key("type", c.type);
            l.key("offset", list(c.offset, 3)).key("size", list(c.size, 3)).key("rotation", list(c.rotation, 9));
            l.key("ground", c.groundType).key("material", c.material);
            put(l);
        }
    }
    // Properties come last although objects refer to them; this works because the reader checks
    // references after the final line.
    for (const SPhys2bProperties& p : b.properties) {
        CLine l("properties");
        l.key("value0", p.value0).key("value1", p.value1);
        for (int i = 0; i < 10; ++i)
            l.name(("name" + hostNumber(i)).c_str(), p.names[i]);
        l.key("value2", p.value2).key("value3", p.value3).key("value4", p.value4).key("flags", p.flags);
        l.key("value5", p.value5).key("damageThreshold", p.damageThreshold).key("gameInt", p.gameInt);
        l.name("gameEffect", p.gameEffect).key("gameValue1", p.gameValue1).name("gameName", p.gameName);
        l.key("gameValue2", p.gameValue2);
        put(l);
    }
    return out;
}
