"""The exceptions and the warning of the servo bus, and how a call's error word becomes one.
Each survives pickle and copy with its attributes: made again from its arguments, then given
its attributes back."""

from __future__ import annotations

import logging
import sys
import warnings
from types import FrameType
from typing import Any, Optional

from . import _generated
from ._generated import OpenFailure, ServoStatus

_log = logging.getLogger("kaveno_x32")


class BusError(Exception):
    """The root of every failure on the servo bus.

    ``error_word`` is the library's error word of the call that failed (None where there was
    no call), ``servo_id`` the servo it asked (None where it asked none, or every servo).
    """

    def __init__(
        self, message: str, error_word: Optional[int] = None, servo_id: Optional[int] = None
    ):
        super().__init__(message)
        self.error_word = error_word
        self.servo_id = servo_id


class Timeout(BusError, TimeoutError):
    """No answer, or only part of one, in time: no servo of that id at this baud rate, or one
    whose status return level does not answer such a request."""


class CorruptAnswer(BusError):
    """An answer with a bad checksum or an impossible length, or only answers from another id."""


class LinkDown(BusError, ConnectionError):
    """The port was lost (unplugged, hung up, an I/O error): every later call fails the same
    way. Close the Bus and open it again."""


class TransmitFailed(BusError, OSError):
    """The request could not be sent."""


class ServoError(BusError):
    """The servo answered and refused the request: a value out of range, an instruction it
    does not know, or a request with a bad checksum. ``status`` holds its error bits."""

    @property
    def status(self) -> ServoStatus:
        """The error bits the servo sent, by name (ServoStatus.RANGE, ...)."""
        return ServoStatus((self.error_word or 0) & _generated.ERROR_STATUS_MASK)


class PortError(BusError, OSError):
    """The port could not be opened (no such port, not a serial port, no permission, held by
    another program), or refused a baud rate.

    As an OSError it carries ``errno`` and ``strerror`` (the system's error, where the library
    says it) and ``filename`` (the device the port name led to); ``failure`` is the library's
    reason (an OpenFailure), None where it gives none (a library without
    KV_OpenPortWithError). Made by ``port_error``, it is also the OSError subclass its errno
    names, as OSError itself is: PortNotFound is a FileNotFoundError, PortPermissionError a
    PermissionError.
    """

    def __init__(
        self,
        message: str,
        errno: Optional[int] = None,
        strerror: Optional[str] = None,
        filename: Optional[str] = None,
        failure: Optional[OpenFailure] = None,
    ):
        super().__init__(message)
        self.errno = errno  # type: ignore[assignment]
        self.strerror = strerror  # type: ignore[assignment]
        self.filename = filename
        self.failure = failure

    def __str__(self) -> str:
        return str(self.args[0])

    def __reduce__(self) -> tuple[Any, ...]:
        arguments = (self.args[0], self.errno, self.strerror, self.filename, self.failure)
        return type(self), arguments, self.__dict__


class PortNotFound(PortError, FileNotFoundError):
    """A PortError of errno ENOENT: nothing at the path the port name led to."""


class PortPermissionError(PortError, PermissionError):
    """A PortError of errno EACCES or EPERM: the device, or a folder on its path, keeps this
    user out."""


def port_error(
    message: str,
    errno: Optional[int] = None,
    strerror: Optional[str] = None,
    filename: Optional[str] = None,
    failure: Optional[OpenFailure] = None,
) -> PortError:
    """A PortError of the OSError subclass that `errno` names."""
    kind: type[OSError] = type(OSError(errno, "")) if errno else OSError
    cls = {FileNotFoundError: PortNotFound, PermissionError: PortPermissionError}.get(
        kind, PortError
    )
    return cls(message, errno, strerror, filename, failure)


class IdTaken(BusError):
    """Another servo already answers at the id (and baud rate) that a servo was to be given:
    nothing was written. ``servo_id`` is the id taken."""


class WriteNotTaken(BusError):
    """A write went out and the servo does not hold it: it reads back otherwise, or still
    answers at its old id or rate. The message names a locked EEPROM where that is why."""


class LibraryNotFound(BusError, OSError):
    """The servo library could not be loaded; the message names where it was looked for."""


class ServoAlarm(Warning):
    """A servo answered with alarm bits set (input voltage, angle limit, overheating,
    overload). The call went through and its result stands; ``status`` holds the bits. Make
    it an error with ``warnings.simplefilter("error", kaveno_x32.ServoAlarm)``."""

    def __init__(
        self, message: str, servo_id: Optional[int] = None, status: ServoStatus = ServoStatus(0)
    ):
        super().__init__(message)
        self.servo_id = servo_id
        self.status = status


