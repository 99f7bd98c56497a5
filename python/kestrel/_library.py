# SPDX-License-Identifier: MIT
"""Loading libkestrel-c and declaring the C signatures that the package calls."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path

SONAME = "libkestrel-c.so.1"
# Names the library file to load instead of the installed one (tests do so).
LIBRARY_VARIABLE = "KESTREL_C_LIBRARY"
# The first release of libkestrel-c with everything below (the Debian package's version).
NEEDED_RELEASE = "1.3.0"
NEEDED = (
    f"libkestrel-c1 (Debian package) at least version {NEEDED_RELEASE}, "
    f"or {LIBRARY_VARIABLE} naming such a {SONAME}"
)

OK = 0
NO_MEMORY = 1
INVALID_ARGUMENT = 2
UNREADABLE = 4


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
        ("driver", ctypes.c_char_p),
        ("power_state", ctypes.c_char_p),
        ("runtime_status", ctypes.c_char_p),
        ("rom_version", ctypes.c_char_p),
        ("rom_part_number", ctypes.c_char_p),
        ("rom_build", ctypes.c_char_p),
        ("unique_id", ctypes.c_char_p),
        ("product_name", ctypes.c_char_p),
        ("product_number", ctypes.c_char_p),
        ("serial_number", ctypes.c_char_p),
        ("has_vram_total", ctypes.c_bool),
        ("vram_total", ctypes.c_uint64),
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
    "kestrel_gpu_struct_size": (ctypes.c_size_t, []),
    "kestrel_gpu_awake": (ctypes.c_int, [_Handle, ctypes.c_size_t]),
    "kestrel_gpu_unavailable_count": (ctypes.c_size_t, [_Handle, ctypes.c_size_t]),
    "kestrel_gpu_unavailable": (
        ctypes.c_char_p,
        [
            _Handle,
            ctypes.c_size_t,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_char_p),
        ],
    ),
    "kestrel_gpu_fact_name": (ctypes.c_char_p, [ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]),
    "kestrel_gpu_fact": (ctypes.c_char_p, [_Handle, ctypes.c_size_t, ctypes.c_char_p]),
    "kestrel_nvram_delete": (None, []),
    "kestrel_nvram_setstring": (_Status, [ctypes.c_char_p, ctypes.c_size_t]),
    "kestrel_nvram_setfromto": (None, [ctypes.c_int32, ctypes.c_int32]),
    "kestrel_free": (None, [_Handle]),
    "kestrel_version": (ctypes.c_char_p, []),
    "kestrel_machine_readable": (_Status, []),
}


def _installed_beside() -> Path | None:
    """The library of the same installation, when CMake recorded where it went."""
    try:
        from . import _location  # written at install time; absent in the source tree
    except ImportError:
        return None
    path = Path(__file__).parent / _location.LIBRARY
    return path if path.exists() else None


def bind(loaded: ctypes.CDLL) -> ctypes.CDLL:
    """Declares every signature on `loaded`. ImportError when it lacks a
    function or fills a smaller struct kestrel_gpu than the one bound here:
    a release older than the package needs."""
    for function, (result, arguments) in _SIGNATURES.items():
        try:
            entry = getattr(loaded, function)
        except AttributeError:
            raise ImportError(f"{loaded._name} has no {function}: kestrel needs {NEEDED}") from None
        entry.restype = result
        entry.argtypes = arguments
    filled = loaded.kestrel_gpu_struct_size()
    if filled < ctypes.sizeof(Gpu):
        raise ImportError(
            f"{loaded._name} fills a GPU record of {filled} bytes, kestrel reads "
            f"{ctypes.sizeof(Gpu)}: kestrel needs {NEEDED}"
        )
    return loaded


def load() -> ctypes.CDLL:
    """libkestrel-c: the file named by KESTREL_C_LIBRARY, else the one installed
    beside this package, else whatever the dynamic loader finds by its SONAME.
    ImportError when there is none or it is too old."""
    name = str(os.environ.get(LIBRARY_VARIABLE) or _installed_beside() or SONAME)
    try:
        # kestrel_config_type and kestrel_ssid tell a failed read through errno.
        loaded = ctypes.CDLL(name, use_errno=True)
    except OSError as error:
        raise ImportError(f"cannot load {name} ({error}): kestrel needs {NEEDED}") from None
    return bind(loaded)
