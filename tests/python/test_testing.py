"""kaveno_x32.testing: VirtualServoBus and the pytest plugin's fixture, nothing left running."""

from __future__ import annotations

import os
import select
import signal
import subprocess
import sys
import termios
import time
import tty

import pytest

import kaveno_x32
from kaveno_x32 import Instruction, OpenFailure
from kaveno_x32.testing import VirtualServoBus, find_program


def gone(pid: int) -> bool:
    """No process of that pid is left, but a zombie that its new parent has not reaped yet."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] == "Z"
    except FileNotFoundError:
        return True


def script(source: str, *arguments: str) -> subprocess.Popen[str]:
    """A Python process of its own, in a session of its own as a terminal's would be."""
    return subprocess.Popen(
        [sys.executable, "-c", source, *arguments],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )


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
    pytest.param(dict(ids=()), ValueError, "at least one", id="no ids"),
    pytest.param(dict(ids=(1, 254)), ValueError, "0 to 253", id="id 254"),
    pytest.param(dict(ids=(True,)), TypeError, "integer, not bool", id="id True"),
    pytest.param(dict(latency_ms=1001), ValueError, "0 to 1000", id="latency too long"),
    pytest.param(dict(echo="no"), TypeError, "echo must be True or False, not 'no'", id="echo"),
    pytest.param(dict(wire=2), TypeError, "wire must be True or False, not 2", id="wire 2"),
    pytest.param(dict(log="yes"), TypeError, "log must be True or False", id="log"),
    pytest.param(dict(name="a/b"), ValueError, "one file name", id="name with a slash"),
    pytest.param(dict(name=".."), ValueError, "one file name", id="name .."),
    pytest.param(dict(name="COM3 "), ValueError, "spaces", id="name with a space"),
    pytest.param(dict(name="COM3\n"), ValueError, r"'COM3\\n'", id="name with a newline"),
    pytest.param(dict(name=3), TypeError, "a port name is a str", id="name not text"),
]


@pytest.mark.parametrize("options, exception, message", BAD_OPTIONS)
def test_bad_options_are_refused_before_anything_starts(options, exception, message):
    with pytest.raises(exception, match=message):
        VirtualServoBus(**options)


def test_a_port_folder_that_does_not_exist_is_refused_not_made(tmp_path):
    missing = tmp_path / "ports"
    with pytest.raises(FileNotFoundError, match=f"'{missing}' is no folder: make it first"):
        VirtualServoBus(name="COM3", port_folder=missing)
    assert not missing.exists()


def test_packets_holds_what_gets_no_answer_as_soon_as_it_is_sent():
    # A write to every servo returns once it is sent; nothing answers to say it arrived.
    with VirtualServoBus(ids=(4, 5), log=True) as simulated:
        with kaveno_x32.Bus(simulated.port) as bus:
            for led in (1, 0) * 50:
                bus.sync_write("led", {4: led, 5: led})
                assert simulated.packets()[-1][1:] == (254, Instruction.SYNC_WRITE, (25, 1, 4, led, 5, led))
                bus.torque(254, False)
                assert simulated.packets()[-1][1:] == (254, Instruction.WRITE, (24, 0))
    assert len(simulated.packets()) == 200  # kept once the bus has stopped


def test_packets_passes_over_collisions_on_the_wire():
    with VirtualServoBus(ids=(1,), wire=True, log=True) as simulated:
        with kaveno_x32.Bus(simulated.port) as bus:
            bus.write(1, "return_delay", 0)
        client = os.open(simulated.port, os.O_RDWR | os.O_NOCTTY)
        try:
            tty.setraw(client)
            settings = termios.tcgetattr(client)
            settings[4] = settings[5] = termios.B1000000
            termios.tcsetattr(client, termios.TCSANOW, settings)
            ping = bytes([0xFF, 0xFF, 0x01, 0x02, Instruction.PING, 0xFB])
            os.write(client, ping + ping)  # the second meets the first one's answer
            packets = simulated.packets()
        finally:
            os.close(client)
    assert [packet[1:] for packet in packets] == [
        (1, Instruction.WRITE, (5, 0)),
        (1, Instruction.PING, ()),
    ]


