#include "key.h"

#include "ioexp_mcp23016.h"

#include <stdatomic.h>

#define KEY_STATE_RELEASED 1
#define KEY_STATE_PRESSED 2
#define KEY_STATE_LONG 3

/* Scan state: only the key thread touches it (after Key_Init). */
static uint16_t Debounce, DebounceOld, DebounceOldOld;
static uint8_t KeyState, KeyStateOld, KeyLong;
static uint16_t KeyBuffer;
static uint8_t KeyTime;

/* Set from the monitor thread, read on the key thread. */
static _Atomic uint8_t KeyTimeDiv;
static _Atomic uint16_t TastLongMask;

/* Ring: the key thread moves the end, the monitor thread the begin; a slot
 * is published by the store of the end index. */
static _Atomic uint16_t TastBuffer[KEY_TAST_BUFFER_SIZE];
static _Atomic uint8_t TastBufferBegin, TastBufferEnd;

static uint8_t nextIndex(uint8_t index) { return (uint8_t)((index + 1) % KEY_TAST_BUFFER_SIZE); }

void Key_WriteTastBuff(uint16_t code) {
    uint8_t end = nextIndex(atomic_load_explicit(&TastBufferEnd, memory_order_relaxed));
    if (end == atomic_load_explicit(&TastBufferBegin, memory_order_acquire)) return;
    atomic_store_explicit(&TastBuffer[end], code, memory_order_relaxed);
    atomic_store_explicit(&TastBufferEnd, end, memory_order_release);
}

bool Key_CheckTastBuff(void) {
    return atomic_load_explicit(&TastBufferBegin, memory_order_relaxed) !=
           atomic_load_explicit(&TastBufferEnd, memory_order_acquire);
}

uint16_t Key_ReadTastBuff(void) {
    uint8_t begin = atomic_load_explicit(&TastBufferBegin, memory_order_relaxed);
    uint16_t code;
    if (begin == atomic_load_explicit(&TastBufferEnd, memory_order_acquire)) return 0;
    begin = nextIndex(begin);
    code = atomic_load_explicit(&TastBuffer[begin], memory_order_relaxed);
    atomic_store_explicit(&TastBufferBegin, begin, memory_order_release);
    return code;
}

void Key_ClearTastBuf(void) {
    for (int i = 0; i < KEY_TAST_BUFFER_SIZE; ++i) atomic_store_explicit(&TastBuffer[i], 0, memory_order_relaxed);
    atomic_store(&TastBufferBegin, 0);
    atomic_store(&TastBufferEnd, 0);
}

void Key_Init(void) {
    KeyState = 0;
    KeyStateOld = 0;
    KeyLong = 0;
    Key_ClearTastBuf();
}

void Key_SetTastLongMask(uint16_t keys) { atomic_fetch_or(&TastLongMask, keys); }

uint16_t Key_ClearTastLongMask(uint16_t keys) {
    return (uint16_t)(atomic_fetch_and(&TastLongMask, (uint16_t)~keys) & (uint16_t)~keys);
}

void Key_SetTastRepeatSpeed(uint8_t n) { atomic_store(&KeyTimeDiv, (uint8_t)(n == 0 ? 2 : (n > 16 ? 16 : n))); }

uint8_t Key_GetTastRepeatSpeed(void) { return atomic_load(&KeyTimeDiv); }

static bool longCapable(uint16_t keys) { return (keys & atomic_load(&TastLongMask)) != 0; }

static uint8_t repeatTime(void) {
    uint8_t divider = atomic_load(&KeyTimeDiv);
    return (uint8_t)(KEY_LONG_SCANS / (divider ? divider : 2));
}

/* Step 5: the state for the next scan and the long-time countdown. */
static void countdown(uint8_t s) {
    KeyStateOld = s;
    if (s != KEY_STATE_PRESSED && s != KEY_STATE_LONG) return;
    if (KeyTime > 0) --KeyTime;
    if (KeyTime == 0 && !KeyLong) KeyLong = 1;
}

/* Step 6: a key with a long function is in KeyBuffer. */
static void longKey(uint8_t s) {
    if (KeyStateOld == KEY_STATE_PRESSED && s == KEY_STATE_RELEASED) {
        if (KeyLong) {
            KeyBuffer = 0;
            KeyStateOld = KEY_STATE_RELEASED;
            return;
        }
        Key_WriteTastBuff(KeyBuffer);
        KeyBuffer = 0;
        countdown(KeyState);
        return;
    }
    if (KeyLong && s == KEY_STATE_PRESSED) {
        KeyBuffer |= KEY_LONG;
        Key_WriteTastBuff(KeyBuffer);
        atomic_store(&KeyTimeDiv, 2);
        KeyTime = repeatTime();
        KeyState = KEY_STATE_LONG;
        KeyStateOld = KEY_STATE_LONG;
        countdown(KEY_STATE_LONG);
        return;
    }
    if (KeyLong && s == KEY_STATE_LONG) {
        /* The repeat code stays in KeyBuffer; no screen takes it. */
        if (KeyTime == 0) {
            KeyBuffer = (uint16_t)((KeyBuffer & 0x7FFF) | KEY_REPEAT);
            KeyTime = repeatTime();
        }
        countdown(KEY_STATE_LONG);
        return;
    }
    if (KeyLong && s == KEY_STATE_RELEASED) {
        KeyStateOld = KEY_STATE_RELEASED;
        KeyBuffer = 0;
        return;
    }
    countdown(s);
}

/* Unstable sample, or stable with no key down. */
static void unstable(void) {
    uint8_t s = KeyState;
    if (longCapable(KeyBuffer)) {
        longKey(s);
        return;
    }
    if (KeyStateOld == KEY_STATE_RELEASED && s == KEY_STATE_PRESSED) {
        Key_WriteTastBuff(KeyBuffer);
        KeyBuffer = 0;
    }
    countdown(s);
}

static void newPress(uint16_t keys) {
    KeyLong = 0;
    KeyTime = KEY_LONG_SCANS;
    KeyState = KEY_STATE_PRESSED;
    KeyBuffer = keys;
    if (!longCapable(keys)) {
        Key_WriteTastBuff(keys);
        KeyBuffer = 0;
    }
    countdown(KEY_STATE_PRESSED);
}

void Key_Scan(void) {
    int32_t gp0;
    uint16_t sample, keys;

    DebounceOldOld = DebounceOld;
    DebounceOld = Debounce;
    Debounce = 0;
    gp0 = IOExpLoByteRead();
    if (gp0 < 0) return;
    sample = (uint16_t)~(uint16_t)gp0;
    /* GP0 bit 2 reads 1 and bits 3 to 7 read 0 on a valid read. */
    if ((sample & 0xFC) != 0xF8) return;
    Debounce = sample;
    keys = sample & (KEY_1 | KEY_2);
    if (Debounce != DebounceOld || DebounceOld != DebounceOldOld) {
        unstable();
        return;
    }
    if (keys == 0) {
        KeyState = KEY_STATE_RELEASED;
        unstable();
        return;
    }
    if (KeyStateOld == KEY_STATE_RELEASED) {
        newPress(keys);
        return;
    }
    if (longCapable(KeyBuffer)) {
        longKey(KeyState);
        return;
    }
    countdown(KeyState);
}
