"""The servos' control table by name: the same table as servo-bus and the virtual servo bus
use, and the checks every call makes before anything is sent."""

from __future__ import annotations

import difflib
import operator
from dataclasses import dataclass
from typing import Optional, Union

from . import _generated


@dataclass(frozen=True)
class Register:
    """One register of the protocol 1.0 control table of the 0..4095 series."""

    name: str
    address: int
    size: int  #: bytes, 1 or 2 (little endian)
    writable: bool
    min: int  #: the least value a write may give
    max: int  #: the greatest value a write may give


#: Every register, ascending by address; bytes that belong to none are spare.
REGISTERS: tuple[Register, ...] = tuple(
    Register(name, address, size, writable, low, high)
    for address, size, name, writable, low, high in _generated.REGISTERS
)

#: A register by name ("goal_position") or by address (30).
RegisterKey = Union[str, int]

_BY_NAME = {reg.name: reg for reg in REGISTERS}
_BY_ADDRESS = {reg.address: reg for reg in REGISTERS}
_BYTE_LIMITS = {1: 0xFF, 2: 0xFFFF}
LAST_ADDRESS = 0xFF  # a register address is one byte


def integer(value: object, what: str) -> int:
    """`value` as an int (anything with __index__ but a bool), else TypeError."""
    try:
        if isinstance(value, bool):
            raise TypeError
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None


def switch(value: object, what: str) -> bool:
    """`value` when it is True or False (or 1 or 0), else TypeError: "no" is not False."""
    if isinstance(value, bool) or (type(value) is int and value in (0, 1)):
        return bool(value)
    raise TypeError(f"{what} must be True or False, not {value!r}")


def unsigned(value: object, limit: int, what: str) -> int:
    """`value` as an int from 0 to `limit`, else ValueError."""
    number = integer(value, what)
    if not 0 <= number <= limit:
        raise ValueError(f"{what} {number} is out of range: 0 to {limit}")
    return number


def servo_id(value: object, broadcast: bool = False) -> int:
    """A servo id, 0 to 253; with `broadcast` also 254, every servo at once."""
    limit = _generated.BROADCAST_ID if broadcast else _generated.MAX_ID
    return unsigned(value, limit, "servo id")


def address(value: object) -> int:
    """A register address, 0 to 255."""
    return unsigned(value, LAST_ADDRESS, "register address")


def _none_at(address: int) -> LookupError:
    return LookupError(f"no register starts at address {address}: give size=1 or 2")


def register(key: RegisterKey) -> Register:
    """The register of that name (in any case), or the one that starts at that address;
    LookupError when there is none."""
    if isinstance(key, str):
        found = _BY_NAME.get(key) or _BY_NAME.get(key.lower())
        if found is None:
            near = difflib.get_close_matches(key.lower(), _BY_NAME, n=1)
            hint = f"; did you mean {near[0]!r}?" if near else ""
            raise LookupError(f"no register named {key!r}{hint}")
        return found
    at = address(key)
    found = _BY_ADDRESS.get(at)
    if found is None:
        raise _none_at(at)
    return found


def _size(size: object) -> int:
    number = integer(size, "size")
    if number not in _BYTE_LIMITS:
        raise ValueError(f"size must be 1 or 2, not {number}")
    return number


def _same_size(reg: Register, size: Optional[int]) -> int:
    if size is not None and size != reg.size:
        raise ValueError(f"{reg.name} is {reg.size} byte{'s' if reg.size > 1 else ''}, not {size}")
    return reg.size


def for_read(key: RegisterKey, size: Optional[int]) -> tuple[int, int]:
    """Address and size of a read: a register by name (its size), or an address with a size
    of 1 or 2 (by default the size of the register that starts there)."""
    if isinstance(key, str) or size is None:
        reg = register(key)
        return reg.address, _same_size(reg, size)
    return address(key), _size(size)


def _written(key: RegisterKey) -> Optional[Register]:
    """The register a write by `key` writes: by name, or the one that starts at the address;
    None for an address that no register holds."""
    if isinstance(key, str):
        return register(key)
    at = address(key)
    reg = next((reg for reg in REGISTERS if reg.address <= at < reg.address + reg.size), None)
    if reg is not None and reg.address != at:
        raise ValueError(
            f"address {at} is inside {reg.name} ({reg.address}-{reg.address + reg.size - 1})"
        )
    return reg


def for_write(key: RegisterKey, value: object, size: Optional[int] = None) -> tuple[int, int, int]:
    """Address, size and value of a write. A register of the table, by name or by its address,
    must be writable and the value within its range; an address that belongs to no register
    takes any value of `size` (1 or 2) bytes."""
    reg = _written(key)
    if reg is None:
        at = integer(key, "register address")
        if size is None:
            raise _none_at(at)
        size = _size(size)
        return at, size, unsigned(value, _BYTE_LIMITS[size], f"{size}-byte value")
    size = _same_size(reg, size)
    if not reg.writable:
        raise ValueError(f"{reg.name} is read-only")
    number = integer(value, f"the value of {reg.name}")
    if not reg.min <= number <= reg.max:
        raise ValueError(f"{number} is out of range for {reg.name}: {reg.min} to {reg.max}")
    return reg.address, size, number
