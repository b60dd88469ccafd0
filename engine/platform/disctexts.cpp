// The disc-error texts, one entry for each ELanguage. Languages without
// their own text use the English one. Latin-1 bytes, written as escapes.
#include "engine/platform/discerror.h"

const char aszAPP_NAME[kDiscTextLanguages][64] = {
    "Tamblor Vadiv\x99",  // English
    "Tamblor Vadiv\x99",  // French
    "Tamblor Vadiv\x99",  // Italian
    "Tamblor Vadiv\x99",  // Spanish
    "Tamblor Vadiv\x99",  // German
    "Tamblor Vadiv\x99",  // Japanese
    "Tamblor Vadiv\x99",  // Portuguese
    "Tamblor Vadiv\x99",  // Dutch
    "Tamblor Vadiv\x99",  // Korean
    "Tamblor Vadiv\x99",  // Czech
    "Tamblor Vadiv\x99",  // Hungarian
    "Tamblor Vadiv\x99",  // Polish
    "Tamblor Vadiv\x99",  // Russian
};

const char wiiDiscOutMessage[kDiscTextLanguages][64] = {
    // English
    "Please insert the \n%s disc.",
    // French
    "Veuillez ins\xE9rer le disque \n%s.",
    // Italian
    "Inserisci il disco di \n%s.",
    // Spanish
    "Inserta el disco de \n%s.",
    // German
    "Bitte schiebe die \n%s-Disc ein.",
    // Japanese
    "Please insert the \n%s disc.",
    // Portuguese
    "Please insert the \n%s disc.",
    // Dutch
    "Voer de disk van \n%s in.",
    // Korean
    "Please insert the \n%s disc.",
    // Czech
    "Please insert the \n%s disc.",
    // Hungarian
    "Please insert the \n%s disc.",
    // Polish
    "Please insert the \n%s disc.",
    // Russian
    "Please insert the \n%s disc.",
};

const char wiiDiscRetryMessage[kDiscTextLanguages][128] = {
    // English
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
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
    // Japanese
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
    // Portuguese
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
    // Dutch
    "De disk kan niet worden gelezen. Lees de Wii-handleiding voor meer informatie.",
    // Korean
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
    // Czech
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
    // Hungarian
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
    // Polish
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
    // Russian
    "The disc could not be read. Refer to the Wii Operations Manual for details.",
};

const char wiiDiscFatalMessage[kDiscTextLanguages][200] = {
    // English
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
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
    // Japanese
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
    // Portuguese
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
    // Dutch
    "Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de disk "
        "en zet het Wii-systeem uit. Lees de Wii-handleiding voor meer informatie.",
    // Korean
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
    // Czech
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
    // Hungarian
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
    // Polish
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
    // Russian
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and "
        "turn off the power to the console. Please read the Wii Operations Manual "
        "for further instructions.",
};

