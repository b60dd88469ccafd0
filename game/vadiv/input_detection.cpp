// CInputDetection (see input_detection.h).
#include "game/vadiv/input_detection.h"

#include <cstring>
#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/vector.h"

CInputDetection* wg_poInputDetection = nullptr;

int32_t CInputDetection::fileVersion = 1;
CEntityClassType CInputDetection::registryEntry("CInputDetection", &CInputDetection::CreateFunc,
                                                &CInputDetection::fileVersion, 1, &CActor::registryEntry,
                                                sizeof(CInputDetection), nullptr);

CEntity* CInputDetection::CreateFunc()
{
    return new (std::nothrow) CInputDetection;
}

void CInputDetection::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
}

void CInputDetection::vSetUpTweakValuesGVar_InputDetection(const char*) {}

CInputDetection::CInputDetection()
{
    vResetValues();
}

CInputDetection::~CInputDetection()
{
    if (wg_poInputDetection == this)
        wg_poInputDetection = nullptr;
}

bool CInputDetection::setup(String& error, CStrList& warnings)
{
    return CActorBase::setup(error, warnings);
}

void CInputDetection::process(float) {}

void CInputDetection::vResetValues()
{
    wg_poInputDetection = this;
}

void CInputDetection::vSetScoringRangeOnDifficulty(float) {}
void CInputDetection::SetInputMove(const SInputMove*) {}
void CInputDetection::vScript_ScoringOnEvent(bool) {}
void CInputDetection::CaptureRawData() {}
void CInputDetection::CompareDataLocal(float) {}
void CInputDetection::CheckCompareWindow() {}
void CInputDetection::CompareDataPlayer(int, const CVector&, const CVector&) {}
void CInputDetection::vComparePlayerInputAndScore() {}
void CInputDetection::vScoreBeatAfterCompare() {}
int CInputDetection::nGetScoreAverage(int) const { return 1; }
