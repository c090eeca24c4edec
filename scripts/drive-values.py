#!/usr/bin/env python3
"""Moves the sensor values of a fixture host copy once a second, in one
process (no tool is started per file), for the measurement scripts.

    scripts/drive-values.py HOST_DIR CASE [SEED]

CASE:
  jump4    the temperatures, fans and VRAM jump to random values (four of the
           core gauges move);
  jump6    as jump4, and the CPU counters and the available memory too;
  jumpall  as jump6, and the CPU and GPU clocks and the network counters;
  drift    what jumpall changes, by the small steps of a real machine
           (temperatures by up to 2 degrees, fans by up to 60 rpm, VRAM by up
           to 64 MiB, the CPU load by a few percent, clocks by up to 50 MHz, a
           few hundred kB on the network).

Each file is rewritten in place (written from its start, then cut to the new
length), as the kernel's files change, never replaced by another file. The
same SEED gives the same values every run. Runs until it is ended.
"""
import glob
import os
import random
import re
import sys
import time


def write(path, text):
    data = text.encode()
    fd = os.open(path, os.O_WRONLY)
    try:
        os.pwrite(fd, data, 0)
        os.ftruncate(fd, len(data))
    finally:
        os.close(fd)


def read_int(path, default):
    try:
        with open(path, "rb") as f:
            digits = re.sub(rb"[^0-9]", b"", f.read(32))
        return int(digits) if digits else default
    except OSError:
        return default


def replace_line(path, pattern, line):
    with open(path) as f:
        text = f.read()
    write(path, re.sub(pattern, line, text, count=1, flags=re.M))


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in ("jump4", "jump6", "jumpall", "drift"):
        sys.stderr.write(__doc__)
        return 2
    host, case = sys.argv[1], sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    hwmon = os.path.join(host, "sys/class/hwmon")
    drm = os.path.join(host, "sys/class/drm")
    temps = sorted(glob.glob(os.path.join(hwmon, "*/temp*_input")))
    fans = sorted(glob.glob(os.path.join(hwmon, "*/fan1_input")))
    vram = sorted(set(glob.glob(os.path.join(drm, "*/mem_info_vram_used"))
                      + glob.glob(os.path.join(drm, "*/*/mem_info_vram_used"))))
    gpufreq = sorted(glob.glob(os.path.join(hwmon, "*/freq1_input")))
    freqs = []
    for top, _dirs, files in os.walk(os.path.join(host, "sys/devices/system/cpu")):
        if "scaling_cur_freq" in files:
            freqs.append(os.path.join(top, "scaling_cur_freq"))
    freqs.sort()
    stat = os.path.join(host, "proc/stat")
    meminfo = os.path.join(host, "proc/meminfo")
    netdev = os.path.join(host, "proc/net/dev")

    user, idle, busy = 2918536, 65913656, 20
    rx, tx, avail = 9823456789, 812345678, 8000000

    def nudge(path, step, lo, hi):
        v = read_int(path, lo) + rng.randint(-step, step)
        write(path, "%d\n" % min(max(v, lo), hi))

    def cpu_and_memory():
        write_cpu = "cpu  %d 14712 964536 %d 37096 0 19336 0 0 0" % (user, idle)
        replace_line(stat, r"\A.*$", write_cpu)
        replace_line(meminfo, r"^MemAvailable:.*$", "MemAvailable:   %d kB" % avail)

    def network():
        if os.path.exists(netdev):
            replace_line(netdev, r"^enp14s0:.*$",
                         "enp14s0: %d 7016754 0 0 0 0 0 0 %d 580246 0 0 0 0 0 0" % (rx, tx))

    next_round = time.monotonic()
    while True:
        if case == "drift":
            for f in temps:
                nudge(f, 2000, 30000, 95000)
            for f in fans:
                nudge(f, 60, 400, 3000)
            for f in vram:
                nudge(f, 67108864, 268435456, 16000000000)
            for f in freqs:
                nudge(f, 50000, 800000, 5000000)
            for f in gpufreq:
                nudge(f, 50000000, 300000000, 2500000000)
            busy = min(max(busy + rng.randint(-3, 3), 2), 60)
            user, idle = user + busy, idle + 100 - busy
            avail += rng.randint(-20000, 20000)
            rx, tx = rx + rng.randint(0, 327670), tx + rng.randint(0, 32767)
            cpu_and_memory()
            network()
        else:
            for f in temps:
                write(f, "%d\n" % ((35 + rng.randrange(50)) * 1000))
            for f in fans:
                write(f, "%d\n" % (500 + rng.randrange(2500)))
            for f in vram:
                write(f, "%d\n" % (rng.randrange(16000) * 1048576))
            if case == "jumpall":
                for f in freqs:
                    write(f, "%d\n" % (3000000 + rng.randrange(32768) * 60))
                for f in gpufreq:
                    write(f, "%d\n" % ((500 + rng.randrange(2000)) * 1000000))
                rx, tx = rx + rng.randrange(32768) * 300, tx + rng.randrange(32768) * 20
                network()
            if case in ("jump6", "jumpall"):
                b = rng.randrange(100)
                user, idle = user + b, idle + 100 - b
                avail = 8000000 + rng.randrange(32768) * 1500
                cpu_and_memory()
        # Once a second on the clock, however long a round took.
        next_round += 1.0
        time.sleep(max(0.0, next_round - time.monotonic()))


if __name__ == "__main__":
    sys.exit(main())
