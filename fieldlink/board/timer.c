#include "timer.h"

#include <errno.h>
#include <stdio.h>

static const Timer_Clock libcClock = {clock_gettime, clock_getres, nanosleep};
static const Timer_Clock* board_clock = &libcClock;

static struct timespec pre, post, diff;
static const int clocks[] = {0, 1, 2, 3, -1};

void Timer_SetClock(const Timer_Clock* clock) { board_clock = clock ? clock : &libcClock; }

void Timer_Now(struct timespec* now) { board_clock->gettime(CLOCK_MONOTONIC, now); }

static void sleepFor(struct timespec request) {
    struct timespec remain;
    while (board_clock->nanosleep(&request, &remain) != 0 && errno == EINTR) request = remain;
}

void Timer_SleepUs(uint32_t micros) {
    struct timespec request;
    request.tv_sec = micros / 1000000u;
    request.tv_nsec = (long)(micros % 1000000u) * 1000L;
    sleepFor(request);
}

void Timer_SleepMs(uint32_t millis) {
    struct timespec request;
    request.tv_sec = millis / 1000u;
    request.tv_nsec = (long)(millis % 1000u) * 1000000L;
    sleepFor(request);
}

void Timer_StampPreSet(void) { Timer_Now(&pre); }

void Timer_StampPostSet(void) { Timer_Now(&post); }

struct timespec Timer_StampPreGet(void) { return pre; }

struct timespec Timer_StampPostGet(void) { return post; }

int32_t Timer_StampDiff(void) {
    diff.tv_sec = post.tv_sec - pre.tv_sec;
    diff.tv_nsec = post.tv_nsec - pre.tv_nsec;
    if (diff.tv_nsec < 0) {
        diff.tv_sec -= 1;
        diff.tv_nsec += 1000000000L;
    }
    return (int32_t)(diff.tv_sec * 1000 + diff.tv_nsec / 1000000);
}

void Timer_Delay(uint32_t seconds) {
    struct timespec request;
    request.tv_sec = (time_t)seconds;
    request.tv_nsec = 0;
    sleepFor(request);
}

int Timer_ClockSet(char* text) {
    struct timespec now;
    if (board_clock->gettime(CLOCK_REALTIME, &now) != 0) {
        perror("clock_getres");
        return -1;
    }
    sprintf(text, "%.10d%.4d", (int)now.tv_sec, (int)(now.tv_nsec / 100000));
    return 0;
}

void Timer_Source(void) {
    struct timespec resolution;
    for (int i = 0; clocks[i] != -1; ++i) {
        if (board_clock->getres((clockid_t)clocks[i], &resolution) != 0) {
            perror("clock_getres");
            continue;
        }
        printf("clock=%d sec=%ld nsec=%ld\n", clocks[i], (long)resolution.tv_sec, resolution.tv_nsec);
    }
}
