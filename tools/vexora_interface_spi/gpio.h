#ifndef VX_GPIO_H
#define VX_GPIO_H
/* Board GPIO lines through the sysfs interface. Every failure prints its
 * message on standard output and ends the process with status 1, except an
 * unexpected value read by gpio_value_get. */

#ifdef __cplusplus
extern "C" {
#endif

#define GPIO_DEFAULT_ROOT "/sys/class/gpio"

/* The sysfs folder (GPIO_DEFAULT_ROOT unless set). The text must outlive
 * its use; null restores the default. */
void gpio_set_root(const char* root);
const char* gpio_get_root(void);

int gpio_export_to_userspace(int gpio);
int gpio_value_set(int gpio, int value);
/* 0 or 1; -1 for a value that is neither. */
int gpio_value_get(int gpio);
/* Direction 0 output, otherwise input. */
int gpio_direction_set(int gpio, int direction);

#ifdef __cplusplus
}
#endif

#endif
