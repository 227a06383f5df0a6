"""What a failed call raises, what an alarm warns, and what a bad argument refuses."""

from __future__ import annotations

import warnings

import pytest

import kaveno_x32
from conftest import sent
from kaveno_x32._generated import ERROR_CORRUPT, ERROR_LINK_DOWN, ERROR_TIMEOUT

ServoStatus = kaveno_x32.ServoStatus


def stop_the_simulator_then_read(simulated, bus):
    simulated.stop()
    bus.read(1, "led")


FAILURES = [
    # call, exception, also a, error word, servo
    pytest.param(
        lambda simulated, bus: bus.read(9, "led"),
        kaveno_x32.Timeout,
        TimeoutError,
        ERROR_TIMEOUT,
        9,
        id="absent servo",
    ),
    pytest.param(
        lambda simulated, bus: bus.write_block(1, 30, b"\xff\xff"),
        kaveno_x32.ServoError,
        kaveno_x32.BusError,
        ServoStatus.RANGE,
        1,
        id="value out of range",
    ),
    pytest.param(
        lambda simulated, bus: bus.write_block(2, 36, b"\x00\x00"),
        kaveno_x32.ServoError,
        kaveno_x32.BusError,
        ServoStatus.RANGE,
        2,
        id="read-only register",
    ),
    pytest.param(
        stop_the_simulator_then_read,
        kaveno_x32.LinkDown,
        ConnectionError,
        ERROR_LINK_DOWN,
        1,
        id="link down",
    ),
]


@pytest.mark.parametrize("call, exception, also, word, servo", FAILURES)
def test_failure(virtual_servo_bus, bus, call, exception, also, word, servo):
    with pytest.raises(exception) as raised:
        call(virtual_servo_bus, bus)
    assert isinstance(raised.value, kaveno_x32.BusError) and isinstance(raised.value, also)
    assert (raised.value.error_word, raised.value.servo_id) == (word, servo)
    assert f"0x{word:04X}" in str(raised.value)


def test_a_refusal_names_the_servos_bits(bus):
    with pytest.raises(
        kaveno_x32.ServoError, match="servo 1 refused the block write: range"
    ) as raised:
        bus.write_block(1, 30, b"\xff\xff")
    assert raised.value.status == ServoStatus.RANGE


def test_a_lost_link_stays_down(virtual_servo_bus, bus):
    virtual_servo_bus.stop()
    for call in (lambda: bus.ping(1), lambda: bus.write(1, "led", 1), lambda: bus.set_baud(57600)):
        with pytest.raises(kaveno_x32.LinkDown):
            call()
    assert not bus.active


# A status packet of servo 1 with no error and one parameter, then the same with a bad
# checksum and from another id.
GOOD = bytes([0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB])
CORRUPT_ANSWERS = [
    pytest.param(GOOD[:-1] + bytes([GOOD[-1] ^ 0xFF]), id="bad checksum"),
    pytest.param(bytes([0xFF, 0xFF, 0x02, 0x03, 0x00, 0x20, 0xDA]), id="another id"),
]


def test_the_scripted_servo_answers_well_when_told(scripted_port):
    with kaveno_x32.Bus(scripted_port(GOOD)) as bus:
        assert bus.read(1, "led") == 0x20


@pytest.mark.parametrize("answer", CORRUPT_ANSWERS)
def test_corrupt_answer(scripted_port, answer):
    with kaveno_x32.Bus(scripted_port(answer)) as bus, pytest.raises(
        kaveno_x32.CorruptAnswer
    ) as raised:
        bus.read(1, "led")
    assert raised.value.error_word & ERROR_CORRUPT


ALARMS = [
    # register written, value, the alarm it raises
    pytest.param("temperature_limit", 30, ServoStatus.OVERHEATING, id="overheating"),
    pytest.param("min_voltage", 130, ServoStatus.INPUT_VOLTAGE, id="input voltage below"),
    pytest.param("max_voltage", 100, ServoStatus.INPUT_VOLTAGE, id="input voltage above"),
]


@pytest.mark.parametrize("register, value, alarm", ALARMS)
def test_an_alarm_warns_and_the_value_stands(bus, register, value, alarm):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kaveno_x32.ServoAlarm)
        bus.write(1, register, value)
    with pytest.warns(kaveno_x32.ServoAlarm) as warned:
        assert bus.read(1, "goal_position") == 1000
    assert [(w.message.servo_id, w.message.status, w.filename) for w in warned] == [
        (1, alarm, __file__)
    ]
    assert str(warned[0].message) == f"servo 1 reports: {alarm.name.lower().replace('_', ' ')}"
    with warnings.catch_warnings():
        warnings.simplefilter("error", kaveno_x32.ServoAlarm)
        with pytest.raises(kaveno_x32.ServoAlarm):
            bus.read(1, "goal_position")


def test_a_torque_call_warns_at_its_caller(bus):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kaveno_x32.ServoAlarm)
        bus.write(1, "temperature_limit", 30)
    with pytest.warns(kaveno_x32.ServoAlarm) as warned:
        bus.torque(1, True)
    assert [w.filename for w in warned] == [__file__]


