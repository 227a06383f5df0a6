#!/usr/bin/python3
"""bus.read of the Python binding beside the C library's KV_ReadWordData, on one
virtual-servo-bus process, in alternating rounds so that a change of load falls on both: what
the binding and ctypes add to a read. Run through bench-python-read in the build's bench/."""

from __future__ import annotations

import argparse
import ctypes
import math
import subprocess
import sys
import time

import kaveno_x32
from kaveno_x32.testing import VirtualServoBus

SERVO = 1
REGISTER = "present_position"
WARM_UP_CALLS = 50


class Timings:
    """Wall time of each call in microseconds, and CPU time of the calling thread per call."""

    def __init__(self) -> None:
        self.wall_us: list[float] = []
        self.cpu_us = 0.0

    def add(self, wall_us: list[float], cpu_us_per_call: float) -> None:
        self.cpu_us += cpu_us_per_call * len(wall_us)
        self.wall_us += wall_us

    def cpu_per_call(self) -> float:
        return self.cpu_us / max(len(self.wall_us), 1)

    def summary(self) -> tuple[float, float, float]:
        """Median, 99th percentile (nearest rank) and maximum, as bench/support does."""
        samples = sorted(self.wall_us)
        count = len(samples)
        middle = count // 2
        median = samples[middle] if count % 2 else (samples[middle - 1] + samples[middle]) / 2
        return median, samples[min(max(math.ceil(0.99 * count), 1), count) - 1], samples[-1]


def timed(count: int, call) -> tuple[list[float], float]:
    for _ in range(WARM_UP_CALLS):
        call()
    wall_us = []
    cpu_start = time.thread_time_ns()
    for _ in range(count):
        start = time.perf_counter_ns()
        call()
        wall_us.append((time.perf_counter_ns() - start) / 1000)
    return wall_us, (time.thread_time_ns() - cpu_start) / 1000 / count


def python_round(port: str, count: int, binding: Timings, plain_ctypes: Timings) -> None:
    with kaveno_x32.Bus(port) as bus:
        binding.add(*timed(count, lambda: bus.read(SERVO, REGISTER)))
        library = kaveno_x32.library()
        address = kaveno_x32.register(REGISTER).address
        value, err = ctypes.c_uint16(), ctypes.c_uint16()

        def read() -> None:
            if not library.KV_ReadWordData(
                bus._handle, SERVO, address, ctypes.byref(value), ctypes.byref(err)
            ):
                raise kaveno_x32.BusError(f"read failed: 0x{err.value:04X}")

        plain_ctypes.add(*timed(count, read))


def c_round(program: str, port: str, count: int, c: Timings) -> None:
    done = subprocess.run([program, port, str(count)], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(f"{program} failed ({done.returncode} reads): {done.stderr.strip()}")
    lines = done.stdout.split()
    c.add([float(line) for line in lines[1:]], float(lines[0]))


def number(value: float) -> str:
    return f"{value:.0f}" if value == math.floor(value) else f"{value:.3f}"


def row(name: str, timings: Timings) -> None:
    median, p99, most = timings.summary()
    print(f"  {name:<26} {median:10.1f} {p99:10.1f} {most:10.1f} {timings.cpu_per_call():12.2f}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--brief", action="store_true", help="a short run that only shows the benchmark works"
    )
    parser.add_argument("--c-reads", required=True, help="the bench-python-c-reads program")
    options = parser.parse_args()
    rounds, count = (4, 100) if options.brief else (40, 500)

    c, binding, plain_ctypes = Timings(), Timings(), Timings()
    with VirtualServoBus(ids=(SERVO,)) as simulated:
        with kaveno_x32.Bus(simulated.port) as bus:
            bus.write(
                SERVO, "return_delay", 0
            )  # its fastest: the factory's 500 us would hide the calls
        for round_number in range(rounds):
            steps = [
                lambda: python_round(simulated.port, count, binding, plain_ctypes),
                lambda: c_round(options.c_reads, simulated.port, count, c),
            ]
            for step in steps if round_number % 2 == 0 else reversed(steps):
                step()

    print(
        f"\n== bus.read beside KV_ReadWordData in C: servo {SERVO}, {REGISTER},"
        " one virtual-servo-bus process"
    )
    print(
        f"  {rounds * count} calls each, in {rounds} alternating rounds;"
        " CPU of the calling thread only"
    )
    print(f"  {'call':<26} {'median us':>10} {'p99 us':>10} {'max us':>10} {'CPU us/call':>12}")
    row("KV_ReadWordData (C)", c)
    row("KV_ReadWordData (ctypes)", plain_ctypes)
    row("bus.read (Python)", binding)
    ratio = binding.summary()[0] / c.summary()[0]
    cpu_ratio = binding.cpu_per_call() / c.cpu_per_call()
    print(f"  {'bus.read / C':<26} {ratio:9.3f}x {'':>21} {cpu_ratio:11.3f}x")
    met = ratio <= 1.3
    print(
        f"  target {'met' if met else 'MISSED':<6} bus.read median / C read median:"
        f" {number(ratio)} <= 1.3 x"
    )
    print(f"\n{int(met)} of 1 targets met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
