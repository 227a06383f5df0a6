"""Opening a port through the servo library, and the PortError that says why it did not open:
the library's reason from KV_OpenPortWithError where the library has it, else the causes it
may have."""

from __future__ import annotations

import ctypes
import os
import stat
from ctypes import byref
from typing import Any, NamedTuple, Optional

from ._generated import OpenError, OpenFailure
from .errors import PortError, port_error

_CAUSES = {
    OpenFailure.BAD_ARGUMENT: "refused by the servo library as a bad argument",
    OpenFailure.NOT_A_PORT_NAME: "not a port name",
    OpenFailure.NO_SUCH_PORT: "no such port",
    OpenFailure.STALE_LINK: "the port name is a link to a device that is gone (its bus ended?)",
    OpenFailure.BUSY: "held by another program, or by another Bus of this one",
    OpenFailure.NOT_A_SERIAL_PORT: "not a serial port",
    OpenFailure.SETTINGS_REFUSED: "the port refused raw 8N1 at this rate",
}


_LONGEST_SHOWN = 256  # characters of a name in a message: a path, not a page


def shown(name: str) -> str:
    """A port name for a message: quoted as repr() quotes it (control characters escaped),
    cut short where it is long."""
    if len(name) <= _LONGEST_SHOWN:
        return repr(name)
    return f"{name[:_LONGEST_SHOWN]!r}... ({len(name)} characters)"


def shown_path(path: str) -> str:
    """A device's path for a message: as it is, unless it needs what shown() does."""
    return path if path.isprintable() and len(path) <= _LONGEST_SHOWN else shown(path)


class Opened(NamedTuple):
    handle: int
    device: Optional[str]  #: the device opened; None where the library does not say
    link: Optional[str]  #: the link that led to it, where the name led to a link


def open_port(lib: Any, name: bytes, port: str, baud: int) -> Opened:
    """Port `name` (shown as `port`) at `baud`, opened; PortError naming the cause when it
    does not open."""
    if getattr(lib, "KV_OpenPortWithError", None) is None:
        handle = lib.KV_OpenPort(name, baud)
        if not handle:
            raise PortError(
                f"cannot open {shown(port)} at {baud} baud: no such port, not a serial port, no "
                "permission (the dialout group?) or held by another program"
            )
        return Opened(handle, None, None)
    error = OpenError()
    handle = lib.KV_OpenPortWithError(name, baud, byref(error))
    path = os.fsdecode(error.path) or None
    if not handle:
        raise _failure(port, baud, error, path)
    if path is not None and os.name != "nt" and os.path.islink(path):
        return Opened(handle, os.path.realpath(path), path)
    return Opened(handle, path, None)


def _failure(port: str, baud: int, error: OpenError, device: Optional[str]) -> PortError:
    failure = OpenFailure(error.failure) if error.failure in set(OpenFailure) else None
    number, words, kind = _system_error(error.system_error)
    if failure == OpenFailure.RATE_NOT_RUN:
        cause = (
            f"the line does not run at {baud} baud: the driver keeps it at {error.line_baud} baud"
        )
        if error.highest_baud:
            cause += f" (its UART's base clock gives at most {error.highest_baud} baud)"
    elif failure == OpenFailure.NO_PERMISSION:
        cause = _no_permission(device)
    elif failure == OpenFailure.NO_SUCH_PORT and kind is OSError and words:
        cause = f"no such port ({_lowered(words)})"  # a device node with no device behind it
    elif failure in _CAUSES:
        cause = _CAUSES[failure]
    else:
        cause = _lowered(words) if words else "the system gave no reason"
    where = f" ({shown_path(device)})" if device and device != port else ""
    return port_error(
        f"cannot open {shown(port)}{where} at {baud} baud: {cause}", number, words, device, failure
    )


def _lowered(words: str) -> str:
    """The system's words ("No such device or address") within a sentence of the binding's."""
    return words[:1].lower() + words[1:]


def _system_error(code: int) -> tuple[Optional[int], Optional[str], type]:
    """errno, its words and the OSError subclass it names, from the library's system_error:
    errno on POSIX, GetLastError() on Windows (which OSError maps onto an errno)."""
    if not code:
        return None, None, OSError
    if os.name == "nt":
        words = ctypes.FormatError(code).strip()  # type: ignore[attr-defined]
        mapped = OSError(None, words, None, code)
        return mapped.errno, mapped.strerror, type(mapped)
    return code, os.strerror(code), type(OSError(code, ""))


def _no_permission(device: Optional[str]) -> str:
    """Who may open `device`: the members of its group where the group may read and write it,
    else its owner alone."""
    if os.name == "nt":
        return "no permission"
    import grp  # POSIX only
    import pwd

    try:
        info = os.stat(device) if device else None
    except OSError:
        info = None
    if info is None:
        return "no permission to look into a folder on its path"
    wanted = stat.S_IRGRP | stat.S_IWGRP
    try:
        group = grp.getgrgid(info.st_gid).gr_name
    except KeyError:
        group = None
    if info.st_mode & wanted == wanted and group is not None:
        return (
            f"no permission: the device belongs to the group {group} (sudo adduser $USER "
            f"{group}, then log in again)"
        )
    try:
        owner = pwd.getpwuid(info.st_uid).pw_name
    except KeyError:
        owner = str(info.st_uid)
    return f"no permission: only its owner, {owner}, may open it"
