// The voice-over request types shared by the menus (game/ui) and the game's
// voice-over manager (game/vadiv, vo_manager.h): a line's priority, kind
// and speaker. They live here, below both, so a screen can name them.
#pragma once

enum eVOPriority {
    eVOPriority_None = 0,
    eVOPriority_Low = 1,
    eVOPriority_Normal = 2,
    eVOPriority_Medium = 3,
    eVOPriority_High = 4,
    eVOPriority_Immediate = 5,
};

enum eVOType {
    eVOType_Dialog = 0,  // a dialog database entry
    eVOType_Event = 1,   // a sound event by name
};

enum eVOSpeaker {
    eVOSpeaker_Lupa = 0,
    eVOSpeaker_Guide = 0,
    eVOSpeaker_Tupps = 1,
    eVOSpeaker_Rafto = 2,
    eVOSpeaker_Orsina = 3,
    eVOSpeaker_Zwenk = 4,
    eVOSpeaker_Nubi = 5,
    eVOSpeaker_Brask = 6,
    eVOSpeaker_Selira = 7,
    eVOSpeaker_Temmo = 8,
    eVOSpeaker_Vorlia = 9,
    eVOSpeaker_Count = 10,
};
