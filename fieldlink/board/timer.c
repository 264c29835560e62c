#include "timer.h"

#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

/* A stop request wakes the libc clock's sleepers through this condition
 * (on CLOCK_MONOTONIC, as the sleeps are). */
static atomic_bool stopRequested;
static pthread_mutex_t stopMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t stopCondition;
static pthread_once_t stopOnce = PTHREAD_ONCE_INIT;

static void initStopCondition(void) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&stopCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

/* nanosleep that a stop request ends early; never interrupted otherwise. */
static int stoppableSleep(const struct timespec* request, struct timespec* remain) {
    struct timespec deadline;
    (void)remain;
    pthread_once(&stopOnce, initStopCondition);
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += request->tv_sec;
    deadline.tv_nsec += request->tv_nsec;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&stopMutex);
    while (!atomic_load(&stopRequested)) {
        const int result = pthread_cond_timedwait(&stopCondition, &stopMutex, &deadline);
        if (result == ETIMEDOUT) break;
        if (result != 0) {
            fprintf(stderr, "ERROR timer: sleep wait failed (%d)\n", result);
            break;
        }
    }
    pthread_mutex_unlock(&stopMutex);
    return 0;
}

static const Timer_Clock libcClock = {clock_gettime, clock_getres, stoppableSleep};
static const Timer_Clock* board_clock = &libcClock;

static struct timespec pre, post, diff;
static const int clocks[] = {0, 1, 2, 3, -1};

void Timer_SetClock(const Timer_Clock* clock) { board_clock = clock ? clock : &libcClock; }

void Timer_Now(struct timespec* now) { board_clock->gettime(CLOCK_MONOTONIC, now); }

static void sleepFor(struct timespec request) {
    struct timespec remain;
    while (!Timer_StopRequested() && board_clock->nanosleep(&request, &remain) != 0 && errno == EINTR)
        request = remain;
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

void Timer_RequestStop(void) {
    pthread_once(&stopOnce, initStopCondition);
    pthread_mutex_lock(&stopMutex);
    atomic_store(&stopRequested, true);
    pthread_cond_broadcast(&stopCondition);
    pthread_mutex_unlock(&stopMutex);
}

void Timer_ClearStop(void) { atomic_store(&stopRequested, false); }

bool Timer_StopRequested(void) { return atomic_load(&stopRequested); }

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
