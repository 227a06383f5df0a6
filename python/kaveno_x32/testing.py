"""The virtual servo bus for tests of servo code: simulated servos on a pseudo-terminal.

``VirtualServoBus`` runs the ``virtual-servo-bus`` program (found through VIRTUAL_SERVO_BUS, a
full path, else on PATH) for as long as a ``with`` block lasts::

    with VirtualServoBus(ids=(1, 2)) as simulated, kaveno_x32.Bus(simulated.port) as bus:
        bus.write(1, "goal_position", 2047)

The program runs in a session of its own (Ctrl-C in the terminal does not reach it) and ends
with this process, however it ends (it watches a pipe from it: --parent-fd).

The module is also a pytest plugin (``pytest -p kaveno_x32.testing``; loaded by itself once
the package is installed) with the fixture ``virtual_servo_bus``: a fresh bus for each test,
servos 1 to 5, and the marker ``@pytest.mark.virtual_servo_bus(ids=..., latency_ms=...,
echo=..., wire=...)`` or an indirect parameter (a dict of the same options) to set it up
otherwise for one test. The plugin's own module, kaveno_x32._pytest_plugin, is the one that
imports pytest, and only pytest loads it.
"""

from __future__ import annotations

import json
import os
import select
import shutil
import subprocess
import tempfile
import threading
from types import TracebackType
from typing import Iterable, Mapping, NamedTuple, NoReturn, Optional, Type, Union

from . import _test_ports, registers

PROGRAM = "virtual-servo-bus"
ENVIRONMENT_VARIABLE = "VIRTUAL_SERVO_BUS"
START_TIMEOUT_S = 30.0  # first line of the program; generous, for a loaded machine
ANSWER_TIMEOUT_S = 30.0  # its answer to packets(), in microseconds unless the machine stalls
STOP_TIMEOUT_S = 30.0  # after SIGTERM, before SIGKILL
MAX_LATENCY_MS = 1000
LOG_NAME = "bus.jsonl"  # in the bus's own folder

#: pytest loads the plugin (the fixture and its marker) from there, pytest alone.
pytest_plugins = ("kaveno_x32._pytest_plugin",)


class Packet(NamedTuple):
    """One instruction packet that reached the simulated servos."""

    t_us: int  #: the monotonic clock (CLOCK_MONOTONIC) in microseconds
    id: int
    instruction: int
    params: tuple[int, ...]


def _port_name(name: Optional[str]) -> Optional[str]:
    """`name` when it is one file name that a Bus can be given: no '/', not . or .., no
    spaces or control characters (a Bus("COM3") reaches no "COM3 ")."""
    if name is None:
        return None
    if not isinstance(name, str):
        raise TypeError(f"a port name is a str, not {type(name).__name__}")
    plain = all(character.isprintable() and not character.isspace() for character in name)
    if not name or "/" in name or name in (".", "..") or not plain:
        raise ValueError(
            f"a port name is one file name, without '/', spaces or control characters, and "
            f"not . or ..: {name!r}"
        )
    return name


def _existing_folder(folder: Union[str, "os.PathLike[str]", None]) -> Optional[str]:
    """`folder` as a str, FileNotFoundError when it is no folder: none is made, and left."""
    if folder is None:
        return None
    path = os.fspath(folder)
    if not os.path.isdir(path):
        raise FileNotFoundError(f"port_folder {path!r} is no folder: make it first")
    return path


def find_program(environ: Mapping[str, str] = os.environ) -> str:
    """The virtual-servo-bus program: VIRTUAL_SERVO_BUS when set (a full path), else the one
    on PATH. FileNotFoundError, naming both, when there is none."""
    path = environ.get(ENVIRONMENT_VARIABLE)
    if path:
        if not os.path.isabs(path):
            raise FileNotFoundError(f"{ENVIRONMENT_VARIABLE} must be a full path, not {path!r}")
        return path
    found = shutil.which(PROGRAM, path=environ.get("PATH", os.defpath))
    if found is None:
        raise FileNotFoundError(
            f"{PROGRAM} not found: {ENVIRONMENT_VARIABLE} is not set and "
            f"{PROGRAM} is not on PATH"
        )
    return found


