"""What servo-bus checks around a write, for Bus: writes judged by the servo's status return
level (register 16: at 2 a servo answers every instruction, at 1 pings and reads, at 0 pings
only), and the checked changes of a servo's id and baud rate."""

from __future__ import annotations

import logging
import warnings
from typing import TYPE_CHECKING, Optional

from . import _generated, registers
from .errors import IdTaken, UnconfirmedWrite, WriteNotTaken, caller_outside_package, failure

if TYPE_CHECKING:
    from .bus import Bus

_log = logging.getLogger("kaveno_x32")

ANSWERS_PINGS, ANSWERS_READS, ANSWERS_EVERYTHING = 0, 1, 2
_ID = registers.register("id")
_BAUD_RATE = registers.register("baud_rate")
_LEVEL = registers.register("status_return_level")
_LOCK = registers.register("lock")
_EEPROM_END = registers.register("torque_enable").address  # the EEPROM area ends there

# A write that changes how the servo is reached may be answered the old way, the new way (a
# corrupt answer) or not at all: only these bits say it failed.
_REFUSALS = (
    _generated.ServoStatus.RANGE
    | _generated.ServoStatus.CHECKSUM
    | _generated.ServoStatus.INSTRUCTION
    | _generated.ERROR_ARGUMENT
    | _generated.ERROR_LINK_DOWN
    | _generated.ERROR_TRANSMIT
)


def _level_words(level: int) -> str:
    answers = ("pings only", "pings and reads only", "every instruction")[min(level, 2)]
    return f"at status return level {level} the servo answers {answers}"


def refuse_to_every_servo(servo: int, address: int, count: int = 1) -> None:
    """ValueError for a write of id or baud_rate to every servo at once: every servo would
    take the same id, or leave the line's rate together."""
    if servo != _generated.BROADCAST_ID:
        return
    for reg, way in ((_ID, "set_id"), (_BAUD_RATE, "set_servo_baud")):
        if address <= reg.address < address + count:
            raise ValueError(
                f"{reg.name} is not written to every servo at once (id 254): each would take "
                f"the same one; give each servo its own with {way}"
            )


def remember_level(bus: "Bus", servo: int, address: int, block: bytes) -> None:
    """Keeps what a write of status_return_level told about the servo's level."""
    if not address <= _LEVEL.address < address + len(block):
        return
    level = block[_LEVEL.address - address]
    if servo == _generated.BROADCAST_ID:
        bus._quiet_levels = dict.fromkeys(bus._quiet_levels, level) if level < 2 else {}
    elif level < ANSWERS_EVERYTHING:
        bus._quiet_levels[servo] = level
    else:
        bus._quiet_levels.pop(servo, None)


def answer_level(bus: "Bus", servo: int) -> tuple[Optional[int], int]:
    """The servo's status return level (above 2 as 2), from a read of it, else from a ping
    (level 0); None with the error word when it answers neither."""
    ok, word, data = bus._read_block(servo, _LEVEL.address, 1)
    if ok:
        return min(data[0], ANSWERS_EVERYTHING), word
    if not word & _generated.ERROR_TIMEOUT:
        return None, word
    ok, word = bus._ping(servo)
    return (ANSWERS_PINGS, word) if ok else (None, word)


def locked_eeprom(bus: "Bus", servo: int, address: int) -> str:
    """"its EEPROM is locked ..." when that is why a write at `address` failed, else ""."""
    if address >= _EEPROM_END:
        return ""
    ok, _, data = bus._read_block(servo, _LOCK.address, 1)
    if not ok or data[0] == 0:
        return ""
    return "its EEPROM is locked (lock = 1): only a power cycle unlocks it"


