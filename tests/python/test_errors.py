"""What a failed call raises, what an alarm warns, and what a bad argument refuses."""

from __future__ import annotations

import copy
import errno
import os
import pickle
import warnings

import pytest

import kaveno_x32
from conftest import sent
from kaveno_x32 import OpenFailure, _library
from kaveno_x32._generated import ERROR_CORRUPT, ERROR_LINK_DOWN, ERROR_TIMEOUT
from kaveno_x32.errors import port_error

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


@pytest.mark.virtual_servo_bus(ids=(2, 3, 4))
def test_an_alarm_in_a_sync_read_names_its_servo(bus):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kaveno_x32.ServoAlarm)
        bus.write(3, "temperature_limit", 30)
    with pytest.warns(kaveno_x32.ServoAlarm) as warned:
        assert bus.read_sync([2, 3, 4], "present_position") == {2: 1000, 3: 1500, 4: 2000}
    assert [(str(w.message), w.message.servo_id, w.filename) for w in warned] == [
        ("servo 3 reports: overheating", 3, __file__)
    ]
    with warnings.catch_warnings():
        warnings.simplefilter("error", kaveno_x32.ServoAlarm)
        with pytest.raises(kaveno_x32.ServoAlarm) as raised:
            bus.read_sync([2, 3, 4], "present_position")
    assert raised.value.servo_id == 3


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
        lambda bus: bus.read_block(1, 0, 0), ValueError, "1 to 253 bytes", id="block of 0"
    ),
    pytest.param(
        lambda bus: bus.read_block(1, 250, 7), ValueError, "1 to 6 bytes", id="block past 255"
    ),
    pytest.param(
        lambda bus: bus.read_block(1, 0, 254),
        ValueError,
        "a block from register 0 holds 1 to 253 bytes, not 254",
        id="block read longer than a packet",
    ),
    pytest.param(
        lambda bus: bus.write_block(1, 26, b""), ValueError, "1 to 230 bytes", id="empty block"
    ),
    pytest.param(
        lambda bus: bus.write_block(1, 0, bytes(253)),
        ValueError,
        "1 to 252 bytes, not 253",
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
        "a SYNC WRITE of a 2-byte register holds 83 servos at most \\(one packet\\), not 84",
        id="sync longer than a packet",
    ),
    pytest.param(
        lambda bus: bus.sync_write("led", {servo: 0 for servo in range(126)}),
        ValueError,
        "1-byte register holds 125 servos at most",
        id="sync of a byte longer than a packet",
    ),
    pytest.param(
        lambda bus: bus.sync_write("goal_position", [(1, 5)]),
        TypeError,
        r"sync_write takes a dict \{id: value\}, not list",
        id="sync of a list",
    ),
    pytest.param(
        lambda bus: list(bus.scan([1, 254])), ValueError, "254", id="scan of the broadcast id"
    ),
    pytest.param(
        lambda bus: bus.scan([1, 254]), ValueError, "254", id="scan refuses before it is iterated"
    ),
    pytest.param(lambda bus: bus.torque(255, True), ValueError, "255", id="torque of id 255"),
    pytest.param(
        lambda bus: bus.torque(1, "yes"),
        TypeError,
        "on must be True or False, not 'yes'",
        id="torque yes",
    ),
    pytest.param(lambda bus: bus.torque(1, 2), TypeError, "not 2", id="torque 2"),
    pytest.param(
        lambda bus: bus.write(1, "goal_position", True),
        TypeError,
        "the value of goal_position must be an integer, not bool",
        id="value True",
    ),
    pytest.param(lambda bus: bus.set_id(1, True), TypeError, "not bool", id="set_id to True"),
    pytest.param(
        lambda bus: (bus.close(), bus.__enter__()), ValueError, "closed", id="with a closed bus"
    ),
    pytest.param(lambda bus: bus.reset(255), ValueError, "255", id="reset of id 255"),
    pytest.param(lambda bus: bus.set_baud(0), ValueError, "baud rate 0", id="baud 0"),
    pytest.param(
        lambda bus: bus.set_baud(2**32),
        ValueError,
        "baud rate 4294967296 is out of range: 1 to 4294967295",
        id="baud too large",
    ),
    pytest.param(
        lambda bus: bus.set_baud(-1),
        ValueError,
        "baud rate -1 is out of range: 1 to 4294967295",
        id="baud -1",
    ),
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
        lambda bus: kaveno_x32.Bus(bus.port, extra_time_ms=1001),
        ValueError,
        "extra_time_ms",
        id="open with extra time too large",
    ),
    pytest.param(
        lambda bus: setattr(bus, "extra_time_ms", 10**9), ValueError, "0 to 1000", id="extra time"
    ),
]


