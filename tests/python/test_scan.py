"""bus.scan on both of its paths: KV_Scan's pings at the pace of the wire, and one PING after
another with a servo library that lacks KV_Scan (the build's library with the panel's entry
points only). Every test runs on each."""

from __future__ import annotations

import functools
import os
import warnings

import pytest

import kaveno_x32
from kaveno_x32 import Instruction, _library

ServoStatus = kaveno_x32.ServoStatus

LIBRARIES = {
    "KV_Scan": os.environ["KAVENO_X32_LIBRARY"],
    "one ping at a time": os.environ["FIXTURE_PANEL_ONLY"],
}


@functools.lru_cache(maxsize=None)
def load(path: str):
    return _library.open_library({_library.ENVIRONMENT_VARIABLE: path})


@pytest.fixture(autouse=True, params=list(LIBRARIES))
def scanning(request, monkeypatch) -> str:
    """The library that the test's Bus uses: the path of the scan it takes."""
    library = load(LIBRARIES[request.param])
    assert hasattr(library, "KV_Scan") == (request.param == "KV_Scan")
    monkeypatch.setattr(_library, "_loaded", library)
    return request.param


def found(servo_id: int, status: ServoStatus = ServoStatus(0)) -> kaveno_x32.ScanResult:
    """A simulated servo as a scan finds it: model 29, firmware 0x24."""
    return kaveno_x32.ScanResult(servo_id, 29, 0x24, status)


@pytest.mark.virtual_servo_bus(ids=(1, 3))
def test_the_servos_that_answer_in_the_order_asked(bus):
    assert list(bus.scan([7, 3, 1, 3])) == [found(3), found(1)]


@pytest.mark.virtual_servo_bus(ids=(0, 253))
def test_every_id_by_default(bus):
    assert [servo.id for servo in bus.scan()] == [0, 253]


def test_alarms_and_servos_that_answer_pings_only(bus):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kaveno_x32.ServoAlarm)
        bus.write(1, "temperature_limit", 30)  # below its 35 degrees: overheating
    bus.write(2, "status_return_level", 0)  # answers PING only from now on
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a scan reports alarms in its results, not as warnings
        results = list(bus.scan([1, 2]))
    assert results == [
        found(1, ServoStatus.OVERHEATING),
        kaveno_x32.ScanResult(2, None, None, ServoStatus(0)),
    ]


# Servo 1 answers at once, the others up to the longest delay (508 us), in 2 us steps. At
# 9615 baud (2000000 / (207 + 1)) one call of KV_Scan covers some 19 ids: servo 29 comes in a
# later call.
RETURN_DELAYS = {1: 0, 2: 63, 3: 127, 4: 191, 29: 254}
SLOW_RATE, SLOW_RATE_VALUE = 9600, 207


def on_a_bus(**options):
    return pytest.mark.virtual_servo_bus(ids=tuple(RETURN_DELAYS), **options)


BUSES = [
    # the scan's ids, the line's baud rate; the bus by its marker
    pytest.param(range(30), 1000000, id="pseudo-terminal", marks=on_a_bus()),
    pytest.param(range(30), 1000000, id="latency timer 16 ms", marks=on_a_bus(latency_ms=16)),
    pytest.param(
        range(30),
        1000000,
        id="latency timer 16 ms, echo",
        marks=on_a_bus(latency_ms=16, echo=True),
    ),
    pytest.param(range(50), SLOW_RATE, id="9615 baud, in several calls", marks=on_a_bus()),
]


@pytest.mark.parametrize("ids, baud", BUSES)
def test_every_servo_at_its_return_delay(bus, ids, baud):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kaveno_x32.ServoAlarm)
        bus.write(4, "temperature_limit", 30)  # overheating
        for servo, delay in RETURN_DELAYS.items():
            bus.write(servo, "return_delay", delay)
            if baud != bus.baud:
                bus.write(servo, "baud_rate", SLOW_RATE_VALUE)
    bus.set_baud(baud)
    assert list(bus.scan(ids)) == [
        found(1),
        found(2),
        found(3),
        found(4, ServoStatus.OVERHEATING),
        found(29),
    ]