def judge_unanswered(
    bus: "Bus", servo: int, address: int, block: bytes, what: str, word: int,
    known: Optional[int],
) -> None:
    """A write that sent no status (none came, or none was awaited): the servo's level says
    how to find out what it did. Returns when the servo holds `block`; warns UnconfirmedWrite
    where nothing can read it back; raises WriteNotTaken when it holds something else.

    `known` is the level found before (the write awaited no status), None where a status was
    awaited and none came. A known level stands, unless the write changes it or a read back
    gets no answer: then the level is found again."""
    changes_level = address <= _LEVEL.address < address + len(block)
    if known == ANSWERS_PINGS and not changes_level:
        _unconfirmed(servo, what, known)
        return
    if known == ANSWERS_READS and not changes_level:
        ok, read_word, held = bus._read_block(servo, address, len(block))
        if ok:
            _compare(bus, servo, address, block, what, word, held, known)
            return
        if not read_word & _generated.ERROR_TIMEOUT:
            raise failure(read_word, servo, f"the read back after {what}")
    level, level_word = answer_level(bus, servo)
    if level is None:
        raise failure(word if word & _generated.ERROR_TIMEOUT else level_word, servo, what)
    if level < ANSWERS_EVERYTHING:
        bus._quiet_levels[servo] = level
    else:
        bus._quiet_levels.pop(servo, None)
    remember_level(bus, servo, address, block)
    if address == _LEVEL.address and len(block) == 1:
        held = bytes((level,))  # finding the level read it back
    elif level == ANSWERS_PINGS:
        _unconfirmed(servo, what, level)
        return
    else:
        ok, read_word, held = bus._read_block(servo, address, len(block))
        if not ok:
            raise failure(read_word, servo, f"the read back after {what}")
    _compare(bus, servo, address, block, what, word, held, level)


def _unconfirmed(servo: int, what: str, level: int) -> None:
    _log.info("servo %d: %s sent, unconfirmed: %s", servo, what, _level_words(level))
    warnings.warn(
        UnconfirmedWrite(f"servo {servo}: {what} was sent, unconfirmed: {_level_words(level)}", servo),
        stacklevel=caller_outside_package(),
    )


def _compare(
    bus: "Bus", servo: int, address: int, block: bytes, what: str, word: int, held: bytes,
    level: int,
) -> None:
    """Returns when the servo holds what was written, WriteNotTaken when it holds another."""
    if held == block:
        _log.info(
            "servo %d: %s confirmed by reading it back (%s)", servo, what, _level_words(level)
        )
        return
    locked = locked_eeprom(bus, servo, address)
    raise WriteNotTaken(
        f"servo {servo} did not take {what}: it reads back {held.hex(' ')} where "
        f"{block.hex(' ')} was written{'; ' + locked if locked else ''}",
        word,
        servo,
    )


def _taken(bus: "Bus", servo: int) -> Optional[str]:
    """Who answers at `servo` on the line now, in words; None when nothing does."""
    ok, word = bus._ping(servo)
    if not ok and not word & _generated.ERROR_CORRUPT:
        return None
    if not ok:
        return "garbled answers come from it (two servos on it?)"
    model, firmware = bus._identity(servo)
    if model is None:
        return f"servo {servo} answers there"
    return f"servo {servo} answers there (model {model}, firmware {firmware})"


def _refuse_taken(servo: int, baud: int, who: str) -> IdTaken:
    return IdTaken(
        f"id {servo} is taken at {baud} baud: {who}; nothing written. Give that servo another id "
        f"first (bus.set_id({servo}, NEW)), or choose an id that bus.scan() does not find",
        None,
        servo,
    )


def _failed_write(
    bus: "Bus", servo: int, address: int, what: str, word: int, evidence: str
) -> Exception:
    """A write of `what` refused (`evidence` empty) or not taken ("it still answers as id 3"),
    said with the servo's EEPROM lock where that is why."""
    reason = locked_eeprom(bus, servo, address) or evidence
    if reason:
        return WriteNotTaken(f"servo {servo} did not take {what}: {reason}", word, servo)
    return failure(word, servo, f"the write of {what}")


