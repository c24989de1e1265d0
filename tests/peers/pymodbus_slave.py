#!/usr/bin/python3
# A Modbus RTU slave built on pymodbus, on a pseudo-terminal, for the third-party peers stage:
# pymodbus frames, decodes and executes every request; this file only carries the bytes.
# Not a drive: it holds whatever registers it is given, holding and input registers alike.
"""Usage: pymodbus_slave.py --registers FILE [--unit N] [--delay MS] [--link PATH]
                         [--dump-at-exit FILE] [--max-seconds S]

Prints the pseudo-terminal's path on the first line of standard output, then answers until
SIGTERM, SIGINT or --max-seconds. FILE holds one "XXXX YYYY" line per register (hex address
and value), as torvane-drivesim --dump-at-exit writes it; --dump-at-exit writes the store
back in the same form when it stops. --delay MS answers each request MS milliseconds after
it came, each on its own schedule, like a slow drive that queues what it is sent.
"""

import argparse
import heapq
import itertools
import os
import select
import signal
import sys
import time
import tty

from pymodbus.datastore import (
    ModbusServerContext,
    ModbusSlaveContext,
    ModbusSparseDataBlock,
)
from pymodbus.factory import ServerDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer


def load_registers(path):
    registers = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if line.strip():
                address, value = line.split()
                registers[int(address, 16)] = int(value, 16)
    return registers


def write_registers(path, block):
    with open(path + ".tmp", "w", encoding="ascii") as out:
        for address in sorted(block.values):
            out.write(f"{address:04X} {block.values[address]:04X}\n")
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--registers", required=True)
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--delay", type=int, default=0)
    parser.add_argument("--link")
    parser.add_argument("--dump-at-exit")
    parser.add_argument("--max-seconds", type=float, default=300)
    args = parser.parse_args()

    # One block behind both tables, so a write by function 6 shows in a function 4 read.
    # Zero mode: the PDU address is the register address, as the drive has it.
    block = ModbusSparseDataBlock(load_registers(args.registers))
    context = ModbusServerContext(
        slaves={args.unit: ModbusSlaveContext(hr=block, ir=block, zero_mode=True)}, single=False
    )
    framer = ModbusRtuFramer(ServerDecoder())

    master, slave = os.openpty()
    # The slave side stays open here, so the terminal outlives the client's closing it.
    tty.setraw(slave)
    os.set_blocking(master, False)
    path = os.ttyname(slave)
    if args.link:
        if os.path.islink(args.link):
            os.unlink(args.link)
        os.symlink(path, args.link)

    stop_read, stop_write = os.pipe()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: os.write(stop_write, b"x"))
    print(path, flush=True)

    outbox = []  # (due, sequence, bytes): answers leave in the order they fall due
    sequence = itertools.count()

    def answer(request):
        response = request.execute(context[request.unit_id])
        response.unit_id = request.unit_id
        response.transaction_id = request.transaction_id
        due = time.monotonic() + args.delay / 1000
        heapq.heappush(outbox, (due, next(sequence), framer.buildPacket(response)))

    end = time.monotonic() + args.max_seconds
    while time.monotonic() < end:
        now = time.monotonic()
        while outbox and outbox[0][0] <= now:
            os.write(master, heapq.heappop(outbox)[2])
        wake = min(end, outbox[0][0]) if outbox else end
        ready, _, _ = select.select([master, stop_read], [], [], max(0.0, wake - now))
        if stop_read in ready:
            break
        if master in ready:
            try:
                data = os.read(master, 512)
            except BlockingIOError:
                continue
            framer.processIncomingPacket(data, answer, unit=[args.unit], single=False)

    if args.dump_at_exit:
        write_registers(args.dump_at_exit, block)
    if args.link and os.path.islink(args.link) and os.readlink(args.link) == path:
        os.unlink(args.link)
    return 0


if __name__ == "__main__":
    sys.exit(main())
