# SPDX-License-Identifier: MIT
"""Kestrel: identity and firmware of the machine's discrete GPUs.

A thin layer over libkestrel-c (loaded with ctypes, found by its SONAME
libkestrel-c.so.1, or the file that the environment variable
KESTREL_C_LIBRARY names). Reports are dictionaries from key to value, in key
order; texts that are not UTF-8 keep their bytes as surrogate escapes.

Beware: dynamic_report() and nvram_delete() DELETE the firmware variables
GPUROM and PSFU_STATUS; nvram_setstring(), nvram_setfromto() and
board(record=True) WRITE GPUROM. Everything else only reads sysfs (under
KESTREL_FSROOT, when set).
"""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Callable, NamedTuple

from . import _library

__all__ = [
    "Board",
    "Gpu",
    "board",
    "dynamic_report",
    "firmware_list",
    "gpus",
    "nvram_delete",
    "nvram_setfromto",
    "nvram_setstring",
    "ssid",
    "static_report",
    "update_log",
    "version",
]

_INT32 = range(-(2**31), 2**31)


class Board(NamedTuple):
    """The board identifier (None when the board has none) and its
    configuration type: 0 for a board Kestrel does not know, else 1, 2 or 3."""

    identifier: str | None
    config_type: int


@dataclass(frozen=True)
class Gpu:
    """One display controller, as `kestrel gpus` lists it; None where unknown."""

    index: int | None  # the N of the reports' "GFXN_" keys; discrete GPUs only
    address: str | None  # PCI address "DDDD:BB:dd.f"
    bus: int | None
    discrete: bool
    vendor: int | None
    device: int | None
    revision: int | None
    model: str | None


def _text(raw: bytes | None) -> str | None:
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


def _check(status: int) -> None:
    if status == _library.NO_MEMORY:
        raise MemoryError("libkestrel-c ran out of memory")
    if status == _library.INVALID_ARGUMENT:
        raise ValueError("libkestrel-c refused the argument")
    if status != _library.OK:
        raise RuntimeError(f"libkestrel-c failed with status {status}")


def _report(make: Callable[[ctypes.c_void_p], int]) -> dict[str, str]:
    lib = _library.library()
    handle = ctypes.c_void_p()
    _check(make(ctypes.byref(handle)))
    try:
        count = lib.kestrel_report_count(handle)
        return {
            _text(lib.kestrel_report_key(handle, i)): _text(lib.kestrel_report_value(handle, i))
            for i in range(count)
        }
    finally:
        lib.kestrel_report_free(handle)


def static_report() -> dict[str, str]:
    """Device id, revision id and model of each discrete GPU ("GFXn_device-id",
    "GFXn_revision-id", "GFXn_model"); empty on an unknown board."""
    return _report(_library.library().kestrel_static_report)


def firmware_list() -> dict[str, str]:
    """Each discrete GPU's firmware version ("GFXn_ATY_EFIVersionROMB" on boards
    of type 1 and 3, "GFXn_ATY_ROM#" on type 2)."""
    return _report(_library.library().kestrel_firmware_list)


def dynamic_report() -> dict[str, str]:
    """Firmware versions and the update log "GFX_RPR-log", then DELETES the
    firmware variables GPUROM and PSFU_STATUS: keep what it answers, the
    update's outcome is gone afterwards."""
    return _report(_library.library().kestrel_dynamic_report)


def update_log() -> dict[str, str]:
    """The update log alone, {"GFX_RPR-log": ...}; reads the firmware variables
    and deletes nothing."""
    return _report(_library.library().kestrel_update_log)


def board(record: bool = False) -> Board:
    """The board identifier and configuration type. With record=True, on a
    known board, it also WRITES "Type1", "Type2" or "Type3" to GPUROM."""
    lib = _library.library()
    identifier = ctypes.c_void_p()
    _check(lib.kestrel_board_id(ctypes.byref(identifier)))
    try:
        text = _text(ctypes.string_at(identifier)) if identifier.value else None
    finally:
        lib.kestrel_free(identifier)
    return Board(text, lib.kestrel_config_type(record))


def ssid() -> int:
    """The ASIC subsystem identifier of the last discrete GPU that has one; 0
    when none has it."""
    return _library.library().kestrel_ssid()


def _known(gpu: _library.Gpu, field: str) -> int | None:
    return getattr(gpu, field) if getattr(gpu, "has_" + field) else None


def gpus() -> list[Gpu]:
    """Every display controller: discrete GPUs first in index order, then the
    others; empty when the GPU enumeration does not open."""
    lib = _library.library()
    handle = ctypes.c_void_p()
    _check(lib.kestrel_gpus(ctypes.byref(handle)))
    try:
        listed = []
        for i in range(lib.kestrel_gpu_count(handle)):
            gpu = lib.kestrel_gpu_at(handle, i).contents
            listed.append(
                Gpu(
                    index=_known(gpu, "index"),
                    address=_text(gpu.address),
                    bus=_known(gpu, "bus"),
                    discrete=gpu.discrete,
                    vendor=_known(gpu, "vendor"),
                    device=_known(gpu, "device"),
                    revision=_known(gpu, "revision"),
                    model=_text(gpu.model),
                )
            )
        return listed
    finally:
        lib.kestrel_gpu_list_free(handle)


def nvram_delete() -> None:
    """DELETES the firmware variables GPUROM, then PSFU_STATUS."""
    _library.library().kestrel_nvram_delete()


def nvram_setstring(text: str | bytes) -> None:
    """WRITES GPUROM=text (no shell sees it). A text holding a zero byte is
    refused with ValueError and nothing is written."""
    raw = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)
    _check(_library.library().kestrel_nvram_setstring(raw, len(raw)))


def nvram_setfromto(first: int, second: int) -> None:
    """WRITES GPUROM as "v<first>v<second>", each number at least three digits.
    Numbers outside the signed 32-bit range are refused with ValueError."""
    if first not in _INT32 or second not in _INT32:
        raise ValueError("nvram_setfromto takes signed 32-bit numbers")
    _library.library().kestrel_nvram_setfromto(first, second)


def version() -> str:
    """The loaded library's release, "MAJOR.MINOR.PATCH"."""
    return _text(_library.library().kestrel_version())