@pytest.mark.virtual_servo_bus(log=True)
@pytest.mark.parametrize("call, exception, message", BAD_ARGUMENTS)
def test_a_bad_argument_is_refused_with_nothing_sent(
    virtual_servo_bus, bus, call, exception, message
):
    with pytest.raises(exception, match=message):
        call(bus)
    assert sent(virtual_servo_bus) == []
    assert bus.baud == 1000000


# Each exception and warning as the binding makes it, with every attribute it carries.
TRAVELLERS = [
    pytest.param(kaveno_x32.BusError("failed", 0, None), id="BusError"),
    pytest.param(kaveno_x32.Timeout("servo 9: no answer", ERROR_TIMEOUT, 9), id="Timeout"),
    pytest.param(kaveno_x32.CorruptAnswer("corrupt", ERROR_CORRUPT, 2), id="CorruptAnswer"),
    pytest.param(kaveno_x32.TransmitFailed("not sent", 0x1000, 2), id="TransmitFailed"),
    pytest.param(kaveno_x32.ServoError("refused", ServoStatus.RANGE, 1), id="ServoError"),
    pytest.param(kaveno_x32.LinkDown("link down", ERROR_LINK_DOWN, 1), id="LinkDown"),
    pytest.param(kaveno_x32.IdTaken("id 2 is taken", None, 2), id="IdTaken"),
    pytest.param(kaveno_x32.WriteNotTaken("did not take", ERROR_TIMEOUT, 3), id="WriteNotTaken"),
    pytest.param(kaveno_x32.LibraryNotFound("not found"), id="LibraryNotFound"),
    pytest.param(
        port_error("cannot open", errno.ENOENT, "No such file", "/dev/x", OpenFailure.NO_SUCH_PORT),
        id="PortNotFound",
    ),
    pytest.param(
        port_error("cannot open", errno.EAGAIN, "busy", "/dev/pts/3", OpenFailure.BUSY),
        id="PortError",
    ),
    pytest.param(
        port_error("cannot open", errno.EACCES, "denied", "/dev/ttyS0", OpenFailure.NO_PERMISSION),
        id="PortPermissionError",
    ),
    pytest.param(
        kaveno_x32.ServoAlarm("servo 1 reports: overheating", 1, ServoStatus.OVERHEATING),
        id="ServoAlarm",
    ),
    pytest.param(kaveno_x32.UnconfirmedWrite("sent, unconfirmed", 3), id="UnconfirmedWrite"),
    pytest.param(
        kaveno_x32.ScanMayHaveMissed("the scan may have missed servos", (3,), 2),
        id="ScanMayHaveMissed",
    ),
]


def attributes(error: BaseException) -> tuple:
    os_error = (error.errno, error.strerror, error.filename) if isinstance(error, OSError) else ()
    return (type(error), str(error), vars(error), os_error)


@pytest.mark.parametrize("error", TRAVELLERS)
@pytest.mark.parametrize(
    "duplicate",
    [lambda error: pickle.loads(pickle.dumps(error)), copy.copy, copy.deepcopy],
    ids=["pickle", "copy", "deepcopy"],
)
def test_exceptions_and_warnings_travel_with_their_attributes(error, duplicate):
    assert attributes(duplicate(error)) == attributes(error)


def test_every_exception_and_warning_is_in_the_table():
    made = {type(param.values[0]) for param in TRAVELLERS}
    exported = {
        value
        for value in vars(kaveno_x32).values()
        if isinstance(value, type) and issubclass(value, (kaveno_x32.BusError, Warning))
    }
    assert exported == made


def test_an_alarm_made_an_error_comes_back_from_a_process_pool():
    import multiprocessing

    with multiprocessing.get_context("spawn").Pool(1) as pool:
        result = pool.apply_async(raise_an_alarm)
        with pytest.raises(kaveno_x32.ServoAlarm) as raised:
            result.get(60)
    assert (raised.value.servo_id, raised.value.status) == (4, ServoStatus.OVERLOAD)


def raise_an_alarm() -> None:
    warnings.simplefilter("error", kaveno_x32.ServoAlarm)
    warnings.warn(kaveno_x32.ServoAlarm("servo 4 reports: overload", 4, ServoStatus.OVERLOAD))


