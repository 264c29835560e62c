#include "gpio.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* gpio_root = GPIO_DEFAULT_ROOT;

void gpio_set_root(const char* root) { gpio_root = root != NULL ? root : GPIO_DEFAULT_ROOT; }

const char* gpio_get_root(void) { return gpio_root; }

static void gpio_fail(const char* format, int gpio) {
    printf(format, gpio);
    exit(1);
}

/* Opens root + "/" + name (name formatted with the line number); a path
 * that does not fit counts as a failed open. */
static int gpio_open(const char* name, int gpio, int flags) {
    char path[PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/", gpio_root);
    if (n < 0 || (size_t)n >= sizeof path) return -1;
    if (snprintf(path + n, sizeof path - (size_t)n, name, gpio) >= (int)(sizeof path - (size_t)n)) return -1;
    return open(path, flags);
}

int gpio_export_to_userspace(int gpio) {
    char buf[12] = {0};
    int fd = gpio_open("export", gpio, O_WRONLY);
    size_t len;

    if (fd < 0) gpio_fail("ERROR opening gpio %d to export it!\n", gpio);
    snprintf(buf, sizeof buf, "%d", gpio);
    len = strlen(buf) + 1; /* the digits and the NUL */
    if (len < 4) len = 4;
    if (write(fd, buf, len) < 0) {
        /* a line exported before is refused; it is usable all the same */
    }
    close(fd);
    return 0;
}

int gpio_value_set(int gpio, int value) {
    int fd = gpio_open("gpio%d/value", gpio, O_RDWR);

    if (fd < 0) gpio_fail("ERROR opening GPIO value for %d\n", gpio);
    if (write(fd, value ? "1" : "0", 2) != 2) gpio_fail("ERROR setting GPIO value for %d\n", gpio);
    close(fd);
    return 0;
}

int gpio_value_get(int gpio) {
    char buf[2] = {0, 0};
    int fd = gpio_open("gpio%d/value", gpio, O_RDWR);

    if (fd < 0) gpio_fail("ERROR opening GPIO value for %d\n", gpio);
    if (read(fd, buf, 2) < 1) gpio_fail("ERROR reading GPIO value of %d\n", gpio);
    close(fd);
    if (buf[0] == '0') return 0;
    if (buf[0] == '1') return 1;
    printf("ERROR unexpected GPIO value of %d\n", gpio);
    return -1;
}

int gpio_direction_set(int gpio, int direction) {
    int fd = gpio_open("gpio%d/direction", gpio, O_RDWR);
    ssize_t n;

    if (fd < 0) gpio_fail("ERROR opening GPIO direction for %d\n", gpio);
    n = direction ? write(fd, "in", 3) : write(fd, "out", 4);
    if (n <= 2) gpio_fail("ERROR setting GPIO direction for %d\n", gpio);
    close(fd);
    return 0;
}
