// What scripts see of characters besides the class's own methods: the two
// global functions of animation syncing (CharacterGlobals), the inventory
// enumeration (CharacterTypesGlobals), and the developer variables the
// character class registers. The class's methods, properties and the walk
// record's script class are in character_script.cpp too. Main thread only.
#pragma once

// Script enumeration "EInventoryItem".
enum EInventoryItem {
    eInventoryInvalid = -1,
    eInventoryNothing = 0,
    kMaxInventoryItems = 1,
};

// Developer variables of the class: "Display AI Node Stage" (group
// "Character") and "Damage dealt scalar" (group "GB AI", 0.01 to 1.0).
extern bool gDisplayAINodeStage;
extern float gDamageDealtScalar;

struct CharacterGlobals {
    // "void startSyncingAnimation(@CCharacter master, @CCharacter slave,
    // string animationName)" and "void stopSyncingAnimation(@CCharacter
    // master, @CCharacter slave)".
    static void initClass();
};

struct CharacterTypesGlobals {
    // The enumeration "EInventoryItem".
    static void initClass();
};
