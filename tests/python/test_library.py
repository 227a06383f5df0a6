"""How the servo library is found: KAVENO_X32_LIBRARY, the names the system looks up, the
Windows rule (which DLL, WinDLL or CDLL), and the errors that say where it looked."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import types

import pytest

from kaveno_x32 import LibraryNotFound, _library

LIBRARY = os.environ["KAVENO_X32_LIBRARY"]
WITHOUT_PING = os.environ["FIXTURE_WITHOUT_PING"]  # a stand-in library that lacks KV_Ping

# Loads the library in a fresh interpreter (the loader searches LD_LIBRARY_PATH as the
# process starts) and prints the file it mapped.
LOAD_AND_TELL = """
import kaveno_x32
kaveno_x32.library()
with open("/proc/self/maps") as maps:
    print(next(line.split()[-1] for line in maps if "kaveno_x32" in line and ".so" in line))
"""


def load_in_a_fresh_interpreter(environ: dict[str, str]) -> subprocess.CompletedProcess[str]:
    environ = {"PYTHONPATH": os.environ["PYTHONPATH"], "PYTHONDONTWRITEBYTECODE": "1", **environ}
    return subprocess.run(
        [sys.executable, "-c", LOAD_AND_TELL],
        env=environ,
        capture_output=True,
        text=True,
        timeout=60,
    )


def folder_with(tmp_path, name: str, files: dict[str, str]) -> str:
    """A folder of library files: each a copy of the real library or a file that is none."""
    folder = tmp_path / name
    folder.mkdir()
    for file, what in files.items():
        if what == "library":
            shutil.copy(LIBRARY, folder / file)
        else:
            (folder / file).write_text("not a shared library\n")
    return str(folder)


def test_found_by_the_environment_variable():
    loaded = load_in_a_fresh_interpreter({"KAVENO_X32_LIBRARY": LIBRARY})
    assert loaded.returncode == 0, loaded.stderr
    assert os.path.samefile(loaded.stdout.strip(), LIBRARY)


@pytest.mark.parametrize(
    "files, expected",
    [
        pytest.param(
            {"libkaveno_x32.so.1": "library", "libkaveno_x32.so": "none"},
            "libkaveno_x32.so.1",
            id="the soname first",
        ),
        pytest.param(
            {"libkaveno_x32.so": "library"}, "libkaveno_x32.so", id="the bare name after it"
        ),
    ],
)
def test_found_by_name_on_the_library_path(tmp_path, files, expected):
    folder = folder_with(tmp_path, "lib", files)
    loaded = load_in_a_fresh_interpreter({"LD_LIBRARY_PATH": folder})
    assert loaded.returncode == 0, loaded.stderr
    assert loaded.stdout.strip() == os.path.join(folder, expected)


NOT_FOUND = [
    pytest.param(
        {},
        [
            "KAVENO_X32_LIBRARY is not set",
            "libkaveno_x32.so.1 or libkaveno_x32.so",
            "LD_LIBRARY_PATH",
        ],
        id="nowhere",
    ),
    pytest.param(
        {"KAVENO_X32_LIBRARY": "libkaveno_x32.so"},
        ["must be a full path, not 'libkaveno_x32.so'"],
        id="not a full path",
    ),
    pytest.param(
        {"KAVENO_X32_LIBRARY": "/nonexistent/libkaveno_x32.so"},
        ["KAVENO_X32_LIBRARY=/nonexistent/libkaveno_x32.so:", "No such file"],
        id="no such file",
    ),
    pytest.param(
        {"KAVENO_X32_LIBRARY": WITHOUT_PING},
        ["is not the servo library: it does not export KV_Ping"],
        id="another library",
    ),
]


@pytest.mark.parametrize("environ, words", NOT_FOUND)
def test_not_found_says_where_it_looked(environ, words):
    loaded = load_in_a_fresh_interpreter({"LD_LIBRARY_PATH": "/nonexistent", **environ})
    assert loaded.returncode != 0
    assert "kaveno_x32.errors.LibraryNotFound" in loaded.stderr
    for word in words:
        assert word in loaded.stderr


class FakeLoaders:
    """ctypes' loaders as they would load on another system: each name in `present` loads,
    and every attempt is recorded as (loader, name)."""

    def __init__(self, present: set[str]):
        self.present = present
        self.calls: list[tuple[str, str]] = []

    def __getitem__(self, kind: str):
        def load(name: str):
            self.calls.append((kind, name))
            if name not in self.present:
                raise OSError(f"{name}: cannot find it")
            return types.SimpleNamespace(
                **{entry: types.SimpleNamespace() for entry in _library.SIGNATURES}
            )

        return load


RULES = [
    # os.name, pointer size, the files there, KAVENO_X32_LIBRARY, what is tried, with which loader
    pytest.param(
        "nt",
        4,
        {"kaveno_x32.dll"},
        None,
        [("WinDLL", "kaveno_x32.dll")],
        id="32-bit Windows: __stdcall",
    ),
    pytest.param(
        "nt", 8, {"kaveno_x32.dll"}, None, [("CDLL", "kaveno_x32.dll")], id="64-bit Windows"
    ),
    pytest.param(
        "nt",
        4,
        {r"C:\servos\kaveno_x32.dll"},
        r"C:\servos\kaveno_x32.dll",
        [("WinDLL", r"C:\servos\kaveno_x32.dll")],
        id="32-bit Windows, by the variable",
    ),
    pytest.param(
        "nt",
        8,
        {r"C:\servos\kaveno_x32.dll"},
        r"C:\servos\kaveno_x32.dll",
        [("CDLL", r"C:\servos\kaveno_x32.dll")],
        id="64-bit Windows, by the variable",
    ),
    pytest.param(
        "posix", 8, {"libkaveno_x32.so.1"}, None, [("CDLL", "libkaveno_x32.so.1")], id="Linux"
    ),
    pytest.param(
        "posix",
        8,
        {"libkaveno_x32.so"},
        None,
        [("CDLL", "libkaveno_x32.so.1"), ("CDLL", "libkaveno_x32.so")],
        id="Linux, the bare name",
    ),
]


@pytest.mark.parametrize("system, pointer_size, present, variable, tried", RULES)
def test_the_rule_of_each_system(system, pointer_size, present, variable, tried):
    fakes = FakeLoaders(present)
    environ = {} if variable is None else {"KAVENO_X32_LIBRARY": variable}
    _library.open_library(environ, _library.load_rule(system, pointer_size), fakes)
    assert fakes.calls == tried


def test_windows_says_where_it_looked():
    with pytest.raises(
        LibraryNotFound,
        match=r"no kaveno_x32\.dll is in the folder of python\.exe, the system "
        r"folders and folders added with os\.add_dll_directory\(\)",
    ):
        _library.open_library({}, _library.load_rule("nt", 4), FakeLoaders(set()))
