"""Bus: one serial port with protocol 1.0 servos on it, through the servo library."""

from __future__ import annotations

import contextlib
import logging
import os
import threading
from ctypes import byref, c_uint8, c_uint16, c_uint32
from typing import (
    Any,
    Callable,
    Iterable,
    Iterator,
    Literal,
    Mapping,
    NamedTuple,
    NoReturn,
    Optional,
    Union,
    overload,
)

from . import _configuration, _generated, _test_ports, registers
from ._generated import ServoStatus
from ._interrupts import held_back
from ._library import library
from ._opening import open_port, shown, shown_path
from .errors import (
    CorruptAnswer,
    LinkDown,
    PortError,
    ServoError,
    Timeout,
    check,
    failure,
    warn_of_a_scan_that_may_have_missed,
)
from .registers import RegisterKey

_UINT32_MAX = 0xFFFFFFFF
# As servo-bus's --extra-time: a call holds Ctrl-C back until it returns, at most this much
# longer.
MAX_EXTRA_TIME_MS = 1000
_log = logging.getLogger("kaveno_x32")


class ScanResult(NamedTuple):
    """A servo that answered a scan."""

    id: int
    model: Optional[int]  #: model number; None when the servo answers pings but not reads
    firmware: Optional[int]  #: firmware version; None as the model
    status: ServoStatus  #: the alarm bits its answer carried


def _closed() -> ValueError:
    return ValueError("I/O operation on a closed Bus")


def _servos_per_packet(size: int) -> int:
    """How many servos' registers of `size` bytes one packet holds, with the register and
    the size before them, as SYNC WRITE lays them out (and KV_ReadSyncData takes them)."""
    return (_generated.MAX_PARAMETERS - 2) // (1 + size)


def _audience(servo_id: int) -> Optional[int]:
    """The servo an error names: None for the broadcast id, every servo."""
    return None if servo_id == _generated.BROADCAST_ID else servo_id


