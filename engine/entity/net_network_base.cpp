/*
 * Walks the station table of gNetwork, stopping only at records whose kind matches the selection.
 * The iterator holds just a position and a selection, and reads gNetwork afresh on each step.
 */
#include "engine/entity/net_network_base.h"

CNetworkBase::CNetworkBase() : toRemoveCount(0), toRemoveData(0) {}

CNetworkBase::~CNetworkBase() {}

CNetworkBase::CStationIterator::CStationIterator(EStationSelectionType type) : position(-1), selection(type)
{
    // Moves from -1 to the first matching station, so a new iterator is ready for current() or
    // already at its end.
    next();
}

bool CNetworkBase::CStationIterator::takes(const CStationInfo& station) const
{
    switch (selection) {
    case eStationSelection_Joining: return station.kind == eStationKind_Joining;
    case eStationSelection_Joined: return station.kind == eStationKind_Joined;
    // Relies on eStationKind_None being the only kind below eStationKind_Joining.
    case eStationSelection_All: return station.kind >= eStationKind_Joining;
    default: return false;
    }
}

void CNetworkBase::CStationIterator::next()
{
    // No network layer, no stations.
    if (!gNetwork) {
        position = kMaxStations;
        return;
    }
    // The end is sticky: advancing past it never walks off the table.
    while (position < kMaxStations) {
        ++position;
        if (position < kMaxStations && takes(gNetwork->stations[position])) return;
    }
}

CStationInfo* CNetworkBase::CStationIterator::current() const
{
    if (!gNetwork || position < 0 || position >= kMaxStations) return nullptr;
    return &gNetwork->stations[position];
}
