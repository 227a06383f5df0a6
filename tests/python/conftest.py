"""The binding's tests run against the virtual servo bus through the plugin under test
(pytest -p kaveno_x32.testing), with the servo library and the program that ctest names in
KAVENO_X32_LIBRARY and VIRTUAL_SERVO_BUS."""

from __future__ import annotations

import os
import select
import threading
from typing import Callable, Iterator

import pytest

import kaveno_x32


@pytest.fixture
def bus(virtual_servo_bus) -> Iterator[kaveno_x32.Bus]:
    """A Bus on this test's virtual servo bus."""
    with kaveno_x32.Bus(virtual_servo_bus.port) as opened:
        yield opened


def sent(simulated) -> list[tuple[int, int, tuple[int, ...]]]:
    """What reached the simulated servos so far: (id, instruction, parameters) of each packet."""
    return [(packet.id, packet.instruction, packet.params) for packet in simulated.packets()]


@pytest.fixture
def scripted_port() -> Iterator[Callable[[bytes], str]]:
    """A pseudo-terminal whose far end answers every request with the given bytes: a servo
    that misbehaves as the simulator's servos never do. Returns the device path."""
    stops = []

    def start(answer: bytes) -> str:
        master, slave = os.openpty()
        stop = threading.Event()

        def serve() -> None:
            while not stop.is_set():
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    os.read(master, 256)
                    os.write(master, answer)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        stops.append((stop, thread, master, slave))
        return os.ttyname(slave)

    yield start
    for stop, thread, master, slave in stops:
        stop.set()
        thread.join()
        os.close(master)
        os.close(slave)
