"""python -m kaveno_x32: a quick look at a bus where servo-bus is not installed.

    python -m kaveno_x32 [--port PORT] [--baud RATE] scan [--ids LIST]
    python -m kaveno_x32 [--port PORT] [--baud RATE] read IDS REGISTER...

The port and rate default to $SERVO_BUS_PORT and $SERVO_BUS_BAUD, as servo-bus's do, else COM3
at 1000000 baud. Exit status: 0 done, 1 a servo or the bus failed (or no servo answered), 2 a
bad command line (an argument refused before anything is sent), 130 interrupted.
"""

from __future__ import annotations

import argparse
import os
import sys
import warnings
from typing import Optional, Sequence

from . import BusError, PortError, ServoAlarm, registers
from .bus import Bus
from .errors import status_words
from .registers import RegisterKey

PROGRAM = "python -m kaveno_x32"


def servo_ids(text: str) -> list[int]:
    """"1-5", "1,3,7-9": servo ids 0 to 253, in the order given, each once."""
    ids: list[int] = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        try:
            low, high = int(first), int(last or first)
            span = range(registers.servo_id(low), registers.servo_id(high) + 1)
        except (TypeError, ValueError) as error:
            raise argparse.ArgumentTypeError(f"bad id list {text!r}: {error}") from None
        if not span:
            raise argparse.ArgumentTypeError(f"bad id list {text!r}: {part} runs backwards")
        ids += span
    return list(dict.fromkeys(ids))


def parser() -> argparse.ArgumentParser:
    command_line = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.splitlines()[0])
    command_line.add_argument("--port", help="the port ($SERVO_BUS_PORT, else COM3)")
    command_line.add_argument(
        "--baud",
        type=int,
        default=os.environ.get("SERVO_BUS_BAUD", "1000000"),  # through type=int too
        help="the line's baud rate ($SERVO_BUS_BAUD, else 1000000)",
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
    options = parser().parse_args(arguments)
    port = options.port or os.environ.get("SERVO_BUS_PORT") or "COM3"
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("always", ServoAlarm)
            warnings.showwarning = lambda message, *_: print(
                f"{PROGRAM}: {message}", file=sys.stderr
            )
            with Bus(port, options.baud) as bus:
                if options.command == "scan":
                    return scan(bus, options.ids)
                return read(bus, options.ids, options.registers)
    except PortError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        if port != options.port:
            print(f"hint: no port was named, so {PROGRAM} took {port}; name it with --port or "
                  "SERVO_BUS_PORT", file=sys.stderr)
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