class UnconfirmedWrite(Warning):
    """A write went out to a servo at status return level 0, which answers pings only: nothing
    can confirm it or read it back. ``servo_id`` is the servo."""

    def __init__(self, message: str, servo_id: Optional[int] = None):
        super().__init__(message)
        self.servo_id = servo_id


class ScanMayHaveMissed(Warning):
    """A scan may have missed servos, as ``servo-bus scan`` fails saying: ``doubtful`` are
    the ids that answered only garbled, each time their pings were repeated (two servos on one
    id always garble each other), ``late_answers`` how many answers came after an earlier call
    of the scan had given up on them (an adapter that holds answers longer than the bus
    waited: raise ``extra_time_ms``). The servos yielded stand."""

    def __init__(self, message: str, doubtful: tuple[int, ...] = (), late_answers: int = 0):
        super().__init__(message)
        self.doubtful = doubtful
        self.late_answers = late_answers


def status_words(status: ServoStatus) -> str:
    """The bits of `status` in words: "overheating, overload"."""
    return ", ".join(
        (bit.name or "").lower().replace("_", " ") for bit in ServoStatus if bit in status
    )


def _servo(servo_id: Optional[int]) -> str:
    return "every servo" if servo_id is None else f"servo {servo_id}"


def failure(word: int, servo_id: Optional[int], what: str) -> Exception:
    """The exception for a call that failed with the error word `word`."""
    who = _servo(servo_id)
    code = f" (error word 0x{word:04X})"
    if word & _generated.ERROR_ARGUMENT:
        return ValueError(
            f"{what} refused by the servo library as a bad argument, nothing sent{code}"
        )
    if word & _generated.ERROR_LINK_DOWN:
        return LinkDown(
            f"link down: the port was lost; close the bus and open it again{code}", word, servo_id
        )
    if word & _generated.ERROR_TRANSMIT:
        return TransmitFailed(f"{what} for {who} could not be sent{code}", word, servo_id)
    if word & _generated.ERROR_TIMEOUT:
        return Timeout(f"{who}: no answer to {what}{code}", word, servo_id)
    if word & _generated.ERROR_CORRUPT:
        return CorruptAnswer(
            f"{who}: corrupt answer to {what}: bad checksum, bad length or another id{code}",
            word,
            servo_id,
        )
    status = ServoStatus(word & _generated.ERROR_STATUS_MASK)
    if status:
        return ServoError(f"{who} refused {what}: {status_words(status)}{code}", word, servo_id)
    return BusError(f"{what} for {who} failed{code}", word, servo_id)


def check(ok: int, word: int, servo_id: Optional[int], what: str) -> None:
    """Raises the failure of a call whose result was `ok` with error word `word`; warns with
    ServoAlarm when it went through with status bits set. Logs the call at DEBUG, a time-out
    at INFO."""
    _log.debug(
        "%s: %s: %s, error word 0x%04X", _servo(servo_id), what, "done" if ok else "failed", word
    )
    if not ok:
        error = failure(word, servo_id, what)
        if isinstance(error, Timeout):
            _log.info("%s", error)
        raise error
    if word & _generated.ERROR_STATUS_MASK:
        status = ServoStatus(word & _generated.ERROR_STATUS_MASK)
        warnings.warn(
            ServoAlarm(f"{_servo(servo_id)} reports: {status_words(status)}", servo_id, status),
            stacklevel=caller_outside_package(),
        )


def warn_of_a_scan_that_may_have_missed(doubtful: tuple[int, ...], late_answers: int) -> None:
    """ScanMayHaveMissed, in servo-bus's words, pointing at the caller's line."""
    causes = []
    if doubtful:
        ids = ", ".join(map(str, doubtful))
        causes.append(f"{ids} answered only garbled (two servos on one id?)")
    if late_answers:
        plural = "answer" if late_answers == 1 else "answers"
        causes.append(
            f"{late_answers} {plural} came after the scan had given up on them (raise extra_time_ms)"
        )
    warnings.warn(
        ScanMayHaveMissed(
            "the scan may have missed servos: " + "; ".join(causes), doubtful, late_answers
        ),
        stacklevel=caller_outside_package(),
    )


def caller_outside_package() -> int:
    """The stack level of the first caller outside this package, for warnings.warn."""
    package = __name__.rpartition(".")[0]
    level = 1
    frame: Optional[FrameType] = sys._getframe(1)
    while frame is not None and frame.f_globals.get("__name__", "").partition(".")[0] == package:
        level, frame = level + 1, frame.f_back
    return level
