"""Finding and loading the servo library, and declaring the C signatures of the entry points in
use (SIGNATURES, OPTIONAL_SIGNATURES: written from kaveno_x32.h)."""

from __future__ import annotations

import ctypes
import ntpath
import os
import posixpath
import threading
from typing import Any, Callable, Mapping, NamedTuple, Optional

from ._generated import OPTIONAL_SIGNATURES, SIGNATURES
from .errors import LibraryNotFound

ENVIRONMENT_VARIABLE = "KAVENO_X32_LIBRARY"


class LoadRule(NamedTuple):
    """Which file names to try, with which ctypes loader, and where the system looks."""

    names: tuple[str, ...]
    loader: str  # the ctypes class: "CDLL", or "WinDLL" for the 32-bit __stdcall DLL
    where: str
    is_full_path: Callable[[str], bool]


def load_rule(
    system: str = os.name, pointer_size: int = ctypes.sizeof(ctypes.c_void_p)
) -> LoadRule:
    """The rule for `system` (os.name) with pointers of `pointer_size` bytes."""
    if system == "nt":
        return LoadRule(
            ("kaveno_x32.dll",),
            "WinDLL" if pointer_size == 4 else "CDLL",
            "the folder of python.exe, the system folders and folders added with"
            " os.add_dll_directory()",
            ntpath.isabs,
        )
    return LoadRule(
        ("libkaveno_x32.so.1", "libkaveno_x32.so"),
        "CDLL",
        "the system's library path (LD_LIBRARY_PATH, the ldconfig cache, /lib, /usr/lib)",
        posixpath.isabs,
    )


def _declare(library: Any, path: str) -> Any:
    missing = [name for name in SIGNATURES if getattr(library, name, None) is None]
    if missing:
        raise LibraryNotFound(f"{path} is not the servo library: it does not export {missing[0]}")
    for name, (result, parameters) in {**SIGNATURES, **OPTIONAL_SIGNATURES}.items():
        function = getattr(library, name, None)
        if function is not None:
            function.restype = result
            function.argtypes = parameters
    return library


def open_library(
    environ: Mapping[str, str] = os.environ,
    rule: Optional[LoadRule] = None,
    loaders: Optional[Mapping[str, Callable[[str], Any]]] = None,
) -> Any:
    """Loads the servo library: the file that KAVENO_X32_LIBRARY names (a full path) when it is
    set, else the first of the rule's names that the system finds. Raises LibraryNotFound,
    naming where it looked."""
    rule = rule or load_rule()
    loader = (loaders or vars(ctypes))[rule.loader]
    path = environ.get(ENVIRONMENT_VARIABLE)
    if path:
        if not rule.is_full_path(path):
            raise LibraryNotFound(f"{ENVIRONMENT_VARIABLE} must be a full path, not {path!r}")
        try:
            return _declare(loader(path), path)
        except OSError as error:
            raise LibraryNotFound(f"{ENVIRONMENT_VARIABLE}={path}: {error}") from None
    failures = []
    for name in rule.names:
        try:
            return _declare(loader(name), name)
        except OSError as error:
            failures.append(f"{name}: {error}")
    raise LibraryNotFound(
        f"the servo library was not found: {ENVIRONMENT_VARIABLE} is not set, and no "
        f"{' or '.join(rule.names)} is in {rule.where} ({'; '.join(failures)}). "
        f"Install it, or set {ENVIRONMENT_VARIABLE} to its full path."
    )


_loaded: Optional[Any] = None
_loading = threading.Lock()


def library() -> Any:
    """The servo library as ctypes loaded it (see open_library), loaded on first use."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = open_library()
        return _loaded
