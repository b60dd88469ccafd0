// The job queue: no job ever runs on another thread on this platform.
// beginAddJob hands out no job record (callers that want the work done do it
// inline); every other operation does nothing.
#pragma once

struct SJob;

class CJobQueue {
public:
    static void init();
    static void kill();
    // Stores 0 through index when given; returns null.
    static SJob* beginAddJob(int* index);
    static void endAddJob(int index);
};

class CJobListener {
public:
    CJobListener();
    void addJob(int index);
    void waitUntilAllJobsFinished();
};

int getJobThreadIndex();
