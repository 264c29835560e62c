#include "cpu_load.h"

#include <stdio.h>

#define CPU_DEFAULT_STAT "/proc/stat"

static const char* statPath = CPU_DEFAULT_STAT;
static unsigned long long lastTotalUser, lastTotalUserLow, lastTotalSys, lastTotalIdle;

void Cpu_SetStatPath(const char* path) { statPath = path ? path : CPU_DEFAULT_STAT; }

const char* Cpu_GetStatPath(void) { return statPath; }

/* The four counters of the first line: user, nice, system, idle. */
static int readCounters(unsigned long long* user, unsigned long long* nice, unsigned long long* sys,
                        unsigned long long* idle, uint8_t* error) {
    FILE* file = fopen(statPath, "r");
    int fields;
    if (file == NULL) {
        puts("/proc/stat could not be opened.");
        if (error) *error = 1;
        return -1;
    }
    fields = fscanf(file, "cpu %llu %llu %llu %llu", user, nice, sys, idle);
    fclose(file);
    return fields == 4 ? 0 : -1;
}

int Cpu_LoadInit(uint8_t* error) {
    return readCounters(&lastTotalUser, &lastTotalUserLow, &lastTotalSys, &lastTotalIdle, error);
}

int Cpu_LoadGet(uint8_t* load, uint8_t* error) {
    unsigned long long user, nice, sys, idle, busy, total;
    double percent;

    if (readCounters(&user, &nice, &sys, &idle, error) < 0) return -1;
    if (user < lastTotalUser || nice < lastTotalUserLow || sys < lastTotalSys || idle < lastTotalIdle) return -1;
    busy = (user - lastTotalUser) + (nice - lastTotalUserLow) + (sys - lastTotalSys);
    total = busy + (idle - lastTotalIdle);
    percent = total == 0 ? 0.0 : (double)busy / (double)total * 100.0;
    if (percent > 100.0) percent = 100.0;
    *load = (uint8_t)percent;
    lastTotalUser = user;
    lastTotalUserLow = nice;
    lastTotalSys = sys;
    lastTotalIdle = idle;
    return 0;
}
