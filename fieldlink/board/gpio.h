#ifndef VEX_BOARD_GPIO_H
#define VEX_BOARD_GPIO_H
/* Board GPIO lines through sysfs. Every failure prints its message on
 * standard output and returns -1. */

#ifdef __cplusplus
extern "C" {
#endif

/* The probe tool carries its own sysfs module with these function names.
 * The library's copies link under names of their own, so a program that
 * holds both never binds one module's calls to the other's code. */
#define gpio_set_root board_gpio_set_root
#define gpio_get_root board_gpio_get_root
#define gpio_export_to_userspace board_gpio_export_to_userspace
#define gpio_unexport_to_userspace board_gpio_unexport_to_userspace
#define gpio_direction_set board_gpio_direction_set
#define gpio_value_set board_gpio_value_set
#define gpio_value_get board_gpio_value_get

#define GPIO_DEFAULT_ROOT "/sys/class/gpio"

/* The sysfs folder (GPIO_DEFAULT_ROOT unless set). The text must outlive
 * its use; null restores the default. */
void gpio_set_root(const char* root);
const char* gpio_get_root(void);

int gpio_export_to_userspace(int gpio);
int gpio_unexport_to_userspace(int gpio);
/* Direction 0 output, otherwise input. */
int gpio_direction_set(int gpio, int direction);
int gpio_value_set(int gpio, int value);
/* 0 or 1, -1 on failure. */
int gpio_value_get(int gpio);

#ifdef __cplusplus
}
#endif

#endif
