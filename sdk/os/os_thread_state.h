// Inside the OS stand-in: which threads made by OSCreateThread are awake, so
// that a deterministic driver can wait until the threads it woke sleep again.
//
// A thread counts as awake from the resume that starts it until it ends,
// except while it sleeps: suspended by itself, on a thread queue or in
// OSSleepTicks. A thread woken by another (resume, queue wake-up) is counted
// awake by the waker, under the interrupt lock, so no waiter can see it asleep
// between the wake-up and its first instruction. Threads the OS layer did not
// create are never counted.
#pragma once

#include "sdk/os/os.h"

// The calling thread (made by OSCreateThread) starts or ends running.
void osThreadCountStart(void);
void osThreadCountEnd(void);
// OSSleepTicks: the calling thread sleeps / wakes by itself.
void osThreadSleepBegin(void);
void osThreadSleepEnd(void);
// With interrupts disabled: the calling thread goes to sleep on the queue;
// the queue's sleepers are being woken.
void osThreadQueueSleep(OSThreadQueue* queue);
void osThreadQueueWoken(OSThreadQueue* queue);
// OSResumeThread brought the thread's suspend count to 0.
void osThreadResumed(OSThread* thread);
// Ends the calling thread's record: stores the result, uncounts it and marks
// it terminated (the record's last touch).
void osThreadFinish(OSThread* thread, void* result);