def test_importing_the_module_imports_no_pytest():
    done = subprocess.run(
        [sys.executable, "-c", "import sys, kaveno_x32.testing; print('pytest' in sys.modules)"],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert (done.stdout, done.stderr) == ("False\n", "")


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


# Ctrl-C in a terminal goes to the whole foreground process group.
CLEANS_UP_ON_CTRL_C = """
import kaveno_x32
from kaveno_x32.testing import VirtualServoBus

with VirtualServoBus(ids=(1, 2)) as simulated, kaveno_x32.Bus(simulated.port) as bus:
    bus.torque(254, True)
    try:
        print("serving", flush=True)  # inside: Ctrl-C may come at once
        while True:
            bus.read(1, "present_position")
    except KeyboardInterrupt:
        bus.torque(254, False)
        print("torque", [bus.read(servo, "torque_enable") for servo in (1, 2)], flush=True)
"""


def test_ctrl_c_leaves_the_simulator_to_the_cleanup():
    user = script(CLEANS_UP_ON_CTRL_C)
    assert user.stdout.readline() == "serving\n"
    os.killpg(user.pid, signal.SIGINT)
    out, err = user.communicate(timeout=60)
    assert (user.returncode, out) == (0, "torque [0, 0]\n"), err


DIES_WITH_ITS_BUS_RUNNING = """
import sys, time
from kaveno_x32.testing import VirtualServoBus

simulated = VirtualServoBus(name="COM3", log=True, port_folder=sys.argv[1] or None)
simulated.start()
print(simulated.process.pid, simulated.link, flush=True)
time.sleep(600)
"""


@pytest.mark.parametrize("how", [signal.SIGKILL, signal.SIGTERM], ids=["SIGKILL", "SIGTERM"])
@pytest.mark.parametrize("port_folder", [True, False], ids=["port folder", "temporary folder"])
def test_the_simulator_goes_within_a_second_of_its_parent(tmp_path, monkeypatch, how, port_folder):
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    monkeypatch.setenv("TMPDIR", str(temporary))
    user = script(DIES_WITH_ITS_BUS_RUNNING, str(tmp_path) if port_folder else "")
    pid, link = user.stdout.readline().split()
    assert os.path.islink(link) and len(os.listdir(temporary)) == 1
    user.send_signal(how)
    user.wait(60)
    deadline = time.monotonic() + 1.0
    while not gone(int(pid)) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert gone(int(pid))
    assert not os.path.lexists(link)
    assert os.listdir(temporary) == []  # its log and link went with it


@pytest.fixture
def users_port_folder(tmp_path, monkeypatch):
    """A user's own port folder with their link COM3 to an adapter, where the library looks."""
    runtime = tmp_path / "runtime"
    folder = runtime / "kaveno_x32"
    folder.mkdir(parents=True)
    runtime.chmod(0o700)
    folder.chmod(0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(runtime))
    (folder / "COM3").symlink_to("/dev/ttyUSB-of-the-user")
    return folder


def test_a_named_bus_leaves_the_users_link_as_it_was(users_port_folder):
    link = users_port_folder / "COM3"
    with VirtualServoBus(ids=(2,), name="COM3") as simulated:
        for name in ("COM3", r"\\.\COM3"):  # this process's own bus, by either name
            with kaveno_x32.Bus(name) as bus:
                bus.ping(2)
        assert os.readlink(link) == "/dev/ttyUSB-of-the-user"
        assert os.path.dirname(simulated.link) != str(users_port_folder)
    assert os.readlink(link) == "/dev/ttyUSB-of-the-user"
    with pytest.raises(kaveno_x32.PortError) as raised:  # the user's again
        kaveno_x32.Bus("COM3")
    assert raised.value.failure == OpenFailure.STALE_LINK


def test_a_named_bus_replaces_no_link_it_did_not_make(users_port_folder):
    with pytest.raises(FileExistsError, match="replaces no link it did not make"):
        VirtualServoBus(name="COM3", port_folder=users_port_folder).start()
    assert os.readlink(users_port_folder / "COM3") == "/dev/ttyUSB-of-the-user"
    with VirtualServoBus(name="COM4"), pytest.raises(FileExistsError, match="another"):
        VirtualServoBus(name="COM4").start()


NAMED_TESTS = """
import os
import pytest
import kaveno_x32

@pytest.mark.parametrize("round", range(5))
@pytest.mark.virtual_servo_bus(ids=(1,), name="COM3")
def test_each_reaches_its_own_bus(virtual_servo_bus, round):
    mine = (os.getpid() * 10 + round) % 4096
    with kaveno_x32.Bus("COM3") as bus:
        bus.write(1, "goal_position", mine)
        for _ in range(20):
            assert bus.read(1, "goal_position") == mine
"""


def test_pytest_processes_at_once_each_with_its_own_named_bus(pytester, users_port_folder):
    pytester.makepyfile(test_named=NAMED_TESTS)
    command = [sys.executable, "-m", "pytest", "-p", "kaveno_x32.testing", "-p", "no:cacheprovider"]
    runs = [
        subprocess.Popen(
            command + ["-q", "--basetemp", str(pytester.path / f"tmp{run}"), "test_named.py"],
            cwd=pytester.path,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        for run in range(4)
    ]
    for run in runs:
        out, _ = run.communicate(timeout=100)
        assert run.returncode == 0 and "5 passed" in out, out
    assert os.readlink(users_port_folder / "COM3") == "/dev/ttyUSB-of-the-user"


@pytest.mark.parametrize(
    "virtual_servo_bus, ids, latency_ms",
    [(dict(latency_ms=16), (1, 2, 3, 4, 5), 16), (dict(ids=(7,)), (7,), 0)],
    indirect=["virtual_servo_bus"],
)
def test_the_fixture_takes_an_indirect_parameter(virtual_servo_bus, ids, latency_ms):
    assert (virtual_servo_bus.ids, virtual_servo_bus.latency_ms) == (ids, latency_ms)
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        assert [servo.id for servo in bus.scan(range(10))] == list(ids)


REFUSED_OPTIONS = """
import pytest

@pytest.mark.parametrize("virtual_servo_bus", [dict(latency=16)], indirect=True)
def test_a_misspelt_option(virtual_servo_bus):
    pass

@pytest.mark.parametrize("virtual_servo_bus", [16], indirect=True)
def test_not_a_dict(virtual_servo_bus):
    pass

@pytest.mark.virtual_servo_bus(echoes=True)
def test_a_misspelt_marker_option(virtual_servo_bus):
    pass
"""


def test_the_fixture_refuses_an_unknown_option(pytester):
    pytester.makepyfile(test_refused=REFUSED_OPTIONS)
    result = pytester.runpytest_subprocess("-p", "kaveno_x32.testing", "-p", "no:cacheprovider")
    result.assert_outcomes(errors=3)
    result.stdout.fnmatch_lines(
        [
            "*virtual_servo_bus has no option 'latency'; its options: ids, latency_ms, echo,*",
            "*an indirect parameter of virtual_servo_bus is a dict of its options, not 16*",
            "*virtual_servo_bus has no option 'echoes'*",
        ],
        consecutive=False,
    )
