"""A Bus's life: calls from several threads, close() while another thread is in a call, copies
refused, and what the logger kaveno_x32 says."""

from __future__ import annotations

import contextlib
import copy
import logging
import os
import pickle
import subprocess
import sys
import threading

import pytest

import kaveno_x32

# A monitor thread reads while the main thread closes, round after round: before close()
# waited for the running call, the heap broke (abort, segfault) or the freed handle's mutex
# hung. A crash must fail the test, not the run: in a process of its own.
CLOSE_DURING_A_CALL = """
import sys, threading
import kaveno_x32
from kaveno_x32.testing import VirtualServoBus

ROUNDS = int(sys.argv[1])
outcomes = []
with VirtualServoBus(ids=(1,)) as simulated:
    for _ in range(ROUNDS):
        bus = kaveno_x32.Bus(simulated.port)
        reading = threading.Event()

        def monitor():
            try:
                while True:
                    bus.read(1, "present_position")
                    reading.set()
            except ValueError as error:  # the bus closed under it
                outcomes.append(str(error))
            except BaseException as error:
                outcomes.append(repr(error))

        thread = threading.Thread(target=monitor)
        thread.start()
        reading.wait(30)
        bus.close()
        thread.join(30)
        if thread.is_alive():
            sys.exit("the monitor thread hung")
print(sorted(set(outcomes)), len(outcomes))
"""


def test_close_while_another_thread_is_in_a_call():
    rounds = 200
    done = subprocess.run(
        [sys.executable, "-c", CLOSE_DURING_A_CALL, str(rounds)],
        capture_output=True,
        text=True,
        timeout=100,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[0] == f"['I/O operation on a closed Bus'] {rounds}"


def test_close_waits_for_the_call_running_not_for_the_calls_after_it(virtual_servo_bus):
    # A monitor thread that reads back to back would win the lock again and again: close()
    # waited behind dozens of its reads before new calls were refused from its start.
    after_close_began = []
    for _ in range(20):
        bus = kaveno_x32.Bus(virtual_servo_bus.port)
        reads = []
        reading = threading.Event()

        def monitor():
            with contextlib.suppress(ValueError):  # the bus closed under it
                while True:
                    reads.append(bus.read(1, "present_position"))
                    reading.set()

        thread = threading.Thread(target=monitor)
        thread.start()
        reading.wait(30)
        before = len(reads)
        bus.close()
        after_close_began.append(len(reads) - before)
        thread.join(30)
    # the read running, and one that began before close() did
    assert max(after_close_began) <= 2, after_close_began


def test_calls_from_several_threads_wait_for_each_other(bus):
    from concurrent.futures import ThreadPoolExecutor

    def positions(servo: int) -> set[int]:
        return {bus.read(servo, "present_position") for _ in range(50)}

    with ThreadPoolExecutor(5) as pool:
        assert list(pool.map(positions, range(1, 6))) == [{1000}, {1500}, {2000}, {2500}, {3000}]


@pytest.mark.parametrize(
    "duplicate",
    [copy.copy, copy.deepcopy, pickle.dumps],
    ids=["copy", "deepcopy", "pickle"],
)
def test_a_bus_and_its_simulator_are_not_copied(virtual_servo_bus, bus, duplicate):
    for original in (bus, virtual_servo_bus):
        with pytest.raises(TypeError, match="cannot be copied or pickled"):
            duplicate(original)
    bus.ping(1)  # the originals hold their port and process still


def test_the_logger_says_what_the_bus_does(virtual_servo_bus, caplog):
    caplog.set_level(logging.DEBUG, logger="kaveno_x32")
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        bus.read(1, "led")
        with pytest.raises(kaveno_x32.Timeout):
            bus.ping(9)
    said = [(record.levelname, record.getMessage()) for record in caplog.records]
    assert said == [
        ("INFO", f"opened {virtual_servo_bus.port!r} ({virtual_servo_bus.port}) at 1000000 baud"),
        ("DEBUG", "servo 1: the read: done, error word 0x0000"),
        ("DEBUG", "servo 9: the ping: failed, error word 0x0100"),
        ("INFO", "servo 9: no answer to the ping (error word 0x0100)"),
        ("INFO", f"closed {virtual_servo_bus.port!r}"),
    ]


@pytest.mark.virtual_servo_bus(name="COM9")
def test_a_port_name_says_which_device_it_opened(virtual_servo_bus, tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="kaveno_x32")
    link = tmp_path / "adapter"
    link.symlink_to(virtual_servo_bus.port)
    with kaveno_x32.Bus(os.fspath(link)) as bus:
        assert (bus.port, bus.device) == (os.fspath(link), virtual_servo_bus.port)
    with kaveno_x32.Bus("COM9") as bus:
        assert bus.device == virtual_servo_bus.port
    assert [record.getMessage() for record in caplog.records if "opened" in record.msg] == [
        f"opened {os.fspath(link)!r} ({virtual_servo_bus.port}) at 1000000 baud",
        f"opened 'COM9' ({virtual_servo_bus.port}, by the link {virtual_servo_bus.link}) at "
        "1000000 baud",
    ]
