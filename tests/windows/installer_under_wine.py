#!/usr/bin/env python3
"""A Windows installer under Wine. Installed silently (/S) into its default folder, Program
Files for the 64-bit panel and Program Files (x86) for the 32-bit one: every file of the
folder it was made from is there, Project1.exe says the installer's version, the Start menu
has its entry, and "Apps and features" has an entry with the version and the uninstaller.
The installed panel then runs against the virtual servo bus ("open" ramps the servos,
closing the window on busy processors switches their torque off and ends it within 2 s:
panel_under_wine.py). Uninstalled silently, its folder, entry and shortcut are gone. Then the
same into a folder given with /D=.

usage: installer_under_wine.py SETUP FOLDER BUILD VIRTUAL_SERVO_BUS
SETUP is servo-test-panel-VERSION-windows-ARCH-setup.exe, FOLDER the files it installs (the
folder the zip holds), BUILD the Windows build of that architecture (for
tests/end_session.exe). WINEPREFIX must name a prepared 64-bit prefix whose desktop is on
DISPLAY (see panel_under_wine.py). Prints one line per step; exits 1 when one failed.
"""

import os
import re
import subprocess
import sys

import panel_under_wine as panel

PRODUCT = "Servo test panel"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\servo-test-panel-"


def wine(*args, check=True):
    done = subprocess.run(["wine", *args], capture_output=True, text=True,
                          timeout=3 * panel.PATIENCE_S, env=dict(os.environ, WINEDEBUG="-all"))
    panel.check(not check or done.returncode == 0,
                f"wine {' '.join(args)} gave {done.returncode}: {done.stdout}{done.stderr}")
    return done


def unix_path(windows):
    """C:\\dir\\file in the prefix, as a path of this system."""
    panel.check(windows[:3].upper() == "C:\\", f"not on drive C: {windows}")
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *windows[3:].split("\\"))


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


def registry_value(arch, name):
    """The value of NAME in the installer's entry under Apps and features, or None."""
    view = "/reg:64" if arch == "x64" else "/reg:32"
    done = wine("reg", "query", UNINSTALL_KEY + arch, "/v", name, view, check=False)
    match = re.search(rf"^\s*{name}\s+REG_\w+\s+(.*?)\s*$", done.stdout, re.MULTILINE)
    return match.group(1) if match else None


class Installation:
    def __init__(self, setup, folder, arch, version, target=None):
        self.setup, self.folder, self.arch, self.version = setup, folder, arch, version
        default = r"C:\Program Files" if arch == "x64" else r"C:\Program Files (x86)"
        self.windows_dir = target or default + "\\" + PRODUCT
        self.dir = unix_path(self.windows_dir)
        bits = "64-bit" if arch == "x64" else "32-bit"
        self.shortcut = unix_path(rf"C:\ProgramData\Microsoft\Windows\Start Menu\Programs"
                                  rf"\{PRODUCT} ({bits}).lnk")

    def install(self, target=None):
        if os.path.isfile(os.path.join(self.dir, "Uninstall.exe")):
            self.uninstall()  # left by a run that was stopped
        panel.check(not os.path.exists(self.dir), f"{self.dir} is there before the install")
        wine(self.setup, "/S", *([f"/D={target}"] if target else []))
        installed = files_under(self.dir)
        expected = sorted(files_under(self.folder) + ["Uninstall.exe"])
        panel.check(installed == expected,
                    f"installed {sorted(set(installed) ^ set(expected))} otherwise than the folder")
        said = wine(os.path.join(self.dir, "Project1.exe"), "--version").stdout.strip()
        panel.check(said == f"servo-test-panel {self.version}",
                    f"the installed Project1.exe says {said!r}, the installer is {self.version}")
        panel.check(os.path.isfile(self.shortcut), "no Start-menu entry")
        entry = {name: registry_value(self.arch, name)
                 for name in ("DisplayVersion", "UninstallString", "InstallLocation")}
        panel.check(entry == {"DisplayVersion": self.version,
                              "UninstallString": f'"{self.windows_dir}\\Uninstall.exe"',
                              "InstallLocation": self.windows_dir},
                    f"the entry under Apps and features is {entry}")

    def uninstall(self):
        # The uninstaller copies itself away and runs on from there: wait for the folder to go.
        wine(self.windows_dir + "\\Uninstall.exe", "/S")
        panel.wait_for(lambda: not os.path.exists(self.dir), "the folder to go")
        panel.check(not os.path.exists(self.shortcut), "the Start-menu entry is left")
        panel.wait_for(lambda: registry_value(self.arch, "DisplayVersion") is None,
                       "the entry under Apps and features to go")


def main():
    args = sys.argv[1:]
    if len(args) != 4 or "WINEPREFIX" not in os.environ:
        sys.stderr.write(__doc__)
        return 2
    setup, folder, build, bus_program = args
    named = re.fullmatch(r"servo-test-panel-([0-9.]+)-windows-(x86|x64)-setup\.exe",
                         os.path.basename(setup))
    if not named:
        sys.stderr.write(f"not an installer's name: {setup}\n")
        return 2
    version, arch = named.groups()
    failed = 0

    def step(name, action):
        nonlocal failed
        try:
            action()
            print(f"[   OK ] {arch} {name}", flush=True)
            return True
        except (panel.Failure, subprocess.SubprocessError) as failure:
            failed += 1
            print(f"[ FAIL ] {arch} {name}: {failure}", flush=True)
            return False

    default = Installation(setup, folder, arch, version)
    if step(f"installs into {default.windows_dir}", default.install):
        failed += panel.run_cases(
            build, bus_program,
            [panel.case_open_ramps_from_where_they_stand,
             panel.case_wm_close_on_busy_cores_switches_torque_off_within_2_s],
            program=os.path.join(default.dir, "Project1.exe"))
        step("uninstalls", default.uninstall)
    chosen_dir = rf"C:\Tools\servo-test-panel-{arch}"
    chosen = Installation(setup, folder, arch, version, chosen_dir)
    if step(f"installs into /D={chosen_dir}", lambda: chosen.install(chosen_dir)):
        step("uninstalls from there", chosen.uninstall)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
