#!/usr/bin/env python3
"""Project1.exe under Wine on Xvfb against the native virtual servo bus, mapped as COM3 of
the Wine prefix: "open" ramps the five servos from where they stand, "sin wave" and "blink
led" reach the bus, and closing the window (WM_CLOSE), the end of the session
(WM_QUERYENDSESSION, WM_ENDSESSION, then the end of the process) and a console's Ctrl+C
each switch torque off on id 254 before the program ends. Closing the window ends the process
within 2 s while every processor is busy. Everything else is read from the simulator's log.

usage: panel_under_wine.py BUILD VIRTUAL_SERVO_BUS [--screenshot PNG]
BUILD is a Windows build folder (bin/Project1.exe, tests/end_session.exe,
tests/console_ctrl.exe). WINEPREFIX must name a prepared prefix. The panel opens its window
on DISPLAY when that is set, otherwise on an Xvfb of its own; either way, Wine's desktop
must be on that display: no wineserver may be running for the prefix with a desktop on
another display (or none: a Wine program started without DISPLAY makes such a desktop).
Prints one line per case and "N passed, N failed"; exits 1 when a case failed.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

# The instruction codes of the library's header, from the Python binding of this checkout.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
from kaveno_x32 import Instruction

BROADCAST = 254
START_POSITIONS = [1000, 1500, 2000, 2500, 3000]  # the simulator's servos 1 to 5
CENTRE = 2047
RAMP_STEPS = 100
# Where the buttons are in the window (their centres).
OPEN_BUTTON = (179, 26)
SIN_WAVE_BUTTON = (296, 26)
BLINK_LED_BUTTON = (296, 57)
PATIENCE_S = 20  # for anything that waits on Wine or on a loaded machine
# From WM_CLOSE to the end of the process: torque off, port closed, library released, gone.
CLOSE_BOUND_MS = 2000


class Failure(Exception):
    pass


def check(condition, why):
    if not condition:
        raise Failure(why)


def wait_for(condition, what, timeout=PATIENCE_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Scene:
    """One virtual servo bus as COM3, one X display, and the panel started on them."""

    def __init__(self, build, bus_program, display, folder, program=None):
        self.build = build
        self.program = program or os.path.join(build, "bin", "Project1.exe")
        self.display = display
        self.log_path = os.path.join(folder, "bus.log")
        open(self.log_path, "w").close()
        link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com3")
        self.bus = subprocess.Popen(
            [bus_program, "--link", link, "--log", self.log_path],
            stdout=subprocess.PIPE, text=True)
        check(self.bus.stdout.readline().startswith("/dev/"), "the virtual servo bus did not start")
        self.panel = None
        self.console = None
        self.window = None

    def env(self):
        return dict(os.environ, DISPLAY=self.display, WINEDEBUG="-all")

    def start_panel(self, through_console=False):
        program = self.program
        # The window of a panel that has just ended for Windows stays on the display until its
        # process is gone, and the X server may give the next panel's window the same id.
        wait_for(lambda: not self.windows(), "the window of an earlier panel to go")
        # Nothing of Wine's may hold the test runner's output open.
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if through_console:
            helper = os.path.join(self.build, "tests", "console_ctrl.exe")
            self.panel = subprocess.Popen(["wine", helper, windows_path(program)],
                                          stdin=subprocess.PIPE, env=self.env(), text=True,
                                          **quiet)
            self.console = self.panel.stdin
        else:
            self.panel = subprocess.Popen(["wine", program], env=self.env(), **quiet)
        self.window = wait_for(lambda: next(iter(self.windows()), None), "the window Form1")

    def windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Form1$"],
                               env=self.env(), capture_output=True, text=True)
        return found.stdout.split()

    def click(self, position):
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(position[0]),
                        str(position[1]), "click", "1"], env=self.env(), check=True)

    def packets(self):
        with open(self.log_path) as log:
            return [json.loads(line) for line in log if line.endswith("\n")]

    def sync_goals(self):
        """The goals of every sync write so far, five per write."""
        goals = []
        for p in self.packets():
            if p["id"] == BROADCAST and p["instruction"] == Instruction.SYNC_WRITE:
                params = p["params"]
                goals.append([params[3 + 3 * k] | params[4 + 3 * k] << 8 for k in range(5)])
        return goals

    def open_and_ramp(self):
        self.click(OPEN_BUTTON)
        wait_for(lambda: len(self.sync_goals()) >= RAMP_STEPS, "the centring ramp")
        time.sleep(0.3)  # nothing more comes once the ramp is done

    def torque_off_ends_the_log(self, status):
        check(status == 0, f"the panel ended with status {status}")
        packets = self.packets()
        check(packets, "nothing reached the bus")
        last = packets[-1]
        check(last["id"] == BROADCAST and last["instruction"] == Instruction.WRITE and
              last["params"] == [24, 0],
              f"the last packet before the program ended is not torque off: {last}")

    def end(self):
        # A panel still running is closed the normal way, so that no window outlives its case.
        if self.panel is not None and self.panel.poll() is None and self.window is not None:
            helper = os.path.join(self.build, "tests", "end_session.exe")
            subprocess.run(["wine", helper, "Form1", "close"], env=self.env(),
                           capture_output=True, timeout=PATIENCE_S)
            if self.console is not None and not self.console.closed:
                self.console.close()
        for process in (self.panel, self.bus):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(PATIENCE_S)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def case_open_ramps_from_where_they_stand(scene, screenshot):
    scene.start_panel()
    scene.click(OPEN_BUTTON)
    if screenshot:
        time.sleep(0.6)  # mid-way through the 1 s ramp
        subprocess.run(["import", "-window", scene.window, screenshot], env=scene.env(), check=True)
    wait_for(lambda: len(scene.sync_goals()) >= RAMP_STEPS, "the centring ramp")
    time.sleep(0.3)  # nothing more comes once the ramp is done
    goals = scene.sync_goals()
    check(len(goals) == RAMP_STEPS, f"{len(goals)} sync writes, not {RAMP_STEPS}")
    reads = [p["id"] for p in scene.packets()
             if p["instruction"] == Instruction.READ and p["params"] == [36, 2]]
    check(reads[:5] == [1, 2, 3, 4, 5], f"the first reads of the positions were {reads[:5]}")
    # One step of (start - 2047) / 100 towards the centre, truncated toward zero.
    first = [int(s - (s - CENTRE) / RAMP_STEPS) for s in START_POSITIONS]
    check(goals[0] == first, f"the ramp began at {goals[0]}, not {first}")
    check(all(abs(g - CENTRE) <= 1 for g in goals[-1]), f"the ramp ended at {goals[-1]}")
    for k in range(5):
        path = [g[k] for g in goals]
        towards = sorted(path) if START_POSITIONS[k] < CENTRE else sorted(path, reverse=True)
        check(path == towards, f"servo {k + 1} did not move steadily towards the centre")


def case_sin_wave_reaches_the_bus(scene, _):
    scene.start_panel()
    scene.open_and_ramp()
    before = len(scene.sync_goals())
    scene.click(SIN_WAVE_BUTTON)
    wait_for(lambda: len(scene.sync_goals()) >= before + 30, "the sine sweep")
    scene.click(SIN_WAVE_BUTTON)
    sweep = scene.sync_goals()[before:]
    check(all(len(set(g)) == 1 and 1700 <= g[0] <= 2300 for g in sweep),
          "a sweep write did not give all five servos one goal between 1700 and 2300")
    check(len({g[0] for g in sweep}) > 10, "the sweep's goal did not change")


def case_blink_led_reaches_the_bus(scene, _):
    scene.start_panel()
    scene.open_and_ramp()

    def leds():
        return [p["params"][1] for p in scene.packets()
                if p["id"] == BROADCAST and p["instruction"] == Instruction.WRITE
                and p["params"][0] == 25]

    scene.click(BLINK_LED_BUTTON)
    wait_for(lambda: len(leds()) >= 4, "the LED blink")
    scene.click(BLINK_LED_BUTTON)
    values = leds()
    check(all(a != b for a, b in zip(values, values[1:])), f"the LED did not alternate: {values}")


def end_session(scene, how):
    helper = os.path.join(scene.build, "tests", "end_session.exe")
    done = subprocess.run(["wine", helper, "Form1", how], env=scene.env(), capture_output=True,
                          text=True, timeout=PATIENCE_S)
    check(done.returncode == 0, f"end_session {how} gave {done.returncode}: {done.stdout}")
    return done.stdout


class BusyCores:
    """One spinning process per processor this test may run on, while it is entered."""

    # It also stops by itself once the test that started it is gone, killed or not.
    SPIN = "import os\nparent = os.getppid()\nwhile os.getppid() == parent:\n    sum(range(10000))"

    def __enter__(self):
        self.spinners = [subprocess.Popen([sys.executable, "-c", self.SPIN])
                         for _ in os.sched_getaffinity(0)]
        return self

    def __exit__(self, *_):
        for spinner in self.spinners:
            spinner.kill()
        for spinner in self.spinners:
            spinner.wait()


def case_wm_close_on_busy_cores_switches_torque_off_within_2_s(scene, _):
    scene.start_panel()
    scene.open_and_ramp()
    with BusyCores() as busy:
        said = end_session(scene, "close")
    ended = re.search(r"ended after (\d+) ms", said)
    check(ended is not None, f"end_session said {said!r}")
    check(int(ended.group(1)) <= CLOSE_BOUND_MS,
          f"the panel ended {ended.group(1)} ms after WM_CLOSE, not within {CLOSE_BOUND_MS}")
    scene.torque_off_ends_the_log(scene.panel.wait(PATIENCE_S))
    return f"ended {ended.group(1)} ms after WM_CLOSE, {len(busy.spinners)} processors busy"


def case_end_of_session_switches_torque_off(scene, _):
    scene.start_panel()
    scene.open_and_ramp()
    said = end_session(scene, "session")
    check("may end" in said, f"the panel refused the end of the session: {said}")
    scene.panel.wait(PATIENCE_S)  # ended by end_session, as Windows would
    scene.torque_off_ends_the_log(0)


def case_console_ctrl_c_switches_torque_off(scene, _):
    scene.start_panel(through_console=True)
    scene.open_and_ramp()
    scene.console.write("c\n")
    scene.console.close()
    scene.torque_off_ends_the_log(scene.panel.wait(PATIENCE_S))


CASES = [
    case_open_ramps_from_where_they_stand,
    case_sin_wave_reaches_the_bus,
    case_blink_led_reaches_the_bus,
    case_wm_close_on_busy_cores_switches_torque_off_within_2_s,
    case_end_of_session_switches_torque_off,
    case_console_ctrl_c_switches_torque_off,
]


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=[write_end],
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as number:
        return server, ":" + number.readline().strip()


def run_cases(build, bus_program, cases, program=None, screenshot=None):
    """Runs each case in a scene of its own, on DISPLAY or an Xvfb of its own; prints one line
    per case, with the note a case may return, and returns the number that failed. program:
    the Project1.exe to start (default BUILD/bin/Project1.exe)."""
    server, display = (None, os.environ["DISPLAY"]) if os.environ.get("DISPLAY") else start_display()
    passed = failed = 0
    try:
        for case in cases:
            name = case.__name__[len("case_"):]
            with tempfile.TemporaryDirectory() as folder:
                scene = None
                started = time.monotonic()
                try:
                    scene = Scene(build, bus_program, display, folder, program)
                    note = case(scene, screenshot if case is cases[0] else None)
                    passed += 1
                    seconds = f"{time.monotonic() - started:.1f} s"
                    print(f"[   OK ] {name} ({seconds}{', ' + note if note else ''})", flush=True)
                except (Failure, subprocess.SubprocessError) as failure:
                    failed += 1
                    print(f"[ FAIL ] {name}: {failure}", flush=True)
                finally:
                    if scene is not None:
                        scene.end()
    finally:
        if server is not None:
            server.terminate()
            server.wait()
    print(f"{passed} passed, {failed} failed")
    return failed


def main():
    args = sys.argv[1:]
    screenshot = None
    if "--screenshot" in args:
        at = args.index("--screenshot")
        screenshot = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2 or "WINEPREFIX" not in os.environ:
        sys.stderr.write(__doc__)
        return 2
    build, bus_program = args
    return 1 if run_cases(build, bus_program, CASES, screenshot=screenshot) else 0


if __name__ == "__main__":
    sys.exit(main())
