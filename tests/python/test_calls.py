"""Every call of Bus against the virtual servo bus: what it returns and what reached the bus."""

from __future__ import annotations

import pytest

import kaveno_x32
from conftest import sent
from kaveno_x32 import Instruction

# Servos 1 to 5 start at positions 1000, 1500, ... (goal alike); model 29, firmware 0x24,
# 35 degrees Celsius.
CALLS = [
    pytest.param(
        lambda bus: bus.read(2, "present_position"),
        1500,
        [(2, Instruction.READ, (36, 2))],
        id="read a word by name",
    ),
    pytest.param(
        lambda bus: bus.read(2, 36),
        1500,
        [(2, Instruction.READ, (36, 2))],
        id="read a word by address",
    ),
    pytest.param(
        lambda bus: bus.read(2, 36, size=1),
        1500 & 0xFF,
        [(2, Instruction.READ, (36, 1))],
        id="read one byte of a word by address",
    ),
    pytest.param(
        lambda bus: bus.read(3, "present_temperature"),
        35,
        [(3, Instruction.READ, (43, 1))],
        id="read a byte by name",
    ),
    pytest.param(
        lambda bus: bus.read(2, "Present_Position"),
        1500,
        [(2, Instruction.READ, (36, 2))],
        id="read by name in another case",
    ),
    pytest.param(
        lambda bus: bus.read_sync([3, 1, 3], "present_position"),
        {3: 2000, 1: 1000},
        [(3, Instruction.READ, (36, 2)), (1, Instruction.READ, (36, 2))],
        id="read_sync",
    ),
    pytest.param(
        lambda bus: bus.read_sync(range(1, 3), 25, size=1, timeout_as_none=True),
        {1: 0, 2: 0},
        [(1, Instruction.READ, (25, 1)), (2, Instruction.READ, (25, 1))],
        id="read_sync by address",
    ),
    pytest.param(
        lambda bus: bus.read(1, "goal_position", size=2),
        1000,
        [(1, Instruction.READ, (30, 2))],
        id="read by name with its own size",
    ),
    pytest.param(
        lambda bus: (bus.write(1, "goal_position", 2047), bus.read(1, "goal_position"))[1],
        2047,
        [(1, Instruction.WRITE, (30, 0xFF, 0x07)), (1, Instruction.READ, (30, 2))],
        id="write a word by name, read it back",
    ),
    pytest.param(
        lambda bus: bus.write(1, 30, 2047),
        None,
        [(1, Instruction.WRITE, (30, 0xFF, 0x07))],
        id="write a word by address",
    ),
    pytest.param(
        lambda bus: bus.write(4, "led", 1),
        None,
        [(4, Instruction.WRITE, (25, 1))],
        id="write a byte by name",
    ),
    pytest.param(
        lambda bus: bus.write(1, 29, 7, size=1),
        None,
        [(1, Instruction.WRITE, (29, 7))],
        id="write a spare byte by address and size",
    ),
    pytest.param(
        lambda bus: bus.write(254, "led", 1),
        None,
        [(254, Instruction.WRITE, (25, 1))],
        id="write every servo",
    ),
    pytest.param(
        lambda bus: bus.read_block(1, 0, 3),
        bytes([29, 0, 0x24]),
        [(1, Instruction.READ, (0, 3))],
        id="read_block",
    ),
    pytest.param(
        lambda bus: (bus.write_block(1, 26, [1, 2, 3]), bus.read_block(1, 26, 3))[1],
        bytes([1, 2, 3]),
        [(1, Instruction.WRITE, (26, 1, 2, 3)), (1, Instruction.READ, (26, 3))],
        id="write_block, read it back",
    ),
    pytest.param(
        lambda bus: bus.sync_write("goal_position", {1: 100, 5: 0x0203}),
        None,
        [(254, Instruction.SYNC_WRITE, (30, 2, 1, 100, 0, 5, 0x03, 0x02))],
        id="sync_write by name",
    ),
    pytest.param(
        lambda bus: bus.sync_write(25, {2: 1}),
        None,
        [(254, Instruction.SYNC_WRITE, (25, 1, 2, 1))],
        id="sync_write by address",
    ),
    pytest.param(lambda bus: bus.ping(5), None, [(5, Instruction.PING, ())], id="ping"),
    pytest.param(
        lambda bus: bus.torque(3, True),
        None,
        [(3, Instruction.WRITE, (24, 1))],
        id="torque on",
    ),
    pytest.param(
        lambda bus: bus.torque(254, False),
        None,
        [(254, Instruction.WRITE, (24, 0))],
        id="torque off everywhere",
    ),
    pytest.param(lambda bus: bus.reset(2), None, [(2, Instruction.FACTORY_RESET, ())], id="reset"),
    pytest.param(
        lambda bus: bus.reset(254),
        None,
        [(254, Instruction.FACTORY_RESET, ())],
        id="reset every servo",
    ),
]