class Bus:
    """A serial port with servos on it, opened through the servo library.

    ``port`` is named as in the panel: ``COM3`` (a link of that name in your port folder, else
    /dev/ttyS2: COMn is /dev/ttyS(n-1) on Linux), ``/dev/ttyUSB0``, or a pseudo-terminal's path
    such as the one ``kaveno_x32.testing.VirtualServoBus`` gives; ``device`` says which device
    it led to. The port is held exclusively until ``close()``; as a context manager the bus
    closes when the block ends::

        with kaveno_x32.Bus("/dev/ttyUSB0") as bus:
            bus.write(1, "goal_position", 2047)
            print(bus.read(1, "present_position"))

    Every call checks its arguments before anything is sent (ValueError, TypeError,
    LookupError), then waits for the servo's answer and raises a BusError when the call
    fails; alarm bits on an answer give a ServoAlarm warning. Ids are 0 to 253; writes,
    ``torque`` and ``reset`` also take 254, every servo at once (no answer comes).

    One call runs at a time per bus: calls from several threads wait for each other, and
    ``close()`` waits for the call that runs; a call on a closed bus raises ValueError. A Bus
    cannot be copied or pickled (TypeError): open one in each process that needs the port.
    """

    def __init__(
        self,
        port: Union[str, "os.PathLike[str]"] = "COM3",
        baud: int = 1000000,
        *,
        extra_time_ms: int = 0,
    ):
        self._handle: Optional[int] = None
        self._lock = threading.RLock()
        self._closing = False  # set by close(): calls refuse, rather than queue before it
        self._stepper: Optional[int] = None  # the thread in steps (_steps), which close awaits
        name = os.fsencode(port)
        if b"\0" in name:
            raise ValueError("the port name holds a NUL character")
        self._baud = self._check_baud(baud)
        extra = registers.unsigned(extra_time_ms, MAX_EXTRA_TIME_MS, "extra_time_ms")
        self.port: str = os.fsdecode(name)
        self._lib: Any = library()
        test_link = _test_ports.link_of(self.port)
        opened = open_port(
            self._lib, os.fsencode(test_link) if test_link else name, self.port, self._baud
        )
        self._handle = opened.handle
        #: The device the port name led to (``/dev/ttyS2`` for ``COM3`` without a link, the
        #: device a link leads to); None with a servo library that does not say (one without
        #: KV_OpenPortWithError).
        self.device: Optional[str] = opened.device
        #: Status return levels below 2 found for servos, by id: their writes are sent
        #: without waiting for a status and read back.
        self._quiet_levels: dict[int, int] = {}
        where = shown_path(opened.device) if opened.device else "device not said"
        if opened.link is not None and opened.link != self.port:
            where += f", by the link {shown_path(opened.link)}"
        _log.info("opened %s (%s) at %d baud", shown(self.port), where, self._baud)
        self.extra_time_ms = extra

    # The port

    def close(self) -> None:
        """Releases the port, once a call running in another thread has returned; closing
        again does nothing. Calls after it raise ValueError, from the moment it begins: a
        thread that calls again and again does not keep it waiting."""
        self._closing = True
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._lib.KV_ClosePort(handle)
                _log.info("closed %s", shown(self.port))

    def __enter__(self) -> "Bus":
        if self._closing:
            raise _closed()
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else f"baud={self._baud}"
        return f"<kaveno_x32.Bus {self.port!r} {state}>"

    def _not_copied(self, *_: object) -> NoReturn:
        raise TypeError(
            "a Bus holds an open port and cannot be copied or pickled: open a Bus of its own "
            "in each process that needs the port, and share one Bus between threads"
        )

    __copy__ = __deepcopy__ = __reduce_ex__ = __reduce__ = _not_copied

    @property
    def closed(self) -> bool:
        """True once ``close()`` has been called."""
        return self._handle is None

    @property
    def active(self) -> bool:
        """True while the port is open and usable: not closed, not hung up, no I/O error."""
        try:
            return bool(self._call(self._lib.KV_Active))
        except ValueError:  # closed
            return False

    @property
    def baud(self) -> int:
        """The line's baud rate; change it with ``set_baud()``."""
        return self._baud

    def set_baud(self, baud: int) -> None:
        """Sets the port to `baud` (the servos keep theirs: ``set_servo_baud`` changes a
        servo's). PortError when the port refuses the rate, LinkDown when the link is down."""
        rate = self._check_baud(baud)
        with self._steps() as handle:
            if not self._lib.KV_SetBaudrate(handle, rate):
                if not self._lib.KV_Active(handle):
                    raise failure(_generated.ERROR_LINK_DOWN, None, "the baud rate")
                raise PortError(f"the port refused {rate} baud")
            self._baud = rate

    @property
    def extra_time_ms(self) -> int:
        """Milliseconds added to every answer's time-out, for slow adapters or a busy machine:
        0 to MAX_EXTRA_TIME_MS (1000)."""
        return self._extra_time_ms

    @extra_time_ms.setter
    def extra_time_ms(self, value: int) -> None:
        extra = registers.unsigned(value, MAX_EXTRA_TIME_MS, "extra_time_ms")
        self._call(self._lib.KV_SetTimeOutOffset, extra)
        self._extra_time_ms = extra

    # Registers

    def read(self, servo_id: int, register: RegisterKey, size: Optional[int] = None) -> int:
        """The value of one register of one servo: by name (``"present_position"``, in any
        case), or by address (a size of 1 or 2; by default that of the register starting
        there)."""
        address, size = registers.for_read(register, size)
        servo = registers.servo_id(servo_id)
        err = c_uint16()
        if size == 1:
            byte = c_uint8()
            ok = self._call(self._lib.KV_ReadByteData, servo, address, byref(byte), byref(err))
            check(ok, err.value, servo, "the read")
            return byte.value
        word = c_uint16()
        ok = self._call(self._lib.KV_ReadWordData, servo, address, byref(word), byref(err))
        check(ok, err.value, servo, "the read")
        return word.value

    def write(
        self, servo_id: int, register: RegisterKey, value: int, size: Optional[int] = None
    ) -> None:
        """Writes one register: by name or by its address, writable and `value` within its
        range; an address that belongs to no register takes a `size` (1 or 2) and any value
        of that many bytes.

        A servo at status return level 1 or 0 sends no status to a write: the write is read
        back (level 1) or said to be unconfirmed with an UnconfirmedWrite warning (level 0).
        ``id`` and ``baud_rate`` are not written to every servo at once (254); a write of
        ``id`` is ``set_id``, refused when another servo answers at the new id."""
        address, size, number = registers.for_write(register, value, size)
        servo = registers.servo_id(servo_id, broadcast=True)
        _configuration.refuse_to_every_servo(servo, address)
        if address == registers.register("id").address and number != servo:
            self.set_id(servo, number)
            return
        self._write_judged(servo, address, number.to_bytes(size, "little"), "the write")

    def read_block(self, servo_id: int, address: int, count: int) -> bytes:
        """`count` bytes from register `address` on, in one read."""
        servo = registers.servo_id(servo_id)
        start = registers.address(address)
        # The answer carries the block as its parameters.
        count = self._block_size(start, count, _generated.MAX_PARAMETERS)
        ok, word, data = self._read_block(servo, start, count)
        check(ok, word, servo, "the block read")
        return data

    def write_block(
        self, servo_id: int, address: int, data: Union[bytes, bytearray, memoryview, Iterable[int]]
    ) -> None:
        """Writes `data` from register `address` on, in one write; the servo checks it. Judged
        by the servo's status return level as ``write`` is."""
        servo = registers.servo_id(servo_id, broadcast=True)
        start = registers.address(address)
        block = bytes(data)
        self._block_size(start, len(block), _generated.MAX_PARAMETERS - 1)  # and the address
        _configuration.refuse_to_every_servo(servo, start, len(block))
        self._write_judged(servo, start, block, "the block write")

    def sync_write(
        self, register: RegisterKey, values: Mapping[int, int], size: Optional[int] = None
    ) -> None:
        """Writes one register of several servos in one packet (SYNC WRITE, no answer):
        ``bus.sync_write("goal_position", {1: 1000, 2: 3000})``, as many servos as a packet
        holds (83 for a 2-byte register)."""
        if not isinstance(values, Mapping):
            raise TypeError(f"sync_write takes a dict {{id: value}}, not {type(values).__name__}")
        if not values:
            raise ValueError("sync_write needs at least one servo")
        block = bytearray()
        for servo_id, value in values.items():
            servo = registers.servo_id(servo_id)
            address, size, number = registers.for_write(register, value, size)
            if not block:
                _configuration.refuse_to_every_servo(_generated.BROADCAST_ID, address)
                block += bytes((address, size))
            block += bytes((servo,)) + number.to_bytes(size, "little")
        per_packet = _servos_per_packet(block[1])
        if len(values) > per_packet:
            raise ValueError(
                f"a SYNC WRITE of a {block[1]}-byte register holds {per_packet} servos at most "
                f"(one packet), not {len(values)}: write the others in another"
            )
        err = c_uint16()
        ok = self._call(self._lib.KV_WriteSyncData, bytes(block), len(block), byref(err))
        check(ok, err.value, None, "the sync write")

    @overload
    def read_sync(
        self,
        ids: Iterable[int],
        register: RegisterKey,
        size: Optional[int] = None,
        *,
        timeout_as_none: Literal[False] = False,
    ) -> dict[int, int]: ...

    @overload
    def read_sync(
        self,
        ids: Iterable[int],
        register: RegisterKey,
        size: Optional[int] = None,
        *,
        timeout_as_none: Literal[True],
    ) -> dict[int, Optional[int]]: ...

    def read_sync(
        self,
        ids: Iterable[int],
        register: RegisterKey,
        size: Optional[int] = None,
        *,
        timeout_as_none: bool = False,
    ) -> Union[dict[int, int], dict[int, Optional[int]]]:
        """One register of several servos, by id, in calls of the library
        (KV_ReadSyncData) of as many servos as one packet holds (83 for a 2-byte register):
        ``bus.read_sync([1, 2, 3], "present_position")`` gives ``{1: 1000, 2: 1500, 3: 2000}``.
        A servo that does not answer raises Timeout, or with ``timeout_as_none=True`` is None
        in the result. When one fails or reports an alarm, the servos of that call are read
        one by one to tell which: each alarm names its servo."""
        address, size = registers.for_read(register, size)
        wanted = list(dict.fromkeys(registers.servo_id(servo_id) for servo_id in ids))
        if not wanted:
            raise ValueError("read_sync needs at least one servo")
        per_call = _servos_per_packet(size)
        values: dict[int, Optional[int]] = {}
        for first in range(0, len(wanted), per_call):
            servos = wanted[first : first + per_call]
            values.update(self._read_sync_call(servos, address, size, timeout_as_none))
        return values

    def _read_sync_call(
        self, servos: list[int], address: int, size: int, timeout_as_none: bool
    ) -> dict[int, Optional[int]]:
        """One KV_ReadSyncData of `servos`, or (when it fails, or a servo reports an alarm,
        which it does not say) a read of each of them."""
        request = bytes((address, size, *servos))
        data = (c_uint8 * (size * len(servos)))()
        err = c_uint16()
        ok = self._call(
            self._lib.KV_ReadSyncData, request, len(request), data, len(data), byref(err)
        )
        if ok and not err.value & _generated.ERROR_STATUS_MASK:
            check(ok, err.value, None, "the sync read")
            values = bytes(data)
            return {
                servo: int.from_bytes(values[at * size : (at + 1) * size], "little")
                for at, servo in enumerate(servos)
            }
        if err.value & (_generated.ERROR_ARGUMENT | _generated.ERROR_LINK_DOWN):
            check(ok, err.value, None, "the sync read")
        _log.info(
            "the sync read %s (error word 0x%04X): reading servo by servo",
            "reported an alarm" if ok else "failed",
            err.value,
        )
        return {servo: self._read_alone(servo, address, size, timeout_as_none) for servo in servos}

    # Servos

    def ping(self, servo_id: int) -> None:
        """Pings one servo: returns when it answers, Timeout when nothing does."""
        servo = registers.servo_id(servo_id)
        ok, word = self._ping(servo)
        check(ok, word, servo, "the ping")

    def torque(self, servo_id: int, on: bool) -> None:
        """Switches the servo's torque on or off (register torque_enable): `on` is True or
        False (or 1 or 0)."""
        self.write(servo_id, "torque_enable", 1 if registers.switch(on, "on") else 0)

    def reset(self, servo_id: int) -> None:
        """FACTORY RESET of one servo, or of every servo (254, no answer comes). A real servo
        comes back as id 1 at its factory baud rate."""
        servo = registers.servo_id(servo_id, broadcast=True)
        err = c_uint16()
        ok = self._call(self._lib.KV_Reset, servo, byref(err))
        if servo == _generated.BROADCAST_ID:
            self._quiet_levels.clear()
        else:
            self._quiet_levels.pop(servo, None)
        check(ok, err.value, _audience(servo), "the reset")

    def set_id(self, old_id: int, new_id: int) -> None:
        """Gives servo `old_id` the id `new_id`, as ``servo-bus set-id`` does: refused with
        IdTaken, nothing written, when something already answers at `new_id`; then written
        and confirmed by a ping of `new_id`. WriteNotTaken when the servo still answers as
        `old_id` (its EEPROM locked, say)."""
        old, new = registers.servo_id(old_id), registers.servo_id(new_id)
        with held_back(), self._steps():  # neither Ctrl-C nor another thread's call between
            _configuration.set_id(self, old, new)

    def set_servo_baud(self, servo_id: int, rate: int) -> None:
        """Sets the baud rate of one servo to `rate` (a rate it runs within 3 %: 2000000 /
        (n + 1) for n = 0 to 254), as ``servo-bus set-baud`` does: refused with IdTaken,
        nothing written, when another servo answers at that id at the new rate; then written,
        and the servo found again at the new rate, which the bus then runs at. Nothing is
        written when the servo runs at that rate already. Ctrl-C during its steps raises
        KeyboardInterrupt once they are done, with bus.baud where the servo is."""
        servo, line_rate = registers.servo_id(servo_id), self._check_baud(rate)
        with held_back(), self._steps():  # neither Ctrl-C nor another thread's call between
            _configuration.set_servo_baud(self, servo, line_rate)

    def scan(self, ids: Iterable[int] = range(_generated.MAX_ID + 1)) -> Iterator[ScanResult]:
        """Pings each of `ids` (each once, in the order given) and yields every servo that
        answers, with its model number and firmware version, as it is found. Ids that do not
        answer are passed over; LinkDown ends the scan. Where the scan may have missed servos
        (ids that answered only garbled, answers that came too late), a ScanMayHaveMissed
        warning says so once all ids are pinged.

        With a servo library that has KV_Scan, the pings go out back to back at the pace of
        the wire, a quarter of a second of them at a time, and the servos that answered are
        read and yielded after each; with one that lacks it, one PING after another."""
        wanted = list(dict.fromkeys(registers.servo_id(servo_id) for servo_id in ids))
        self._open_handle()
        if getattr(self._lib, "KV_Scan", None) is None:
            return self._scan(self._pinged_one_by_one(wanted))
        return self._scan(self._pinged_at_the_pace_of_the_wire(wanted))

    # Behind the calls

    def _open_handle(self) -> int:
        if self._handle is None:
            raise _closed()
        return self._handle

    def _call(self, function: Callable[..., Any], *arguments: Any) -> Any:
        """`function` of the library on this bus's handle, one call at a time; refused once
        close() has begun, but for the steps of a thread in _steps()."""
        if self._closing and self._stepper != threading.get_ident():
            raise _closed()
        with self._lock:
            if self._handle is None:
                raise _closed()
            return function(self._handle, *arguments)

    @contextlib.contextmanager
    def _steps(self) -> Iterator[int]:
        """The bus held for several calls of this thread in a row, no other thread's call
        between them, with its handle: close() waits until the last of them is done."""
        if self._closing and self._stepper != threading.get_ident():
            raise _closed()
        with self._lock:
            handle = self._open_handle()
            outer, self._stepper = self._stepper, threading.get_ident()
            try:
                yield handle
            finally:
                self._stepper = outer

    @staticmethod
    def _check_baud(baud: int) -> int:
        rate = registers.integer(baud, "baud rate")
        if not 1 <= rate <= _UINT32_MAX:
            raise ValueError(f"baud rate {rate} is out of range: 1 to {_UINT32_MAX}")
        return rate

    @staticmethod
    def _block_size(start: int, count: int, packet_room: int) -> int:
        """`count` when it is at least 1, the block from register `start` ends by register
        255 and it fits the `packet_room` bytes a packet holds for it."""
        size = registers.integer(count, "count")
        room = min(registers.LAST_ADDRESS + 1 - start, packet_room)
        if not 1 <= size <= room:
            raise ValueError(f"a block from register {start} holds 1 to {room} bytes, not {size}")
        return size

    def _ping(self, servo: int) -> tuple[int, int]:
        err = c_uint16()
        ok = self._call(self._lib.KV_Ping, servo, byref(err))
        return ok, err.value

    def _read_block(self, servo: int, address: int, count: int) -> tuple[int, int, bytes]:
        data = (c_uint8 * count)()
        err = c_uint16()
        ok = self._call(self._lib.KV_ReadBlockData, servo, address, data, count, byref(err))
        return ok, err.value, bytes(data)

    def _write_block(
        self, servo: int, address: int, block: bytes, awaited: bool
    ) -> tuple[int, int]:
        """A write, waiting for the servo's status or (`awaited` false) only sending it."""
        err = c_uint16()
        if awaited:
            ok = self._call(
                self._lib.KV_WriteBlockData, servo, address, block, len(block), byref(err)
            )
        else:
            parameters = bytes((address,)) + block
            ok = self._call(
                self._lib.KV_TxPacket,
                servo,
                _generated.Instruction.WRITE,
                parameters,
                len(parameters),
                byref(err),
            )
        return ok, err.value

    def _write_judged(self, servo: int, address: int, block: bytes, what: str) -> None:
        """Writes `block` and judges it by the servo's status return level (see write)."""
        with self._steps():  # the write and what judges it, with no other call between
            level = self._quiet_levels.get(servo)
            ok, word = self._write_block(servo, address, block, awaited=level is None)
            if ok and (servo == _generated.BROADCAST_ID or level is None):
                _configuration.remember_level(self, servo, address, block)
            elif servo != _generated.BROADCAST_ID and (ok or word & _generated.ERROR_TIMEOUT):
                _configuration.judge_unanswered(self, servo, address, block, what, word, level)
                return
        check(ok, word, _audience(servo), what)

    def _read_alone(
        self, servo: int, address: int, size: int, timeout_as_none: bool
    ) -> Optional[int]:
        ok, word, data = self._read_block(servo, address, size)
        if not ok and timeout_as_none and word & _generated.ERROR_TIMEOUT:
            return None
        check(ok, word, servo, "the read")
        return int.from_bytes(data, "little")

    def _scan(self, answering: Iterator[tuple[int, ServoStatus]]) -> Iterator[ScanResult]:
        for servo, status in answering:
            model, firmware = self._identity(servo)
            yield ScanResult(servo, model, firmware, status)

    def _pinged_at_the_pace_of_the_wire(self, ids: list[int]) -> Iterator[tuple[int, ServoStatus]]:
        """Each id that answers a PING, with the status bits it sent: KV_ScanWithReport's calls
        (KV_Scan's, where the library lacks it), each covering the next ids that fit its time
        on the wire. Once all are covered, ScanMayHaveMissed warns of the ids left in doubt
        and of answers that came too late."""
        with_report = getattr(self._lib, "KV_ScanWithReport", None)
        doubtful: list[int] = []
        late_answers = 0
        done = 0
        while done < len(ids):
            piece = ids[done:]
            results = (c_uint16 * len(piece))()
            err = c_uint16()
            if with_report is None:
                count = c_uint32()
                ok = self._call(
                    self._lib.KV_Scan,
                    bytes(piece),
                    len(piece),
                    _generated.SCAN_PIECE_MS,
                    results,
                    byref(count),
                    None,
                    byref(err),
                )
                covered = count.value
            else:
                report = _generated.ScanReport()
                ok = self._call(
                    with_report,
                    bytes(piece),
                    len(piece),
                    _generated.SCAN_PIECE_MS,
                    results,
                    byref(report),
                    byref(err),
                )
                covered = report.covered
                late_answers += report.late_answers
            if not ok:
                raise failure(err.value, None, "the scan")
            for servo, word in zip(piece, results[:covered]):
                if word == _generated.ERROR_TIMEOUT | _generated.ERROR_CORRUPT:
                    doubtful.append(servo)
                elif word != _generated.ERROR_TIMEOUT:
                    yield servo, ServoStatus(word & _generated.ERROR_STATUS_MASK)
            done += covered
        if doubtful or late_answers:
            warn_of_a_scan_that_may_have_missed(tuple(doubtful), late_answers)

    def _pinged_one_by_one(self, ids: list[int]) -> Iterator[tuple[int, ServoStatus]]:
        """Each id that answers a PING, with the status bits it sent: one PING after another.
        Once all are pinged, ScanMayHaveMissed warns of the ids that answered garbled."""
        doubtful: list[int] = []
        for servo in ids:
            ok, word = self._ping(servo)
            if ok:
                yield servo, ServoStatus(word & _generated.ERROR_STATUS_MASK)
                continue
            error = failure(word, servo, "the ping")
            if isinstance(error, ServoError):
                yield servo, error.status
            elif isinstance(error, CorruptAnswer):
                doubtful.append(servo)
            elif not isinstance(error, Timeout):
                raise error
        if doubtful:
            warn_of_a_scan_that_may_have_missed(tuple(doubtful), 0)

    def _identity(self, servo: int) -> tuple[Optional[int], Optional[int]]:
        """Model number and firmware version, or None for both when the read fails."""
        model = registers.register("model_number")
        firmware = registers.register("firmware_version")
        ok, word, data = self._read_block(
            servo, model.address, firmware.address + firmware.size - model.address
        )
        if not ok:
            error = failure(word, servo, "the read of the model number")
            if isinstance(error, LinkDown):
                raise error
            return None, None
        at = firmware.address - model.address
        return int.from_bytes(data[: model.size], "little"), int.from_bytes(
            data[at : at + firmware.size], "little"
        )
