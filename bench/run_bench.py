#!/usr/bin/env python3
"""The benchmark: torvane-cli against torvane-drivesim, beside a libmodbus master doing the
same 597 single-register requests against the same simulator, unpaced and paced at 19200
baud; CPU time and peak memory of torvane-cli; instruction counts from callgrind; and,
when it has been built, torvane.exe under Wine. Writes docs/performance.md.

It measures; it asserts nothing. Run it with scripts/bench.sh.
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build-bench", "bin")
PEER = os.path.join(ROOT, "build-bench", "peer_master")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
BAUD = 19200


def start_sim(work, extra):
    link = os.path.join(work, "tty")
    if os.path.lexists(link):
        os.unlink(link)
    sim = subprocess.Popen([os.path.join(BIN, "torvane-drivesim"), "--model", "large", "--link", link,
                            "--timing", timing_file(work), "--max-seconds", "3600"] + extra,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(link):
        if time.monotonic() > deadline:
            sim.kill()
            raise RuntimeError("simulator did not start")
        time.sleep(0.01)
    return sim, link


def timing_file(work):
    return os.path.join(work, "timing.txt")


def reset_timing(work):
    open(timing_file(work), "w").close()


TURNAROUND = {}


def drive_side_seconds(work, who=None):
    """The pass as the drive saw it: from the first byte of the first request to the moment
    the last answer was written. Also keeps the master's turnaround: from an answer written
    to the next request's first byte (the pseudo-terminal both ways plus the master)."""
    q, a = [], []
    with open(timing_file(work)) as f:
        for line in f:
            kind, ns = line.split()
            (q if kind == "Q" else a).append(int(ns))
    if who:
        TURNAROUND.setdefault(who, []).extend((q[i + 1] - a[i]) / 1e3 for i in range(min(len(a), len(q) - 1)))
    return (a[-1] - q[0]) / 1e9


def stop_sim(sim):
    sim.terminate()
    try:
        sim.wait(timeout=5)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()


