#include "gpio.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char* gpio_root = GPIO_DEFAULT_ROOT;

void gpio_set_root(const char* root) { gpio_root = root != NULL ? root : GPIO_DEFAULT_ROOT; }

const char* gpio_get_root(void) { return gpio_root; }

/* Opens root + "/" + name (name formatted with the line number); a path
 * that does not fit counts as a failed open. */
static int gpio_open(const char* name, int gpio, int flags) {
    char path[PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/", gpio_root);
    if (n < 0 || (size_t)n >= sizeof path) return -1;
    if (snprintf(path + n, sizeof path - (size_t)n, name, gpio) >= (int)(sizeof path - (size_t)n)) return -1;
    return open(path, flags);
}

/* Writes the number with its NUL, at least 4 bytes; the result of the
 * write is ignored, so a line exported before is accepted. */
static int gpio_write_number(const char* file, int gpio, const char* failure) {
    char buf[12] = {0};
    size_t len;
    ssize_t ignored;
    int fd = gpio_open(file, gpio, O_WRONLY);

    if (fd < 0) {
        printf(failure, gpio);
        return -1;
    }
    snprintf(buf, sizeof buf, "%d", gpio);
    len = strlen(buf) + 1;
    if (len < 4) len = 4;
    ignored = write(fd, buf, len);
    (void)ignored;
    close(fd);
    return 0;
}

int gpio_export_to_userspace(int gpio) {
    return gpio_write_number("export", gpio, "ERROR opening gpio %d to export it!\n");
}

int gpio_unexport_to_userspace(int gpio) {
    return gpio_write_number("unexport", gpio, "ERROR opening gpio %d to unexport it!\n");
}

int gpio_direction_set(int gpio, int direction) {
    int fd = gpio_open("gpio%d/direction", gpio, O_RDWR);
    ssize_t n;

    if (fd < 0) {
        printf("ERROR opening GPIO direction for %d\n", gpio);
        return -1;
    }
    n = direction ? write(fd, "in", 3) : write(fd, "out", 4);
    close(fd);
    if (n < 3) {
        printf("ERROR setting GPIO direction for %d\n", gpio);
        return -1;
    }
    return 0;
}

int gpio_value_set(int gpio, int value) {
    int fd = gpio_open("gpio%d/value", gpio, O_RDWR);
    ssize_t n;

    if (fd < 0) {
        printf("ERROR opening GPIO value for %d\n", gpio);
        return -1;
    }
    n = write(fd, value ? "1" : "0", 2);
    close(fd);
    if (n != 2) {
        printf("ERROR setting GPIO value for %d\n", gpio);
        return -1;
    }
    return 0;
}

int gpio_value_get(int gpio) {
    char buf[2] = {0, 0};
    int fd = gpio_open("gpio%d/value", gpio, O_RDWR);
    ssize_t n;

    if (fd < 0) {
        printf("ERROR opening GPIO value for %d\n", gpio);
        return -1;
    }
    n = read(fd, buf, 2);
    close(fd);
    if (n < 1) {
        printf("ERROR reading GPIO value of %d\n", gpio);
        return -1;
    }
    if (buf[0] == '0') return 0;
    if (buf[0] == '1') return 1;
    printf("ERROR unexpected GPIO value of %d\n", gpio);
    return -1;
}
