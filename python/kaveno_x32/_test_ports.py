"""Port names that lead to a VirtualServoBus of this process. Bus looks a bare port name up here
before the servo library looks in the user's port folder, so that a test's Bus("COM3") reaches
the test's own simulated bus, whatever the user's folder holds and whichever other process
(another pytest worker) runs a bus of that name too. The environment stays as it is."""

from __future__ import annotations

import threading
from typing import Optional

_links: dict[str, str] = {}  # port name: the link to the bus's device, in its private folder
_lock = threading.Lock()


def claim(name: str, link: str) -> None:
    """Makes `name` lead to `link`; FileExistsError when a running bus of this process has it."""
    with _lock:
        if name in _links:
            raise FileExistsError(
                f"the port name {name!r} leads to another VirtualServoBus of this process "
                f"({_links[name]}); stop that one first, or give this one another name"
            )
        _links[name] = link


def release(name: str, link: str) -> None:
    """`name` leads nowhere again, when it still leads to `link`."""
    with _lock:
        if _links.get(name) == link:
            del _links[name]


WIN32_DEVICE_PREFIX = "\\\\.\\"  # \\.\COM3 names what COM3 names, as in the servo library


def link_of(port: str) -> Optional[str]:
    """The link that the bare port name `port` leads to, if a bus of this process has it."""
    name = port[len(WIN32_DEVICE_PREFIX) :] if port.startswith(WIN32_DEVICE_PREFIX) else port
    with _lock:
        return _links.get(name)