def set_id(bus: "Bus", old: int, new: int) -> None:
    """Bus.set_id: servo-bus set-id's checks, in the same order."""
    if old == new:
        raise ValueError(f"set_id: the new id is the old one ({old})")
    level, word = answer_level(bus, old)
    if level is None:
        raise failure(word, old, "the read of its status return level")
    who = _taken(bus, new)
    if who is not None:
        raise _refuse_taken(new, bus.baud, who)
    what = f"id = {new}"
    ok, word = bus._write_block(old, _ID.address, bytes((new,)), awaited=level == 2)
    if not ok and word & _REFUSALS:
        raise _failed_write(bus, old, _ID.address, what, word, "")
    confirmed, confirmed_word = bus._ping(new)
    if confirmed:
        bus._quiet_levels.pop(old, None)
        if level < ANSWERS_EVERYTHING:
            bus._quiet_levels[new] = level
        _log.info("servo %d now answers as id %d", old, new)
        return
    if bus._ping(old)[0]:
        raise _failed_write(
            bus, old, _ID.address, what, confirmed_word, f"it still answers as id {old}"
        )
    raise failure(
        confirmed_word,
        new,
        f"the ping after the write (servo {old} answers as neither {new} nor {old})",
    )


def _register_value(rate: int) -> Optional[tuple[int, int, int, int]]:
    """The value of register 4 that set-baud chooses for line `rate`: (value, the servos' rate,
    lowest and highest line rate a servo at that value takes); None when no value is within
    3 % of it."""
    for value, servo_rate, low, high, taken_low, taken_high in _generated.BAUD_RATE_VALUES:
        if low <= rate <= high:
            return value, servo_rate, taken_low, taken_high
    return None


def _takes(value: int, line_rate: int) -> bool:
    """Whether a servo whose register 4 holds `value` takes a line at `line_rate`."""
    row = _generated.BAUD_RATE_VALUES[value]
    return row[4] <= line_rate <= row[5]


def set_servo_baud(bus: "Bus", servo: int, rate: int) -> None:
    """Bus.set_servo_baud: servo-bus set-baud's checks, in the same order."""
    chosen = _register_value(rate)
    if chosen is None:
        raise ValueError(
            f"no servo runs within 3 % of {rate} baud: they run at 2000000 / (n + 1) baud, "
            "n = 0 to 254"
        )
    value, servo_rate, _, _ = chosen
    old_rate = bus.baud
    level, word = answer_level(bus, servo)
    if level is None:
        raise failure(word, servo, "the read of its status return level")
    current: Optional[int] = None
    if level != ANSWERS_PINGS:
        ok, _, data = bus._read_block(servo, _BAUD_RATE.address, 1)
        current = data[0] if ok else None
    if current == value:
        _log.info("servo %d already runs at %d baud (baud_rate = %d)", servo, servo_rate, value)
        return
    # Where the servo itself answers at the new rate, no other one can be told from it there.
    at_the_line = _register_value(old_rate)
    own = current if current is not None else at_the_line[0] if at_the_line else None
    if own is None or not _takes(own, rate):
        bus.set_baud(rate)
        try:
            who = _taken(bus, servo)
        finally:
            bus.set_baud(old_rate)
        if who is not None:
            raise _refuse_taken(servo, rate, who)
    what = f"baud_rate = {value}"
    # Awaited at every level: by the end of the wait the request has left at the old rate.
    ok, word = bus._write_block(servo, _BAUD_RATE.address, bytes((value,)), awaited=True)
    if not ok and word & _REFUSALS:
        raise _failed_write(bus, servo, _BAUD_RATE.address, what, word, "")
    bus.set_baud(rate)
    found, found_word = bus._ping(servo)
    if found:
        _log.info(
            "servo %d now runs at %d baud (baud_rate = %d); found again at %d baud",
            servo, servo_rate, value, rate,
        )
        return
    bus.set_baud(old_rate)
    if bus._ping(servo)[0]:
        raise _failed_write(
            bus, servo, _BAUD_RATE.address, what, found_word, f"it still answers at {old_rate} baud"
        )
    raise failure(found_word, servo, f"the ping at {rate} baud after the write")
