"""python -m kaveno_x32 scan and read, as a user runs them."""

from __future__ import annotations

import subprocess
import sys

import pytest


def run(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", "kaveno_x32", *arguments],
        capture_output=True,
        text=True,
        timeout=60,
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
    pytest.param(["read", "1-300", "led"], 2, [], "bad id list '1-300'", id="bad ids"),
    pytest.param(["scan", "--ids", "5-9"], 1, None, "", id="nothing found"),
]


@pytest.mark.virtual_servo_bus(ids=(1, 2))
@pytest.mark.parametrize("arguments, status, out, err", RUNS)
def test_read_and_refusals(virtual_servo_bus, arguments, status, out, err):
    done = run("--port", virtual_servo_bus.port, *arguments)
    assert done.returncode == status, done.stderr
    if out is not None:
        assert done.stdout.splitlines() == out
    assert err in done.stderr


def test_a_port_that_does_not_open():
    done = run("--port", "/dev/nonexistent-port", "scan")
    assert done.returncode == 1
    assert done.stderr == (
        "python -m kaveno_x32: cannot open '/dev/nonexistent-port' at 1000000 baud: no such port\n"
    )
