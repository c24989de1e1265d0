#!/usr/bin/env python3
"""The benchmark: torvane-cli against torvane-drivesim, beside a libmodbus master doing the
same requests against the same simulator, unpaced and paced at 19200 baud; block reads,
the frame gap and echo removal on the paced line; a whole bus of three drives; Modbus TCP;
start-up beside a C program's; CPU time and peak memory of torvane-cli; instruction counts
from callgrind; and, when it has been built, torvane.exe under Wine. Writes
docs/performance.md.

It measures; it asserts nothing (what it checks, such as a block read saving the same bytes
as a single-register read, it reports). Run it with scripts/bench.sh.
"""
import atexit
import os
import platform
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build-bench", "bin")
CLI = os.path.join(BIN, "torvane-cli")
SIM = os.path.join(BIN, "torvane-drivesim")
PEER = os.path.join(ROOT, "build-bench", "peer_master")
TINY = os.path.join(ROOT, "build-bench", "tiny_version")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
BAUD = 19200
BLOCK = 125
GAP_MS = 2
# The simulator takes a request as complete after 3.5 characters of silence at 19200 (10
# bits a character) when nothing else sets its rate: every unpaced request waits that long.
FRAMING_S = 3.5 * 10 / BAUD
BUS_UNITS = ((1, "large"), (3, "small"), (7, "large"))
STARTUP_RUNS = 200

# --- Processes ---------------------------------------------------------------------------
# Every simulator this script starts, by pid, until it has been seen to end: whatever way the
# script leaves (an error, SIGTERM, Ctrl-C), they are ended, and only they.
LIVE = {}


def end_process(proc, grace=5):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
    LIVE.pop(proc.pid, None)


def end_all():
    for proc in list(LIVE.values()):
        end_process(proc)


def on_signal(signum, _frame):
    # SystemExit unwinds through the finally blocks, which end what was started.
    raise SystemExit(128 + signum)


class Sim:
    """A torvane-drivesim, its address (the terminal's path or tcp://127.0.0.1:N) read from
    the first line it prints, and its --timing and (when asked) --journal files."""

    def __init__(self, work, extra, journal=False, name="sim"):
        self.timing = os.path.join(work, name + "-timing.txt")
        self.journal = os.path.join(work, name + "-journal.txt") if journal else None
        self.errors = os.path.join(work, name + ".err")
        argv = [SIM, "--model", "large", "--timing", self.timing, "--max-seconds", "3600"]
        if self.journal:
            argv += ["--journal", self.journal]
        self.reset()
        with open(self.errors, "w") as err:
            self.proc = subprocess.Popen(argv + extra, stdout=subprocess.PIPE, stderr=err)
        LIVE[self.proc.pid] = self.proc
        try:
            self.address = self._first_line(10)
        except BaseException:
            self.stop()
            raise

    def _first_line(self, limit):
        deadline = time.monotonic() + limit
        fd = self.proc.stdout.fileno()
        got = b""
        while b"\n" not in got:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                with open(self.errors) as f:
                    raise RuntimeError("the simulator did not start: " + f.read()[-500:])
            ready, _, _ = select.select([fd], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(fd, 256)
                if not chunk:
                    continue
                got += chunk
        return got.split(b"\n", 1)[0].decode().strip()

    def reset(self):
        """Empties the timing and journal files; the simulator appends, so it carries on from
        the start of the emptied file."""
        for path in (self.timing, self.journal):
            if path:
                open(path, "w").close()

    def stop(self):
        end_process(self.proc)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def run(argv, timeout=300, expect=0):
    """Runs argv to its end, killed (by its pid) if it is still running after timeout seconds;
    returns (wall seconds, user+sys seconds, peak RSS KiB). The clock starts just before the
    process is made and stops when it has been reaped, so it is the whole process."""
    with tempfile.TemporaryFile() as err:
        state = {"proc": None, "done": False, "killed": False}
        lock = threading.Lock()

        def overdue():
            with lock:
                if state["proc"] is not None and not state["done"]:
                    state["killed"] = True
                    os.kill(state["proc"].pid, signal.SIGKILL)

        timer = threading.Timer(timeout, overdue)
        timer.daemon = True
        timer.start()
        status = usage = None
        try:
            start = time.monotonic()
            proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err)
            with lock:
                state["proc"] = proc
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - start
        finally:
            with lock:
                reaped = status is not None
                state["done"] = True
            timer.cancel()
            if state["proc"] is not None and not reaped:
                state["proc"].kill()
                state["proc"].wait(timeout=10)
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        if state["killed"] or (expect is not None and code != expect):
            err.seek(0)
            text = err.read().decode("utf-8", "replace")[-2000:]
            why = f"killed after {timeout} s" if state["killed"] else f"exit {code}"
            raise RuntimeError(f"{os.path.basename(argv[0])} {' '.join(argv[1:3])}: {why}: {text}")
        return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


# --- What the drive saw ------------------------------------------------------------------
TURNAROUND = {}


def drive_side_seconds(sim, who=None):
    """The pass as the drive saw it: from the first byte of the first request to the moment
    the last answer was written. Also keeps the master's turnaround: from an answer written
    to the next request's first byte (the pseudo-terminal both ways plus the master)."""
    q, a = [], []
    with open(sim.timing) as f:
        for line in f:
            kind, ns = line.split()
            (q if kind == "Q" else a).append(int(ns))
    if who:
        TURNAROUND.setdefault(who, []).extend((q[i + 1] - a[i]) / 1e3 for i in range(min(len(a), len(q) - 1)))
    return (a[-1] - q[0]) / 1e9


def journal_reads(sim):
    """(unit or None, first address, count) of every read the drive received, and how many
    lines were something else (writes, frames it dropped)."""
    reads, other = [], 0
    with open(sim.journal) as f:
        for line in f:
            parts = line.split()
            unit = None
            if parts and parts[0].endswith(":"):
                unit, parts = int(parts[0][:-1]), parts[1:]
            if len(parts) >= 2 and parts[0] == "R":
                reads.append((unit, int(parts[1], 16), int(parts[2]) if len(parts) > 2 else 1))
            else:
                other += 1
    return reads, other


def wire_seconds(requests, answer_bytes):
    # What the simulator's pacing models per request: the 8-byte request on the wire,
    # 3.5 characters of silence, then the answer; 10 bits a character.
    return requests * (8 + 3.5 + answer_bytes) * 10 / BAUD


def wire_of_reads(reads, held):
    """The wire time of these read requests, each answered with 5 + 2N bytes when the unit
    holds every register asked for, and with a 5-byte exception when it does not."""
    total = 0.0
    for unit, first, count in reads:
        registers = held[unit]
        answer = 5 + 2 * count if all(r in registers for r in range(first, first + count)) else 5
        total += wire_seconds(1, answer)
    return total


# --- The passes --------------------------------------------------------------------------
# The passes the command line adds beyond read and write: a compare of the file a read has
# just saved (so it finds nothing), and a write read back with --verify.
EXTRA_PASSES = (("compare", ["compare"], "read-back"), ("write --verify", ["write", "--verify"], "template"))


