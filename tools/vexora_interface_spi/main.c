/* The probe tool's dialogue is not built yet. */
#include <stdio.h>

int main(void) {
    fputs("vexora_interface_spi: not built yet\n", stderr);
    return 1;
}
