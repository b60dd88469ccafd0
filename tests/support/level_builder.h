// Builds level text (".lvl" files and ".sec" section files) through the
// engine's tagged property writer, for tests and tools.
//
// Items are written in the canonical order of a level file, each only when
// something was added for it: "version", "set-filename", "Dependencies",
// "actor-version-list", "actor-list", "actors" (one block per actor with
// its properties), "list-of-heros", "actor-groups" (one multi-line
// property per group, a member name per line), "section-list",
// "cinemat-version-list", "cinemat-list" (tag "cinemat") and "cinemats".
// Actors and cinematics keep the order in which they were added. Raw text
// can be appended after the items to build damaged files.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CLevelBuilder {
public:
    typedef std::vector<std::pair<std::string, std::string>> Properties;

    CLevelBuilder& version(int value);
    CLevelBuilder& setFilename(const std::string& name);
    CLevelBuilder& dependencies(const std::string& text);
    CLevelBuilder& actorVersion(const std::string& className, int value);
    // Lists the actor in "actor-list"; a block in "actors" follows when it
    // has properties or withBlock is set.
    CLevelBuilder& actor(const std::string& name, const std::string& className, const Properties& properties = {},
                         bool withBlock = false);
    CLevelBuilder& hero(int index, const std::string& actorName);
    CLevelBuilder& group(const std::string& name, const std::vector<std::string>& members);
    CLevelBuilder& section(const std::string& tag, const std::string& name);
    CLevelBuilder& cinematVersion(const std::string& className, int value);
    // Lists the cinematic in "cinemat-list"; a block in "cinemats" follows
    // when it has properties or withBlock is set.
    CLevelBuilder& cinemat(const std::string& name, const Properties& properties = {}, bool withBlock = false);
    // One event of a cinematic's block: its class name and properties.
    struct SCinematEvent {
        std::string className;
        Properties properties;
    };
    // Lists the cinematic and writes its block as the engine reads it: a
    // "properties" block with the cinematic's own properties, then one
    // block per event, tagged with the event's class name.
    CLevelBuilder& cinemat(const std::string& name, const Properties& properties,
                           const std::vector<SCinematEvent>& events);
    // Text written as it is after the items.
    CLevelBuilder& raw(const std::string& text);

    // The level text; empty when the writer refused something (a name the
    // tag rule does not allow).
    std::string build() const;

private:
    struct SEntry {
        std::string name;
        std::string className;
        Properties properties;
        bool withBlock;
        // Cinematics only: properties go into a "properties" block and
        // the events follow it.
        bool eventBlocks = false;
        std::vector<SCinematEvent> events;
    };

    bool hasVersion = false;
    int versionValue = 0;
    bool hasSetFilename = false;
    std::string setFilenameValue;
    bool hasDependencies = false;
    std::string dependenciesText;
    std::vector<std::pair<std::string, int>> actorVersions;
    std::vector<SEntry> actors;
    std::vector<std::pair<int, std::string>> heroes;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::vector<std::pair<std::string, std::string>> sections;
    std::vector<std::pair<std::string, int>> cinematVersions;
    std::vector<SEntry> cinemats;
    std::string rawText;
};

// One key of a spline path's "Keys" block; empty fields are left out.
struct SSplineKeyText {
    std::string keyName;
    std::string position;  // "x, y, z"
    std::string duration;
    std::string focalLength;
};
// The "Keys" block of a spline path's level text: "KeyCount", then one
// "Key_<i>" block per key.
std::string splineKeysText(const std::vector<SSplineKeyText>& keys);
// The level text with `text` written at the end of the named actor's
// property block; the level unchanged when the actor has no block.
std::string withActorBlockText(const std::string& level, const std::string& actorName, const std::string& text);
