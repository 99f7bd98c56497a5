# SPDX-License-Identifier: MIT
"""A root that does not open raises from every function that reads the
machine, naming the root, where the program exits 1; never an empty answer."""

from __future__ import annotations

import os
from pathlib import Path

import kestrel
import pytest

READERS = [
    kestrel.static_report,
    kestrel.firmware_list,
    kestrel.dynamic_report,
    kestrel.update_log,
    kestrel.board,
    kestrel.ssid,
    kestrel.asic_subsystem_id,
    kestrel.gpus,
    lambda: kestrel.gpu("03:00.0"),
]


def missing(tmp_path: Path) -> Path:
    return tmp_path / "nonexistent"


def a_file(tmp_path: Path) -> Path:
    path = tmp_path / "file"
    path.write_text("")
    return path


def behind_a_locked_folder(tmp_path: Path) -> Path:
    locked = tmp_path / "locked"
    (locked / "root").mkdir(parents=True)
    locked.chmod(0)
    return locked / "root"


@pytest.mark.parametrize(
    "make_root, error",
    [
        (missing, FileNotFoundError),
        (a_file, NotADirectoryError),
        (behind_a_locked_folder, PermissionError),
    ],
)
@pytest.mark.parametrize("read", READERS)
def test_a_root_that_does_not_open_raises_naming_it(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path, make_root, error, read
) -> None:
    if error is PermissionError and os.geteuid() == 0:
        pytest.skip("root searches any folder")
    root = make_root(tmp_path)
    monkeypatch.setenv("KESTREL_FSROOT", str(root))
    with pytest.raises(error) as raised:
        read()
    assert raised.value.filename == str(root)


def test_a_relative_root_is_read_from_the_working_folder(
    monkeypatch: pytest.MonkeyPatch, machine: Path
) -> None:
    monkeypatch.chdir(machine.parent)
    monkeypatch.setenv("KESTREL_FSROOT", machine.name)
    assert kestrel.static_report() != {}
    monkeypatch.chdir(machine)
    with pytest.raises(FileNotFoundError):
        kestrel.static_report()
