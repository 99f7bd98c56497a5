# SPDX-License-Identifier: MIT
"""Loading libkestrel-c and declaring the C signatures that the package calls."""

from __future__ import annotations

import ctypes
import functools
import os
from pathlib import Path

SONAME = "libkestrel-c.so.1"
# Names the library file to load instead of the installed one (tests do so).
LIBRARY_VARIABLE = "KESTREL_C_LIBRARY"

OK = 0
NO_MEMORY = 1
INVALID_ARGUMENT = 2

_Status = ctypes.c_int
_Handle = ctypes.c_void_p
_Out = ctypes.POINTER(ctypes.c_void_p)


class Gpu(ctypes.Structure):
    """The C struct kestrel_gpu, field for field."""

    _fields_ = [
        ("address", ctypes.c_char_p),
        ("discrete", ctypes.c_bool),
        ("has_index", ctypes.c_bool),
        ("index", ctypes.c_int32),
        ("has_bus", ctypes.c_bool),
        ("bus", ctypes.c_int32),
        ("has_vendor", ctypes.c_bool),
        ("vendor", ctypes.c_uint32),
        ("has_device", ctypes.c_bool),
        ("device", ctypes.c_uint32),
        ("has_revision", ctypes.c_bool),
        ("revision", ctypes.c_uint32),
        ("model", ctypes.c_char_p),
    ]


_SIGNATURES: dict[str, tuple[object, list[object]]] = {
    "kestrel_static_report": (_Status, [_Out]),
    "kestrel_firmware_list": (_Status, [_Out]),
    "kestrel_dynamic_report": (_Status, [_Out]),
    "kestrel_update_log": (_Status, [_Out]),
    "kestrel_report_count": (ctypes.c_size_t, [_Handle]),
    "kestrel_report_key": (ctypes.c_char_p, [_Handle, ctypes.c_size_t]),
    "kestrel_report_value": (ctypes.c_char_p, [_Handle, ctypes.c_size_t]),
    "kestrel_report_get": (ctypes.c_char_p, [_Handle, ctypes.c_char_p]),
    "kestrel_report_free": (None, [_Handle]),
    "kestrel_board_id": (_Status, [_Out]),
    "kestrel_config_type": (ctypes.c_int32, [ctypes.c_bool]),
    "kestrel_ssid": (ctypes.c_int32, []),
    "kestrel_gpus": (_Status, [_Out]),
    "kestrel_gpu_count": (ctypes.c_size_t, [_Handle]),
    "kestrel_gpu_at": (ctypes.POINTER(Gpu), [_Handle, ctypes.c_size_t]),
    "kestrel_gpu_list_free": (None, [_Handle]),
    "kestrel_nvram_delete": (None, []),
    "kestrel_nvram_setstring": (_Status, [ctypes.c_char_p, ctypes.c_size_t]),
    "kestrel_nvram_setfromto": (None, [ctypes.c_int32, ctypes.c_int32]),
    "kestrel_free": (None, [_Handle]),
    "kestrel_version": (ctypes.c_char_p, []),
}


def _installed_beside() -> Path | None:
    """The library of the same installation, when CMake recorded where it went."""
    try:
        from . import _location  # written at install time; absent in the source tree
    except ImportError:
        return None
    path = Path(__file__).parent / _location.LIBRARY
    return path if path.exists() else None


@functools.cache
def library() -> ctypes.CDLL:
    """libkestrel-c: the file named by KESTREL_C_LIBRARY, else the one installed
    beside this package, else whatever the dynamic loader finds by its SONAME."""
    name = os.environ.get(LIBRARY_VARIABLE) or _installed_beside() or SONAME
    loaded = ctypes.CDLL(str(name))
    for function, (result, arguments) in _SIGNATURES.items():
        getattr(loaded, function).restype = result
        getattr(loaded, function).argtypes = arguments
    return loaded