class VirtualServoBus:
    """Simulated servos of the 0..4095 series on a pseudo-terminal: the virtual-servo-bus
    program, started on entering a ``with`` block (or by ``start()``) and stopped on leaving
    it (``stop()``), nothing left running.

    ``ids`` are the servos (0 to 253, each once); ``latency_ms`` makes the bus act as a USB
    adapter that holds answers that long, ``echo`` as a half-duplex adapter that echoes what
    it is sent, ``wire`` gives bytes their time on the wire. ``log`` keeps every instruction
    packet received, for ``packets()``.

    ``name`` (such as ``COM3``) makes that port name lead to the bus for every
    ``kaveno_x32.Bus`` of this process while it runs, through a link in a port folder of its
    own: ``port_folder`` (a folder that exists; the fixture's is under the test's tmp_path),
    else the bus's temporary folder. The user's port folder is never touched, and a link
    already at that place is never replaced (FileExistsError); other programs reach the bus
    through ``link``.

    The temporary folder (the log, the link) goes with the program, however this process
    ends: the program removes it (``--remove-on-exit``).

    ``port`` is the device path for ``kaveno_x32.Bus``; ``process`` the running program.
    """

    def __init__(
        self,
        ids: Iterable[int] = (1, 2, 3, 4, 5),
        latency_ms: int = 0,
        echo: bool = False,
        wire: bool = False,
        *,
        name: Optional[str] = None,
        log: bool = False,
        port_folder: Union[str, "os.PathLike[str]", None] = None,
    ):
        self.ids = tuple(dict.fromkeys(registers.servo_id(servo) for servo in ids))
        if not self.ids:
            raise ValueError("a virtual servo bus needs at least one servo id")
        self.latency_ms = registers.unsigned(latency_ms, MAX_LATENCY_MS, "latency_ms")
        self.echo = registers.switch(echo, "echo")
        self.wire = registers.switch(wire, "wire")
        self._logging = registers.switch(log, "log")
        self.name = _port_name(name)
        self._given_port_folder = _existing_folder(port_folder)
        self._folder: Optional[str] = None  # the bus's own while it runs: the log, the link
        self._port_folder: Optional[str] = None
        self._parent_pipe: Optional[int] = None
        self._claimed = False
        self._asking = threading.Lock()  # one question to the program at a time
        self._packets: list[Packet] = []  # read from the log so far
        self._log_read = 0  # bytes of the log read so far
        self._process: Optional[subprocess.Popen[str]] = None
        self._port: Optional[str] = None

    def __enter__(self) -> "VirtualServoBus":
        self.start()
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        error: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.stop()

    def __repr__(self) -> str:
        return f"<VirtualServoBus ids={self.ids} port={self._port!r}>"

    def _not_copied(self, *_: object) -> NoReturn:
        raise TypeError(
            "a VirtualServoBus owns its simulator process and cannot be copied or pickled: "
            "start one of its own in each process that needs one"
        )

    __copy__ = __deepcopy__ = __reduce_ex__ = __reduce__ = _not_copied

    @property
    def port(self) -> str:
        """The device path of the running bus, such as ``/dev/pts/7``."""
        if self._port is None:
            raise RuntimeError("the virtual servo bus is not running")
        return self._port

    @property
    def link(self) -> str:
        """The link that ``name`` leads to while the bus runs: the bus's device as a path for
        any program (``servo-bus --port LINK``)."""
        if self._port_folder is None or self.name is None:
            raise RuntimeError("the virtual servo bus runs under no name")
        return os.path.join(self._port_folder, self.name)

    @property
    def process(self) -> "subprocess.Popen[str]":
        """The virtual-servo-bus process."""
        if self._process is None:
            raise RuntimeError("the virtual servo bus has not been started")
        return self._process

    def _command(self, parent_fd: int) -> list[str]:
        command = [find_program(), "--ids", ",".join(str(servo) for servo in self.ids)]
        command += ["--parent-fd", str(parent_fd)]
        if self.latency_ms:
            command += ["--latency", str(self.latency_ms)]
        if self.echo:
            command.append("--echo")
        if self.wire:
            command.append("--wire")
        if self.name is not None:
            command += ["--link", self.link]
        if self._folder is not None:
            command += ["--remove-on-exit", self._folder]
            if self._logging:
                command += ["--log", os.path.join(self._folder, LOG_NAME)]
        return command

    def start(self) -> None:
        """Starts the program and waits until it serves (it prints its device path)."""
        if self._process is not None:
            raise RuntimeError("the virtual servo bus is already running")
        try:
            if self._logging or (self.name is not None and self._given_port_folder is None):
                self._folder = tempfile.mkdtemp(prefix="virtual-servo-bus-")
                self._log_read = 0
            if self.name is not None:
                self._take_the_name(self.name)
            read_end, self._parent_pipe = os.pipe()  # this process keeps the write end
            try:
                self._process = subprocess.Popen(
                    self._command(read_end),
                    stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE,
                    text=True,
                    start_new_session=True,
                    pass_fds=(read_end,),
                )
            finally:
                os.close(read_end)
            self._port = self._first_line(self._process)
        except BaseException:
            self.stop()
            raise

    def _take_the_name(self, name: str) -> None:
        """The port folder, and `name` in it for this process; FileExistsError where either
        holds it already."""
        self._port_folder = self._given_port_folder or self._folder
        if os.path.lexists(self.link):
            raise FileExistsError(
                f"{self.link} exists: VirtualServoBus replaces no link it did not make"
            )
        _test_ports.claim(name, self.link)
        self._claimed = True

    def stop(self) -> None:
        """Stops the program (SIGTERM, SIGKILL if it hangs) and waits for it; the links it
        made and its temporary folder go with it, and ``packets()`` keeps what the log held.
        Stopping a stopped bus does nothing."""
        try:
            if self._logging and self._port is not None:
                self.packets()  # the last of the log, before it goes with the program
        finally:
            process, self._process, self._port = self._process, None, None
            if process is not None:
                self._end(process)
            if self._parent_pipe is not None:
                os.close(self._parent_pipe)
                self._parent_pipe = None
            if self._claimed and self.name is not None:
                _test_ports.release(self.name, self.link)
                self._claimed = False
            self._port_folder = None
            if self._folder is not None:  # the program removed it, unless it never ran
                shutil.rmtree(self._folder, ignore_errors=True)
                self._folder = None

    @staticmethod
    def _end(process: "subprocess.Popen[str]") -> None:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for stream in (process.stdout, process.stderr):
            if stream is not None:
                stream.close()

    def packets(self) -> list[Packet]:
        """Every instruction packet the servos received so far, in order (needs ``log=True``):
        once the program has taken every byte written to the bus before the call, so that a
        broadcast just sent, which gets no answer, is there too. After ``stop()``, those
        received until then."""
        if not self._logging:
            raise RuntimeError("packets() needs VirtualServoBus(..., log=True)")
        with self._asking:
            if self._process is not None and self._port is not None and self._folder is not None:
                self._wait_until_taken(self._process)
                self._read_log(os.path.join(self._folder, LOG_NAME))
            return list(self._packets)

    def _wait_until_taken(self, process: "subprocess.Popen[str]") -> None:
        """Returns once the program has taken every byte written to the bus so far: it
        answers each byte written into its parent pipe with a line (--parent-fd)."""
        assert self._parent_pipe is not None and process.stdout is not None
        try:
            os.write(self._parent_pipe, b"?")
        except BrokenPipeError:
            return  # it has ended: the log holds all that it took
        if not select.select([process.stdout], [], [], ANSWER_TIMEOUT_S)[0]:
            raise RuntimeError(
                f"{PROGRAM} did not say within {ANSWER_TIMEOUT_S:.0f} s that it had taken what "
                f"was written to it (a {PROGRAM} older than 1.2 does not)"
            )
        process.stdout.readline()  # "taken", or nothing once it has ended

    def _read_log(self, path: str) -> None:
        """The packets of the lines added to the log since it was last read."""
        try:
            with open(path, "rb") as log:
                log.seek(self._log_read)
                added = log.read()
        except FileNotFoundError:
            return
        lines = added[: added.rfind(b"\n") + 1]  # a line still being written waits
        self._log_read += len(lines)
        for line in lines.decode("utf-8").splitlines():
            entry = json.loads(line)
            if "instruction" in entry:  # not a collision on the wire
                self._packets.append(
                    Packet(entry["t_us"], entry["id"], entry["instruction"], tuple(entry["params"]))
                )

    @staticmethod
    def _first_line(process: "subprocess.Popen[str]") -> str:
        assert process.stdout is not None and process.stderr is not None
        ready, _, _ = select.select([process.stdout], [], [], START_TIMEOUT_S)
        if not ready:
            raise RuntimeError(f"{PROGRAM} printed no device path within {START_TIMEOUT_S:.0f} s")
        line = process.stdout.readline().strip()
        if line:
            return line
        try:  # its output ended: it is ending, or has ended
            process.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"{PROGRAM} closed its output without a device path") from None
        raise RuntimeError(
            f"{PROGRAM} exited with status {process.returncode}: {process.stderr.read().strip()}"
        )
