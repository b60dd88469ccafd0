// Limits and fixed names of the skeletal animation system, in one place.
#pragma once

// Bones a skeleton can hold; bone tables and poses are sized by it.
constexpr int MAX_BONES = 55;

// Skeleton files and their transition tables live in this disc folder.
constexpr const char* kSkeletonDirectory = "skeletal";
// The skeleton loaded in place of a missing one.
constexpr const char* kPlaceholderSkeleton = "placeholder.skb";
// The only skeleton and transition file versions the readers accept.
constexpr int kSkeletonFileVersion = 36;
constexpr int kTransitionFileVersion = 1;
// Memory a skeleton object itself takes, as the statistics report it.
constexpr int kSkeletonOwnMemorySize = 9340;

// Animation file versions the reader accepts (the newest is current).
constexpr int kAnimationFileOldestVersion = 3;
constexpr int kAnimationFileVersion = 7;

// Capacities of the three shared caches.
constexpr int kSkeletonCacheSize = 48;
constexpr int kAnimationFileCacheSize = 800;
constexpr int kDeformableModelCacheSize = 40;

// Animation weights at or below this count as 0, above 1 - this as 1.
constexpr float kAnimWeightEpsilon = 0.001f;
