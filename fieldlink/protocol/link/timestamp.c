#include "timestamp.h"

static struct timespec pre, post, diff;

static void systemClock(struct timespec* now) { clock_gettime(CLOCK_MONOTONIC_RAW, now); }

static Timestamp_ClockFn readClock = systemClock;

void Timestamp_SetClock(Timestamp_ClockFn clock) { readClock = clock ? clock : systemClock; }

void Timestamp_PreSet(void) { readClock(&pre); }

void Timestamp_PostSet(void) { readClock(&post); }

struct timespec Timestamp_PreGet(void) { return pre; }

struct timespec Timestamp_PostGet(void) { return post; }

int Timestamp_Diff(void) {
    diff.tv_sec = post.tv_sec - pre.tv_sec;
    diff.tv_nsec = post.tv_nsec - pre.tv_nsec;
    if (diff.tv_nsec < 0) {
        diff.tv_sec -= 1;
        diff.tv_nsec += 1000000000L;
    }
    return (int)(diff.tv_sec * 1000 + diff.tv_nsec / 1000000);
}
