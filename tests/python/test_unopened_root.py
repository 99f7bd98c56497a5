# SPDX-License-Identifier: MIT
"""A machine that cannot be read raises OSError from a function exactly where
the program's command exits 1, naming the root or the missing devices folder;
never an empty answer. update_log() reads this host's firmware variables and
needs no machine, as `kestrel log` does."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable, Iterator

import kestrel
import pytest

from conftest import TYPE1, FakeNvram, known_board_with_a_gpu, overfill

# Each function beside the command that answers the same.
FUNCTIONS = [
    pytest.param(read, arguments, id=" ".join(arguments))
    for read, arguments in [
        (kestrel.static_report, ["static"]),
        (kestrel.firmware_list, ["firmware"]),
        (kestrel.dynamic_report, ["dynamic", "--delete", "--this-host"]),
        (kestrel.update_log, ["log"]),
        (kestrel.board, ["board"]),
        (kestrel.ssid, ["ssid"]),
        (kestrel.asic_subsystem_id, ["ssid"]),
        (kestrel.gpus, ["gpus"]),
        (lambda: kestrel.gpu("03:00.0"), ["gpus", "-s", "03:00.0"]),
    ]
]


def machine_folder(tmp_path: Path) -> Path:
    """A folder of its own for the machine: the fake nvram keeps its store
    in tmp_path."""
    folder = tmp_path / "machine"
    folder.mkdir()
    return folder


def missing(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    return tmp / "nonexistent", FileNotFoundError, tmp / "nonexistent"


def a_file(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    (tmp / "file").write_text("")
    return tmp / "file", NotADirectoryError, tmp / "file"


def behind_a_locked_folder(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    root = tmp / "locked/root"
    root.mkdir(parents=True)
    root.parent.chmod(0)
    return root, PermissionError, root


def without_pci_devices(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    """A known board and nothing under sys/bus/pci/: the board alone reads."""
    known_board_with_a_gpu(tmp)
    devices = tmp / "sys/bus/pci/devices"
    for link in devices.iterdir():
        link.unlink()
    devices.rmdir()
    return tmp, FileNotFoundError, devices


def pci_devices_over_the_bound(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    """A devices folder that is there but cannot be listed whole."""
    known_board_with_a_gpu(tmp)
    overfill(tmp / "sys/bus/pci/devices")
    return tmp, OSError, None


def pci_devices_locked(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    known_board_with_a_gpu(tmp)
    (tmp / "sys/bus/pci/devices").chmod(0)
    return tmp, OSError, None


def a_sample(tmp: Path) -> tuple[Path, type[OSError], Path | None]:
    return TYPE1, OSError, None


ROOTS = [missing, a_file, behind_a_locked_folder, without_pci_devices, pci_devices_locked, a_sample]
NEEDS_NO_ROOT_PRIVILEGE = {behind_a_locked_folder, pci_devices_locked}


def program_status(arguments: list[str]) -> int:
    done = subprocess.run([os.environ["KESTREL_CLI"], *arguments], capture_output=True, text=True)
    assert done.returncode in (0, 1), done.stderr
    return done.returncode


def check_against_the_program(
    read: Callable[[], object], arguments: list[str], error: type[OSError], filename: Path | None
) -> None:
    if program_status(arguments) == 0:
        try:
            read()
        except KeyError:  # gpu(): no such GPU, where the program prints nothing
            pass
        return
    with pytest.raises(error) as raised:
        read()
    if filename is not None:
        assert raised.value.filename == str(filename)


@pytest.mark.parametrize("make_root", ROOTS, ids=lambda make: make.__name__)
@pytest.mark.parametrize("read, arguments", FUNCTIONS)
def test_a_function_raises_where_its_command_exits_1(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path, nvram: FakeNvram, make_root, read, arguments
) -> None:
    if make_root in NEEDS_NO_ROOT_PRIVILEGE and os.geteuid() == 0:
        pytest.skip("root reads and searches any folder")
    root, error, filename = make_root(machine_folder(tmp_path))
    monkeypatch.setenv("KESTREL_FSROOT", str(root))
    check_against_the_program(read, arguments, error, filename)


@pytest.fixture(scope="module")
def overfilled_root(
    tmp_path_factory: pytest.TempPathFactory,
) -> Iterator[tuple[Path, type, Path | None]]:
    # Made once: 65,537 entries take a while. Removed after, not kept as pytest
    # keeps its folders: a few such runs fill a small /tmp's inodes.
    folder = tmp_path_factory.mktemp("overfilled")
    try:
        yield pci_devices_over_the_bound(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.parametrize("read, arguments", FUNCTIONS)
def test_a_devices_folder_that_cannot_be_listed_raises_where_the_program_exits_1(
    monkeypatch: pytest.MonkeyPatch, nvram: FakeNvram, overfilled_root, read, arguments
) -> None:
    root, error, filename = overfilled_root
    monkeypatch.setenv("KESTREL_FSROOT", str(root))
    check_against_the_program(read, arguments, error, filename)


@pytest.mark.parametrize(
    "make_root, exits", [(missing, 1), (without_pci_devices, 1), (a_sample, 0)]
)
def test_the_table_meets_both_outcomes(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path, make_root, exits
) -> None:
    """The comparisons above are only as good as the program's answers: each
    outcome must be met, and on a devices folder that cannot be listed both
    (`board` reads, `static` fails)."""
    root, _, _ = make_root(machine_folder(tmp_path))
    monkeypatch.setenv("KESTREL_FSROOT", str(root))
    assert program_status(["board"]) == exits


def test_a_devices_folder_that_cannot_be_listed_fails_some_commands_only(
    monkeypatch: pytest.MonkeyPatch, overfilled_root
) -> None:
    monkeypatch.setenv("KESTREL_FSROOT", str(overfilled_root[0]))
    assert (program_status(["board"]), program_status(["static"])) == (0, 1)


def test_a_relative_root_is_read_from_the_working_folder(
    monkeypatch: pytest.MonkeyPatch, machine: Path
) -> None:
    monkeypatch.chdir(machine.parent)
    monkeypatch.setenv("KESTREL_FSROOT", machine.name)
    assert kestrel.static_report() != {}
    monkeypatch.chdir(machine)
    with pytest.raises(FileNotFoundError):
        kestrel.static_report()


def test_the_locked_cases_as_an_unprivileged_user() -> None:
    """Root reads any folder, so as root the locked cases above run once more
    under the unprivileged user nobody."""
    if os.geteuid() != 0:
        pytest.skip("not root: the locked cases ran above")
    if shutil.which("setpriv") is None:
        pytest.skip("no setpriv (util-linux)")
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    reach = subprocess.run(
        [*nobody, sys.executable, "-c", "import kestrel, pytest"], capture_output=True, cwd="/"
    )
    if reach.returncode != 0:
        pytest.skip(f"nobody cannot run {sys.executable} with kestrel and pytest")
    # pytest's own temporary folders, where nobody may write.
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o777)
        done = subprocess.run(
            [*nobody, sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", "-rs",
             f"--basetemp={folder}/nobody", "-k", "locked and not unprivileged", __file__],
            capture_output=True, text=True, cwd="/", timeout=300,
        )
    assert done.returncode == 0, done.stdout + done.stderr
    assert " passed" in done.stdout and "skipped" not in done.stdout, done.stdout
