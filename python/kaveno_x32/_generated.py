# Written from shared/registers/, kaveno_x32.h and the top CMakeLists.txt by
# python/generator; do not edit. Regenerate: cmake --build BUILD --target python-register-module
"""The register table, the library's numbers and signatures and the version, from the
C++ sources."""

import enum
from ctypes import POINTER, c_char_p, c_int32, c_uint8, c_uint16, c_uint32, c_void_p
from typing import Any

VERSION = "1.2.0"

# address, size, name, writable, min, max
REGISTERS = (
    (0, 2, "model_number", False, 0, 65535),
    (2, 1, "firmware_version", False, 0, 255),
    (3, 1, "id", True, 0, 253),
    (4, 1, "baud_rate", True, 0, 254),
    (5, 1, "return_delay", True, 0, 254),
    (6, 2, "cw_angle_limit", True, 0, 4095),
    (8, 2, "ccw_angle_limit", True, 0, 4095),
    (11, 1, "temperature_limit", True, 0, 150),
    (12, 1, "min_voltage", True, 50, 250),
    (13, 1, "max_voltage", True, 50, 250),
    (14, 2, "max_torque", True, 0, 1023),
    (16, 1, "status_return_level", True, 0, 2),
    (17, 1, "alarm_led", True, 0, 127),
    (18, 1, "shutdown", True, 0, 127),
    (24, 1, "torque_enable", True, 0, 1),
    (25, 1, "led", True, 0, 1),
    (26, 1, "d_gain", True, 0, 254),
    (27, 1, "i_gain", True, 0, 254),
    (28, 1, "p_gain", True, 0, 254),
    (30, 2, "goal_position", True, 0, 4095),
    (32, 2, "moving_speed", True, 0, 1023),
    (34, 2, "torque_limit", True, 0, 1023),
    (36, 2, "present_position", False, 0, 65535),
    (38, 2, "present_speed", False, 0, 65535),
    (40, 2, "present_load", False, 0, 65535),
    (42, 1, "present_voltage", False, 0, 255),
    (43, 1, "present_temperature", False, 0, 255),
    (44, 1, "registered", False, 0, 255),
    (45, 1, "reserved", False, 0, 255),
    (46, 1, "moving", False, 0, 255),
    (47, 1, "lock", True, 0, 1),
    (48, 2, "punch", True, 0, 1023),
)
TABLE_SIZE = 50

MAX_ID = 253
BROADCAST_ID = 254

# The error word: the servo's status byte, and the library's bits above it.
ERROR_STATUS_MASK = 0x00FF
ERROR_TIMEOUT = 0x0100
ERROR_CORRUPT = 0x0200
ERROR_ARGUMENT = 0x0400
ERROR_LINK_DOWN = 0x0800
ERROR_TRANSMIT = 0x1000

# The budget of each KV_Scan call, in milliseconds of pinging.
SCAN_PIECE_MS = 250


class ServoStatus(enum.IntFlag):
    """The error bits a servo sends in its status packet: the error word's low byte."""

    INPUT_VOLTAGE = 0x0001
    ANGLE_LIMIT = 0x0002
    OVERHEATING = 0x0004
    RANGE = 0x0008
    CHECKSUM = 0x0010
    OVERLOAD = 0x0020
    INSTRUCTION = 0x0040


class Instruction(enum.IntEnum):
    """The instruction codes of protocol 1.0 packets."""

    PING = 0x01
    READ = 0x02
    WRITE = 0x03
    REG_WRITE = 0x04
    ACTION = 0x05
    FACTORY_RESET = 0x06
    SYNC_WRITE = 0x83


# The entry points the binding calls, name: (result, parameters), as in kaveno_x32.h;
# every uint16_t * at the end is the error word.
SIGNATURES: dict[str, tuple[Any, list[Any]]] = {
    "KV_OpenPort": (c_void_p, [c_char_p, c_uint32]),
    "KV_ClosePort": (None, [c_void_p]),
    "KV_SetBaudrate": (c_int32, [c_void_p, c_uint32]),
    "KV_SetTimeOutOffset": (None, [c_void_p, c_uint32]),
    "KV_Active": (c_int32, [c_void_p]),
    "KV_ReadByteData": (c_int32, [c_void_p, c_uint8, c_uint16, POINTER(c_uint8), POINTER(c_uint16)]),
    "KV_WriteByteData": (c_int32, [c_void_p, c_uint8, c_uint16, c_uint8, POINTER(c_uint16)]),
    "KV_ReadWordData": (c_int32, [c_void_p, c_uint8, c_uint16, POINTER(c_uint16), POINTER(c_uint16)]),
    "KV_WriteWordData": (c_int32, [c_void_p, c_uint8, c_uint16, c_uint16, POINTER(c_uint16)]),
    "KV_ReadBlockData": (c_int32, [c_void_p, c_uint8, c_uint16, POINTER(c_uint8), c_uint32, POINTER(c_uint16)]),
    "KV_WriteBlockData": (c_int32, [c_void_p, c_uint8, c_uint16, c_char_p, c_uint32, POINTER(c_uint16)]),
    "KV_Ping": (c_int32, [c_void_p, c_uint8, POINTER(c_uint16)]),
    "KV_WriteSyncData": (c_int32, [c_void_p, c_char_p, c_uint32, POINTER(c_uint16)]),
    "KV_Reset": (c_int32, [c_void_p, c_uint8, POINTER(c_uint16)]),
}

# Entry points that a library may lack (a supplied one, an older one): declared where
# present.
OPTIONAL_SIGNATURES: dict[str, tuple[Any, list[Any]]] = {
    "KV_Scan": (c_int32, [c_void_p, c_char_p, c_uint32, c_uint32, POINTER(c_uint16), POINTER(c_uint32), POINTER(c_uint32), POINTER(c_uint16)]),
}
