// The program-wide quit request of the menus.
//
// gQuitFlag is 0 at start; the screen container sets it to 1 when the menus
// answer "quit the program", and nothing clears it. The flag installs
// itself as the foundation's quit source (quit_request.h) during static
// initialisation, so package loading, level preparation and video playback
// see it without naming this library.
#pragma once

extern int gQuitFlag;
