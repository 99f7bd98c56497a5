# SPDX-License-Identifier: MIT
"""The package answers what the kestrel program prints, on every sample machine."""

from __future__ import annotations

import dataclasses
import os
import shutil
from pathlib import Path

import pytest

import kestrel
from conftest import MACHINES, TYPE1, kestrel_json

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
    assert kestrel.board() == kestrel.Board(printed["board_id"], printed["config_type"])
    assert kestrel.board().identifier == printed["board-id"], "the name until 1.2 stays a release"
    printed = kestrel_json("ssid")
    assert kestrel.asic_subsystem_id() == kestrel.ssid() == printed["asic_subsystem_id"]


def _vendor_file(machine: Path, address: str) -> int:
    return int((machine / "sys/bus/pci/devices" / address / "vendor").read_text(), 16)


def _hex(text: str | None) -> int | None:
    return None if text is None else int(text, 16)


def _as_printed(gpu: kestrel.Gpu) -> dict:
    """The GPU as `kestrel gpus --json` prints it, the facts reached by name
    beside the fields."""
    row = dataclasses.asdict(gpu)
    return row | row.pop("facts")


# The ids the program prints in hexadecimal and Python holds as numbers.
_HEX_KEYS = ("vendor", "device", "revision", "subsystem_vendor", "subsystem_device")


def _as_listed(row: dict) -> dict:
    shown = {key: value for key, value in row.items() if key != "power"}  # text's joined column
    return shown | {key: _hex(row[key]) for key in _HEX_KEYS}


@every_machine
def test_gpus_are_what_the_program_lists(machine: Path) -> None:
    listed = kestrel.gpus()
    assert [_as_printed(gpu) for gpu in listed] == [_as_listed(row) for row in kestrel_json("gpus")]
    assert [gpu.vendor for gpu in listed] == [_vendor_file(machine, gpu.address) for gpu in listed]


DRIVER_FILES = {
    "power_state": "D3cold",
    "power/runtime_status": "suspended",
    "vbios_build": "00162044",
    "unique_id": "5be1c0ffee0d2a41",
    "product_name": "Harrier X580 Reference",
    "product_number": "102-HX58-01",
    "serial_number": "HX58A0001234",
    "mem_info_vram_total": "8573157376",
    "board_info": "type : cem",
}


@pytest.fixture
def driver_machine(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> Path:
    """The type 1 sample whose GPU on bus 1 has a driver, sleeps, and
    publishes everything its driver can."""
    root = tmp_path / "machine"
    shutil.copytree(TYPE1, root, symlinks=True)
    device = (root / "sys/bus/pci/devices/0000:01:00.0").resolve()
    for name, text in DRIVER_FILES.items():
        (device / name).parent.mkdir(exist_ok=True)
        (device / name).write_text(text + "\n")
    drivers = root / "sys/bus/pci/drivers/amdgpu"
    drivers.mkdir(parents=True)
    (device / "driver").symlink_to(os.path.relpath(drivers, device))
    monkeypatch.setenv("KESTREL_FSROOT", str(root))
    return root


def test_every_fact_of_a_driver_reaches_python(driver_machine: Path) -> None:
    # The program reads the listing in C++, not through the C struct: a field
    # bound out of place shows here.
    listed = kestrel.gpus()
    assert [_as_printed(gpu) for gpu in listed] == [_as_listed(row) for row in kestrel_json("gpus")]
    first, second = listed[:2]
    assert (first.address, first.driver, first.power_state, first.runtime_status) == (
        "0000:01:00.0", "amdgpu", "D3cold", "suspended"
    )
    assert (first.rom_version, first.rom_part_number, first.rom_build, first.unique_id) == (
        "113-HX58-0105-A", "113-HX58-0105-A", "00162044", "5be1c0ffee0d2a41"
    )
    assert (first.product_name, first.product_number, first.serial_number) == (
        "Harrier X580 Reference", "102-HX58-01", "HX58A0001234"
    )
    assert first.vram_total == 8573157376
    assert (first.awake, second.awake, first.unavailable) == (False, None, {})
    assert (second.driver, second.power_state, second.unique_id, second.vram_total) == (None,) * 4


@pytest.mark.parametrize("machine", ["amdgpu-awake"], indirect=True)
def test_the_facts_reached_by_name_keep_their_kinds(machine: Path) -> None:
    facts = kestrel.gpus()[0].facts
    assert (facts["subsystem_vendor"], facts["numa_node"], facts["iommu_group"]) == (0x7C1A, 0, "14")
    assert (facts["boot_vga"], facts["d3cold_allowed"], facts["slot"]) == (False, True, "3")
    assert facts["firmware_versions"] == {
        "mec": "0x000001f8", "smc": "0x00413c00", "sos": "0x00270048", "vcn": "0x0311600e"
    }
    assert facts["driver_version"] is None


def test_repr_shows_ids_in_hexadecimal_as_lspci_does(machine: Path) -> None:
    shown = repr(kestrel.gpus()[0])
    assert shown.startswith(
        "Gpu(index='GFX0', address='0000:01:00.0', bus=1, discrete=True, vendor=0x7c1a, "
        "device=0x5c20, revision=0xc7, model='Harrier X580', "
    )
    assert eval(shown, {"Gpu": kestrel.Gpu}) == kestrel.gpus()[0]
    assert repr(kestrel.board()) == "Board(board_id='Kor-3F1C08A2B7D45E90', config_type=1)"


def test_results_are_frozen(machine: Path) -> None:
    for result, field in [(kestrel.gpus()[0], "model"), (kestrel.board(), "config_type")]:
        with pytest.raises(dataclasses.FrozenInstanceError):
            setattr(result, field, None)


def test_a_machine_without_gpus_or_board_answers_empty(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path
) -> None:
    # Readable, with nothing in it: no GPU and no board is an answer, not a failure.
    (tmp_path / "sys/bus/pci/devices").mkdir(parents=True)
    monkeypatch.setenv("KESTREL_FSROOT", str(tmp_path))
    assert kestrel.static_report() == {}
    assert kestrel.gpus() == []
    assert kestrel.board() == kestrel.Board(None, 0)
    assert kestrel.ssid() == 0