def run_set(work, template, addresses, extra, label, extra_passes=False):
    results = {k: [] for k in ("cli read", "cli write", "peer read", "peer write")}
    if extra_passes:
        results.update({"cli " + name: [] for name, _, _ in EXTRA_PASSES})
    process = {k: [] for k in results}
    cpu = {"cli read": [], "cli write": []}
    rss = {"cli read": [], "cli write": []}
    read_back = os.path.join(work, "read-back.csv")
    with Sim(work, extra) as sim:
        for _ in range(RUNS):
            for kind in ("read", "write"):
                target = os.path.join(work, "drive.csv")
                shutil.copyfile(template, target)
                sim.reset()
                wall, cpu_s, peak = run([CLI, kind, "--port", sim.address, target])
                results["cli " + kind].append(drive_side_seconds(sim, f"{label} cli {kind}"))
                process["cli " + kind].append(wall)
                cpu["cli " + kind].append(cpu_s)
                rss["cli " + kind].append(peak)
                sim.reset()
                wall, _, _ = run([PEER, kind, sim.address, addresses])
                results["peer " + kind].append(drive_side_seconds(sim, f"{label} peer {kind}"))
                process["peer " + kind].append(wall)
                # Compare right after the read, while the drive still holds what it saved;
                # verify after the write, which it writes again.
                for name, args, source in EXTRA_PASSES if extra_passes else ():
                    if (source == "read-back") != (kind == "read"):
                        continue
                    if source == "read-back":
                        shutil.copyfile(target, read_back)
                    shutil.copyfile(read_back if source == "read-back" else template, target)
                    sim.reset()
                    wall, _, _ = run([CLI] + args[:1] + ["--port", sim.address] + args[1:] + [target])
                    results["cli " + name].append(drive_side_seconds(sim))
                    process["cli " + name].append(wall)
    return results, process, cpu, rss


def gateway_set(work, template, addresses):
    """Unpaced reads through the simulator's Modbus TCP and RTU-over-TCP listeners on
    127.0.0.1: the tool beside the libmodbus peer (Modbus TCP only; it has no RTU over TCP)."""
    results, process = {}, {}
    target = os.path.join(work, "drive.csv")
    for transport, option in (("tcp", "--tcp"), ("rtu+tcp", "--rtu-tcp")):
        with Sim(work, [option, "0"], name=transport.replace("+", "-")) as sim:
            for _ in range(RUNS):
                shutil.copyfile(template, target)
                sim.reset()
                wall, _, _ = run([CLI, "read", "--port", sim.address, target])
                results.setdefault(f"cli {transport}", []).append(drive_side_seconds(sim))
                process.setdefault(f"cli {transport}", []).append(wall)
                if transport == "tcp":
                    sim.reset()
                    wall, _, _ = run([PEER, "read", sim.address, addresses])
                    results.setdefault("peer tcp", []).append(drive_side_seconds(sim))
                    process.setdefault("peer tcp", []).append(wall)
    return results, process


def link_options_set(work, template):
    """The paced line with the options of the link: block reads (beside a single-register
    read on the same drive, whose saved bytes they must equal, and the libmodbus peer sending
    the same block requests), the frame gap, and echo removal against an echoing drive."""
    out = {"block": [], "block process": [], "peer block": [], "gap": [], "gap process": [],
           "echo": [], "echo process": [], "block same bytes": [], "block requests": [],
           "block wire": None}
    target = os.path.join(work, "drive.csv")
    single = os.path.join(work, "single.csv")
    requests_file = os.path.join(work, "block-requests.txt")

    def timed_read(sim, key, flags):
        """One read of the template with `flags`: its drive-side time and whole process."""
        shutil.copyfile(template, target)
        sim.reset()
        wall, _, _ = run([CLI, "read"] + flags + ["--port", sim.address, target])
        out[key].append(drive_side_seconds(sim, "paced cli " + key))
        out[key + " process"].append(wall)

    with Sim(work, ["--baud", str(BAUD)], journal=True) as sim:
        # No writes on this drive, so every read finds the same values.
        shutil.copyfile(template, single)
        run([CLI, "read", "--port", sim.address, single])
        for _ in range(RUNS):
            timed_read(sim, "block", ["--block", str(BLOCK)])
            with open(target, "rb") as a, open(single, "rb") as b:
                out["block same bytes"].append(a.read() == b.read())
            reads, _ = journal_reads(sim)
            out["block requests"].append(len(reads))
            if out["block wire"] is None:
                out["block wire"] = wire_of_reads(reads, {None: set(range(0x10000))})
                out["block registers"] = sum(count for _, _, count in reads)
                with open(requests_file, "w") as f:
                    f.writelines(f"{first:04X} {count}\n" for _, first, count in reads)
            sim.reset()
            run([PEER, "read", sim.address, requests_file])
            out["peer block"].append(drive_side_seconds(sim, "paced peer block"))
        for _ in range(RUNS):
            timed_read(sim, "gap", ["--gap", str(GAP_MS)])
    with Sim(work, ["--baud", str(BAUD), "--echo"], name="echo") as sim:
        for _ in range(RUNS):
            timed_read(sim, "echo", ["--echo"])
    return out


def journal_writes(sim):
    """(first address, count) of every write the drive received: "W 1100 0064" is one register
    (function 6), "W 1100 12" twelve (function 16)."""
    writes = []
    with open(sim.journal) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "W":
                writes.append((int(parts[1], 16), 1 if len(parts[2]) == 4 else int(parts[2])))
    return writes


def wire_of_writes(writes):
    """The wire time of these writes: function 6 an 8-byte request, function 16 a 9 + 2N-byte
    one; 3.5 characters, then the 8-byte answer."""
    return sum((8 if count == 1 else 9 + 2 * count) + 3.5 + 8 for _, count in writes) * 10 / BAUD


