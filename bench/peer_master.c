/* A Modbus RTU master built on libmodbus, used only as a peer in the benchmark: it sends
 * the same single-register requests as a TORVANE pass (function 4 or 6, unit 1) to the
 * same drive simulator and reports the time the pass took.
 * Not part of the product: nothing else links libmodbus.
 *   peer_master read|write DEVICE ADDRESS_FILE      (one hex address per line) */
#include <errno.h>
#include <modbus/modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "read") && strcmp(argv[1], "write"))) {
        fprintf(stderr, "usage: peer_master read|write DEVICE ADDRESS_FILE\n");
        return 2;
    }
    const int reading = strcmp(argv[1], "read") == 0;
    FILE* list = fopen(argv[3], "r");
    if (!list) {
        perror(argv[3]);
        return 2;
    }
    static int addresses[4096];
    int count = 0;
    unsigned a;
    while (count < 4096 && fscanf(list, "%x", &a) == 1) addresses[count++] = (int)a;
    fclose(list);

    modbus_t* ctx = modbus_new_rtu(argv[2], 19200, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "peer_master: %s: %s\n", argv[2], modbus_strerror(errno));
        return 2;
    }
    modbus_set_response_timeout(ctx, 1, 0);

    const double start = Now();
    for (int i = 0; i < count; ++i) {
        uint16_t value = 0;
        int rc = reading ? modbus_read_input_registers(ctx, addresses[i], 1, &value)
                         : modbus_write_register(ctx, addresses[i], (uint16_t)(i & 0x3FF));
        if (rc != 1) {
            fprintf(stderr, "peer_master: register %04X: %s\n", addresses[i],
                    modbus_strerror(errno));
            return 1;
        }
    }
    printf("%d %.6f\n", count, Now() - start);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
