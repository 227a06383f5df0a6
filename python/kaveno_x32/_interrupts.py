"""Steps that Ctrl-C does not split: a call that changes how a servo is reached (its id, its
baud rate) finishes before the KeyboardInterrupt lands, so that the servo and bus.baud agree
for the cleanup that follows."""

from __future__ import annotations

import contextlib
import os
import signal
import threading
from types import FrameType
from typing import Any, Iterator, Optional


@contextlib.contextmanager
def held_back() -> Iterator[None]:
    """Holds SIGINT back from the steps within, then hands it to the handler it was meant
    for: the KeyboardInterrupt (or the program's own handler) comes right after them. Only
    the main thread gets KeyboardInterrupt, so only there is anything held back."""
    if threading.current_thread() is not threading.main_thread() or signal.getsignal(
        signal.SIGINT
    ) is None:  # a handler not set from Python cannot be set back
        yield
        return
    held: list[Optional[FrameType]] = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: held.append(frame))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
        if held:
            _deliver(previous, held[0])


def _deliver(handler: Any, frame: Optional[FrameType]) -> None:
    if callable(handler):
        handler(signal.SIGINT, frame)  # signal.default_int_handler raises KeyboardInterrupt
    elif handler == signal.SIG_DFL:
        os.kill(os.getpid(), signal.SIGINT)
