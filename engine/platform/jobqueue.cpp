/*
 * Satisfies the job interface with no queue behind it, so waiting returns at once: nothing is ever
 * pending.
 */
#include "engine/platform/jobqueue.h"

void CJobQueue::init() {}
void CJobQueue::kill() {}

SJob* CJobQueue::beginAddJob(int* index)
{
    if (index)
        *index = 0;
    return nullptr;
}

void CJobQueue::endAddJob(int) {}

CJobListener::CJobListener() {}
void CJobListener::addJob(int) {}
void CJobListener::waitUntilAllJobsFinished() {}

int getJobThreadIndex()
{
    return 0;
}
