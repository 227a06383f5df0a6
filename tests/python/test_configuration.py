"""Checked configuration writes: set_id and set_servo_baud with servo-bus's checks, the writes
of id and baud_rate that are refused, and writes judged by the servo's status return level."""

from __future__ import annotations

import signal
import subprocess
import sys
import time
import warnings

import pytest

import kaveno_x32
from conftest import sent
from kaveno_x32 import Instruction


def answering(bus: kaveno_x32.Bus, ids) -> list[int]:
    return [servo.id for servo in bus.scan(ids)]


def test_set_id_moves_a_servo_to_a_free_id(bus):
    bus.set_id(2, 12)
    assert answering(bus, range(20)) == [1, 3, 4, 5, 12]
    bus.write(3, "id", 13)  # a write of id is set_id
    assert answering(bus, range(20)) == [1, 4, 5, 12, 13]


@pytest.mark.parametrize("level", [1, 0])
def test_set_id_of_a_servo_that_sends_no_status_to_writes(bus, level):
    bus.write(2, "status_return_level", level)
    bus.set_id(2, 12)
    assert answering(bus, [2, 12]) == [12]


SET_ID_REFUSALS = [
    # the call, the exception, its message
    pytest.param(
        lambda bus: bus.set_id(1, 2),
        kaveno_x32.IdTaken,
        r"id 2 is taken at 1000000 baud: servo 2 answers there \(model 29, firmware 36\); "
        "nothing written",
        id="the new id answers",
    ),
    pytest.param(
        lambda bus: bus.write(1, "id", 2),
        kaveno_x32.IdTaken,
        "id 2 is taken",
        id="a write of id to one that answers",
    ),
    pytest.param(
        lambda bus: bus.write(254, "id", 7),
        ValueError,
        "id is not written to every servo at once",
        id="id to every servo",
    ),
    pytest.param(
        lambda bus: bus.write(254, "baud_rate", 34),
        ValueError,
        "give each servo its own with set_servo_baud",
        id="baud_rate to every servo",
    ),
    pytest.param(
        lambda bus: bus.write_block(254, 2, b"\x00\x07"),
        ValueError,
        "id is not written to every servo",
        id="a block over id to every servo",
    ),
    pytest.param(
        lambda bus: bus.sync_write("id", {1: 7, 2: 8}),
        ValueError,
        "set_id",
        id="id in a sync write",
    ),
    pytest.param(lambda bus: bus.set_id(1, 1), ValueError, "the old one", id="to itself"),
    pytest.param(lambda bus: bus.set_id(1, 254), ValueError, "0 to 253", id="to 254"),
    pytest.param(lambda bus: bus.set_id(9, 12), kaveno_x32.Timeout, "servo 9", id="absent servo"),
    pytest.param(
        lambda bus: bus.set_servo_baud(1, 3000000),
        ValueError,
        "no servo runs within 3 % of 3000000 baud",
        id="a rate no servo runs",
    ),
]


@pytest.mark.virtual_servo_bus(log=True)
@pytest.mark.parametrize("call, exception, message", SET_ID_REFUSALS)
def test_refused_with_nothing_written(virtual_servo_bus, bus, call, exception, message):
    with pytest.raises(exception, match=message):
        call(bus)
    writes = [packet for packet in sent(virtual_servo_bus) if packet[1] != Instruction.READ]
    assert [packet for packet in writes if packet[1] != Instruction.PING] == []
    assert answering(bus, range(10)) == [1, 2, 3, 4, 5]


def test_a_locked_eeprom_is_named(bus):
    bus.write(3, "lock", 1)
    with pytest.raises(kaveno_x32.WriteNotTaken, match="servo 3 did not take id = 12: its EEPROM"):
        bus.set_id(3, 12)


def test_set_servo_baud_finds_the_servo_again_at_its_new_rate(bus):
    bus.set_servo_baud(4, 57600)
    assert bus.baud == 57600
    assert answering(bus, range(10)) == [4]
    assert bus.read(4, "baud_rate") == 34
    bus.set_baud(1000000)
    assert answering(bus, range(10)) == [1, 2, 3, 5]


@pytest.mark.virtual_servo_bus(log=True)
def test_set_servo_baud_refuses_a_rate_where_another_answers_at_that_id(
    virtual_servo_bus, bus
):
    bus.set_servo_baud(4, 57600)
    bus.set_baud(1000000)
    bus.set_id(2, 4)  # free at 1000000
    before = len(virtual_servo_bus.packets())
    with pytest.raises(kaveno_x32.IdTaken, match="id 4 is taken at 57600 baud"):
        bus.set_servo_baud(4, 57600)
    later = virtual_servo_bus.packets()[before:]
    assert Instruction.WRITE not in {packet.instruction for packet in later}
    assert bus.baud == 1000000