BAD_ARGUMENTS = [
    pytest.param(
        lambda bus: bus.read(254, "led"),
        ValueError,
        "servo id 254 is out of range: 0 to 253",
        id="read of the broadcast id",
    ),
    pytest.param(lambda bus: bus.ping(-1), ValueError, "servo id -1", id="negative id"),
    pytest.param(
        lambda bus: bus.write(255, "led", 1), ValueError, "0 to 254", id="write to id 255"
    ),
    pytest.param(lambda bus: bus.ping("1"), TypeError, "integer", id="id as text"),
    pytest.param(
        lambda bus: bus.read(1, "goal_postion"),
        LookupError,
        "did you mean 'goal_position'",
        id="unknown register",
    ),
    pytest.param(
        lambda bus: bus.read(1, 29),
        LookupError,
        "no register starts at address 29",
        id="read of a spare byte without a size",
    ),
    pytest.param(
        lambda bus: bus.read(1, 256, size=1), ValueError, "register address 256", id="address 256"
    ),
    pytest.param(
        lambda bus: bus.read(1, 36, size=3), ValueError, "size must be 1 or 2", id="size 3"
    ),
    pytest.param(
        lambda bus: bus.read(1, "led", size=2),
        ValueError,
        "led is 1 byte, not 2",
        id="name with another size",
    ),
    pytest.param(
        lambda bus: bus.write(1, "present_position", 5), ValueError, "read-only", id="read-only"
    ),
    pytest.param(
        lambda bus: bus.write(1, 36, 5), ValueError, "read-only", id="read-only by address"
    ),
    pytest.param(
        lambda bus: bus.write(1, "goal_position", 4096),
        ValueError,
        "4096 is out of range for goal_position: 0 to 4095",
        id="value above its range",
    ),
    pytest.param(
        lambda bus: bus.write(1, "min_voltage", 49),
        ValueError,
        "50 to 250",
        id="value below its range",
    ),
    pytest.param(
        lambda bus: bus.write(1, 31, 5), ValueError, "inside goal_position", id="inside a register"
    ),
    pytest.param(
        lambda bus: bus.write(1, 29, 256, size=1), ValueError, "256", id="spare byte too large"
    ),
    pytest.param(
        lambda bus: bus.write(1, 60, 1), LookupError, "give size=1 or 2", id="no register, no size"
    ),
    pytest.param(lambda bus: bus.write(1, "led", 1.0), TypeError, "integer", id="value as float"),
    pytest.param(
        lambda bus: bus.read_block(1, 0, 0), ValueError, "1 to 256 bytes", id="block of 0"
    ),
    pytest.param(
        lambda bus: bus.read_block(1, 250, 7), ValueError, "1 to 6 bytes", id="block past 255"
    ),
    pytest.param(
        lambda bus: bus.read_block(1, 0, 254),
        ValueError,
        "bad argument, nothing sent",
        id="block read longer than a packet",
    ),
    pytest.param(
        lambda bus: bus.write_block(1, 26, b""), ValueError, "1 to 230 bytes", id="empty block"
    ),
    pytest.param(
        lambda bus: bus.write_block(1, 0, bytes(253)),
        ValueError,
        "bad argument",
        id="block write longer than a packet",
    ),
    pytest.param(
        lambda bus: bus.write_block(1, 26, [256]), ValueError, "range", id="block of a non-byte"
    ),
    pytest.param(
        lambda bus: bus.sync_write("goal_position", {}),
        ValueError,
        "at least one",
        id="sync of none",
    ),
    pytest.param(
        lambda bus: bus.sync_write("goal_position", {254: 1}),
        ValueError,
        "0 to 253",
        id="sync to the broadcast id",
    ),
    pytest.param(
        lambda bus: bus.sync_write("goal_position", {1: 1, 2: 5000}),
        ValueError,
        "5000",
        id="sync with one value out of range",
    ),
    pytest.param(
        lambda bus: bus.sync_write("moving", {1: 1}),
        ValueError,
        "read-only",
        id="sync of read-only",
    ),
    pytest.param(
        lambda bus: bus.sync_write("goal_position", {servo: 0 for servo in range(84)}),
        ValueError,
        "bad argument",
        id="sync longer than a packet",
    ),
    pytest.param(
        lambda bus: list(bus.scan([1, 254])), ValueError, "254", id="scan of the broadcast id"
    ),
    pytest.param(
        lambda bus: bus.scan([1, 254]), ValueError, "254", id="scan refuses before it is iterated"
    ),
    pytest.param(lambda bus: bus.torque(255, True), ValueError, "255", id="torque of id 255"),
    pytest.param(lambda bus: bus.reset(255), ValueError, "255", id="reset of id 255"),
    pytest.param(lambda bus: bus.set_baud(0), ValueError, "baud rate 0", id="baud 0"),
    pytest.param(lambda bus: bus.set_baud(2**32), ValueError, "baud rate", id="baud too large"),
    pytest.param(
        lambda bus: setattr(bus, "extra_time_ms", -1), ValueError, "extra_time_ms", id="extra time"
    ),
    pytest.param(
        lambda bus: kaveno_x32.Bus(bus.port, baud=0), ValueError, "baud rate 0", id="open at baud 0"
    ),
    pytest.param(
        lambda bus: kaveno_x32.Bus(bus.port + "\0x"), ValueError, "NUL", id="port name with NUL"
    ),
    pytest.param(
        lambda bus: kaveno_x32.Bus(bus.port, extra_time_ms=2**32),
        ValueError,
        "extra_time_ms",
        id="open with extra time too large",
    ),
]


@pytest.mark.virtual_servo_bus(log=True)
@pytest.mark.parametrize("call, exception, message", BAD_ARGUMENTS)
def test_a_bad_argument_is_refused_with_nothing_sent(
    virtual_servo_bus, bus, call, exception, message
):
    with pytest.raises(exception, match=message):
        call(bus)
    assert sent(virtual_servo_bus, bus) == []
    assert bus.baud == 1000000
