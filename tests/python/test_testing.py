"""kaveno_x32.testing: VirtualServoBus and the pytest plugin's fixture, nothing left running."""

from __future__ import annotations

import os
import select

import pytest

import kaveno_x32
from kaveno_x32.testing import VirtualServoBus, find_program


def gone(pid: int) -> bool:
    """No process of that pid is left, not even a zombie."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def test_a_bus_serves_while_its_block_lasts():
    with VirtualServoBus(ids=(3, 7)) as simulated:
        with kaveno_x32.Bus(simulated.port) as bus:
            assert [servo.id for servo in bus.scan(range(10))] == [3, 7]
        pid = simulated.process.pid
        assert simulated.process.poll() is None
    assert gone(pid)
    with pytest.raises(RuntimeError, match="not running"):
        simulated.port


def test_an_exception_in_the_block_stops_the_bus_too():
    with pytest.raises(KeyError), VirtualServoBus() as simulated:
        pid = simulated.process.pid
        raise KeyError("the test's own failure")
    assert gone(pid)


def test_a_port_name_leads_to_the_bus_while_it_runs():
    name = f"python-test-{os.getpid()}"
    with VirtualServoBus(ids=(2,), name=name):
        with kaveno_x32.Bus(name) as bus:
            bus.ping(2)
    with pytest.raises(kaveno_x32.PortError):
        kaveno_x32.Bus(name)


def test_echo_sends_back_what_the_client_writes():
    with VirtualServoBus(echo=True) as simulated:
        client = os.open(simulated.port, os.O_RDWR | os.O_NOCTTY)
        try:
            os.write(client, b"\x55\xAA")  # not a packet: only the echo comes back
            echoed = b""
            while len(echoed) < 2 and select.select([client], [], [], 10)[0]:
                echoed += os.read(client, 2 - len(echoed))
        finally:
            os.close(client)
    assert echoed == b"\x55\xAA"


@pytest.mark.parametrize(
    "options",
    [dict(latency_ms=16), dict(wire=True), dict(latency_ms=16, echo=True, wire=True)],
    ids=["latency", "wire", "all three"],
)
def test_the_library_reads_through_every_adapter(options):
    with VirtualServoBus(ids=(4,), **options) as simulated, kaveno_x32.Bus(simulated.port) as bus:
        assert bus.read(4, "present_position") == 1000


BAD_OPTIONS = [
    pytest.param(dict(ids=()), "at least one", id="no ids"),
    pytest.param(dict(ids=(1, 254)), "0 to 253", id="id 254"),
    pytest.param(dict(latency_ms=1001), "0 to 1000", id="latency too long"),
    pytest.param(dict(name="a/b"), "one file name", id="name with a slash"),
    pytest.param(dict(name=".."), "one file name", id="name .."),
]


@pytest.mark.parametrize("options, message", BAD_OPTIONS)
def test_bad_options_are_refused_before_anything_starts(options, message):
    with pytest.raises(ValueError, match=message):
        VirtualServoBus(**options)


def test_the_program_comes_from_the_environment_or_path(tmp_path):
    program = os.environ["VIRTUAL_SERVO_BUS"]
    assert find_program({"VIRTUAL_SERVO_BUS": program}) == program
    (tmp_path / "virtual-servo-bus").symlink_to(program)
    assert find_program({"PATH": f"/nonexistent:{tmp_path}"}) == str(tmp_path / "virtual-servo-bus")
    with pytest.raises(
        FileNotFoundError, match="VIRTUAL_SERVO_BUS is not set and virtual-servo-bus is not on PATH"
    ):
        find_program({"PATH": "/nonexistent"})
    with pytest.raises(FileNotFoundError, match="full path"):
        find_program({"VIRTUAL_SERVO_BUS": "virtual-servo-bus"})


def test_a_program_that_cannot_start_is_reported_and_reaped(monkeypatch, tmp_path):
    failing = tmp_path / "virtual-servo-bus"
    failing.write_text("#!/bin/sh\necho 'no pseudo-terminal' >&2\nexit 1\n")
    failing.chmod(0o755)
    monkeypatch.setenv("VIRTUAL_SERVO_BUS", str(failing))
    simulated = VirtualServoBus()
    with pytest.raises(RuntimeError, match="exited with status 1: no pseudo-terminal"):
        simulated.start()
    with pytest.raises(RuntimeError, match="has not been started"):
        simulated.process


USERS_TESTS = """
import os
import pytest
import kaveno_x32

PIDS = os.environ["PIDS_FILE"]

def note(simulated):
    with open(PIDS, "a") as pids:
        pids.write(f"{simulated.process.pid}\\n")

def test_centre(virtual_servo_bus):
    note(virtual_servo_bus)
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        bus.write(1, "goal_position", 2047)
        assert bus.read(1, "goal_position") == 2047

def test_a_fresh_bus_for_each_test(virtual_servo_bus):
    note(virtual_servo_bus)
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        assert bus.read(1, "goal_position") == 1000

@pytest.mark.virtual_servo_bus(ids=(7,), log=True)
def test_the_marker_sets_the_bus_up(virtual_servo_bus):
    note(virtual_servo_bus)
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        assert [servo.id for servo in bus.scan(range(1, 8))] == [7]
    assert {packet.id for packet in virtual_servo_bus.packets()} == set(range(1, 8))

def test_a_failing_test_stops_its_bus(virtual_servo_bus):
    note(virtual_servo_bus)
    assert False, "fails on purpose"
"""


def test_the_fixture_runs_a_users_tests(pytester, monkeypatch):
    monkeypatch.setenv("PIDS_FILE", str(pytester.path / "pids"))
    pytester.makepyfile(test_servos=USERS_TESTS)
    result = pytester.runpytest_subprocess(
        "-p", "kaveno_x32.testing", "-p", "no:cacheprovider", "--strict-markers"
    )
    result.assert_outcomes(passed=3, failed=1)
    pids = [int(line) for line in (pytester.path / "pids").read_text().split()]
    assert len(set(pids)) == 4 and all(gone(pid) for pid in pids)
