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
otherwise for one test.
"""

from __future__ import annotations

import inspect
import json
import os
import select
import shutil
import subprocess
import tempfile
from types import TracebackType
from typing import Any, Iterable, Iterator, Mapping, NamedTuple, Optional, Type, Union

from . import _test_ports, registers

PROGRAM = "virtual-servo-bus"
ENVIRONMENT_VARIABLE = "VIRTUAL_SERVO_BUS"
START_TIMEOUT_S = 30.0  # first line of the program; generous, for a loaded machine
STOP_TIMEOUT_S = 30.0  # after SIGTERM, before SIGKILL
MAX_LATENCY_MS = 1000


class Packet(NamedTuple):
    """One instruction packet that reached the simulated servos."""

    t_us: int  #: the monotonic clock (CLOCK_MONOTONIC) in microseconds
    id: int
    instruction: int
    params: tuple[int, ...]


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
    own: ``port_folder`` (the fixture's is under the test's tmp_path), else a temporary one.
    The user's port folder is never touched, and a link already at that place is never
    replaced (FileExistsError); other programs reach the bus through ``link``.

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
        self.echo = bool(echo)
        self.wire = bool(wire)
        if name is not None and (not name or "/" in name or name in (".", "..") or "\0" in name):
            raise ValueError(f"a port name is one file name: {name!r}")
        self.name = name
        self._given_port_folder = None if port_folder is None else os.fspath(port_folder)
        self._port_folder: Optional[str] = None
        self._parent_pipe: Optional[int] = None
        self._claimed = False
        self._log_folder: Optional[tempfile.TemporaryDirectory[str]] = (
            tempfile.TemporaryDirectory(prefix="virtual-servo-bus-") if log else None
        )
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
        if self._log_folder is not None:
            command += ["--log", self._log_path()]
        return command

    def start(self) -> None:
        """Starts the program and waits until it serves (it prints its device path)."""
        if self._process is not None:
            raise RuntimeError("the virtual servo bus is already running")
        try:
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
        if self._given_port_folder is None:
            self._port_folder = tempfile.mkdtemp(prefix="virtual-servo-bus-ports-")
        else:
            os.makedirs(self._given_port_folder, mode=0o700, exist_ok=True)
            self._port_folder = self._given_port_folder
        if os.path.lexists(self.link):
            raise FileExistsError(
                f"{self.link} exists: VirtualServoBus replaces no link it did not make"
            )
        _test_ports.claim(name, self.link)
        self._claimed = True

    def stop(self) -> None:
        """Stops the program (SIGTERM, SIGKILL if it hangs) and waits for it; the links it
        made go with it. Stopping a stopped bus does nothing."""
        process, self._process, self._port = self._process, None, None
        if process is not None:
            self._end(process)
        if self._parent_pipe is not None:
            os.close(self._parent_pipe)
            self._parent_pipe = None
        if self._port_folder is not None:
            if self._claimed and self.name is not None:
                _test_ports.release(self.name, self.link)
                self._claimed = False
            if self._given_port_folder is None:
                shutil.rmtree(self._port_folder, ignore_errors=True)
            self._port_folder = None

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
        """Every instruction packet the servos received so far, in order (needs ``log=True``)."""
        if self._log_folder is None:
            raise RuntimeError("packets() needs VirtualServoBus(..., log=True)")
        try:
            with open(self._log_path(), encoding="utf-8") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        packets = []
        for line in lines:
            entry = json.loads(line)
            packets.append(
                Packet(entry["t_us"], entry["id"], entry["instruction"], tuple(entry["params"]))
            )
        return packets

    def _log_path(self) -> str:
        assert self._log_folder is not None
        return os.path.join(self._log_folder.name, "bus.jsonl")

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


try:
    import pytest
except ImportError:  # VirtualServoBus works without pytest; the plugin needs it
    pass
else:

    def pytest_configure(config: Any) -> None:
        config.addinivalue_line(
            "markers",
            "virtual_servo_bus(ids=..., latency_ms=..., echo=..., wire=..., name=..., log=..., "
            "port_folder=...): how the virtual_servo_bus fixture sets up its bus for this test",
        )

    @pytest.fixture
    def virtual_servo_bus(request: Any) -> Iterator[VirtualServoBus]:
        """A virtual servo bus of its own for each test (servos 1 to 5 unless the marker
        virtual_servo_bus or an indirect parameter says otherwise), stopped when the test
        ends; a named one has its port folder under the test's tmp_path."""
        arguments, options = _fixture_options(request)
        if options.get("name") is not None and "port_folder" not in options:
            options["port_folder"] = request.getfixturevalue("tmp_path") / "port-folder"
        with VirtualServoBus(*arguments, **options) as bus:
            yield bus


_OPTIONS = tuple(inspect.signature(VirtualServoBus).parameters)


def _fixture_options(request: Any) -> tuple[tuple[Any, ...], dict[str, Any]]:
    """The arguments for the fixture's VirtualServoBus: the marker's, with the options of an
    indirect parameter (a dict) over them. TypeError for an option VirtualServoBus has not."""
    marker = request.node.get_closest_marker("virtual_servo_bus")
    arguments = tuple(marker.args) if marker else ()
    options = dict(marker.kwargs) if marker else {}
    parameter = getattr(request, "param", None)
    if parameter is not None:
        if not isinstance(parameter, Mapping):
            raise TypeError(
                "an indirect parameter of virtual_servo_bus is a dict of its options, not "
                f"{parameter!r}"
            )
        options.update(parameter)
    unknown = [option for option in options if option not in _OPTIONS]
    if unknown:
        raise TypeError(
            f"virtual_servo_bus has no option {unknown[0]!r}; its options: {', '.join(_OPTIONS)}"
        )
    return arguments, options
