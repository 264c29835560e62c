#include "net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static char host[NI_MAXHOST];
static char host_mask[20];

static const NET_Source libcSource = {getifaddrs, freeifaddrs};
static const NET_Source* source = &libcSource;

void NET_SetSource(const NET_Source* table) { source = table ? table : &libcSource; }

uint32_t NET_CalcIPAdrr(const char* text) {
    uint32_t result = 0;
    const char* field = text;
    for (int i = 0; i < 4 && field != NULL; ++i) {
        result = (result << 8) + ((uint32_t)strtoul(field, NULL, 10) & 0xFFu);
        field = strchr(field, '.');
        if (field != NULL) ++field;
    }
    return result;
}

static void maskText(const struct sockaddr* mask) {
    const uint8_t* b;
    host_mask[0] = '\0';
    if (mask == NULL || mask->sa_family != AF_INET) return;
    b = (const uint8_t*)&((const struct sockaddr_in*)mask)->sin_addr.s_addr;
    snprintf(host_mask, sizeof host_mask, "%d%c%d%c%d%c%d", b[0], '.', b[1], '.', b[2], '.', b[3]);
}

static socklen_t addressLength(int family) {
    return family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
}

int64_t NET_IPAddr_Get(char** address, char** mask) {
    struct ifaddrs* list;
    int64_t result = 0;

    host[0] = '\0';
    host_mask[0] = '\0';
    *address = host;
    *mask = host_mask;
    if (source->getifaddrs(&list) == -1) {
        puts("net: error getifaddrs!");
        return -1;
    }
    for (struct ifaddrs* entry = list; entry != NULL; entry = entry->ifa_next) {
        int family, status;
        if (entry->ifa_addr == NULL) continue;
        family = entry->ifa_addr->sa_family;
        status = getnameinfo(entry->ifa_addr, addressLength(family), host, NI_MAXHOST, NULL, 0, NI_NUMERICHOST);
        if (strcmp(entry->ifa_name, "eth0") == 0 && family == AF_INET) {
            if (status != 0) {
                printf("getnameinfo() failed: %s\n", gai_strerror(status));
                host[0] = '\0';
                result = -1;
                break;
            }
            maskText(entry->ifa_netmask);
            result = NET_CalcIPAdrr(host);
            break;
        }
        host[0] = '\0';
        host_mask[0] = '\0';
        result = -1;
    }
    source->freeifaddrs(list);
    return result;
}
