"""The pytest plugin of kaveno_x32.testing: the fixture virtual_servo_bus and its marker.
kaveno_x32.testing names this module in its pytest_plugins, so that pytest loads it with
kaveno_x32.testing and a script that imports kaveno_x32.testing imports no pytest."""

from __future__ import annotations

import inspect
from typing import Any, Iterator, Mapping

import pytest

from .testing import VirtualServoBus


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
        folder = request.getfixturevalue("tmp_path") / "port-folder"
        folder.mkdir()
        options["port_folder"] = folder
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
