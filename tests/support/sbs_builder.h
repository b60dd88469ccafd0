// Builder of soft-body ".sbs" text files for tests: the header, one record
// per bone in the layout of the chosen version, and from version 12 on the
// extra joints.
#pragma once

#include <string>
#include <vector>

struct SSbsBoneDesc {
    std::string name = "Bip01 Spine";
    float tip[3] = { 0, 0, 1 };
    float limits[3][2] = { { -0.5f, 0.5f }, { -0.25f, 0.25f }, { -1, 1 } };
    float offset[3] = { 0, 0, 0.5f };
    float size[3] = { 0.5f, 0.5f, 0 };
    float mass = 20;
    int jointType = 0;
    int hingeAxis = 1;
    int shape = 0;
    int pinned = 0;
    int motorLocked = 0;
    float fixedParams[2] = { 0.5f, 0.1f };
};

struct SSbsJointDesc {
    std::string first, second;
};

// `boneCount` overrides the count written (-1 writes the real count);
// likewise `jointCount` for the extra joints.
std::string buildSbs(int version, const std::vector<SSbsBoneDesc>& bones,
                     const std::vector<SSbsJointDesc>& joints = {}, int boneCount = -1, int jointCount = -1);