@pytest.mark.virtual_servo_bus(log=True)
@pytest.mark.parametrize("call, result, packets", CALLS)
def test_call(virtual_servo_bus, bus, call, result, packets):
    assert call(bus) == result
    assert sent(virtual_servo_bus) == packets


@pytest.mark.virtual_servo_bus(ids=(1, 2))
def test_read_sync_of_a_servo_that_does_not_answer(bus):
    assert bus.read_sync([1, 9, 2], "present_position", timeout_as_none=True) == {
        1: 1000,
        9: None,
        2: 1500,
    }
    with pytest.raises(kaveno_x32.Timeout) as raised:
        bus.read_sync([1, 9], "present_position")
    assert raised.value.servo_id == 9
    with pytest.raises(ValueError, match="at least one"):
        bus.read_sync([], "present_position")


@pytest.mark.virtual_servo_bus(ids=range(130), log=True)
@pytest.mark.parametrize("register", ["present_position", "led"])
def test_read_sync_of_more_servos_than_a_packet_holds(virtual_servo_bus, bus, register):
    # 83 servos of a 2-byte register fit in one call, 125 of a 1-byte one. A servo read for
    # the first time is given up on 3.5 ms after its bytes' time on the wire: on two busy
    # cores the simulator may take longer to answer.
    bus.extra_time_ms = 100
    values = bus.read_sync(range(130), register)
    if register == "led":
        assert values == dict.fromkeys(range(130), 0)
    else:
        assert values == {servo: min(1000 + 500 * servo, 4095) for servo in range(130)}
    reg = kaveno_x32.register(register)
    assert {packet[1:] for packet in sent(virtual_servo_bus)} == {
        (Instruction.READ, (reg.address, reg.size))
    }


def test_port_settings(bus):
    assert (bus.baud, bus.extra_time_ms, bus.active, bus.closed) == (1000000, 0, True, False)
    bus.extra_time_ms = 5
    bus.set_baud(57600)  # the servos stay at 1000000 and ignore the line
    assert (bus.baud, bus.extra_time_ms) == (57600, 5)
    with pytest.raises(kaveno_x32.Timeout):
        bus.ping(1)
    bus.set_baud(1000000)
    bus.ping(1)
    bus.close()
    bus.close()
    assert (bus.active, bus.closed) == (False, True)
    with pytest.raises(ValueError, match="closed"):
        bus.ping(1)


def test_the_context_manager_releases_the_port(virtual_servo_bus):
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        with pytest.raises(kaveno_x32.PortError, match="cannot open"):
            kaveno_x32.Bus(virtual_servo_bus.port)  # held by the first
    assert bus.closed
    with kaveno_x32.Bus(virtual_servo_bus.port) as again:
        again.ping(1)


def test_register_table():
    goal = kaveno_x32.register("goal_position")
    assert (goal, kaveno_x32.register(30)) == (
        kaveno_x32.Register("goal_position", 30, 2, True, 0, 4095),
    ) * 2
    assert [(reg.name, reg.address) for reg in kaveno_x32.REGISTERS[:3]] == [
        ("model_number", 0),
        ("firmware_version", 2),
        ("id", 3),
    ]
    with pytest.raises(LookupError, match="did you mean 'goal_position'"):
        kaveno_x32.register("Goal_Postion")
