"""The binding's build backend: setuptools', run in a copy of the source in a temporary
folder. setuptools writes build/ and kaveno_x32.egg-info/ beside pyproject.toml; in the copy,
pip, python -m build and Debian's pybuild build from a checkout the user cannot write to, and
leave nothing in it. Editable installs build in place, as they must."""

from __future__ import annotations

import contextlib
import os
import shutil
import tempfile
from typing import Any, Callable, Iterator

from setuptools import build_meta
from setuptools.build_meta import *  # noqa: F401,F403  (the hooks not run in a copy)

_LEFT_OUT = shutil.ignore_patterns("build", "*.egg-info", "__pycache__", ".mypy_cache")


@contextlib.contextmanager
def _in_a_copy() -> Iterator[None]:
    """In a fresh copy of the source, as the working folder."""
    source = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="kaveno-x32-build-") as scratch:
        copy = os.path.join(scratch, "python")
        shutil.copytree(source, copy, ignore=_LEFT_OUT)
        for folder, _, _ in os.walk(copy):
            os.chmod(folder, 0o700)  # the copy of a read-only folder is read-only too
        os.chdir(copy)
        try:
            yield
        finally:
            os.chdir(source)


def _asking(hook: Callable[..., Any]) -> Callable[..., Any]:
    """`hook` (get_requires_for_build_*), run in a copy."""

    def run(*arguments: Any, **options: Any) -> Any:
        with _in_a_copy():
            return hook(*arguments, **options)

    return run


def _writing(hook: Callable[..., str]) -> Callable[..., str]:
    """`hook` (build_*, prepare_metadata_*), run in a copy, writing into the folder it is
    given, as given from the source."""

    def run(directory: str, *arguments: Any, **options: Any) -> str:
        target = os.path.abspath(directory)
        with _in_a_copy():
            return hook(target, *arguments, **options)

    return run


get_requires_for_build_wheel = _asking(build_meta.get_requires_for_build_wheel)
get_requires_for_build_sdist = _asking(build_meta.get_requires_for_build_sdist)
prepare_metadata_for_build_wheel = _writing(build_meta.prepare_metadata_for_build_wheel)
build_wheel = _writing(build_meta.build_wheel)
build_sdist = _writing(build_meta.build_sdist)
