/* A Modbus master built on libmodbus, used only as a peer in the benchmark: it sends the
 * same requests as a TORVANE pass (function 4, 6 or 16, unit 1) to the same drive simulator,
 * over a serial device or Modbus TCP, and reports the time the pass took.
 * Not part of the product: nothing else links libmodbus.
 *   peer_master read|write DEVICE|tcp://HOST:PORT REQUEST_FILE
 * REQUEST_FILE has one request a line: a hex address and an optional decimal count of
 * consecutive registers (default 1), e.g. "10FF" or "10FF 5": a read of that many, or a write
 * of one register (function 6) or of several (function 16). */
#include <errno.h>
#include <modbus/modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxRequests = 4096 };

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* tcp://HOST:PORT gives a Modbus TCP context; anything else is a serial device. */
static modbus_t* Open(const char* where) {
    if (strncmp(where, "tcp://", 6) != 0) return modbus_new_rtu(where, 19200, 'N', 8, 1);
    char host[256];
    snprintf(host, sizeof host, "%s", where + 6);
    char* colon = strrchr(host, ':');
    if (!colon) return NULL;
    *colon = '\0';
    return modbus_new_tcp(host, atoi(colon + 1));
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "read") && strcmp(argv[1], "write"))) {
        fprintf(stderr, "usage: peer_master read|write DEVICE|tcp://HOST:PORT REQUEST_FILE\n");
        return 2;
    }
    const int reading = strcmp(argv[1], "read") == 0;
    FILE* list = fopen(argv[3], "r");
    if (!list) {
        perror(argv[3]);
        return 2;
    }
    static int addresses[kMaxRequests];
    static int counts[kMaxRequests];
    int requests = 0;
    char line[64];
    while (requests < kMaxRequests && fgets(line, sizeof line, list)) {
        unsigned address;
        int count = 1;
        const int fields = sscanf(line, "%x %d", &address, &count);
        if (fields < 1) continue;
        if (count < 1 ||
            count > (reading ? MODBUS_MAX_READ_REGISTERS : MODBUS_MAX_WRITE_REGISTERS)) {
            fprintf(stderr, "peer_master: %s: bad count in \"%s\"\n", argv[3], line);
            return 2;
        }
        addresses[requests] = (int)address;
        counts[requests++] = count;
    }
    fclose(list);

    modbus_t* ctx = Open(argv[2]);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "peer_master: %s: %s\n", argv[2], modbus_strerror(errno));
        return 2;
    }
    modbus_set_response_timeout(ctx, 1, 0);

    const double start = Now();
    for (int i = 0; i < requests; ++i) {
        uint16_t values[MODBUS_MAX_READ_REGISTERS];
        int rc;
        if (reading) {
            rc = modbus_read_input_registers(ctx, addresses[i], counts[i], values);
        } else if (counts[i] == 1) {
            rc = modbus_write_register(ctx, addresses[i], (uint16_t)(i & 0x3FF));
            rc = rc == 1 ? 1 : -1;
        } else {
            for (int k = 0; k < counts[i]; ++k) values[k] = (uint16_t)((i + k) & 0x3FF);
            rc = modbus_write_registers(ctx, addresses[i], counts[i], values);
        }
        if (rc != counts[i]) {
            fprintf(stderr, "peer_master: register %04X: %s\n", addresses[i],
                    modbus_strerror(errno));
            return 1;
        }
    }
    printf("%d %.6f\n", requests, Now() - start);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
