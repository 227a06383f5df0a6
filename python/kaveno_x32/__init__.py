"""Protocol 1.0 servos from Python, through the servo library kaveno_x32.

    import kaveno_x32

    with kaveno_x32.Bus("COM3") as bus:
        bus.write(1, "goal_position", 2047)
        print(bus.read(1, "present_position"))
        for servo in bus.scan(range(1, 10)):
            print(servo.id, servo.model, servo.firmware)

The library is found through KAVENO_X32_LIBRARY (a full path), else by its name
(libkaveno_x32.so.1, libkaveno_x32.so; kaveno_x32.dll on Windows). Registers go by the names
of REGISTERS, the table servo-bus uses. kaveno_x32.testing runs the virtual servo bus for
tests, and is a pytest plugin with the fixture ``virtual_servo_bus``. The logger
``kaveno_x32`` says what the binding does (opens, closes, time-outs, writes read back; every
call at DEBUG); ``python -m kaveno_x32 scan`` and ``read`` are a quick check of a bus.
"""

from ._generated import BROADCAST_ID, VERSION as __version__, Instruction, OpenFailure, ServoStatus
from ._library import library
from .bus import Bus, ScanResult
from .errors import (
    BusError,
    CorruptAnswer,
    IdTaken,
    LibraryNotFound,
    LinkDown,
    PortError,
    PortNotFound,
    PortPermissionError,
    ScanMayHaveMissed,
    ServoAlarm,
    ServoError,
    Timeout,
    TransmitFailed,
    UnconfirmedWrite,
    WriteNotTaken,
)
from .registers import REGISTERS, Register, register

__all__ = [
    "BROADCAST_ID",
    "Bus",
    "BusError",
    "CorruptAnswer",
    "IdTaken",
    "Instruction",
    "LibraryNotFound",
    "LinkDown",
    "OpenFailure",
    "PortError",
    "PortNotFound",
    "PortPermissionError",
    "REGISTERS",
    "Register",
    "ScanMayHaveMissed",
    "ScanResult",
    "ServoAlarm",
    "ServoError",
    "ServoStatus",
    "Timeout",
    "TransmitFailed",
    "UnconfirmedWrite",
    "WriteNotTaken",
    "library",
    "register",
]
