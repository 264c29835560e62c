#ifndef VEX_BOARD_NET_H
#define VEX_BOARD_NET_H
/* IPv4 address and mask of the wired interface "eth0". */

#include <ifaddrs.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface list seam (getifaddrs/freeifaddrs by default); null restores
 * it. The table must outlive its use. */
typedef struct NET_Source {
    int (*getifaddrs)(struct ifaddrs** list);
    void (*freeifaddrs)(struct ifaddrs* list);
} NET_Source;
void NET_SetSource(const NET_Source* source);

/* eth0's address as a number (first field in the top byte); -1 when eth0
 * has no IPv4 address but another interface has an address or the list
 * cannot be read; 0 when no interface has an address. *address and *mask
 * point to module buffers, valid until the next call, empty unless eth0's
 * address was found. */
int64_t NET_IPAddr_Get(char** address, char** mask);
uint32_t NET_CalcIPAdrr(const char* text);

#ifdef __cplusplus
}
#endif

#endif
