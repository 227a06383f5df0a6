"""python -m kaveno_x32 scan and read, as a user runs them."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest


def run(*arguments: str, **environment: str) -> subprocess.CompletedProcess[str]:
    environ = {name: value for name, value in os.environ.items() if name != "SERVO_BUS_PORT"}
    return subprocess.run(
        [sys.executable, "-m", "kaveno_x32", *arguments],
        capture_output=True,
        text=True,
        timeout=60,
        env={**environ, **environment},
    )


@pytest.mark.virtual_servo_bus(ids=(1, 3))
def test_scan(virtual_servo_bus):
    done = run("--port", virtual_servo_bus.port, "scan", "--ids", "0-9")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == [
        " id  model  firmware  errors",
        "  1     29        36  none",
        "  3     29        36  none",
        "2 servos found at 1000000 baud",
    ]


RUNS = [
    # the arguments after --port, the exit status, standard output, words of standard error
    pytest.param(
        ["read", "1,2", "present_position", "0x19"],
        0,
        [
            " id  register              value",
            "  1  present_position      1000",
            "  2  present_position      1500",
            "  1  led                   0",
            "  2  led                   0",
        ],
        "",
        id="read",
    ),
    pytest.param(
        ["read", "1,9", "led"],
        1,
        [
            " id  register              value",
            "  1  led                   0",
            "  9  led                   ? (no answer)",
        ],
        "",
        id="read of an absent servo",
    ),
    pytest.param(
        ["read", "1", "goal_postion"],
        2,
        [],
        "no register named 'goal_postion'; did you mean 'goal_position'?",
        id="unknown register",
    ),
    pytest.param(["scan", "--ids", "5-9"], 1, None, "", id="nothing found"),
]
# servo-bus's rule and words, for each id list it refuses
RUNS += [
    pytest.param(
        ["read", ids, "led"], 2, [], f"argument IDS: bad id list '{ids}': '{item}' {why}\n", id=ids
    )
    for ids, item, why in [
        ("1-300", "1-300", "is not an id 0-253 or a range such as 1-5"),
        ("1-", "1-", "is not an id 0-253 or a range such as 1-5"),
        ("1-,3", "1-", "is not an id 0-253 or a range such as 1-5"),
        ("1_0", "1_0", "is not an id 0-253 or a range such as 1-5"),
        (" 1", " 1", "is not an id 0-253 or a range such as 1-5"),
        ("+1", "+1", "is not an id 0-253 or a range such as 1-5"),
        ("1,,2", "", "is not an id 0-253 or a range such as 1-5"),
        ("0007", "0007", "is not an id 0-253 or a range such as 1-5"),
        ("5-3", "5-3", "runs backwards"),
        ("1-3,2", "2", "repeats id 2"),
    ]
]


@pytest.mark.virtual_servo_bus(ids=(1, 2))
@pytest.mark.parametrize("arguments, status, out, err", RUNS)
def test_read_and_refusals(virtual_servo_bus, arguments, status, out, err):
    done = run("--port", virtual_servo_bus.port, *arguments)
    assert done.returncode == status, done.stderr
    if out is not None:
        assert done.stdout.splitlines() == out
    assert err in done.stderr


@pytest.mark.virtual_servo_bus(ids=range(254))
def test_read_of_every_id(virtual_servo_bus):
    # A servo read for the first time is given up on 3.5 ms after its bytes' time on the wire:
    # on two busy cores the simulator may take longer to answer.
    done = run("--port", virtual_servo_bus.port, "--extra-time", "100", "read", "0-253", "led")
    assert (done.returncode, done.stderr) == (0, "")
    assert len(done.stdout.splitlines()) == 1 + 254


CANNOT_OPEN = "python -m kaveno_x32: cannot open '/dev/nonexistent-port' at 1000000 baud: no such port\n"


def test_a_port_that_does_not_open():
    done = run("--port", "/dev/nonexistent-port", "scan")
    assert (done.returncode, done.stderr) == (1, CANNOT_OPEN)
    done = run("scan", SERVO_BUS_PORT="/dev/nonexistent-port")
    assert (done.returncode, done.stderr) == (
        1,
        CANNOT_OPEN + "hint: the port came from SERVO_BUS_PORT; name another with --port\n",
    )


@pytest.mark.parametrize(
    "arguments, words",
    [
        (["--port", ""], "--port: the port name is empty"),
        (["--extra-time", "1001"], "--extra-time: 1001 is not 0 to 1000"),
    ],
    ids=["empty port name", "extra time too long"],
)
def test_a_bad_connection_is_refused(arguments, words):
    done = run(*arguments, "scan")
    assert done.returncode == 2
    assert done.stderr.endswith(f"error: {words}\n")


def test_version():
    import kaveno_x32

    done = run("--version")
    assert (done.returncode, done.stdout) == (0, f"python -m kaveno_x32 {kaveno_x32.__version__}\n")
