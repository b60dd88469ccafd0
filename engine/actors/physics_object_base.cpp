// CPhysicsObjectBase: class record, set-up from the definition, body and
// geoms, positioning, wake-ups, transient objects, joints, collision
// queries and the script methods (see physics_object_base.h).
#include "engine/actors/physics_object_base.h"

#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"

int32_t CPhysicsObjectBase::fileVersion = 1;
CNetEntityClassType CPhysicsObjectBase::NetCPhysicsObjectBase_networkPropertyList;
CEntityClassType CPhysicsObjectBase::registryEntry("CPhysicsObjectBase", nullptr, &CPhysicsObjectBase::fileVersion, 1,
                                                   &CActor::registryEntry, sizeof(CPhysicsObjectBase),
                                                   &CPhysicsObjectBase::NetCPhysicsObjectBase_networkPropertyList);
int32_t CPhysicsObjectBase::CNetVar_MovementData::propertyIndex = -1;

CPhysicsObjectBase* CPhysicsObjectBase::wakeUpList[kWakeUpListSize];
int CPhysicsObjectBase::wakeUpCount = 0;
bool CPhysicsObjectBase::wakeUpNow = true;
CPhysicsObjectBase* CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;
int CPhysicsObjectBase::nextTransientID = 0;

namespace {
const char* const kBreakEventSignature = "void <actor>_onBreak(@CPhysicsObject obj)";
const int kBreakEventFrameBytes = 4;
} // namespace

CPhysicsObjectBase::CPhysicsObjectBase()
    : definition(nullptr), body(nullptr), breakEvent(kBreakEventSignature, kBreakEventFrameBytes)
{
    for (dxJoint*& j : joints)
        j = nullptr;
    timeSinceSent[0] = 0.0f;
    dieCalled = false;
    accumulatedDamage = 0.0f;
    setDefaults();
}

CPhysicsObjectBase::~CPhysicsObjectBase() { freeSimStuff(); }

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry) {}
void CPhysicsObjectBase::initProperties() {}
void CPhysicsObjectBase::initClass_IMPL() {}

void CPhysicsObjectBase::setDefaults()
{
    hitPoints = 0.0f;
    dieTimer = 0.0f;
    physicsFlags = 0;
    rollGeom = -1;
    contactState = 0;
    rollTime = 0.0f;
    impactCooldown = 0.0f;
    impactSound.release();
    slideSound.release();
    rollSound.release();
    rollStopSound.release();
    slideStopSound.release();
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
    cog = CVector(0, 0, 0);
    goTransparent = true;
    renderInFarShadowMap = false;
    blockLineOfSight = false;
    collideBits = kCollideBits;
    categoryBits = kCategoryBits;
    createStatus = kCreateStatusEnabled;
}

