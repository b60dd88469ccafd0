// The disc-error texts, one entry for each ELanguage. Languages without
// their own text use the English one. Latin-1 bytes, written as escapes.
#include "engine/platform/discerror.h"

// The closing quote ends the \x99 escape. A digit or a letter from a to f typed straight after it
// would be read as part of the same escape.
#define APP_NAME "Tamblor Vadiv\x99"

#define OUT_ENGLISH \
    "Please insert the \n%s disc."
// Eight rows of wiiDiscRetryMessage expand this macro, so an edit here changes all of them and
// must fit 128 bytes with the terminator.
#define RETRY_ENGLISH \
    "The disc could not be read. Refer to the Wii Operations Manual for details."
// The adjacent literals join into one string with nothing added between them, so each piece
// carries its own trailing space.
#define FATAL_ENGLISH \
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and " \
    "turn off the power to the console. Please read the Wii Operations Manual " \
    "for further instructions."

// Rows are found by position, so their order must follow ELanguage. A list that is too short still
// compiles and leaves empty strings at its end.
const char aszAPP_NAME[kDiscTextLanguages][64] = {
    APP_NAME, APP_NAME, APP_NAME, APP_NAME, APP_NAME, APP_NAME, APP_NAME,
    APP_NAME, APP_NAME, APP_NAME, APP_NAME, APP_NAME, APP_NAME,
};

// Each row needs exactly one %s for the title. The 64 bytes limit the unformatted row, and the
// formatted text can be longer: the English row has 27 characters and grows to 39 with the
// 14-character title.
const char wiiDiscOutMessage[kDiscTextLanguages][64] = {
    OUT_ENGLISH,  // English
    // French
    "Veuillez ins\xE9rer le disque \n%s.",
    // Italian
    "Inserisci il disco di \n%s.",
    // Spanish
    "Inserta el disco de \n%s.",
    // German
    "Bitte schiebe die \n%s-Disc ein.",
    OUT_ENGLISH,  // Japanese
    OUT_ENGLISH,  // Portuguese
    // Dutch
    "Voer de disk van \n%s in.",
    OUT_ENGLISH,  // Korean
    OUT_ENGLISH,  // Czech
    OUT_ENGLISH,  // Hungarian
    OUT_ENGLISH,  // Polish
    OUT_ENGLISH,  // Russian
};

// The French literal is closed after r\xE9 because the next letter, f, is itself a hex digit:
// joined up, \xE9f would be one escape too large for a char.
const char wiiDiscRetryMessage[kDiscTextLanguages][128] = {
    RETRY_ENGLISH,  // English
    // French
    "Impossible de lire le disque. Veuillez vous r\xE9"
        "f\xE9rer au mode d'emploi Wii pour plus de d\xE9tails.",
    // Italian
    "Impossibile leggere il disco. Per maggiori informazioni, consulta il manuale "
        "di istruzioni della console Wii.",
    // Spanish
    "No se puede leer el disco. Consulta el manual de instrucciones de la consola "
        "Wii para obtener m\xE1s informaci\xF3n.",
    // German
    "Diese Disc kann nicht gelesen werden. Bitte lies die Wii-Bedienungsanleitung, "
        "um weitere Informationen zu erhalten.",
    RETRY_ENGLISH,  // Japanese
    RETRY_ENGLISH,  // Portuguese
    // Dutch
    "De disk kan niet worden gelezen. Lees de Wii-handleiding voor meer informatie.",
    RETRY_ENGLISH,  // Korean
    RETRY_ENGLISH,  // Czech
    RETRY_ENGLISH,  // Hungarian
    RETRY_ENGLISH,  // Polish
    RETRY_ENGLISH,  // Russian
};

// The German text is split after Dr\xFC for the same reason, since c is a hex digit. These rows
// hold no %s, so no title goes into them.
const char wiiDiscFatalMessage[kDiscTextLanguages][200] = {
    FATAL_ENGLISH,  // English
    // French
    "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le disque "
        "et \xE9teignez la console. Veuillez vous r\xE9"
        "f\xE9rer au mode d'emploi Wii pour plus de d\xE9tails.",
    // Italian
    "Si \xE8 verificato un errore.\n\nPremi il pulsante EJECT, estrai il disco "
        "e spegni la console. Per maggiori informazioni, consulta il manuale di "
        "istruzioni della console Wii.",
    // Spanish
    "Se ha producido un error.\n\nPulsa el Bot\xF3n EJECT, extrae el disco y "
        "apaga la consola. Consulta el manual de instrucciones de la consola Wii "
        "para obtener m\xE1s informaci\xF3n.",
    // German
    "Ein Fehler ist aufgetreten.\n\nDr\xFC"
        "cke den Ausgabeknopf, entnimm die Disc und schalte die Wii-Konsole aus. "
        "Bitte lies die Wii-Bedienungsanleitung, um weitere Informationen zu erhalten.",
    FATAL_ENGLISH,  // Japanese
    FATAL_ENGLISH,  // Portuguese
    // Dutch
    "Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de disk "
        "en zet het Wii-systeem uit. Lees de Wii-handleiding voor meer informatie.",
    FATAL_ENGLISH,  // Korean
    FATAL_ENGLISH,  // Czech
    FATAL_ENGLISH,  // Hungarian
    FATAL_ENGLISH,  // Polish
    FATAL_ENGLISH,  // Russian
};

#undef APP_NAME
#undef OUT_ENGLISH
#undef RETRY_ENGLISH
#undef FATAL_ENGLISH