def write_options_set(work, template):
    """The paced line, writing: a whole-file restore with `--block` (function 16 over the runs
    a block read takes) against its wire time and beside the libmodbus peer sending the same
    requests; and `write --changed-only` of a file that differs from the drive in five registers,
    with block reads and without, beside a read pass with the same options."""
    out = {"block write": [], "block write process": [], "peer block write": [], "changed": {},
           "changed writes": {}, "read": {}}
    target = os.path.join(work, "drive.csv")
    requests_file = os.path.join(work, "block-writes.txt")
    with Sim(work, ["--baud", str(BAUD)], journal=True, name="block-write") as sim:
        for _ in range(RUNS):
            shutil.copyfile(template, target)
            sim.reset()
            wall, _, _ = run([CLI, "write", "--block", str(BLOCK), "--port", sim.address, target])
            out["block write"].append(drive_side_seconds(sim, "paced cli block write"))
            out["block write process"].append(wall)
            writes = journal_writes(sim)
            out["block writes"] = writes
            with open(requests_file, "w") as f:
                f.writelines(f"{first:04X} {count}\n" for first, count in writes)
            sim.reset()
            run([PEER, "write", sim.address, requests_file])
            out["peer block write"].append(drive_side_seconds(sim, "paced peer block write"))
    # The file is what the drive holds (a read of it: values within the limits, so none is
    # clamped into another), and the drive differs from it in five registers spread over it;
    # each run starts from such a drive, since the write before mended it.
    reference = os.path.join(work, "reference.csv")
    shutil.copyfile(template, reference)
    with Sim(work, [], name="reference") as sim:
        run([CLI, "read", "--port", sim.address, reference])
    with open(reference, "rb") as f:
        lines = f.read().split(b"\r\n")
    params = [i for i, l in enumerate(lines) if l.startswith(b"ID:01,Addr:")]
    drive_values = os.path.join(work, "five-differ.csv")
    changed = list(lines)
    for i in params[3::len(params) // 5][:5]:
        head, _, rest = changed[i].partition(b",Data:")
        data, comma, label = rest.partition(b",")
        # Four digits read the same in the decimal and the hexadecimal form.
        changed[i] = head + b",Data:" + (b"0002" if data == b"0001" else b"0001") + comma + label
    with open(drive_values, "wb") as f:
        f.write(b"\r\n".join(changed))
    for flags, key in (([], "single"), (["--block", str(BLOCK)], "block")):
        out["changed"][key], out["changed writes"][key], out["read"][key] = [], [], []
        for _ in range(RUNS):
            with Sim(work, ["--baud", str(BAUD), "--values", drive_values], journal=True,
                     name="changed-only") as sim:
                shutil.copyfile(reference, target)
                sim.reset()
                run([CLI, "write", "--changed-only"] + flags + ["--port", sim.address, target])
                out["changed"][key].append(drive_side_seconds(sim, "paced cli changed-only " + key))
                out["changed writes"][key].append(len(journal_writes(sim)))
                sim.reset()
                run([CLI, "read"] + flags + ["--port", sim.address, target])
                out["read"][key].append(drive_side_seconds(sim))
    return out


def registers_of(work, model):
    path = os.path.join(work, f"{model}.csv")
    subprocess.run([SIM, "--model", model, "--dump", path, "--dump-only"], check=True, timeout=60)
    with open(path, "rb") as f:
        return {int(l[11:15], 16) for l in f.read().split(b"\n") if l.startswith(b"ID:01,Addr:")}


def whole_bus(work):
    """Three drives on one paced line, read into a folder by one command; each unit's first
    backup, so the tool asks each unit its model and reads the catalogue's lines."""
    held = {unit: registers_of(work, model) for unit, model in BUS_UNITS}
    unit_list = ",".join(f"{unit}:{model}" for unit, model in BUS_UNITS)
    units = ",".join(str(unit) for unit, _ in BUS_UNITS)
    out = {"drive": [], "process": [], "complete": [], "wire": None, "requests": None,
           "lines": None, "other": 0}
    with Sim(work, ["--units", unit_list, "--baud", str(BAUD)], journal=True, name="bus") as sim:
        for run_no in range(RUNS):
            folder = os.path.join(work, f"bus-{run_no}")
            os.mkdir(folder)
            sim.reset()
            wall, _, _ = run([CLI, "read", "--units", units, "--port", sim.address, folder], timeout=600)
            out["drive"].append(drive_side_seconds(sim))
            out["process"].append(wall)
            lines = {}
            for unit, _ in BUS_UNITS:
                path = os.path.join(folder, f"unit-{unit:03d}.csv")
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        lines[unit] = sum(1 for l in f.read().split(b"\n") if l.startswith(b"ID:"))
            out["complete"].append(all(lines.get(unit) == len(held[unit]) for unit, _ in BUS_UNITS))
            if out["wire"] is None:
                reads, other = journal_reads(sim)
                out["wire"] = wire_of_reads(reads, held)
                out["requests"] = {unit: sum(1 for u, _, _ in reads if u == unit) for unit, _ in BUS_UNITS}
                out["lines"] = {unit: len(held[unit]) for unit, _ in BUS_UNITS}
                out["other"] = other
                # The same lines read one unit at a time, without the model questions.
                out["passes wire"] = sum(wire_seconds(len(held[unit]), 7) for unit, _ in BUS_UNITS)
    return out


FLEET_BUSES = 4
FLEET_UNITS = (1, 2, 3)


def fleet_set(work, template):
    """A fleet of FLEET_BUSES buses of three large units, each bus its own paced simulator:
    `torvane-cli fleet read` of all of them at once against each bus read alone by the same
    command. Every unit starts from the template (the model's every register), so each pass
    is the same 597 single-register requests."""
    out = {"alone": [], "fleet": [], "complete": []}
    sims = [Sim(work, ["--units", ",".join(map(str, FLEET_UNITS)), "--baud", str(BAUD)],
                name=f"fleet-{k}") for k in range(FLEET_BUSES)]
    try:
        def fleet_file(path, buses):
            with open(path, "w") as f:
                for k in buses:
                    f.write(f"[bus b{k}]\nport = {sims[k].address}\n"
                            f"units = {','.join(map(str, FLEET_UNITS))}\n")

        def plant(folder, buses):
            for k in buses:
                os.makedirs(os.path.join(folder, f"b{k}"))
                for unit in FLEET_UNITS:
                    shutil.copy(template, os.path.join(folder, f"b{k}", f"unit-{unit:03d}.csv"))

        for run_no in range(RUNS):
            alone = []
            for k in range(FLEET_BUSES):
                folder, path = os.path.join(work, f"alone-{run_no}-{k}"), os.path.join(work, f"alone-{k}.txt")
                fleet_file(path, [k])
                plant(folder, [k])
                wall, _, _ = run([CLI, "fleet", "read", path, folder], timeout=600)
                alone.append(wall)
            out["alone"].append(max(alone))
            folder, path = os.path.join(work, f"fleet-{run_no}"), os.path.join(work, "fleet.txt")
            fleet_file(path, range(FLEET_BUSES))
            plant(folder, range(FLEET_BUSES))
            wall, _, _ = run([CLI, "fleet", "read", path, folder], timeout=600)
            out["fleet"].append(wall)
            with open(template, "rb") as f:
                lines = sum(1 for l in f.read().split(b"\n") if l.startswith(b"ID:"))
            complete = True
            for k in range(FLEET_BUSES):
                for unit in FLEET_UNITS:
                    with open(os.path.join(folder, f"b{k}", f"unit-{unit:03d}.csv"), "rb") as f:
                        text = f.read()
                    complete &= sum(1 for l in text.split(b"\n") if l.startswith(b"ID:")) == lines
            out["complete"].append(complete)
    finally:
        for sim in sims:
            sim.stop()
    return out


def fleet_section(fleet, requests):
    """Section 8: the fleet measured, and the plant on paper."""
    out = [f"## 8. A fleet of buses at once, paced at {BAUD}\n"]
    units = len(FLEET_UNITS)
    out.append(f"{FLEET_BUSES} buses, each its own simulator with {units} large-model units "
               f"(`torvane-drivesim --units 1-{units} --baud {BAUD}`), every unit file holding the model's "
               f"{requests} registers: `torvane-cli fleet read FLEETFILE DIR` of all the buses at once, against "
               f"the same command with a fleet file of one bus, each bus in turn; the slowest of those is the "
               f"yardstick. Whole processes, medians of {RUNS} runs.\n")
    alone, both = med(fleet["alone"]), med(fleet["fleet"])
    wire = units * wire_seconds(requests, 7)
    out.append("| | wire time of a bus (s) | whole process (s) | fastest – slowest run (s) | against the wire | "
               "against the slowest bus alone |")
    out.append("|---|---|---|---|---|---|")
    out.append(f"| the slowest bus alone | {wire:.3f} | {alone:.3f} | {min(fleet['alone']):.3f} – "
               f"{max(fleet['alone']):.3f} | {alone / wire:.3f} | 1.00 |")
    out.append(f"| {FLEET_BUSES} buses × {units} units, one command | {wire:.3f} | {both:.3f} | "
               f"{min(fleet['fleet']):.3f} – {max(fleet['fleet']):.3f} | {both / wire:.3f} | {both / alone:.3f} |")
    out.append("")
    out.append("The goal is the fleet within 1.15 × the slowest bus alone. Each run's yardstick is the "
               "slowest of four single-bus runs, so it carries the worst of four draws of this machine's "
               "noise (a whole process here varies by several per cent from run to run), which is why the "
               "fleet can come out below it; against the wire, the fleet's whole process is the figure to "
               "watch.\n")
    complete = fleet["complete"]
    out.append("Every run left every unit's file complete.\n" if all(complete) else
               f"**{complete.count(False)} of {len(complete)} runs left a unit's file short.**\n")
    out.append(plant_estimate(requests))
    return out


def plant_estimate(requests):
    """On paper: 1,000 drives behind 100 gateways, each gateway with its own RS-485 line of ten
    drives at 19200, every drive a large-model file read whole."""
    drives, gateways = 1000, 100
    per_gateway = drives // gateways
    single = wire_seconds(requests, 7)
    # The large model's 597 registers make 83 requests of up to 125 consecutive registers
    # (section 2); their wire time, the answers carrying 5 + 2N bytes.
    block_requests, block = 83, wire_seconds(83, 5) + requests * 2 * 10 / BAUD
    lines = ["### A plant on paper: 1,000 drives behind 100 gateways\n",
             f"Each gateway carries its own RS-485 line of {per_gateway} drives at {BAUD} 8N1; every drive's "
             f"file is the large model's {requests} registers. A drive read one register a request costs the "
             f"wire time of {requests} requests ({single:.3f} s); with `--block 125` the same registers take "
             f"{block_requests} requests ({block:.3f} s). A line carries one conversation at a time, so the "
             f"drives behind one gateway are read one after another whatever the tool does; what the fleet "
             f"changes is that the 100 lines work at once. The figures are wire time alone: the gateway's "
             f"own turn-around and the network add a little per request (section 1: well under a "
             f"millisecond on 127.0.0.1), and the measured passes above ran within a few per cent of their "
             f"wire time.\n",
             "| | per drive (s) | one gateway's line (s) | sequential, one drive after another | per bus, every gateway at once |",
             "|---|---|---|---|---|"]

    def span(seconds):
        return f"{seconds:,.0f} s ({seconds / 60:.1f} min)" if seconds >= 60 else f"{seconds:.1f} s"

    for name, t in (("one register a request", single), ("`--block 125`", block)):
        lines.append(f"| {name} | {t:.3f} | {per_gateway * t:.1f} | {span(drives * t)} | "
                     f"{span(per_gateway * t)} |")
    lines.append("")
    lines.append(f"One register at a time and one drive after another, the plant takes {span(drives * single)}; "
                 f"per bus it takes what one line of {per_gateway} drives takes, {span(per_gateway * single)}, "
                 f"a hundredth. Block reads cut each drive to about {block / single:.0%} of that, so the plant "
                 f"read per bus with `--block 125` takes {span(per_gateway * block)}, against "
                 f"{span(drives * single)} for the slowest way. A gateway that serves several lines, or "
                 f"several TCP clients at once, changes none of this: each line still carries one "
                 f"conversation at a time.\n")
    return "\n".join(lines)


def idle_cpu(work, template):
    """CPU of torvane-cli while it waits for an answer that never comes (5 s time-out)."""
    with Sim(work, ["--silent", "all"], name="silent") as sim:
        target = os.path.join(work, "drive.csv")
        shutil.copyfile(template, target)
        wall, cpu_s, _ = run([CLI, "read", "--port", sim.address, "--timeout", "5000", target], expect=1)
        return wall, cpu_s


def startup():
    """Whole-process wall time of `torvane-cli --version` beside a C program that prints a
    version line, run alternately so that both meet the same state of the machine."""
    cli, tiny = [], []
    for _ in range(STARTUP_RUNS):
        cli.append(run([CLI, "--version"], timeout=30)[0])
        tiny.append(run([TINY], timeout=30)[0])
    return cli, tiny


# --- Instructions ------------------------------------------------------------------------
def instructions(work, argv, timeout=900):
    out = os.path.join(work, "callgrind.out")
    if os.path.exists(out):
        os.unlink(out)
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv, timeout=timeout, expect=None)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no callgrind total")


