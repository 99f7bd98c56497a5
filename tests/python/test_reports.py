# SPDX-License-Identifier: MIT
"""The package answers what the kestrel program prints, on every sample machine."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

import kestrel
from conftest import MACHINES, kestrel_json

ALL_MACHINES = sorted(p.name for p in MACHINES.iterdir())
every_machine = pytest.mark.parametrize("machine", ALL_MACHINES, indirect=True)


@every_machine
@pytest.mark.parametrize(
    "report, command",
    [(kestrel.static_report, "static"), (kestrel.firmware_list, "firmware")],
)
def test_report_is_what_the_program_prints(machine: Path, report, command: str) -> None:
    answer = report()
    assert answer == kestrel_json(command)
    assert list(answer) == sorted(answer), "entries come in key order"


@every_machine
def test_board_and_ssid_are_what_the_program_prints(machine: Path) -> None:
    printed = kestrel_json("board")
    assert kestrel.board() == (printed["board-id"], printed["config-type"])
    assert kestrel.ssid() == kestrel_json("ssid")["ssid"]


def _vendor_file(machine: Path, address: str) -> int:
    return int((machine / "sys/bus/pci/devices" / address / "vendor").read_text(), 16)


def _hex(text: str | None) -> int | None:
    return None if text is None else int(text, 16)


@every_machine
def test_gpus_are_what_the_program_lists(machine: Path) -> None:
    listed = kestrel.gpus()
    printed = kestrel_json("gpus")
    assert [
        {
            "index": None if gpu.index is None else f"GFX{gpu.index}",
            "address": gpu.address,
            "bus": gpu.bus,
            "discrete": gpu.discrete,
            "device": gpu.device,
            "revision": gpu.revision,
            "model": gpu.model,
        }
        for gpu in listed
    ] == [
        {key: row[key] for key in ("index", "address", "bus", "discrete", "model")}
        | {"device": _hex(row["device"]), "revision": _hex(row["revision"])}
        for row in printed
    ]
    # The program does not print the vendor: it is the kernel's vendor file.
    assert [gpu.vendor for gpu in listed] == [_vendor_file(machine, gpu.address) for gpu in listed]


def test_without_a_machine_everything_is_empty(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    monkeypatch.setenv("KESTREL_FSROOT", str(tmp_path))
    assert kestrel.static_report() == {}
    assert kestrel.gpus() == []
    assert kestrel.board() == (None, 0)
    assert kestrel.ssid() == 0


def test_version_is_the_project_release() -> None:
    assert kestrel.version() == os.environ["KESTREL_VERSION"]