# Why a port did not open, each with its errno and the device the name led to.
OPEN_FAILURES = [
    # the port (given this test's bus, its tmp_path and a list that lives through the test),
    # its errno, the class it also is, the failure, the message
    pytest.param(
        lambda simulated, tmp_path, kept: "/dev/nonexistent-port",
        errno.ENOENT,
        FileNotFoundError,
        OpenFailure.NO_SUCH_PORT,
        "cannot open '/dev/nonexistent-port' at 1000000 baud: no such port",
        id="missing path",
    ),
    pytest.param(
        lambda simulated, tmp_path, kept: "COM77",
        errno.ENOENT,
        FileNotFoundError,
        OpenFailure.NO_SUCH_PORT,
        "cannot open 'COM77' (/dev/ttyS76) at 1000000 baud: no such port",
        id="COM name with nothing behind it",
    ),
    pytest.param(
        lambda simulated, tmp_path, kept: (
            kept.append(kaveno_x32.Bus(simulated.port)),
            simulated.port,
        )[1],
        errno.EAGAIN,
        OSError,
        OpenFailure.BUSY,
        "at 1000000 baud: held by another program, or by another Bus of this one",
        id="busy port",
    ),
    pytest.param(
        lambda simulated, tmp_path, kept: str(tmp_path),
        errno.EISDIR,
        OSError,
        OpenFailure.NOT_A_SERIAL_PORT,
        "not a serial port",
        id="a folder",
    ),
    pytest.param(
        lambda simulated, tmp_path, kept: "/dev/null",
        errno.ENOTTY,
        OSError,
        OpenFailure.NOT_A_SERIAL_PORT,
        "cannot open '/dev/null' at 1000000 baud: not a serial port",
        id="not a terminal",
    ),
]


@pytest.mark.parametrize("port, number, also, reason, message", OPEN_FAILURES)
def test_port_error_names_the_one_cause(
    virtual_servo_bus, tmp_path, port, number, also, reason, message
):
    kept: list[kaveno_x32.Bus] = []
    name = port(virtual_servo_bus, tmp_path, kept)
    with pytest.raises(kaveno_x32.PortError) as raised:
        kaveno_x32.Bus(name)
    error = raised.value
    assert isinstance(error, also) and str(error).endswith(message)
    assert (error.errno, error.strerror, error.failure) == (number, os.strerror(number), reason)
    assert error.filename == ("/dev/ttyS76" if name == "COM77" else name)


@pytest.mark.parametrize(
    "name, message",
    [
        ("COM77\n", "cannot open 'COM77\\n' ('/dev/COM77\\n') at 1000000 baud: no such port"),
        (
            "x" * 5000,
            f"cannot open {'x' * 256!r}... (5000 characters) ({'/dev/' + 'x' * 251!r}... (1023 "
            "characters)) at 1000000 baud: file name too long",
        ),
    ],
    ids=["a newline", "5000 characters"],
)
def test_a_port_name_is_shown_escaped_and_cut_short(name, message):
    with pytest.raises(kaveno_x32.PortError) as raised:
        kaveno_x32.Bus(name)
    assert str(raised.value) == message


def test_a_device_node_with_no_device_behind_it_is_said_in_the_bindings_words():
    # What /dev/tty gives where there is no controlling terminal; a test opens no /dev/tty,
    # which where there is one is the terminal of whoever runs it.
    from kaveno_x32 import _opening

    error = kaveno_x32._generated.OpenError(OpenFailure.NO_SUCH_PORT, errno.ENXIO, 0, 0, b"/dev/tty")
    failed = _opening._failure("/dev/tty", 1000000, error, "/dev/tty")
    assert str(failed) == (
        "cannot open '/dev/tty' at 1000000 baud: no such port (no such device or address)"
    )
    assert (failed.errno, failed.strerror) == (errno.ENXIO, os.strerror(errno.ENXIO))


def test_a_stale_link_is_a_missing_port(tmp_path):
    (tmp_path / "adapter").symlink_to(tmp_path / "gone")
    with pytest.raises(FileNotFoundError, match="a link to a device that is gone") as raised:
        kaveno_x32.Bus(str(tmp_path / "adapter"))
    assert raised.value.failure == OpenFailure.STALE_LINK


def test_a_library_that_does_not_say_why_names_the_possible_causes(monkeypatch):
    older = _library.open_library({_library.ENVIRONMENT_VARIABLE: os.environ["FIXTURE_PANEL_ONLY"]})
    assert not hasattr(older, "KV_OpenPortWithError")
    monkeypatch.setattr(_library, "_loaded", older)
    with pytest.raises(kaveno_x32.PortError, match="no such port, not a serial port") as raised:
        kaveno_x32.Bus("/dev/nonexistent-port")
    assert (raised.value.errno, raised.value.failure) == (None, None)


# Root opens every device, so no test opens a port it may not; the words say who may.
@pytest.mark.parametrize("mode", [0o660, 0o600], ids=["its group may", "its owner alone"])
def test_no_permission_says_who_may_open_the_device(tmp_path, mode):
    import grp
    import pwd

    from kaveno_x32 import _opening

    device = tmp_path / "ttyUSB0"
    device.touch()
    device.chmod(mode)
    group = grp.getgrgid(os.stat(device).st_gid).gr_name
    owner = pwd.getpwuid(os.getuid()).pw_name
    assert _opening._no_permission(str(device)) == {
        0o660: f"no permission: the device belongs to the group {group} (sudo adduser $USER "
        f"{group}, then log in again)",
        0o600: f"no permission: only its owner, {owner}, may open it",
    }[mode]
    assert _opening._no_permission(str(tmp_path / "gone")) == (
        "no permission to look into a folder on its path"
    )
