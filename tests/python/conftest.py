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
