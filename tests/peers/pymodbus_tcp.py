#!/usr/bin/python3
# A Modbus TCP server built on pymodbus, on loopback, for the third-party peers stage: pymodbus's
# own server frames, executes and answers every request, and answers a unit it does not have
# with exception 0B as a gateway does. This file only sets it up.
# Not a drive: it holds whatever registers it is given, holding and input registers alike.
"""Usage: pymodbus_tcp.py --registers FILE [--unit N] [--misses N] [--max-seconds S]

Prints tcp://127.0.0.1:PORT on the first line of standard output, then serves until SIGTERM,
SIGINT or --max-seconds. FILE holds one "XXXX YYYY" line per register (hex address and value),
as torvane-drivesim --dump-at-exit writes it. --unit N (default 255, the unit of a device
reached by its own address) is the unit it has. --misses N: its unit is missing for the first
N requests to it, which pymodbus answers with 0B, as a gateway whose drive did not answer.
"""

import argparse
import asyncio
import signal
import sys

from pymodbus.datastore import (
    ModbusServerContext,
    ModbusSlaveContext,
    ModbusSparseDataBlock,
)
from pymodbus.exceptions import NoSuchSlaveException
from pymodbus.server.async_io import ModbusTcpServer


def load_registers(path):
    registers = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if line.strip():
                address, value = line.split()
                registers[int(address, 16)] = int(value, 16)
    return registers


class MissingAtFirst(ModbusServerContext):
    """The server's units, the first `misses` requests finding none: pymodbus's server then
    answers 0B itself."""

    def __init__(self, misses, **kwargs):
        super().__init__(**kwargs)
        self.misses = misses

    def __getitem__(self, unit):
        if self.misses > 0:
            self.misses -= 1
            raise NoSuchSlaveException(f"unit {unit} missed on purpose")
        return super().__getitem__(unit)


async def serve(args, context):
    server = ModbusTcpServer(context, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"tcp://127.0.0.1:{port}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), args.max_seconds)
    except asyncio.TimeoutError:
        pass
    await server.server_close()
    task.cancel()


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--registers", required=True)
    parser.add_argument("--unit", type=int, default=255)
    parser.add_argument("--misses", type=int, default=0)
    parser.add_argument("--max-seconds", type=float, default=300)
    args = parser.parse_args()

    # One block behind both tables, so a write by function 6 shows in a function 4 read.
    # Zero mode: the PDU address is the register address, as the drive has it.
    block = ModbusSparseDataBlock(load_registers(args.registers))
    context = MissingAtFirst(
        args.misses,
        slaves={args.unit: ModbusSlaveContext(hr=block, ir=block, zero_mode=True)},
        single=False,
    )
    asyncio.run(serve(args, context))
    return 0


if __name__ == "__main__":
    sys.exit(main())
