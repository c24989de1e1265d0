/* The yardstick for start-up in the benchmark: the least a C program does to print a
 * version line and exit, built and linked the ordinary way (libc shared).
 * Not part of the product. */
#include <stdio.h>

int main(void) {
    puts("tiny_version 1.0.0");
    return 0;
}
