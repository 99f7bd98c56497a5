# SPDX-License-Identifier: MIT
"""libkestrel-c's answers to bad arguments, called directly through ctypes."""

from __future__ import annotations

import ctypes
from pathlib import Path

import pytest

import kestrel
from kestrel import _library
from conftest import FakeNvram

lib = kestrel._lib
MAKERS = ["kestrel_static_report", "kestrel_firmware_list", "kestrel_dynamic_report",
          "kestrel_update_log", "kestrel_gpus", "kestrel_board_id"]


@pytest.mark.parametrize("maker", MAKERS)
def test_a_null_output_is_refused(nvram: FakeNvram, maker: str) -> None:
    nvram.set("GPUROM", b"Type1")
    assert getattr(lib, maker)(None) == _library.INVALID_ARGUMENT
    assert not nvram.invoked(), "a refused call runs nothing"


def test_null_handles_read_as_empty() -> None:
    assert lib.kestrel_report_count(None) == 0
    assert lib.kestrel_report_key(None, 0) is None
    assert lib.kestrel_report_value(None, 0) is None
    assert lib.kestrel_gpu_count(None) == 0
    assert not lib.kestrel_gpu_at(None, 0)
    lib.kestrel_report_free(None)
    lib.kestrel_gpu_list_free(None)
    lib.kestrel_free(None)


def test_report_reads_by_position_and_by_key(machine: Path) -> None:
    report = ctypes.c_void_p()
    assert lib.kestrel_static_report(ctypes.byref(report)) == _library.OK
    try:
        count = lib.kestrel_report_count(report)
        assert count == 6
        assert lib.kestrel_report_key(report, count) is None
        assert lib.kestrel_report_value(report, count) is None
        assert lib.kestrel_report_key(report, 0) == b"GFX0_device-id"
        assert lib.kestrel_report_get(report, b"GFX1_model") == b"Harrier X580 Pro"
        assert lib.kestrel_report_get(report, b"GFX2_model") is None
        assert lib.kestrel_report_get(report, None) is None
    finally:
        lib.kestrel_report_free(report)


def test_gpu_past_the_end_is_null(machine: Path) -> None:
    listing = ctypes.c_void_p()
    assert lib.kestrel_gpus(ctypes.byref(listing)) == _library.OK
    try:
        assert lib.kestrel_gpu_count(listing) == 3
        assert not lib.kestrel_gpu_at(listing, 3)
    finally:
        lib.kestrel_gpu_list_free(listing)


@pytest.mark.parametrize(
    "text, length, status, stored",
    [
        (None, 3, _library.INVALID_ARGUMENT, b"old"),
        (b"abc", 2, _library.OK, b"ab"),  # the length decides, not a terminator
        (b"a\0c", 3, _library.INVALID_ARGUMENT, b"old"),
        (None, 0, _library.OK, b""),
    ],
)
def test_setstring_takes_exactly_length_bytes(
    nvram: FakeNvram, text: bytes | None, length: int, status: int, stored: bytes
) -> None:
    nvram.set("GPUROM", b"old")
    assert lib.kestrel_nvram_setstring(text, length) == status
    assert nvram.get("GPUROM") == stored

