// Script exports of the joint description: the enumeration
// "EPhysicsJointType" (PhysicsJointGlobals::initClass) and the record
// "SJointData" with its constructor, destructor and setPosFromTag
// (SJointData::initClass, declared with the record). The enumeration goes
// first, since the record's "type" member uses it. They live with the game
// because the physics sits below the script machine. Main thread only;
// initClass runs once per machine start.
#pragma once

class PhysicsJointGlobals {
public:
    static void initClass();
};

// The natives, as the script machine calls them (frames of 32-bit cells).
// "void constructor()": object.
void SJointData_constructor_proxy(void* frame);
// "void destructor()": object.
void SJointData_destructor_proxy(void* frame);
// "bool setPosFromTag(@CActor actor, string tagName)": result, object,
// actor, tag name.
void SJointData_setPosFromTag_proxy(void* frame);