@pytest.mark.virtual_servo_bus(log=True)
def test_set_servo_baud_at_the_servos_own_rate_writes_nothing(virtual_servo_bus, bus):
    bus.set_servo_baud(1, 1000000)
    assert Instruction.WRITE not in {packet.instruction for packet in virtual_servo_bus.packets()}


SWITCHES_RATES = """
import kaveno_x32
from kaveno_x32.testing import VirtualServoBus

with VirtualServoBus(ids=(1,)) as simulated, kaveno_x32.Bus(simulated.port) as bus:
    print("switching", flush=True)
    while True:
        try:
            while True:
                bus.set_servo_baud(1, 57600)
                bus.set_servo_baud(1, 1000000)
        except KeyboardInterrupt:  # the cleanup finds the servo where bus.baud says
            try:
                bus.ping(1)
                print("answers at", bus.baud, flush=True)
            except kaveno_x32.Timeout:
                print("silent at", bus.baud, flush=True)
"""


def test_ctrl_c_lands_between_the_steps_of_set_servo_baud():
    # Before, one Ctrl-C in five left the servo at one rate and bus.baud at the other.
    user = subprocess.Popen(
        [sys.executable, "-c", SWITCHES_RATES], stdout=subprocess.PIPE, text=True
    )
    try:
        assert user.stdout.readline() == "switching\n"
        said = []
        for round in range(30):
            time.sleep(0.007 * round % 0.2)  # anywhere in the steps of a call (about 0.1 s)
            user.send_signal(signal.SIGINT)
            said.append(user.stdout.readline().split(" at ")[0])
    finally:
        user.kill()
        user.communicate()
    assert said == ["answers"] * 30


# A servo at status return level 1 answers pings and reads only, at 0 pings only.
def test_a_write_at_level_1_is_read_back(bus):
    bus.write(3, "status_return_level", 1)
    for value in (1, 0, 1):
        bus.write(3, "led", value)  # no status comes: read back, no Timeout
        assert bus.read(3, "led") == value
    bus.write(3, "status_return_level", 2)
    bus.write(3, "led", 0)
    assert bus.read(3, "led") == 0


@pytest.mark.virtual_servo_bus(log=True)
@pytest.mark.parametrize(
    "level, read_back", [(1, True), (0, False)], ids=["level 1", "level 0"]
)
def test_a_servo_found_quiet_gets_its_writes_without_a_search(
    virtual_servo_bus, bus, level, read_back
):
    # Once the level is known, a write neither waits for a status nor looks for the level
    # again: at level 0 it goes out alone, at level 1 with the read that confirms it.
    bus.write(3, "status_return_level", level)
    before = len(sent(virtual_servo_bus))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kaveno_x32.UnconfirmedWrite)
        for value in (1, 0, 1):
            bus.write(3, "led", value)
    expected = []
    for value in (1, 0, 1):
        expected.append((3, Instruction.WRITE, (25, value)))
        if read_back:
            expected.append((3, Instruction.READ, (25, 1)))
    assert sent(virtual_servo_bus)[before:] == expected


def test_a_level_changed_behind_the_bus_is_found_again(bus):
    bus.write(3, "status_return_level", 1)
    bus.sync_write("status_return_level", {3: 0})  # the bus keeps level 1 for servo 3
    with pytest.warns(kaveno_x32.UnconfirmedWrite, match="servo 3: the write was sent"):
        bus.write(3, "led", 1)  # its read back gets no answer: the level is found again
    with pytest.warns(kaveno_x32.UnconfirmedWrite):
        bus.write(3, "led", 0)


def test_a_write_at_level_0_is_unconfirmed(bus):
    bus.write(3, "status_return_level", 0)
    with pytest.warns(kaveno_x32.UnconfirmedWrite, match="servo 3: the write was sent, unconfirm"):
        bus.write(3, "led", 1)
    bus.write(3, "status_return_level", 2)  # confirmed by finding the level
    assert bus.read(3, "led") == 1


def test_a_write_the_servo_does_not_take_at_level_1(bus):
    bus.write(3, "status_return_level", 1)
    bus.write(3, "lock", 1)
    with pytest.raises(
        kaveno_x32.WriteNotTaken, match="reads back fa where 0a was written; its EEPROM is locked"
    ):
        bus.write(3, "return_delay", 10)
