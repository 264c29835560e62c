/* vexora_interface_spi: sends each whitespace-separated token of standard
 * input as one framed instruction to the instrument and writes its reply,
 * or "Error : <code>", to standard output without a line end. A token that
 * begins with '#', or the end of the input, ends the dialogue.
 *
 * Settings from the environment (for a bench or a test rig):
 *   VEX_PROBE_UART        serial device        (default "/dev/ttymxc3")
 *   VEX_PROBE_GPIO_ROOT   sysfs GPIO folder    (default "/sys/class/gpio")
 *   VEX_PROBE_TIMEOUT_MS  reply time-out in ms (default 2000) */

#include "com.h"
#include "gpio.h"
#include "uart.h"
#include "vx_typedefine.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define GPIO_LINE_LOW 103  /* set to 0 at start-up */
#define GPIO_LINE_HIGH 104 /* set to 1 at start-up */
#define TOKEN_MAX 19       /* characters of one token */

static const char* setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL && *value != '\0' ? value : NULL;
}

static void apply_settings(void) {
    const char* timeout = setting("VEX_PROBE_TIMEOUT_MS");

    Uart_SetDevFile(setting("VEX_PROBE_UART"));
    gpio_set_root(setting("VEX_PROBE_GPIO_ROOT"));
    if (timeout != NULL) {
        char* end = NULL;
        long ms;
        errno = 0;
        ms = strtol(timeout, &end, 10);
        if (errno != 0 || *end != '\0' || ms <= 0 || ms > 3600000) {
            fprintf(stderr, "VEX_PROBE_TIMEOUT_MS \"%s\" ignored, time-out stays %d ms\n", timeout,
                    (int)Com_GetTimeout());
        } else {
            Com_SetTimeout((_S32)ms);
        }
    }
}

/* Reads the next token, at most TOKEN_MAX characters, into token.
 * 1: a token; 0: a longer one, of which token holds the beginning and the
 * rest has been skipped; -1: end of input. */
static int read_token(_U8* token) {
    int c;

    if (scanf("%19s", (char*)token) != 1) return -1;
    c = getchar();
    if (c == EOF || isspace(c)) return 1;
    while (c != EOF && !isspace(c)) c = getchar();
    return 0;
}

int main(int argc, char** argv) {
    _U8 instr_str[TOKEN_MAX + 1];
    _U8 addr_str[3];
    _U8* p_reply = NULL;
    _U8 pid[3] = {0, 0, 0};
    _U8 error = 0;
    int got;

    (void)argc;
    (void)argv;
    apply_settings();

    gpio_export_to_userspace(GPIO_LINE_LOW);
    gpio_export_to_userspace(GPIO_LINE_HIGH);
    gpio_direction_set(GPIO_LINE_LOW, 0);
    gpio_direction_set(GPIO_LINE_HIGH, 0);
    gpio_value_set(GPIO_LINE_LOW, 0);
    gpio_value_set(GPIO_LINE_HIGH, 1);

    Com_Init();
    Uart_Init();
    memcpy(addr_str, "00", 3);

    while ((got = read_token(instr_str)) >= 0 && instr_str[0] != '#') {
        if (got == 0) {
            /* Refused whole: a cut instruction could mean something else. */
            fprintf(stderr, "token longer than %d characters, not sent\n", TOKEN_MAX);
            printf("Error : %d", COM_ERR_REFUSED);
        } else {
            if (instr_str[0] == 'G' && strlen((const char*)instr_str) == 3) {
                addr_str[0] = instr_str[1];
                addr_str[1] = instr_str[2];
            }
            if (Com_Tranceive(addr_str, instr_str, &p_reply, pid, &error) == 0) {
                fputs((const char*)p_reply, stdout);
            } else {
                printf("Error : %d", error);
            }
        }
        fflush(stdout);
    }

    Com_Close();
    Uart_Close();
    return 0;
}
