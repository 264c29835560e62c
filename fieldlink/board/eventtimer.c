#include "eventtimer.h"

#include "timer.h"

#include <stddef.h>

typedef struct {
    EventTimer_Callback callback;
    uint8_t count;
    uint8_t reload;
} EventTimerSlot;

static EventTimerSlot Timer0Array[EVENTTIMER_SLOTS];
static struct timespec curr, last;
uint8_t ExecuteTimers = 0;

uint8_t EventTimer_Register(EventTimer_Callback callback, uint8_t reload) {
    if (callback == NULL || reload == 0) return EVENTTIMER_NONE;
    for (uint8_t slot = 0; slot < EVENTTIMER_SLOTS; ++slot) {
        if (Timer0Array[slot].callback != NULL) continue;
        Timer0Array[slot].callback = callback;
        Timer0Array[slot].count = reload;
        Timer0Array[slot].reload = reload;
        return slot;
    }
    return EVENTTIMER_NONE;
}

void EventTimer_Clear(uint8_t slot) {
    if (slot >= EVENTTIMER_SLOTS) return;
    Timer0Array[slot].callback = NULL;
    Timer0Array[slot].count = 0;
    Timer0Array[slot].reload = 0;
}

int32_t EventTimer_StampDiff(long sec, long nsec, long lastSec, long lastNsec) {
    long s = sec - lastSec;
    long ns = nsec - lastNsec;
    if (ns < 0) {
        s -= 1;
        ns += 1000000000L;
    }
    return (int32_t)(s * 1000 + ns / 1000000);
}

void EventTimer_CheckTimers(void) {
    Timer_Now(&curr);
    if (EventTimer_StampDiff(curr.tv_sec, curr.tv_nsec, last.tv_sec, last.tv_nsec) > 99) ExecuteTimers = 1;
    if (!ExecuteTimers) return;
    ExecuteTimers = 0;
    last = curr;
    for (uint8_t slot = 0; slot < EVENTTIMER_SLOTS; ++slot) {
        EventTimerSlot* t = &Timer0Array[slot];
        if (t->callback == NULL) continue;
        if (--t->count != 0) continue;
        t->count = t->reload;
        t->callback();
    }
}

void EventTimer_Handler(void) { EventTimer_CheckTimers(); }
