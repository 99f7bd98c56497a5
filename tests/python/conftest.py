# SPDX-License-Identifier: MIT
"""Fixtures: the kestrel program to compare with, the sample machines, and
the fake `nvram` with a private store (layout in tests/support/fake_nvram.h)."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import pytest

MACHINES = Path(os.environ["KESTREL_MACHINES"])
TYPE1 = MACHINES / "type1-two-gpus"


def overfill(folder: Path) -> None:
    """Fills `folder` to 65,537 entries: one more than a listing, or the board
    identifier's search, reads."""
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(65537 - len(os.listdir(folder))):
        (folder / f"pad-{i}").touch()


def known_board_with_a_gpu(root: Path) -> None:
    """A known board (by DMI) with one discrete GPU that has a subsystem id."""
    (root / "sys/class/dmi/id").mkdir(parents=True)
    (root / "sys/class/dmi/id/board_name").write_text("Kor-3F1C08A2B7D45E90\n")
    device = root / "sys/devices/pci0000:03/0000:03:00.0"
    (device / "of_node").mkdir(parents=True)
    for name, text in (("class", "0x030000"), ("vendor", "0x7a11"), ("device", "0x3c4d")):
        (device / name).write_text(text + "\n")
    (device / "of_node/ATY,AsicSubSystemID").write_bytes(b"\x00\x00\x01\x02")
    (root / "sys/bus/pci/devices").mkdir(parents=True)
    (root / "sys/bus/pci/devices/0000:03:00.0").symlink_to("../../../devices/pci0000:03/0000:03:00.0")


def kestrel_json(*arguments: str) -> object:
    """What the kestrel program prints with --json, parsed."""
    done = subprocess.run(
        [os.environ["KESTREL_CLI"], *arguments, "--json"],
        check=True,
        capture_output=True,
    )
    return json.loads(done.stdout)


@pytest.fixture
def machine(monkeypatch: pytest.MonkeyPatch, request: pytest.FixtureRequest) -> Path:
    """The sample machine named by the test's parameter, as KESTREL_FSROOT."""
    path = MACHINES / getattr(request, "param", TYPE1.name)
    monkeypatch.setenv("KESTREL_FSROOT", str(path))
    return path


class FakeNvram:
    """The fake tool's store: one file per variable, named by the hex of its
    name, and a record of every argument vector the tool got."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.variables = folder / "vars"
        self.variables.mkdir()

    def set(self, name: str, value: bytes) -> None:
        (self.variables / name.encode().hex()).write_bytes(value)

    def get(self, name: str) -> bytes | None:
        path = self.variables / name.encode().hex()
        return path.read_bytes() if path.exists() else None

    def names(self) -> list[str]:
        return sorted(bytes.fromhex(p.name).decode() for p in self.variables.iterdir())

    def invoked(self) -> bool:
        return (self.folder / "invocations").exists()


@pytest.fixture
def nvram(monkeypatch: pytest.MonkeyPatch, tmp_path: Path, machine: Path) -> FakeNvram:
    """The fake `nvram` first on PATH, its store in a temporary folder."""
    monkeypatch.setenv("PATH", os.environ["KESTREL_FAKE_NVRAM_DIR"] + os.pathsep + os.environ["PATH"])
    monkeypatch.setenv("FAKE_NVRAM_STATE", str(tmp_path))
    return FakeNvram(tmp_path)
