#!/usr/bin/python3
# Checks for the third-party peers stage: the answer bytes a slave holding given registers
# must send, in the form mbpoll's verbose output shows them, and whether a parameter file's
# values are the registers a slave holds. Not a Modbus implementation: it only computes
# what to expect.
"""Usage:
  peer_check.py rtu-answer REGISTERS UNIT FUNCTION ADDRESS COUNT
      prints the expected RTU answer as mbpoll -v shows it ("<01><04><02>...")
  peer_check.py file-matches REGISTERS FILE
      exit 0 when every parameter line of FILE holds the value REGISTERS has for its
      address (Data in decimal, or in four hex digits), else prints the first mismatch
REGISTERS: one "XXXX YYYY" line per register (hex), as torvane-drivesim --dump-at-exit writes.
"""

import sys


def load_registers(path):
    registers = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if line.strip():
                address, value = line.split()
                registers[int(address, 16)] = int(value, 16)
    return registers


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def rtu_answer(registers, unit, function, address, count):
    if all(address + k in registers for k in range(count)):
        frame = bytes([unit, function, 2 * count])
        for k in range(count):
            frame += registers[address + k].to_bytes(2, "big")
    else:
        frame = bytes([unit, function | 0x80, 0x02])
    frame += crc16(frame)
    return "".join(f"<{b:02X}>" for b in frame)


def data_matches(text, value):
    # A hex-form register's Data is four hex digits, any other's decimal (signed or not).
    # Which form a register takes is the catalogue's business; Data that reads either way
    # is taken either way here, and the stage settles the form by comparing the whole file
    # byte for byte with a read of torvane-drivesim holding the same registers.
    try:
        if (int(text, 10) & 0xFFFF) == value:
            return True
    except ValueError:
        pass
    try:
        return len(text) == 4 and int(text, 16) == value
    except ValueError:
        return False


def file_matches(registers, path):
    lines = 0
    with open(path, "rb") as parameter_file:
        for number, raw in enumerate(parameter_file, 1):
            line = raw.decode("ascii", "replace")
            if not line.startswith("ID:"):
                continue
            fields = dict(f.split(":", 1) for f in line.split(",")[:3])
            address, data = int(fields["Addr"], 16), fields["Data"]
            if address not in registers:
                print(f"{path} line {number}: the slave has no register {address:04X}")
                return 1
            if not data_matches(data, registers[address]):
                print(f"{path} line {number}: Data:{data}, the slave holds "
                      f"{registers[address]:04X} at {address:04X}")
                return 1
            lines += 1
    if lines == 0:
        print(f"{path}: no parameter line")
        return 1
    return 0


def main(argv):
    if len(argv) == 7 and argv[1] == "rtu-answer":
        unit, function, address, count = (int(a, 0) for a in argv[3:7])
        print(rtu_answer(load_registers(argv[2]), unit, function, address, count))
        return 0
    if len(argv) == 4 and argv[1] == "file-matches":
        return file_matches(load_registers(argv[2]), argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