def timed(argv, expect=0):
    """Runs argv to its end; returns (wall seconds, user+sys seconds, peak RSS KiB)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode("utf-8", "replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != expect:
        raise RuntimeError(f"{argv[0]} failed: {err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def wire_seconds(requests, answer_bytes):
    # What the simulator's pacing models per request: the 8-byte request on the wire,
    # 3.5 characters of silence, then the answer; 10 bits a character.
    return requests * (8 + 3.5 + answer_bytes) * 10 / BAUD


# The passes the command line adds beyond read and write: a compare of the file a read has
# just saved (so it finds nothing), and a write read back with --verify.
EXTRA_PASSES = (("compare", ["compare"], "read-back"), ("write --verify", ["write", "--verify"], "template"))


def run_set(work, template, addresses, extra, label, extra_passes=False):
    sim, link = start_sim(work, extra)
    results = {k: [] for k in ("cli read", "cli write", "peer read", "peer write")}
    if extra_passes:
        results.update({"cli " + name: [] for name, _, _ in EXTRA_PASSES})
    process = {k: [] for k in results}
    cpu = {"cli read": [], "cli write": []}
    rss = {"cli read": [], "cli write": []}
    read_back = os.path.join(work, "read-back.csv")
    try:
        for _ in range(RUNS):
            for kind in ("read", "write"):
                target = os.path.join(work, "drive.csv")
                shutil.copyfile(template, target)
                reset_timing(work)
                wall, cpu_s, peak = timed([os.path.join(BIN, "torvane-cli"), kind, "--port", link, target])
                results["cli " + kind].append(drive_side_seconds(work, f"{label} cli {kind}"))
                process["cli " + kind].append(wall)
                cpu["cli " + kind].append(cpu_s)
                rss["cli " + kind].append(peak)
                reset_timing(work)
                wall, _, _ = timed([PEER, kind, link, addresses])
                results["peer " + kind].append(drive_side_seconds(work, f"{label} peer {kind}"))
                process["peer " + kind].append(wall)
                # Compare right after the read, while the drive still holds what it saved;
                # verify after the write, which it writes again.
                for name, args, source in EXTRA_PASSES if extra_passes else ():
                    if (source == "read-back") != (kind == "read"):
                        continue
                    if source == "read-back":
                        shutil.copyfile(target, read_back)
                    shutil.copyfile(read_back if source == "read-back" else template, target)
                    reset_timing(work)
                    wall, _, _ = timed([os.path.join(BIN, "torvane-cli")] + args[:1] + ["--port", link]
                                       + args[1:] + [target])
                    results["cli " + name].append(drive_side_seconds(work))
                    process["cli " + name].append(wall)
    finally:
        stop_sim(sim)
    return results, process, cpu, rss


def idle_cpu(work, template):
    """CPU of torvane-cli while it waits for an answer that never comes (5 s time-out)."""
    sim, link = start_sim(work, ["--silent", "all"])
    try:
        target = os.path.join(work, "drive.csv")
        shutil.copyfile(template, target)
        wall, cpu_s, _ = timed([os.path.join(BIN, "torvane-cli"), "read", "--port", link, "--timeout", "5000", target],
                               expect=1)
        return wall, cpu_s
    finally:
        stop_sim(sim)


def instructions(work, link, target, args):
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    os.path.join(BIN, "torvane-cli")] + args[:1] + ["--port", link, "--timeout", "20000"]
                   + args[1:] + [target],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=600)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no callgrind total")


def callgrind(work, template):
    """Instructions of whole processes, and per request at the margin: the difference between
    a pass over the whole file and one over its first SHORT lines, divided by the requests
    between, so start-up, OPEN and the save drop out. --retries 3 beside --retries 0 shows
    what retries cost on a line without faults."""
    if not shutil.which("valgrind"):
        return None
    short = 97
    with open(template, "rb") as f:
        lines = f.read().split(b"\n")
    head = os.path.join(work, "head.csv")
    with open(head, "wb") as f:
        f.write(b"\n".join(lines[:short]) + b"\n")
    sim, link = start_sim(work, [])
    try:
        target = os.path.join(work, "drive.csv")
        # The compare reads back what a read has just saved, so it finds nothing to list,
        # as in the paced figures.
        read_back, read_back_head = os.path.join(work, "read-back.csv"), os.path.join(work, "read-back-head.csv")
        shutil.copyfile(template, target)
        subprocess.run([os.path.join(BIN, "torvane-cli"), "read", "--port", link, target],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=600)
        shutil.copyfile(target, read_back)
        with open(read_back, "rb") as f, open(read_back_head, "wb") as out:
            out.write(b"\n".join(f.read().split(b"\n")[:short]) + b"\n")
        counts = {}
        # The compare first, while the drive still holds what the read saved.
        for name, args in (("compare", ["compare"]), ("read", ["read"]),
                           ("read --retries 3", ["read", "--retries", "3"]), ("write", ["write"]),
                           ("write --retries 3", ["write", "--retries", "3"]),
                           ("write --verify", ["write", "--verify"])):
            whole_file, part_file = (read_back, read_back_head) if name == "compare" else (template, head)
            shutil.copyfile(whole_file, target)
            whole = instructions(work, link, target, args)
            shutil.copyfile(part_file, target)
            part = instructions(work, link, target, args)
            counts[name] = (whole, (whole - part) / (len([l for l in lines if l.startswith(b"ID:01")]) - short))
        return counts
    finally:
        stop_sim(sim)


def gui_run(work):
    """The paced read pass through torvane.exe under Wine, if the GUI driver is built."""
    script = os.path.join(ROOT, "scripts", "bench_gui.sh")
    if not os.path.exists(script):
        return None
    proc = subprocess.run([script, str(RUNS)], capture_output=True, text=True, timeout=1800)
    if proc.returncode != 0:
        return {"error": (proc.stdout + proc.stderr)[-2000:]}
    figures = {}
    for line in proc.stdout.splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            figures[k.strip()] = v.strip()
    return figures


def med(values):
    return statistics.median(values)


def main():
    work = tempfile.mkdtemp(prefix="torvane-bench-")
    try:
        template = os.path.join(work, "template.csv")
        subprocess.run([os.path.join(BIN, "torvane-drivesim"), "--model", "large", "--dump", template, "--dump-only"],
                       check=True)
        addresses = os.path.join(work, "addresses.txt")
        with open(template, "rb") as f, open(addresses, "w") as out:
            lines = [l for l in f.read().split(b"\n") if l.startswith(b"ID:01,Addr:")]
            for l in lines:
                out.write(l[11:15].decode() + "\n")
        requests = len(lines)

        unpaced, unpaced_process, _, _ = run_set(work, template, addresses, [], "unpaced")
        paced, paced_process, cpu, rss = run_set(work, template, addresses, ["--baud", str(BAUD)], "paced",
                                                 extra_passes=True)
        idle = idle_cpu(work, template)
        counts = callgrind(work, template)
        gui = gui_run(work)
    finally:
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

    out = []
    out.append("# Performance\n")
    out.append(f"Generated by `scripts/bench.sh` on {time.strftime('%Y-%m-%d', time.gmtime())}: "
               f"{cpu_model}, {os.cpu_count()} cores, {platform.system()} {platform.release()}. "
               f"Medians of {RUNS} runs; every pass is {requests} single-register requests "
               f"(function 4 for read, 6 for write) to unit 1 of `torvane-drivesim` (large model) on a "
               f"pseudo-terminal. A pass is timed as the drive sees it: from the first byte of the first "
               f"request to the moment the last answer was written (`torvane-drivesim --timing`). Whole "
               f"processes (start, open the port, the pass, the save with its two fsyncs, exit) are shown "
               f"beside it.\n")
    out.append("## 1. Unpaced: the tool's own overhead\n")
    out.append("The simulator answers as fast as it can, so the time is what the two masters (and the "
               "pseudo-terminal) add. The peer is a master built on libmodbus doing the same requests.\n")
    out.append("| pass | torvane-cli (s) | libmodbus peer (s) | tool/peer | whole process: cli (s) | peer (s) |")
    out.append("|---|---|---|---|---|---|")
    for kind in ("read", "write"):
        t, p = med(unpaced["cli " + kind]), med(unpaced["peer " + kind])
        tp, pp = med(unpaced_process["cli " + kind]), med(unpaced_process["peer " + kind])
        out.append(f"| {kind} | {t:.4f} | {p:.4f} | {t / p:.2f} | {tp:.4f} | {pp:.4f} |")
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
    out.append("The runs of one pass spread over a few per cent on this virtual machine (waking an idle "
               "thread and the pseudo-terminal's delivery vary); a difference between two passes smaller "
               "than that spread is not one. The compare sends exactly a read's requests; section 5 gives "
               "what it does beyond a read per answer.\n")
    out.append("Per request, the time from the drive writing an answer to the first byte of the next "
               "request reaching it: the pseudo-terminal's delivery both ways plus what the master does "
               "in between (median, microseconds).\n")
    out.append("| | read, torvane-cli | read, peer | write, torvane-cli | write, peer |")
    out.append("|---|---|---|---|---|")
    for label in ("unpaced", "paced"):
        cells = [f"{med(TURNAROUND[f'{label} {who} {kind}']):.0f}" for kind in ("read", "write") for who in ("cli", "peer")]
        out.append(f"| {label} | " + " | ".join(cells) + " |")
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
                   "its margin beside `--retries 0` is what retries cost when they are not needed.\n")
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
    else:
        out.append("valgrind was not available.\n")
    path = os.path.join(ROOT, "docs", "performance.md")
    with open(path, "w") as f:
        f.write("\n".join(out))
    print("\n".join(out))
    print(f"wrote {path}")


if __name__ == "__main__":
    sys.exit(main())
