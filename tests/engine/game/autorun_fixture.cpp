/*
 * Gives each test a fresh folder and its own game object. SetUp points the engine at the folder
 * before it creates the game, and TearDown deletes the game before it removes the folder. The
 * helpers build their paths from the same folder string, so they reach the files the engine works
 * on.
 */
#include "tests/engine/game/autorun_fixture.h"

#include "engine/game/autorun.h"
#include "engine/game/devfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void CAutorunGame::setLevelName(const char* name)
{
    std::snprintf(levelName, sizeof levelName, "%s", name);
}

void CAutorunGame::setCinemats(int count, CCinemat* const* list)
{
    cinematCount = count;
    for (int i = 0; i < count; ++i)
        cinemats[i] = list[i];
}

void DevFolderTest::SetUp()
{
    ASSERT_TRUE(scratch.init("vadiv_devfiles_"));
    folder = scratch.path();
    setDevFileFolder(folder.c_str());
    // The level name is a global, so one left by an earlier test would otherwise show up here.
    gLevelToLoad[0] = 0;
    game = new CAutorunGame;
}

void DevFolderTest::TearDown()
{
    delete game;
    game = nullptr;
    setDevFileFolder("");
    scratch.kill();
}

void DevFolderTest::writeLines(const char* name, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    writeText(name, text);
}

void DevFolderTest::writeText(const char* name, const std::string& text)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << text;
}

std::string DevFolderTest::readText(const char* name) const
{
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text;
    for (char c : buffer.str())
        if (c != '\r')
            text += c;
    return text;
}

bool DevFolderTest::exists(const char* name) const
{
    return std::filesystem::exists(folder + "/" + name);
}

int DevFolderTest::logCount(const std::string& part) const
{
    const std::string log = readText(kAutorunLogFilename);
    int n = 0;
    // Occurrences are counted, not lines: the search resumes one character after each hit, so two
    // on one line count as two.
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
        ++n;
    return n;
}
