// CEntity: the base of every object a level can describe (actors, cinematic
// events, skeletal animations, network state machines).
//
// An entity's class is a registered CEntityClassType whose reflected
// properties drive the reading and writing of the entity's property text,
// copying its settings to another entity and networking. Every entity holds
// a slot in the entity handle table from construction until destruction or
// unregisterMe, so that handles to it resolve to null once it is gone.
//
// The derived class's object must start with its CEntity part (single
// inheritance from CEntity first), since property offsets are taken from the
// start of the object. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/net_entity.h"

class CInStream;
class COutStream;
class CReader;
class CWriter;
class CEntityClassTypeRegistry;

// Size of the error buffers that createFromTemplate and createDynamic fill;
// longer messages are cut.
constexpr int kEntityErrorBufferSize = 256;

class CEntity {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    // Entity editor mode, class-wide; nothing in the game sets it.
    static bool editorMode;

    // Words of each dirty mask: one bit per property.
    static constexpr int kDirtyMaskWords = CEntityClassType::kMaxProperties / 32;
    // Bit of property i in word i / 32 of a dirty mask.
    static uint32_t dirtyMaskBit(int index) { return 0x80000000u >> (index % 32); }

    CEntity();
    virtual ~CEntity() = 0;

    // Registers the root class and installs the class test that the
    // script instruction CAST uses.
    static void initClass(CEntityClassTypeRegistry* registry);
    // Withdraws the script's class test that initClass installs.
    static void killClass();

    virtual const CEntityClassType* getClassType() const = 0;
    virtual int getMemorySizeInBytes() const;
    virtual int32_t getLocalRole() const;
    virtual float getNetworkPriority(SNetViewerInfo& viewer);
    virtual bool needNetworking() const;
    virtual void onNetworkCreated(bool created);
    virtual void onNetworkDestroyed();
    virtual void sendJoinProgressUpdate();
    virtual void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity);
    // A new entity of this class made through gActorClassRegistry, with this
    // entity's properties; null on failure. `error` (when given) receives
    // the registry's message, empty on success.
    virtual CEntity* createFromTemplate(char* error);
    virtual void sync(float dt, unsigned int flags);
    virtual void onSyncFrameBegin(float dt);
    virtual void onSyncFrameEnd();

    // The entity's property block: properties are read by tag (unknown tags
    // are skipped), nested blocks go to readBlockText. Stops at the block's
    // end, which the caller's endBlock consumes.
    virtual bool readText(CReader& reader, String& error);
    // Every property with a text form, in list order.
    virtual bool writeText(CWriter& writer, String& error);
    // One property's value by its tag; a tag that names no property is
    // accepted and ignored.
    virtual bool readPropertyText(const char* tag, CInStream& in, String& error);
    virtual bool writePropertyText(const char* tag, COutStream& out, String& error);
    // A nested block; the base skips it.
    virtual bool readBlockText(const char* tag, CReader& reader, String& error);

    // Gives up the handle slot early; a second call changes nothing.
    void unregisterMe();

    const char* getClassName() const { return getClassType()->name; }

    // Class-type expression test; false for a malformed expression.
    bool isOfType(const char* expression) const;
    // True when the class or an ancestor has the class name hash.
    bool isOfTypeHash(int32_t hash) const;
    static CEntity* cast(CEntity* entity, int32_t hash);

    // Copies every property with a text form to an entity of the same class
    // by writing and reading property text; false for another class.
    bool copyProperties(CEntity* destination);
    // A new entity from a template, with local role 0.
    static CEntity* createDynamic(CEntity* templateEntity, char* error);
    void setupNetworking(ENetCreateMode mode);

    // Makes the entity this station's own (role 1) or not: the role and the
    // flag byte that marks a locally owned entity move together.
    void setLocalRole(int32_t role, uint8_t flag)
    {
        localRole = role;
        entityFlag = flag;
    }
    uint8_t getEntityFlag() const { return entityFlag; }

    CEntity* getTemplateEntity() const { return templateEntity; }
    uint16_t getHandleIndex() const { return handleIndex; }
    uint16_t getHandleSerial() const { return handleSerial; }
    const CNetHandleBase& getNetHandle() const { return netHandle; }

protected:
    int32_t localRole;
    CEntity* templateEntity;
    uint8_t entityFlag;
    float networkPriority;
    CNetHandleBase netHandle;

public:
    // Handle slot and serial (0 and 0 when the entity holds no handle); set
    // by the handle table only.
    uint16_t handleIndex;
    uint16_t handleSerial;
    uint32_t dirtyMaskA[kDirtyMaskWords];
    uint32_t dirtyMaskB[kDirtyMaskWords];

private:
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;
};