def callgrind(work, template, addresses, requests):
    """Instructions of whole processes, and per request at the margin: the difference between
    a pass over the whole file and one over its first SHORT lines, divided by the requests
    between, so start-up, OPEN and the save drop out. --retries 3 beside --retries 0 shows
    what retries cost on a line without faults; --gap and --echo what those options cost; a
    read over Modbus TCP what the other framing costs."""
    if not shutil.which("valgrind"):
        return None, None
    short = 97
    with open(template, "rb") as f:
        lines = f.read().split(b"\n")
    head = os.path.join(work, "head.csv")
    with open(head, "wb") as f:
        f.write(b"\n".join(lines[:short]) + b"\n")
    target = os.path.join(work, "drive.csv")

    def margin(address, args, whole_file, part_file):
        shutil.copyfile(whole_file, target)
        argv = [CLI] + args[:1] + ["--port", address, "--timeout", "20000"] + args[1:] + [target]
        whole = instructions(work, argv)
        shutil.copyfile(part_file, target)
        part = instructions(work, argv)
        return whole, (whole - part) / (requests - short)

    counts, whole_process = {}, {}
    tcp_margins = {}
    with Sim(work, []) as sim:
        # The compare reads back what a read has just saved, so it finds nothing to list,
        # as in the paced figures.
        read_back, read_back_head = os.path.join(work, "read-back.csv"), os.path.join(work, "read-back-head.csv")
        shutil.copyfile(template, target)
        run([CLI, "read", "--port", sim.address, target])
        shutil.copyfile(target, read_back)
        with open(read_back, "rb") as f, open(read_back_head, "wb") as out:
            out.write(b"\n".join(f.read().split(b"\n")[:short]) + b"\n")
        # The compare first, while the drive still holds what the read saved.
        for name, args in (("compare", ["compare"]), ("read", ["read"]),
                           ("read --retries 3", ["read", "--retries", "3"]), ("write", ["write"]),
                           ("write --retries 3", ["write", "--retries", "3"]),
                           ("write --verify", ["write", "--verify"]),
                           (f"read --gap {GAP_MS}", ["read", "--gap", str(GAP_MS)])):
            whole_file, part_file = (read_back, read_back_head) if name == "compare" else (template, head)
            counts[name] = margin(sim.address, args, whole_file, part_file)
        whole_process["peer read"] = instructions(work, [PEER, "read", sim.address, addresses])
    with Sim(work, ["--echo"], name="echo") as sim:
        counts["read --echo"] = margin(sim.address, ["read", "--echo"], template, head)
    with Sim(work, ["--tcp", "0"], name="tcp") as sim:
        counts["read over tcp://"] = margin(sim.address, ["read"], template, head)
        # The libmodbus master over the same listener, its margin taken the same way (all
        # the requests less the first SHORT), and a one-register read of each as a whole
        # process: start, connect, one request, exit (the tool's OPEN and save of a one-line
        # file included).
        head_addresses, one_address = os.path.join(work, "head-addresses.txt"), os.path.join(work, "one-address.txt")
        with open(addresses) as f:
            listed = f.read().splitlines()
        with open(head_addresses, "w") as f:
            f.write("\n".join(listed[:short]) + "\n")
        with open(one_address, "w") as f:
            f.write(listed[0] + "\n")
        peer_whole = instructions(work, [PEER, "read", sim.address, addresses])
        peer_part = instructions(work, [PEER, "read", sim.address, head_addresses])
        tcp_margins["peer"] = (peer_whole, (peer_whole - peer_part) / (requests - short))
        one = os.path.join(work, "one.csv")
        with open(one, "wb") as f:
            f.write(lines[0] + b"\n")
        shutil.copyfile(one, target)
        whole_process["cli one register over tcp://"] = instructions(
            work, [CLI, "read", "--port", sim.address, "--timeout", "20000", target])
        whole_process["peer one register over tcp://"] = instructions(work, [PEER, "read", sim.address, one_address])
    whole_process["cli --version"] = instructions(work, [CLI, "--version"])
    whole_process["tiny --version"] = instructions(work, [TINY])
    whole_process["peer tcp margin"] = tcp_margins.get("peer")
    return counts, whole_process


