/*
 * Collects the parts of a level in memory and writes them out as tagged text in one fixed order.
 * The chained setters only store values, so the order of calls matters only within one list; build
 * does the writing and can be called again, as it changes nothing in the builder. Any refusal by
 * the writer ends the build with an empty string. The two functions at the end work on plain text
 * without the writer: one makes a spline key block, the other puts text into an actor's block of a
 * finished level.
 */
#include "tests/support/level_builder.h"

#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"

#include <cstdio>

namespace {

// Writes the value through the property's own stream, so it may hold line breaks. An empty value
// skips the write but still leaves a property with its tag. A failure returns with the property
// unfinished, which build answers by dropping the whole text.
bool writeText(CWriter& writer, const std::string& tag, const std::string& value, String& error)
{
    COutStream* out = writer.beginProperty(tag.c_str(), error);
    if (!out)
        return false;
    if (!value.empty() && out->write(value.data(), int(value.size())) != int(value.size()))
        return false;
    return writer.endProperty(error);
}

bool writeNumber(CWriter& writer, const std::string& tag, int value, String& error)
{
    return writer.write_int(tag.c_str(), &value, error);
}

// An empty list writes no block at all and counts as success, so unused sections leave no trace.
// Otherwise body runs once per item in list order, and the first false stops the block without
// ending it.
template <typename Item, typename Body>
bool writeBlock(CWriter& writer, const char* name, const std::vector<Item>& items, Body body, String& error)
{
    if (items.empty())
        return true;
    if (!writer.beginBlock(name, error))
        return false;
    for (const Item& item : items)
        if (!body(item))
            return false;
    return writer.endBlock(error);
}

}  // namespace

CLevelBuilder& CLevelBuilder::version(int value)
{
    // The flag tells a version of 0 from one never set. A second call replaces the value.
    hasVersion = true;
    versionValue = value;
    return *this;
}

CLevelBuilder& CLevelBuilder::setFilename(const std::string& name)
{
    hasSetFilename = true;
    setFilenameValue = name;
    return *this;
}

CLevelBuilder& CLevelBuilder::dependencies(const std::string& text)
{
    hasDependencies = true;
    dependenciesText = text;
    return *this;
}

CLevelBuilder& CLevelBuilder::actorVersion(const std::string& className, int value)
{
    // Added without a look for duplicates, so the same class given twice is written twice.
    actorVersions.emplace_back(className, value);
    return *this;
}

CLevelBuilder& CLevelBuilder::actor(const std::string& name, const std::string& className,
                                    const Properties& properties, bool withBlock)
{
    // Properties force a block, as there would be nowhere else to write them. Without properties,
    // withBlock decides between an empty block and none.
    actors.push_back(SEntry{name, className, properties, withBlock || !properties.empty()});
    return *this;
}

CLevelBuilder& CLevelBuilder::hero(int index, const std::string& actorName)
{
    heroes.emplace_back(index, actorName);
    return *this;
}

CLevelBuilder& CLevelBuilder::group(const std::string& name, const std::vector<std::string>& members)
{
    groups.emplace_back(name, members);
    return *this;
}

CLevelBuilder& CLevelBuilder::section(const std::string& tag, const std::string& name)
{
    sections.emplace_back(tag, name);
    return *this;
}

CLevelBuilder& CLevelBuilder::cinematVersion(const std::string& className, int value)
{
    cinematVersions.emplace_back(className, value);
    return *this;
}

CLevelBuilder& CLevelBuilder::cinemat(const std::string& name, const Properties& properties, bool withBlock)
{
    // The class name stays empty because "cinemat-list" writes the name as the value under a fixed
    // tag.
    cinemats.push_back(SEntry{name, "", properties, withBlock || !properties.empty()});
    return *this;
}

CLevelBuilder& CLevelBuilder::cinemat(const std::string& name, const Properties& properties,
                                      const std::vector<SCinematEvent>& events)
{
    // This form has a block even when both properties and events are empty, since the inner
    // "properties" block is written regardless.
    SEntry entry{name, "", properties, true};
    entry.eventBlocks = true;
    entry.events = events;
    cinemats.push_back(entry);
    return *this;
}

CLevelBuilder& CLevelBuilder::raw(const std::string& text)
{
    // Repeated calls add to the text, with no line break put between them.
    rawText += text;
    return *this;
}