@pytest.mark.virtual_servo_bus(ids=(1, 2, 3), log=True)
def test_the_pings_and_reads_of_each_path(virtual_servo_bus, bus, scanning):
    list(bus.scan([1, 2, 3, 4]))
    sent = [(packet.instruction, packet.id) for packet in virtual_servo_bus.packets()]
    if scanning == "KV_Scan":
        # Back to back, then the identities. The ping to 4 goes again where it went out before
        # the answer of 3 came (it may have met that answer on the wire).
        pings = [(Instruction.PING, servo) for servo in (1, 2, 3, 4)]
        assert sent[:4] == pings
        reads = sent[4:]
        while reads[:1] == [(Instruction.PING, 4)]:
            reads = reads[1:]
        assert reads == [(Instruction.READ, servo) for servo in (1, 2, 3)]
    else:
        one_by_one = [Instruction.PING, Instruction.READ] * 3 + [Instruction.PING]
        assert [instruction for instruction, _ in sent] == one_by_one


@pytest.mark.virtual_servo_bus(log=True)
def test_a_servo_comes_as_soon_as_it_is_found(virtual_servo_bus, bus):
    for servo in virtual_servo_bus.ids:
        bus.write(servo, "baud_rate", SLOW_RATE_VALUE)
    bus.set_baud(SLOW_RATE)
    ids = list(range(50))
    before = len(virtual_servo_bus.packets())
    scan = bus.scan(ids)
    assert next(scan) == found(1)
    so_far = virtual_servo_bus.packets()[before:]
    # Its identity, read at once.
    assert (so_far[-1].id, so_far[-1].instruction) == (1, Instruction.READ)
    pinged = [packet.id for packet in so_far if packet.instruction == Instruction.PING]
    assert 1 in pinged and pinged == ids[: len(pinged)] and len(pinged) < len(ids)
    assert [servo.id for servo in scan] == [2, 3, 4, 5]
    pinged = [
        packet.id
        for packet in virtual_servo_bus.packets()
        if packet.instruction == Instruction.PING
    ]
    assert pinged == ids  # each once


@pytest.mark.virtual_servo_bus(wire=True)
def test_two_servos_on_one_id_are_said_to_be_missed(bus, scanning):
    if scanning != "KV_Scan":
        pytest.skip("a PING alone tells garble from silence no better than a time-out")
    bus.write_block(5, kaveno_x32.register("id").address, [3])  # servo 5 becomes a second 3
    with pytest.warns(kaveno_x32.ScanMayHaveMissed) as warned:
        assert [servo.id for servo in bus.scan(range(10))] == [1, 2, 4]
    assert [(w.message.doubtful, w.message.late_answers, w.filename) for w in warned] == [
        ((3,), 0, __file__)
    ]
    assert str(warned[0].message) == (
        "the scan may have missed servos: 3 answered only garbled (two servos on one id?)"
    )


def test_a_lost_link_ends_the_scan(virtual_servo_bus, bus):
    scan = bus.scan(range(10))
    assert next(scan) == found(1)
    virtual_servo_bus.stop()
    with pytest.raises(kaveno_x32.LinkDown):
        next(scan)
    with pytest.raises(kaveno_x32.LinkDown):
        list(bus.scan(range(10)))


def test_corrupt_answers_are_passed_over_and_said(scripted_port):
    bad_checksum = bytes([0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFF])
    with kaveno_x32.Bus(scripted_port(bad_checksum)) as bus:
        with pytest.warns(kaveno_x32.ScanMayHaveMissed) as warned:
            assert list(bus.scan([1, 2, 3])) == []
    assert 1 in warned[0].message.doubtful