def gui_run(work):
    """The paced read pass through torvane.exe under Wine, if the GUI driver can be built.
    Its script ends what it started when told to stop, so a run that overstays gets SIGTERM
    first and SIGKILL only if it does not go."""
    script = os.path.join(ROOT, "scripts", "bench_gui.sh")
    if not os.path.exists(script) or os.environ.get("BENCH_GUI", "1") == "0":
        return None
    proc = subprocess.Popen([script, str(RUNS)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        stdout, stderr = proc.communicate(timeout=3600)
    except BaseException:
        end_process(proc, grace=60)
        raise
    if proc.returncode != 0:
        return {"error": (stdout + stderr)[-2000:]}
    figures = {}
    for line in stdout.splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            figures[k.strip()] = v.strip()
    return figures


def med(values):
    return statistics.median(values)


def pct(new, old):
    return f"{100 * (new - old) / old:+.1f} %"


# The last published figures, the yardstick of the redesign: instructions per request at the
# margin, unpaced.
LAST_ROUND = {"read": 4218, "write": 5754}


def only_fleet():
    """`run_bench.py --only fleet`: section 8 alone, printed (docs/performance.md untouched)."""
    work = tempfile.mkdtemp(prefix="torvane-bench-")
    try:
        template = os.path.join(work, "template.csv")
        subprocess.run([SIM, "--model", "large", "--dump", template, "--dump-only"], check=True, timeout=60)
        with open(template, "rb") as f:
            requests = sum(1 for l in f.read().split(b"\n") if l.startswith(b"ID:01,Addr:"))
        print("\n".join(fleet_section(fleet_set(work, template), requests)))
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)


def main():
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    atexit.register(end_all)
    work = tempfile.mkdtemp(prefix="torvane-bench-")
    try:
        template = os.path.join(work, "template.csv")
        subprocess.run([SIM, "--model", "large", "--dump", template, "--dump-only"], check=True, timeout=60)
        addresses = os.path.join(work, "addresses.txt")
        with open(template, "rb") as f, open(addresses, "w") as out:
            lines = [l for l in f.read().split(b"\n") if l.startswith(b"ID:01,Addr:")]
            for l in lines:
                out.write(l[11:15].decode() + "\n")
        requests = len(lines)

        unpaced, unpaced_process, _, _ = run_set(work, template, addresses, [], "unpaced")
        gateway, gateway_process = gateway_set(work, template, addresses)
        paced, paced_process, cpu, rss = run_set(work, template, addresses, ["--baud", str(BAUD)], "paced",
                                                 extra_passes=True)
        options = link_options_set(work, template)
        writing = write_options_set(work, template)
        bus = whole_bus(work)
        fleet = fleet_set(work, template)
        idle = idle_cpu(work, template)
        start_cli, start_tiny = startup()
        counts, whole_process = callgrind(work, template, addresses, requests)
        gui = gui_run(work)
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)

    cpu_model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu_model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass

    framing = requests * FRAMING_S
    out = []
    out.append("# Performance\n")
    out.append(f"Generated by `scripts/bench.sh` on {time.strftime('%Y-%m-%d', time.gmtime())}: "
               f"{cpu_model}, {os.cpu_count()} cores, {platform.system()} {platform.release()}. "
               f"Medians of {RUNS} runs. Unless a row says otherwise, a pass is {requests} single-register "
               f"requests (function 4 for read, 6 for write) to unit 1 of `torvane-drivesim` (large model) on a "
               f"pseudo-terminal. A pass is timed as the drive sees it: from the first byte of the first "
               f"request to the moment the last answer was written (`torvane-drivesim --timing`). Whole "
               f"processes (start, open the port, the pass, the save with its two fsyncs, exit) are shown "
               f"beside it.\n")
    out.append("## 1. Unpaced: the tool's own overhead\n")
    out.append(f"The simulator answers as soon as it has a request, and it has one, as a drive on a line "
               f"does, once 3.5 characters of silence at 19200 ({FRAMING_S * 1000:.2f} ms) follow its last byte: "
               f"every request carries that much of the simulator's framing, for the peer as for the tool "
               f"({requests} × {FRAMING_S * 1000:.2f} ms = {framing:.3f} s a pass). \"Beyond the framing\" is the "
               f"pass less that: what the two masters, the pseudo-terminal and the simulator's waking add. The "
               f"peer is a master built on libmodbus doing the same requests.\n")
    out.append("| pass | torvane-cli (s) | libmodbus peer (s) | beyond the framing: cli (s) | peer (s) | "
               "tool/peer | whole process: cli (s) | peer (s) |")
    out.append("|---|---|---|---|---|---|---|---|")
    for kind in ("read", "write"):
        t, p = med(unpaced["cli " + kind]), med(unpaced["peer " + kind])
        tp, pp = med(unpaced_process["cli " + kind]), med(unpaced_process["peer " + kind])
        out.append(f"| {kind} | {t:.4f} | {p:.4f} | {t - framing:.4f} | {p - framing:.4f} | {t / p:.2f} | "
                   f"{tp:.4f} | {pp:.4f} |")
    out.append("")
    out.append("The same read through the simulator's gateways on 127.0.0.1 (`--tcp 0`, `--rtu-tcp 0`; "
               "`--port tcp://127.0.0.1:N` and `rtu+tcp://127.0.0.1:N`). Modbus TCP frames a request by the "
               "length in its header, so it waits for no silence; RTU over TCP is framed by silence as on "
               "the line. libmodbus has no RTU over TCP.\n")
    out.append("| read | torvane-cli (s) | libmodbus peer (s) | tool/peer | whole process: cli (s) | peer (s) |")
    out.append("|---|---|---|---|---|---|")
    t, tp = med(unpaced["cli read"]), med(unpaced_process["cli read"])
    p, pp = med(unpaced["peer read"]), med(unpaced_process["peer read"])
    out.append(f"| serial (pseudo-terminal) | {t:.4f} | {p:.4f} | {t / p:.2f} | {tp:.4f} | {pp:.4f} |")
    t, tp = med(gateway["cli tcp"]), med(gateway_process["cli tcp"])
    p, pp = med(gateway["peer tcp"]), med(gateway_process["peer tcp"])
    out.append(f"| Modbus TCP | {t:.4f} | {p:.4f} | {t / p:.2f} | {tp:.4f} | {pp:.4f} |")
    t, tp = med(gateway["cli rtu+tcp"]), med(gateway_process["cli rtu+tcp"])
    out.append(f"| RTU over TCP | {t:.4f} | — | — | {tp:.4f} | — |")
    out.append("")
    out.append(f"## 2. Paced at {BAUD} 8N1: against the wire\n")
    out.append("The simulator sends each answer only when the request, 3.5 characters of silence and "
               "the answer could have crossed a real line (10 bits a character).\n")
    out.append("| pass | wire time (s) | torvane-cli (s) | cli/wire | libmodbus peer (s) | peer/wire |")
    out.append("|---|---|---|---|---|---|")
    for kind, answer in (("read", 7), ("write", 8)):
        w = wire_seconds(requests, answer)
        t, p = med(paced["cli " + kind]), med(paced["peer " + kind])
        out.append(f"| {kind} | {w:.3f} | {t:.3f} | {t / w:.4f} | {p:.3f} | {p / w:.4f} |")
    out.append("")
    out.append("The command line's other passes, paced the same way: a compare of the file a read has just "
               "saved (the same requests as a read, nothing saved), and a write with `--verify` (the write, "
               "then every register read back).\n")
    out.append("| pass | wire time (s) | torvane-cli (s) | fastest – slowest run (s) | cli/wire | beside a read pass |")
    out.append("|---|---|---|---|---|---|")
    read_t = med(paced["cli read"])
    for name, wire in (("read", wire_seconds(requests, 7)), ("compare", wire_seconds(requests, 7)),
                       ("write --verify", wire_seconds(requests, 8) + wire_seconds(requests, 7))):
        runs = paced["cli " + name]
        t = med(runs)
        out.append(f"| {name} | {wire:.3f} | {t:.3f} | {min(runs):.3f} – {max(runs):.3f} | {t / wire:.4f} | "
                   f"{t / read_t:.4f} |")
    out.append("")
    spread = max(max(paced["cli " + n]) / min(paced["cli " + n]) - 1 for n in ("read", "compare", "write --verify"))
    out.append(f"The slowest run of one pass here was up to {100 * spread:.0f} % slower than its fastest on this "
               "virtual machine (waking an idle thread and the pseudo-terminal's delivery vary, and so does "
               "what the host gives the machine, which the libmodbus peer's runs show too); a difference "
               "between two passes smaller than that spread is not one. The compare sends exactly a read's "
               "requests; section 5 gives what it does beyond a read per answer.\n")

    # Block reads, the frame gap and echo removal.
    single_wire = wire_seconds(requests, 7)
    block_wire = options["block wire"]
    block_requests = options["block requests"][0]
    gap_wire = single_wire + (requests - 1) * GAP_MS / 1000
    echo_counted = wire_seconds(requests, 7 + 8)
    same = options["block same bytes"]
    out.append("### The link's options on the paced line\n")
    out.append(f"A read with `--block {BLOCK}` groups the file's consecutive registers into requests of up to "
               f"{BLOCK}: {block_requests} requests for the {options['block registers']} registers here, each "
               f"an 8-byte request, 3.5 characters and an answer of 5 + 2N bytes, which gives its wire time. "
               f"The peer sends the same {block_requests} requests (libmodbus, function 4 with their counts). "
               f"`--gap {GAP_MS}` keeps {GAP_MS} ms of silence before each request; `--echo` runs against "
               f"the simulator's `--echo`, which hands each request back as it arrives, as a two-wire adapter "
               f"does. The single-register read is the one above.\n")
    out.append("| read | requests | wire time (s) | torvane-cli (s) | fastest – slowest run (s) | cli/wire | "
               "whole process: cli (s) | libmodbus peer (s) | peer/wire |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    p = med(paced["peer read"])
    runs = paced["cli read"]
    out.append(f"| single register | {requests} | {single_wire:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / single_wire:.4f} | "
               f"{med(paced_process['cli read']):.3f} | {p:.3f} | {p / single_wire:.4f} |")
    runs, p = options["block"], med(options["peer block"])
    out.append(f"| `--block {BLOCK}` | {block_requests} | {block_wire:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / block_wire:.4f} | "
               f"{med(options['block process']):.3f} | {p:.3f} | {p / block_wire:.4f} |")
    runs = options["gap"]
    out.append(f"| `--gap {GAP_MS}` | {requests} | {gap_wire:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / gap_wire:.4f} | "
               f"{med(options['gap process']):.3f} | — | — |")
    runs = options["echo"]
    out.append(f"| `--echo` | {requests} | {single_wire:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / single_wire:.4f} | "
               f"{med(options['echo process']):.3f} | — | — |")
    out.append("")
    if all(same) and len(set(options["block requests"])) == 1:
        out.append(f"- `--block {BLOCK}`: every one of the {len(same)} block reads saved exactly the bytes of a "
                   f"single-register read of the same drive (compared byte for byte), in {block_requests} "
                   f"requests each.")
    else:
        out.append(f"- `--block {BLOCK}`: **{same.count(False)} of {len(same)} block reads saved other bytes than "
                   f"a single-register read of the same drive**; requests per run: "
                   f"{', '.join(str(n) for n in options['block requests'])}.")
    out.append(f"- `--gap {GAP_MS}`: the gap is not covered by the line's own silence. 3.5 characters at {BAUD} "
               f"are {FRAMING_S * 1000:.2f} ms, less than {GAP_MS} ms, and the wire time as paced here puts "
               f"them between a request and its answer, leaving no silence after an answer; so the gap adds its "
               f"whole {GAP_MS} ms before each request after the first ({requests - 1} × {GAP_MS} ms = "
               f"{(requests - 1) * GAP_MS / 1000:.3f} s), counted from the last byte received.")
    out.append(f"- `--echo`: the tool receives 8 bytes more with every answer (its request, then the 7-byte "
               f"answer), but they take no time on the line: a two-wire adapter hears the request while it "
               f"is being sent, and the simulator echoes each byte as it arrives and paces the answer as "
               f"without echo. So the wire time is the plain read's. Counted as 8 more characters after each "
               f"request, the same frames would take {echo_counted:.3f} s.")
    out.append("")

    # Block writes and writing only what differs.
    single_write_wire = wire_seconds(requests, 8)
    block_writes = writing["block writes"]
    block_write_wire = wire_of_writes(block_writes)
    blocks16 = sum(1 for _, count in block_writes if count > 1)
    out.append("### Writing on the paced line: block writes and `--changed-only`\n")
    out.append(f"A whole-file write with `--block {BLOCK}` sends function 16 over the runs a block read takes "
               f"(at most 123 registers a request, what an RTU frame holds): {len(block_writes)} requests here, "
               f"{blocks16} of them function 16 (9 + 2N bytes, 3.5 characters, an 8-byte answer) and the rest "
               f"function 6. The peer sends the same requests with libmodbus (`modbus_write_registers`, "
               f"`modbus_write_register`). The single-register write is the one above.\n")
    out.append("| write | requests | wire time (s) | torvane-cli (s) | fastest – slowest run (s) | cli/wire | "
               "whole process: cli (s) | libmodbus peer (s) | peer/wire |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    runs, p = paced["cli write"], med(paced["peer write"])
    out.append(f"| single register | {requests} | {single_write_wire:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / single_write_wire:.4f} | "
               f"{med(paced_process['cli write']):.3f} | {p:.3f} | {p / single_write_wire:.4f} |")
    runs, p = writing["block write"], med(writing["peer block write"])
    out.append(f"| `--block {BLOCK}` | {len(block_writes)} | {block_write_wire:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / block_write_wire:.4f} | "
               f"{med(writing['block write process']):.3f} | {p:.3f} | {p / block_write_wire:.4f} |")
    out.append("")
    out.append(f"The block write's wire time is {block_write_wire / single_write_wire:.2f} of the "
               f"single-register write's.\n")
    out.append("`write --changed-only` of the large file to a drive that differs from it in five registers: "
               "the read of every register, then the five writes; beside a read pass with the same options "
               "on the same drive.\n")
    out.append("| `write --changed-only` | registers written | torvane-cli (s) | fastest – slowest run (s) | "
               "read pass (s) | changed-only/read |")
    out.append("|---|---|---|---|---|---|")
    for key, name in (("single", "single-register reads"), ("block", f"`--block {BLOCK}`")):
        runs, reads = writing["changed"][key], writing["read"][key]
        written = sorted(set(writing["changed writes"][key]))
        out.append(f"| {name} | {', '.join(str(n) for n in written)} | {med(runs):.3f} | "
                   f"{min(runs):.3f} – {max(runs):.3f} | {med(reads):.3f} | {med(runs) / med(reads):.3f} |")
    out.append("")

    out.append("Per request, the time from the drive writing an answer to the first byte of the next "
               "request reaching it: the pseudo-terminal's delivery both ways plus what the master does "
               f"in between (median, microseconds; with `--gap {GAP_MS}` the gap is in it).\n")
    out.append("| | read, torvane-cli | read, peer | write, torvane-cli | write, peer |")
    out.append("|---|---|---|---|---|")
    for label in ("unpaced", "paced"):
        cells = [f"{med(TURNAROUND[f'{label} {who} {kind}']):.0f}" for kind in ("read", "write") for who in ("cli", "peer")]
        out.append(f"| {label} | " + " | ".join(cells) + " |")
    out.append(f"| paced, `--block {BLOCK}` | {med(TURNAROUND['paced cli block']):.0f} | "
               f"{med(TURNAROUND['paced peer block']):.0f} | — | — |")
    out.append(f"| paced, `--gap {GAP_MS}` | {med(TURNAROUND['paced cli gap']):.0f} | — | — | — |")
    out.append(f"| paced, `--echo` | {med(TURNAROUND['paced cli echo']):.0f} | — | — | — |")
    out.append("")
    out.append("## 3. CPU and memory of torvane-cli during the paced pass\n")
    out.append("| pass | CPU time (s, user+sys) | CPU while the pass runs | peak memory (MiB) |")
    out.append("|---|---|---|---|")
    for kind in ("read", "write"):
        c, t, m = med(cpu["cli " + kind]), med(paced_process["cli " + kind]), med(rss["cli " + kind])
        out.append(f"| {kind} | {c:.3f} | {100 * c / t:.2f} % of a core | {m / 1024:.1f} |")
    out.append("")
    out.append(f"Waiting: torvane-cli sent one request to a drive that never answers and waited out a 5 s "
               f"time-out: {idle[1] * 1000:.1f} ms of CPU in {idle[0]:.2f} s, {100 * idle[1] / idle[0]:.2f} % of "
               f"a core, start-up and OPEN included. The threads sleep in poll and on a condition; "
               f"nothing polls.\n")
    out.append("## 4. torvane.exe under Wine, paced\n")
    if not gui:
        out.append("Not measured in this run (the Windows build and its GUI driver were not available).\n")
    elif "error" in gui:
        out.append("The GUI run failed:\n\n```\n" + gui["error"] + "\n```\n")
    else:
        cli_read = med(paced["cli read"])
        cli_turn = med(TURNAROUND["paced cli read"])
        g = float(gui.get("drive_seconds", "nan"))
        click = float(gui.get("read_seconds", "nan"))
        out.append("The same paced read pass driven through the real dialog (port chosen, Connect, OPEN, "
                   "READ, the message box answered) by the GUI test driver. The pass is timed as the drive "
                   "sees it, like the command line's (last run); the median from the READ click to the "
                   f"completion message was {click:.3f} s.\n")
        out.append("| | pass (s) | GUI/cli | turnaround per request (us) | progress-bar repaints |")
        out.append("|---|---|---|---|---|")
        out.append(f"| torvane.exe (Wine) | {g:.3f} | {g / cli_read:.4f} | {gui.get('turnaround_us', '?')} | "
                   f"{gui.get('repaints', '?')} |")
        out.append(f"| torvane-cli | {cli_read:.3f} | 1 | {cli_turn:.0f} | — |")
        out.append("")
    out.append("## 5. Instructions (callgrind), unpaced\n")
    if counts:
        out.append("Instruction counts are repeatable for the same binary and inputs; compare them over time. "
                   "\"Whole process / requests\" spreads start-up, OPEN and the save over the requests; \"at the "
                   "margin\" is what one more request costs (a pass over the whole file less one over its first "
                   "lines, per request between). `--retries 3` on a line without faults sends nothing more, so "
                   "its margin beside `--retries 0` is what retries cost when they are not needed. "
                   f"`--echo` runs against the echoing simulator, the Modbus TCP read against `--tcp 0`.\n")
        out.append("| pass | instructions, whole process | whole process / requests | at the margin, per request |")
        out.append("|---|---|---|---|")
        for name, (whole, margin) in counts.items():
            out.append(f"| {name} | {whole:,} | {whole // requests:,} | {margin:,.0f} |")
        out.append("")
        for kind in ("read", "write"):
            base, retry = counts[kind][1], counts[kind + " --retries 3"][1]
            out.append(f"- {kind}: `--retries 3` costs {100 * (retry - base) / base:+.2f} % per request at the "
                       f"margin.")
        out.append("")
        read_margin = counts["read"][1]
        out.append("Per request at the margin, beside the yardsticks: the last published figures (before the "
                   "transfer core was rewritten) for read and write, which bound the read and write with the "
                   "link's options at their defaults (no gap, no echo); and the plain read for the options "
                   "themselves and for Modbus TCP. The gap costs a timed wait and one more wake-up per request; "
                   "the echo 8 more bytes to take and check, which arrive apart from the answer.\n")
        out.append("| per request at the margin | before | now | change | bound |")
        out.append("|---|---|---|---|---|")
        for kind in ("read", "write"):
            now = counts[kind][1]
            out.append(f"| {kind} | {LAST_ROUND[kind]:,} (last published) | {now:,.0f} | "
                       f"{pct(now, LAST_ROUND[kind])} | +5 % at most; with gap and echo off, +2 % at most |")
        for name, bound in ((f"read --gap {GAP_MS}", "none (what the option costs)"),
                            ("read --echo", "none (what the option costs)"),
                            ("read over tcp://", "within 20 % of the serial read's")):
            now = counts[name][1]
            out.append(f"| {name} | {read_margin:,.0f} (plain read) | {now:,.0f} | {pct(now, read_margin)} | {bound} |")
        out.append("")
        peer_tcp = whole_process.get("peer tcp margin") if whole_process else None
        if peer_tcp:
            cli_tcp = counts["read over tcp://"]
            cli_one = whole_process["cli one register over tcp://"]
            peer_one = whole_process["peer one register over tcp://"]
            out.append("Over Modbus TCP beside the libmodbus master (bench/peer_master.c), the same listener, the "
                       "margin taken the same way; and a one-register read as a whole process (start, connect, "
                       "one request, exit; the tool's OPEN and save of a one-line file included).\n")
            out.append("| Modbus TCP read | torvane-cli | libmodbus master | cli/master | bound |")
            out.append("|---|---|---|---|---|")
            out.append(f"| at the margin, per request | {cli_tcp[1]:,.0f} | {peer_tcp[1]:,.0f} | "
                       f"{cli_tcp[1] / peer_tcp[1]:.2f} | at most the master's |")
            out.append(f"| one register, whole process | {cli_one:,} | {peer_one:,} | {cli_one / peer_one:.2f} | "
                       f"1.2 at most |")
            out.append("")
    else:
        out.append("valgrind was not available.\n")

    out.append("## 6. Start-up and whole processes\n")
    cli_v, tiny_v = med(start_cli), med(start_tiny)
    out.append(f"`torvane-cli --version` beside `tiny_version` (bench/tiny_version.c: a C program that prints a "
               f"version line, built with -O2 against the shared libc), each run {STARTUP_RUNS} times, "
               f"alternately, as a whole process: from before it is made to its end reaped. The wall times "
               f"include the benchmark's own fork and exec, the same for both.\n")
    out.append("| whole process | wall, median (ms) | wall, fastest (ms) | instructions | file size (KiB) |")
    out.append("|---|---|---|---|---|")
    cli_i = whole_process["cli --version"] if whole_process else None
    tiny_i = whole_process["tiny --version"] if whole_process else None
    cli_kib, tiny_kib = os.path.getsize(CLI) / 1024, os.path.getsize(TINY) / 1024
    out.append(f"| `torvane-cli --version` | {cli_v * 1000:.2f} | {min(start_cli) * 1000:.2f} | "
               f"{f'{cli_i:,}' if cli_i else '—'} | {cli_kib:,.0f} |")
    out.append(f"| `tiny_version` (C) | {tiny_v * 1000:.2f} | {min(start_tiny) * 1000:.2f} | "
               f"{f'{tiny_i:,}' if tiny_i else '—'} | {tiny_kib:,.0f} |")
    out.append(f"| difference | {(cli_v - tiny_v) * 1000:+.2f} | {(min(start_cli) - min(start_tiny)) * 1000:+.2f} | "
               f"{f'{cli_i - tiny_i:+,}' if cli_i else '—'} | |")
    out.append("")
    out.append(f"The aim is a start-up within 1 ms of a C program's: here the medians differ by "
               f"{(cli_v - tiny_v) * 1000:+.2f} ms and the fastest runs by "
               f"{(min(start_cli) - min(start_tiny)) * 1000:+.2f} ms. Wall times of a few milliseconds follow the "
               f"machine's load; the instruction counts do not.\n")
    out.append("The whole unpaced read (start, open, the pass, the save, exit) beside the libmodbus peer's "
               "(which saves nothing), from sections 1 and 5. Over the pseudo-terminal both wait out the "
               "simulator's framing; over Modbus TCP nothing does.\n")
    out.append("| whole process, unpaced read | torvane-cli | libmodbus peer | cli/peer |")
    out.append("|---|---|---|---|")
    tp, pp = med(unpaced_process["cli read"]), med(unpaced_process["peer read"])
    out.append(f"| wall, serial (s) | {tp:.4f} | {pp:.4f} | {tp / pp:.2f} |")
    out.append(f"| wall, serial, less the framing (s) | {tp - framing:.4f} | {pp - framing:.4f} | "
               f"{(tp - framing) / (pp - framing):.2f} |")
    tp, pp = med(gateway_process["cli tcp"]), med(gateway_process["peer tcp"])
    out.append(f"| wall, Modbus TCP (s) | {tp:.4f} | {pp:.4f} | {tp / pp:.2f} |")
    if counts and whole_process:
        ci, pi = counts["read"][0], whole_process["peer read"]
        out.append(f"| instructions, serial | {ci:,} | {pi:,} | {ci / pi:.2f} |")
    out.append("")

    out.append(f"## 7. A whole bus, paced at {BAUD}\n")
    unit_list = ",".join(f"{unit}:{model}" for unit, model in BUS_UNITS)
    units = ",".join(str(unit) for unit, _ in BUS_UNITS)
    lines_txt = ", ".join(f"unit {u}: {bus['lines'][u]}" for u, _ in BUS_UNITS)
    asked_txt = ", ".join(f"unit {u}: {bus['requests'][u]}" for u, _ in BUS_UNITS)
    total_requests = sum(bus["requests"].values())
    out.append(f"Three drives on one line (`torvane-drivesim --units {unit_list} --baud {BAUD}`), read by one "
               f"command into an empty folder (`torvane-cli read --units {units} --port PORT FOLDER`): each "
               f"unit's first backup, so the tool asks each unit its model and reads the catalogue's lines "
               f"({lines_txt}). The drive received {total_requests} requests ({asked_txt}); their wire time is "
               f"the sum over the requests of request, 3.5 characters and answer (a 5-byte exception where a "
               f"unit lacks the register asked for its model). The drive-side time runs from the first "
               f"request to the last answer, so it includes the saves between the units.\n")
    out.append("| | requests | wire time (s) | torvane-cli (s) | fastest – slowest run (s) | cli/wire | "
               "whole process (s) |")
    out.append("|---|---|---|---|---|---|---|")
    runs = bus["drive"]
    out.append(f"| three units, one command | {total_requests} | {bus['wire']:.3f} | {med(runs):.3f} | "
               f"{min(runs):.3f} – {max(runs):.3f} | {med(runs) / bus['wire']:.4f} | {med(bus['process']):.3f} |")
    out.append(f"| the three read passes alone | {sum(bus['lines'].values())} | {bus['passes wire']:.3f} | — | — | "
               f"{med(runs) / bus['passes wire']:.4f} | — |")
    out.append("")
    complete = bus["complete"]
    if all(complete):
        note = "Every run left the three files complete (one line per register of each unit's model)."
    else:
        note = f"**{complete.count(False)} of {len(complete)} runs left a unit's file missing or short.**"
    if bus["other"]:
        note += f" The drive also saw {bus['other']} frames that were not reads."
    out.append(note + "\n")

    out += fleet_section(fleet, requests)

    path = os.path.join(ROOT, "docs", "performance.md")
    with open(path, "w") as f:
        f.write("\n".join(out))
    print("\n".join(out))
    print(f"wrote {path}")


if __name__ == "__main__":
    if sys.argv[1:] == ["--only", "fleet"]:
        signal.signal(signal.SIGTERM, on_signal)
        atexit.register(end_all)
        sys.exit(only_fleet())
    sys.exit(main())