std::string CLevelBuilder::build() const
{
    COutStreamMemory out;
    DynamicString error;
    bool ok = true;
    {
        // The writer lives in this inner scope, so it is gone before the buffer of out is read
        // below.
        CWriter writer(out);
        // Unlike writeBlock, this writes the block for an empty list too, which is how withBlock
        // gives an empty block.
        auto propertyBlock = [&](const std::string& tag, const Properties& list) {
            if (!writer.beginBlock(tag.c_str(), error))
                return false;
            for (const auto& property : list)
                if (!writeText(writer, property.first, property.second, error))
                    return false;
            return writer.endBlock(error);
        };
        // A plain entry has its properties directly in its block. One with eventBlocks has them a
        // level deeper: for an event of class "Cut", the block holds "properties" and then "Cut".
        auto properties = [&](const SEntry& entry) {
            if (!entry.eventBlocks)
                return propertyBlock(entry.name, entry.properties);
            if (!writer.beginBlock(entry.name.c_str(), error) || !propertyBlock("properties", entry.properties))
                return false;
            for (const SCinematEvent& event : entry.events)
                if (!propertyBlock(event.className, event.properties))
                    return false;
            return writer.endBlock(error);
        };
        // Filtered copies, so that writeBlock sees an empty list and leaves out "actors" when no
        // actor has a block. The order of adding is kept.
        std::vector<SEntry> actorBlocks;
        for (const SEntry& entry : actors)
            if (entry.withBlock)
                actorBlocks.push_back(entry);
        std::vector<SEntry> cinematBlocks;
        for (const SEntry& entry : cinemats)
            if (entry.withBlock)
                cinematBlocks.push_back(entry);

        // The chain is the order of the file, and && stops at the first refusal so that nothing
        // more goes to a failed writer. An item that was not set counts as success through its
        // negated flag.
        ok = (!hasVersion || writeNumber(writer, "version", versionValue, error)) &&
             (!hasSetFilename || writeText(writer, "set-filename", setFilenameValue, error)) &&
             (!hasDependencies || writeText(writer, "Dependencies", dependenciesText, error)) &&
             writeBlock(writer, "actor-version-list", actorVersions,
                        [&](const std::pair<std::string, int>& v) { return writeNumber(writer, v.first, v.second, error); },
                        error) &&
             writeBlock(writer, "actor-list", actors,
                        [&](const SEntry& a) { return writeText(writer, a.name, a.className, error); }, error) &&
             writeBlock(writer, "actors", actorBlocks, properties, error) &&
             writeBlock(writer, "list-of-heros", heroes,
                        [&](const std::pair<int, std::string>& h) {
                            // Index 2 gives "hero_2". The index comes from the caller and need not
                            // follow the position in the list.
                            char tag[32];
                            std::snprintf(tag, sizeof tag, "hero_%d", h.first);
                            return writeText(writer, tag, h.second, error);
                        },
                        error) &&
             writeBlock(writer, "actor-groups", groups,
                        [&](const std::pair<std::string, std::vector<std::string>>& g) {
                            // Members "a" and "b" become two lines with no break after the last. A
                            // group without members is written as an empty property.
                            std::string lines;
                            for (size_t i = 0; i < g.second.size(); ++i)
                                lines += (i ? "\n" : "") + g.second[i];
                            return writeText(writer, g.first, lines, error);
                        },
                        error) &&
             writeBlock(writer, "section-list", sections,
                        [&](const std::pair<std::string, std::string>& s) {
                            return writeText(writer, s.first, s.second, error);
                        },
                        error) &&
             writeBlock(writer, "cinemat-version-list", cinematVersions,
                        [&](const std::pair<std::string, int>& v) { return writeNumber(writer, v.first, v.second, error); },
                        error) &&
             writeBlock(writer, "cinemat-list", cinemats,
                        [&](const SEntry& c) { return writeText(writer, "cinemat", c.name, error); }, error) &&
             writeBlock(writer, "cinemats", cinematBlocks, properties, error);
        // A refused writer may be left with blocks open; it only accepts
        // being discarded after its failure flag is set.
        if (!ok && !writer.hasFailed())
            while (writer.getDepth() > 0 && writer.endBlock(error)) {
            }
    }
    // A refusal wins over raw text: the result is empty even when raw was called.
    if (!ok)
        return std::string();
    // With nothing but raw text added, the raw text alone is the level.
    if (out.getLength() <= 0)
        return rawText;
    // The length is passed along, so the buffer needs no terminator.
    std::string text(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
    return text + rawText;
}

// KeyCount counts the keys given, and a key with no fields still gets its pair of tags, so the
// numbering has no gaps. Only keyName is put in quotes; the other fields go in as they are.
std::string splineKeysText(const std::vector<SSplineKeyText>& keys)
{
    std::string text = "<Keys>\nKeyCount = " + std::to_string(keys.size()) + "\n";
    for (size_t i = 0; i < keys.size(); ++i) {
        const SSplineKeyText& k = keys[i];
        text += "<Key_" + std::to_string(i) + ">\n";
        if (!k.keyName.empty())
            text += "keyName = \"" + k.keyName + "\"\n";
        if (!k.position.empty())
            text += "position = " + k.position + "\n";
        if (!k.duration.empty())
            text += "duration = " + k.duration + "\n";
        if (!k.focalLength.empty())
            text += "focalLength = " + k.focalLength + "\n";
        text += "</Key_" + std::to_string(i) + ">\n";
    }
    return text + "</Keys>\n";
}

std::string withActorBlockText(const std::string& level, const std::string& actorName, const std::string& text)
{
    const size_t actors = level.find("<actors>");
    if (actors == std::string::npos)
        return level;
    // The search starts at "<actors>" so that text before that block cannot match.
    const size_t end = level.find("</" + actorName + ">", actors);
    if (end == std::string::npos)
        return level;
    std::string out = level;
    // The text lands directly before the closing tag, so it should bring its own line break: "x =
    // 1" with a break, put into an empty block, gives a line of its own above the tag.
    return out.insert(end, text);
}
