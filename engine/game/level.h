// Level files: the text file that lists a level's actors by name and class
// with their property text, its heroes, actor groups, level sections and
// cinematics, and names its level set. CGameBase::loadLevel reads one from
// the "world" directory (level_reader.cpp holds the item loop); a level
// section file ("%s.sec", same directory, same syntax) is read nested while
// the "section-list" property that names it is handled, and what it creates
// belongs to the level with the section's number (1 to kMaxLevelSections;
// 0 for the level file itself).
//
// A load either succeeds or leaves no level behind (unloadLevel runs before
// a failed load returns). Every message goes to the caller's error text;
// nothing in a level file is fatal. Main thread only.
#pragma once

// Directory of level and level section files.
constexpr const char* kLvlDirectory = "world";
// Extension of level section files.
constexpr const char* kLevelSectionExtension = "sec";

// Level file versions read; all share one layout.
constexpr int kLevelVersionCurrent = 19;
constexpr int kLevelVersionOldest = 9;

// Longest actor and actor group name in a level file (the stored name keeps
// one character less: the record holds 32 bytes with the terminating zero).
constexpr int kLevelActorNameLength = 32;
// Cinematics one level may hold.
constexpr int kMaxLevelCinemats = 48;
// Stored cinematic and section names: 63 characters and a zero.
constexpr int kLevelCinematNameSize = 64;
