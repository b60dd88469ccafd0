// Progress of a run for whoever watches it from outside (vadiv --progress):
// the game and its menus name each phase as it begins (the strap reminder,
// the legal screen, the logos, each menu screen, the song level) and the
// results' score and stars. The program installs the hook that prints the
// lines; without one nothing is said and nothing is formatted.
//
// Main thread only.
#pragma once

// Takes one line of progress without its line feed.
typedef void (*RunProgressHook)(const char* line);

// Null turns the progress off (the default).
void setRunProgressHook(RunProgressHook hook);
// Formats one line and hands it to the hook, when there is one; a line is cut
// at 255 characters.
void runProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));
