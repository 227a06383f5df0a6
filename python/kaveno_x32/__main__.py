"""python -m kaveno_x32: a quick look at a bus where servo-bus is not installed.

    python -m kaveno_x32 [--port PORT] [--baud RATE] [--extra-time MS] scan [--ids LIST]
    python -m kaveno_x32 [--port PORT] [--baud RATE] [--extra-time MS] read IDS REGISTER...
    python -m kaveno_x32 --version

The port and rate default to $SERVO_BUS_PORT and $SERVO_BUS_BAUD, as servo-bus's do, else COM3
at 1000000 baud. Exit status: 0 done, 1 a servo or the bus failed (or no servo answered), 2 a
bad command line (an argument refused before anything is sent), 130 interrupted.
"""

from __future__ import annotations

import argparse
import os
import re
import sys
import warnings
from typing import Optional, Sequence

from . import BusError, PortError, ServoAlarm, _generated, registers
from .bus import MAX_EXTRA_TIME_MS, Bus
from .errors import status_words
from .registers import RegisterKey

PROGRAM = "python -m kaveno_x32"
PORT_VARIABLE = "SERVO_BUS_PORT"
_ID = re.compile(r"[0-9]{1,3}")  # plain decimal, as servo-bus reads an id


def _id(text: str) -> Optional[int]:
    number = int(text) if _ID.fullmatch(text) else None
    return number if number is not None and number <= _generated.MAX_ID else None


def servo_ids(text: str) -> list[int]:
    """"1-5", "1,3,7-9": servo ids 0 to 253, in the order given, each once: servo-bus's rule
    and words (parse_ids of shared/registers/ids.cpp)."""
    ids: list[int] = []
    for item in text.split(","):
        first, dash, last = item.partition("-")
        low = _id(first)
        high = _id(last) if dash else low
        if low is None or high is None:
            why = "is not an id 0-253 or a range such as 1-5"
        elif low > high:
            why = "runs backwards"
        else:
            repeated = [servo for servo in range(low, high + 1) if servo in ids]
            if not repeated:
                ids += range(low, high + 1)
                continue
            why = f"repeats id {repeated[0]}"
        raise argparse.ArgumentTypeError(f"bad id list '{text}': '{item}' {why}")
    return ids


def parser() -> argparse.ArgumentParser:
    command_line = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.splitlines()[0])
    command_line.add_argument(
        "--version", action="version", version=f"{PROGRAM} {_generated.VERSION}"
    )
    command_line.add_argument("--port", help=f"the port (${PORT_VARIABLE}, else COM3)")
    command_line.add_argument(
        "--baud",
        type=int,
        default=os.environ.get("SERVO_BUS_BAUD", "1000000"),  # through type=int too
        help="the line's baud rate ($SERVO_BUS_BAUD, else 1000000)",
    )
    command_line.add_argument(
        "--extra-time",
        type=int,
        default=0,
        metavar="MS",
        help="milliseconds added to every answer's time-out (slow adapters, busy machines), "
        f"0 to {MAX_EXTRA_TIME_MS}",
    )
    commands = command_line.add_subparsers(dest="command", required=True)
    scan = commands.add_parser("scan", help="the servos that answer, with model and firmware")
    scan.add_argument("--ids", type=servo_ids, default=list(range(254)), help="0-253")
    read = commands.add_parser("read", help="registers of servos, by name or address")
    read.add_argument("ids", type=servo_ids, metavar="IDS", help="1, 1-5 or 1,3,7-9")
    read.add_argument("registers", nargs="+", metavar="REGISTER")
    return command_line


def scan(bus: Bus, ids: list[int]) -> int:
    print(f"{'id':>3}  {'model':>5}  {'firmware':>8}  errors")
    found = 0
    for servo in bus.scan(ids):
        found += 1
        model = "?" if servo.model is None else servo.model
        firmware = "?" if servo.firmware is None else servo.firmware
        errors = status_words(servo.status) or "none"
        print(f"{servo.id:>3}  {model:>5}  {firmware:>8}  {errors}")
    print(f"{found} servo{'' if found == 1 else 's'} found at {bus.baud} baud")
    return 0 if found else 1


def read(bus: Bus, ids: list[int], names: list[str]) -> int:
    keys: list[RegisterKey] = [int(name, 0) if name[:1].isdigit() else name for name in names]
    for key in keys:
        registers.for_read(key, None)  # every register checked before anything is sent
    silent = set()
    print(f"{'id':>3}  {'register':<20}  value")
    for key in keys:
        name = registers.register(key).name
        for servo, value in bus.read_sync(ids, key, timeout_as_none=True).items():
            if value is None:
                silent.add(servo)
            print(f"{servo:>3}  {name:<20}  {'? (no answer)' if value is None else value}")
    return 1 if silent else 0


def main(arguments: Optional[Sequence[str]] = None) -> int:
    command_line = parser()
    options = command_line.parse_args(arguments)
    if options.port == "":
        command_line.error("--port: the port name is empty")
    if not 0 <= options.extra_time <= MAX_EXTRA_TIME_MS:
        command_line.error(f"--extra-time: {options.extra_time} is not 0 to {MAX_EXTRA_TIME_MS}")
    port = options.port or os.environ.get(PORT_VARIABLE) or "COM3"
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("always", ServoAlarm)
            warnings.showwarning = lambda message, *_: print(
                f"{PROGRAM}: {message}", file=sys.stderr
            )
            with Bus(port, options.baud, extra_time_ms=options.extra_time) as bus:
                if options.command == "scan":
                    return scan(bus, options.ids)
                return read(bus, options.ids, options.registers)
    except PortError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        if options.port is None and os.environ.get(PORT_VARIABLE):
            print(f"hint: the port came from {PORT_VARIABLE}; name another with --port",
                  file=sys.stderr)
        elif options.port is None:
            print(f"hint: no port was named, so {PROGRAM} took {port}; name it with --port or "
                  f"{PORT_VARIABLE}", file=sys.stderr)
        return 1
    except BusError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    except (ValueError, LookupError, TypeError) as error:  # refused before anything was sent
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