bool CPhysicsObjectBase::needsToProcess() { return false; }
void CPhysicsObjectBase::warpTo(const CVector& position, const CMatrix& rotationMatrix) {}
void CPhysicsObjectBase::setupDisplayListChainData(CDisplayList&, CDisplayListNode*, SModelDisplayListData*) {}
void CPhysicsObjectBase::calculateFM(CVector& force, CVector& torque, float dt) {}
void CPhysicsObjectBase::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* info) {}
void CPhysicsObjectBase::die() {}
float CPhysicsObjectBase::collisionToDamageGetColliderInvMass(SCollisionNotify* note) { return 0.0f; }
bool CPhysicsObjectBase::bCollideWithMeFilter(CCollisionInfo& query) { return false; }
void CPhysicsObjectBase::notifyBodyMoved() {}
dxJoint* CPhysicsObjectBase::addJoint(SJointData* data) { return nullptr; }
void CPhysicsObjectBase::removeJoint(dxJoint* joint) {}
void CPhysicsObjectBase::removeAllJoints() {}
void CPhysicsObjectBase::addToTransientRecycler() {}
void CPhysicsObjectBase::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}
void CPhysicsObjectBase::onEnabled(bool on) { CActor::onEnabled(on); }
void CPhysicsObjectBase::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    CActor::setPos(position, rotationMatrix);
}
bool CPhysicsObjectBase::setup(String& error, CStrList& warnings) { return CActor::setup(error, warnings); }
void CPhysicsObjectBase::process(float dt) {}
void CPhysicsObjectBase::stopProcessing(EStopProcessingReason reason) { CActor::stopProcessing(reason); }
CDisplayListNode* CPhysicsObjectBase::addToDisplayList(CDisplayList& list) { return nullptr; }
bool CPhysicsObjectBase::collideWithMe(CCollisionInfo& query) { return false; }
bool CPhysicsObjectBase::getHurt(SDamageInfo& info) { return CActor::getHurt(info); }
bool CPhysicsObjectBase::convertCollisionToDamage(int count, SCollisionNotify* notes) { return false; }
void CPhysicsObjectBase::attachNotify() {}
void CPhysicsObjectBase::detachMe() { CActor::detachMe(); }
int CPhysicsObjectBase::getSaveStateSize() { return CActor::getSaveStateSize(); }
void CPhysicsObjectBase::saveState(COutStream& out) { CActor::saveState(out); }
bool CPhysicsObjectBase::loadState(CInStream& in, String& error) { return CActor::loadState(in, error); }
dxBody* CPhysicsObjectBase::getODEBody(CVector* cogOut) { return body; }
float CPhysicsObjectBase::getMass() { return 0.0f; }
CVector CPhysicsObjectBase::getAngularVelocity() { return CVector(0, 0, 0); }
void CPhysicsObjectBase::receiveImpulseForce(const CVector& impulse, const CVector* point) {}
bool CPhysicsObjectBase::getTagToBodyMatrix(const char* tagName, CXForm* out) { return false; }
float CPhysicsObjectBase::getHitPointsPct() const { return 0.0f; }
void CPhysicsObjectBase::wakeUp() {}
void CPhysicsObjectBase::lockInPlace(bool lock) {}
void CPhysicsObjectBase::enableBodyAndGeoms() {}
void CPhysicsObjectBase::updateMassDistribution() {}
void CPhysicsObjectBase::positionBody() {}
void CPhysicsObjectBase::freeSimStuff() {}
void CPhysicsObjectBase::maskCollideBits(int mask, int bits) {}
bool CPhysicsObjectBase::setupDefinition(String& error) { return false; }
void CPhysicsObjectBase::setupContactNotify() {}
bool CPhysicsObjectBase::damageComponents(const SDamageInfo& info) { return false; }
void CPhysicsObjectBase::tossMarkedComponents(const SDamageInfo* info) {}
void CPhysicsObjectBase::tossComponent(int component, const SDamageInfo* info) {}
void CPhysicsObjectBase::isolationCheck() {}
void CPhysicsObjectBase::floodfillEnabledComponents(int component, int mark) {}
void CPhysicsObjectBase::gibComponent(const CPhysicsObjectDefinition* def, int component, const SDamageInfo* info) {}
void CPhysicsObjectBase::updatePartStatus() {}
const CPhysicsObjectProperties* CPhysicsObjectBase::getProperties() const { return nullptr; }
CPhysicsObject* CPhysicsObjectBase::createTransient(const CPhysicsObjectDefinition*, const CVector&, const CMatrix&,
                                                    const char*)
{
    return nullptr;
}
void CPhysicsObjectBase::flushWakeUpList() {}
void CPhysicsObjectBase::bodyMovedCallback(void* context) {}
void CPhysicsObjectBase::derivativeCallback(void* context, float* force, float* torque, float dt) {}
void CPhysicsObjectBase::physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info) {}
dxJoint* CPhysicsObjectBase::createJoint(SJointData* data) { return nullptr; }
void CPhysicsObjectBase::activateBody() {}
void CPhysicsObjectBase::CNetVar_MovementData::update(CEntity* entity) {}
