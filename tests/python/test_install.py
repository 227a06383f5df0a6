"""pip install ./python into a fresh virtual environment, offline, and the installed plugin
running a user's test with nothing on PYTHONPATH."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import kaveno_x32

SOURCE = Path(kaveno_x32.__file__).parent.parent

USERS_TEST = """
import kaveno_x32
from importlib.metadata import version

def test_centre(virtual_servo_bus):
    with kaveno_x32.Bus(virtual_servo_bus.port) as bus:
        bus.write(1, "goal_position", 2047)
        assert bus.read(1, "goal_position") == 2047

def test_the_installed_copy_is_in_use(tmp_path):
    assert "site-packages" in kaveno_x32.__file__
    assert version("kaveno-x32") == kaveno_x32.__version__
"""


def run(command: list[str], **options) -> subprocess.CompletedProcess[str]:
    done = subprocess.run(command, capture_output=True, text=True, timeout=300, **options)
    assert done.returncode == 0, f"{command}\n{done.stdout}\n{done.stderr}"
    return done


def files_in(folder: Path) -> list[str]:
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*"))


def test_pip_installs_it_offline_and_its_plugin_runs_a_users_test(tmp_path):
    # From a read-only copy, as from a checkout of another user: the build leaves nothing in
    # it (setuptools would write build/ and kaveno_x32.egg-info/ there, and fail).
    source = tmp_path / "python"
    shutil.copytree(
        SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info")
    )
    copied = files_in(source)
    environment = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(environment)])
    pip = [str(environment / "bin" / "pip"), "install", "--no-index", "--no-build-isolation"]
    for path in [source, *source.rglob("*")]:
        path.chmod(path.stat().st_mode & ~0o222)
    try:
        run(pip + ["--quiet", str(source)])
    finally:
        for path in [source, *source.rglob("*")]:
            path.chmod(path.stat().st_mode | 0o200)  # for the removal of tmp_path
    assert files_in(source) == copied

    (tmp_path / "user").mkdir()
    (tmp_path / "user" / "test_servo.py").write_text(USERS_TEST)
    environ = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    pytest = [str(environment / "bin" / "python"), "-m", "pytest", "-p", "no:cacheprovider", "-q"]
    for plugin in ([], ["-p", "kaveno_x32.testing"]):  # by its entry point alone, and named too
        done = run(pytest + plugin + ["test_servo.py"], cwd=tmp_path / "user", env=environ)
        assert "2 passed" in done.stdout
