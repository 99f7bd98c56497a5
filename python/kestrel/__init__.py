# SPDX-License-Identifier: MIT
"""Kestrel: identity and firmware of the machine's discrete GPUs.

A thin layer over libkestrel-c (loaded with ctypes, found by its SONAME
libkestrel-c.so.1, or the file that the environment variable
KESTREL_C_LIBRARY names); importing the package fails with ImportError when
that library is missing or older than the package needs. Reports are
dictionaries from key to value, in key order; texts that are not UTF-8 keep
their bytes as surrogate escapes.

Beware: dynamic_report() and nvram_delete() DELETE the firmware variables
GPUROM and PSFU_STATUS; nvram_setstring(), nvram_setfromto() and
board(record=True) WRITE GPUROM. Everything else only reads sysfs (under
KESTREL_FSROOT, when set).
"""

# Imported under private names: the module holds its public API only.
import ctypes as _ctypes
import errno as _errno
import operator as _operator
import os as _os
import re as _re
from collections.abc import Mapping as _Mapping
from dataclasses import dataclass as _dataclass
from dataclasses import field as _field
from dataclasses import fields as _fields
from typing import Callable as _Callable
# Not X | None: the package runs on Python 3.9 (PyPy's), where that is no type.
from typing import Optional as _Optional
from typing import Union as _Union

from . import _library
from ._version import __version__

__all__ = [
    "Board",
    "Gpu",
    "__version__",
    "asic_subsystem_id",
    "board",
    "dynamic_report",
    "firmware_list",
    "gpu",
    "gpus",
    "nvram_delete",
    "nvram_setfromto",
    "nvram_setstring",
    "ssid",
    "static_report",
    "update_log",
    "version",
]

_lib = _library.load()


@_dataclass(frozen=True)
class Board:
    """The board identifier (None when the board has none) and its
    configuration type: 0 for a board Kestrel does not know, else 1, 2 or 3;
    named as `kestrel board --json` names them."""

    board_id: _Optional[str]
    config_type: int

    @property
    def identifier(self) -> _Optional[str]:
        """The board identifier under its name until release 1.2; deprecated:
        use board_id."""
        return self.board_id


# What the reports' keys and the program's index put before the number.
_INDEX_PREFIX = "GFX"

# The ids that repr shows in hexadecimal, with lspci's widths.
_HEX_DIGITS = {"vendor": 4, "device": 4, "revision": 2}


@_dataclass(frozen=True, repr=False)
class Gpu:
    """One display controller, as `kestrel gpus` lists it; None where unknown.
    Every field is read without waking a sleeping GPU."""

    index: _Optional[str]  # "GFXN", the reports' key prefix; discrete GPUs only
    address: _Optional[str]  # PCI address "DDDD:BB:dd.f"
    bus: _Optional[int]
    discrete: bool
    vendor: _Optional[int]
    device: _Optional[int]
    revision: _Optional[int]
    model: _Optional[str]
    driver: _Optional[str]  # the kernel driver: "amdgpu", "nvidia", "i915", ...
    power_state: _Optional[str]  # "D0" .. "D3cold", "unknown", "error"
    runtime_status: _Optional[str]  # "active", "suspended", ...
    rom_version: _Optional[str]  # "ATY,Rom#" as the reports read it
    rom_part_number: _Optional[str]  # amdgpu's vbios_version
    rom_build: _Optional[str]
    unique_id: _Optional[str]
    product_name: _Optional[str]  # these three from the board's FRU EEPROM
    product_number: _Optional[str]
    serial_number: _Optional[str]
    vram_total: _Optional[int]  # video memory, bytes
    awake: _Optional[bool]  # by the one rule of the power files; None: not known
    # The facts of the library's table that have no field above, by the name
    # `kestrel facts` gives them ("numa_node", "slot", "firmware_versions",
    # ...), each there, None where unknown: a text as str, a number or hex id
    # as int, a flag as bool, a map as {component: version}. The fields above
    # from vendor to vram_total are the table's facts of those names.
    facts: _Mapping[str, object] = _field(default_factory=dict)
    # The facts that could not be read, each None above: the fact's name as
    # `kestrel gpus --json` writes it -> (errno's name, the file's path).
    unavailable: _Mapping[str, tuple[str, str]] = _field(default_factory=dict)

    @property
    def index_number(self) -> _Optional[int]:
        """The N of `index` ("GFXN") as a number, as release 1.2's index was."""
        return None if self.index is None else int(self.index.removeprefix(_INDEX_PREFIX))

    def __repr__(self) -> str:
        shown = []
        for shown_field in _fields(self):
            value = getattr(self, shown_field.name)
            digits = _HEX_DIGITS.get(shown_field.name)
            text = f"0x{value:0{digits}x}" if digits and value is not None else repr(value)
            if isinstance(value, _Mapping):
                text = repr(dict(value))
            shown.append(f"{shown_field.name}={text}")
        return f"Gpu({', '.join(shown)})"


def _text(raw: _Optional[bytes]) -> _Optional[str]:
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


def _check(status: int) -> None:
    if status == _library.NO_MEMORY:
        raise MemoryError("libkestrel-c ran out of memory")
    if status == _library.INVALID_ARGUMENT:
        raise ValueError("libkestrel-c refused the argument")
    if status == _library.UNREADABLE:
        # A report is whole or not answered: a partial one would misnumber GPUs.
        raise OSError(
            "the machine could not be read whole "
            "(out of file descriptors or memory, or an I/O error)"
        )
    if status != _library.OK:
        raise RuntimeError(f"libkestrel-c failed with status {status}")


# PyPy's os lacks the constant; this is Linux's value on Debian's architectures.
_O_PATH = getattr(_os, "O_PATH", 0o10000000)


def _root() -> str:
    """Opens the root the library reads (KESTREL_FSROOT, or "/" when unset or
    empty) the library's way, and answers its name: FileNotFoundError,
    NotADirectoryError or PermissionError naming it when it does not open."""
    root = _os.environ.get("KESTREL_FSROOT") or "/"
    _os.close(_os.open(root, _O_PATH | _os.O_DIRECTORY | _os.O_CLOEXEC))
    return root


def _machine() -> None:
    """Raises where the program exits 1 for a machine it cannot read: a root
    that does not open (as _root()), or no sys/bus/pci/devices/ in it
    (FileNotFoundError naming that folder). The library answers both as a
    machine without GPUs; the package, like the program, tells them apart
    from one by the library's own rule (kestrel_machine_readable). A folder
    that is there but cannot be read makes the calls themselves fail."""
    root = _root()
    if _lib.kestrel_machine_readable() != 0:
        missing = _os.path.join(root, "sys/bus/pci/devices")
        raise FileNotFoundError(_errno.ENOENT, _os.strerror(_errno.ENOENT), missing)


def _stands(empty: bool) -> None:
    """An empty answer stands only on a machine that can be read: the program
    looks at the machine after an empty answer alone, and so does the package.
    The root was opened before the call (_root()), so that one that does not
    open raises naming it, also where the library says only that a read
    failed."""
    if empty:
        _machine()


def _number(call: _Callable[..., int], *arguments: object) -> int:
    """What a call of libkestrel-c that tells a failed read through errno
    answers: OSError (EIO) when a read failed, MemoryError when memory ran out."""
    _ctypes.set_errno(0)
    number = call(*arguments)
    error = _ctypes.get_errno()
    if error == _errno.ENOMEM:
        raise MemoryError("libkestrel-c ran out of memory")
    if error != 0:
        raise OSError(error, "the machine could not be read whole")
    return number


def _int32(name: str, value: object) -> int:
    """`value` as a signed 32-bit int: TypeError for what is not an integer
    (a bool included: a flag where a number is meant is a mistake), ValueError
    outside the range."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        number = _operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    if not -(2**31) <= number < 2**31:
        raise ValueError(f"{name} must be a signed 32-bit number, not {number}")
    return number


def _report(make: _Callable[[_ctypes.c_void_p], int]) -> dict[str, str]:
    handle = _ctypes.c_void_p()
    _check(make(_ctypes.byref(handle)))
    try:
        count = _lib.kestrel_report_count(handle)
        return {
            _text(_lib.kestrel_report_key(handle, i)): _text(_lib.kestrel_report_value(handle, i))
            for i in range(count)
        }
    finally:
        _lib.kestrel_report_free(handle)


def _machine_report(make: _Callable[[_ctypes.c_void_p], int]) -> dict[str, str]:
    """A report of the machine's GPUs: an empty one raises where the machine
    cannot be read (_machine())."""
    _root()
    report = _report(make)
    _stands(not report)
    return report


def static_report() -> dict[str, str]:
    """Device id, revision id and model of each discrete GPU ("GFXn_device-id",
    "GFXn_revision-id", "GFXn_model"); empty on an unknown board. OSError when
    the machine could not be read whole (never a partial report), as for
    every report and gpus(). FileNotFoundError, NotADirectoryError or
    PermissionError when the root does not open, FileNotFoundError when it
    has no sys/bus/pci/devices/, as for every function that reads the machine
    (all but update_log() and the nvram_* ones)."""
    return _machine_report(_lib.kestrel_static_report)


def firmware_list() -> dict[str, str]:
    """Each discrete GPU's firmware version ("GFXn_ATY_EFIVersionROMB" on boards
    of type 1 and 3, "GFXn_ATY_ROM#" on type 2)."""
    return _machine_report(_lib.kestrel_firmware_list)


def dynamic_report() -> dict[str, str]:
    """Firmware versions and the update log "GFX_RPR-log", then DELETES the
    firmware variables GPUROM and PSFU_STATUS: keep what it answers, the
    update's outcome is gone afterwards."""
    return _machine_report(_lib.kestrel_dynamic_report)


def update_log() -> dict[str, str]:
    """The update log alone, {"GFX_RPR-log": ...}; reads the firmware variables
    and deletes nothing. The variables are this host's whatever the root, so
    a root that cannot be read raises nothing here."""
    return _report(_lib.kestrel_update_log)


def board(*, record: bool = False) -> Board:
    """The board identifier and configuration type. With record=True, on a
    known board, it also WRITES "Type1", "Type2" or "Type3" to GPUROM; record
    must be a bool (TypeError otherwise), since a stray value would write.
    OSError when the identifier could not be read (nothing is written then).
    The machine is looked at first, as the program does."""
    if not isinstance(record, bool):
        raise TypeError(f"record must be a bool, not {type(record).__name__}")
    _machine()
    identifier = _ctypes.c_void_p()
    _check(_lib.kestrel_board_id(_ctypes.byref(identifier)))
    try:
        text = _text(_ctypes.string_at(identifier)) if identifier.value else None
    finally:
        _lib.kestrel_free(identifier)
    return Board(text, _number(_lib.kestrel_config_type, record))


def asic_subsystem_id() -> int:
    """The ASIC subsystem identifier of the last discrete GPU that has one; 0
    when none has it. OSError when a read failed."""
    _root()
    number = _number(_lib.kestrel_ssid)
    _stands(number == 0)
    return number


def ssid() -> int:
    """asic_subsystem_id() under its name until release 1.2, that of the
    command `kestrel ssid`; deprecated."""
    return asic_subsystem_id()


_AWAKE = {1: True, 0: False}


def _unavailable(handle: _ctypes.c_void_p, position: int) -> _Mapping[str, tuple[str, str]]:
    facts = {}
    for at in range(_lib.kestrel_gpu_unavailable_count(handle, position)):
        error = _ctypes.c_int()
        path = _ctypes.c_char_p()
        name = _lib.kestrel_gpu_unavailable(
            handle, position, at, _ctypes.byref(error), _ctypes.byref(path)
        )
        code = _errno.errorcode.get(error.value, str(error.value))
        facts[_text(name)] = (code, _text(path.value))
    return facts


# Kinds of a fact reached by name (kestrel_fact_kind).
_FACT_NUMBER, _FACT_HEX_ID, _FACT_FLAG, _FACT_MAP = 1, 2, 4, 5


def _fact_value(kind: int, text: str) -> object:
    if kind == _FACT_NUMBER:
        return int(text)
    if kind == _FACT_HEX_ID:
        return int(text, 16)
    if kind == _FACT_FLAG:
        return text == "1"
    if kind == _FACT_MAP:
        return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
    return text


def _facts(handle: _ctypes.c_void_p, position: int) -> _Mapping[str, object]:
    found = {}
    kind = _ctypes.c_int()
    at = 0
    while (name := _lib.kestrel_gpu_fact_name(at, _ctypes.byref(kind))) is not None:
        text = _text(_lib.kestrel_gpu_fact(handle, position, name))
        found[_text(name)] = None if text is None else _fact_value(kind.value, text)
        at += 1
    return found


def _gpu(handle: _ctypes.c_void_p, position: int) -> Gpu:
    gpu = _lib.kestrel_gpu_at(handle, position).contents
    facts = dict(_facts(handle, position))
    named = {each.name: facts.pop(each.name) for each in _fields(Gpu) if each.name in facts}
    return Gpu(
        index=f"{_INDEX_PREFIX}{gpu.index}" if gpu.has_index else None,
        address=_text(gpu.address),
        discrete=gpu.discrete,
        awake=_AWAKE.get(_lib.kestrel_gpu_awake(handle, position)),
        facts=facts,
        unavailable=_unavailable(handle, position),
        **named,
    )


def gpus() -> list[Gpu]:
    """Every display controller: discrete GPUs first in index order, then the
    others. OSError as for static_report()."""
    _root()
    handle = _ctypes.c_void_p()
    _check(_lib.kestrel_gpus(_ctypes.byref(handle)))
    try:
        listed = [_gpu(handle, i) for i in range(_lib.kestrel_gpu_count(handle))]
    finally:
        _lib.kestrel_gpu_list_free(handle)
    _stands(not listed)
    return listed


# "[DDDD:]BB:dd.f" as a person writes it: hex digits of either case, leading
# zeros optional, the domain 0 when left out.
_PCI_ADDRESS = _re.compile(
    r"(?:([0-9A-Fa-f]{1,8}):)?([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,2})\.([0-7])"
)


def _pci_address(text: str) -> tuple[int, int, int, int]:
    """(domain, bus, device, function) of `text`, the program's grammar of a
    written address: the device at most 1f, the function 0 to 7, nothing
    around it. ValueError for anything else."""
    parts = _PCI_ADDRESS.fullmatch(text)
    if parts is None or int(parts[3], 16) > 0x1F:
        raise ValueError(f"not a PCI address: {text!r}")
    return (int(parts[1] or "0", 16), int(parts[2], 16), int(parts[3], 16), int(parts[4], 16))


def gpu(address: str) -> Gpu:
    """The display controller at the PCI address "DDDD:BB:dd.f" or "BB:dd.f"
    (either case, leading zeros optional). KeyError (a LookupError) when no
    display controller is there, ValueError for a text that is no address,
    TypeError for what is not a str; OSError as for gpus()."""
    if not isinstance(address, str):
        raise TypeError(f"address must be a str, not {type(address).__name__}")
    wanted = _pci_address(address)
    for each in gpus():
        if each.address is not None and _pci_address(each.address) == wanted:
            return each
    raise KeyError(address)


def nvram_delete() -> None:
    """DELETES the firmware variables GPUROM, then PSFU_STATUS."""
    _lib.kestrel_nvram_delete()


def nvram_setstring(text: _Union[str, bytes]) -> None:
    """WRITES GPUROM=text (no shell sees it; a str as UTF-8). TypeError for a
    text that is neither str nor bytes; ValueError, writing nothing, for one
    holding a zero byte or longer than the kernel passes (131064 bytes)."""
    if isinstance(text, str):
        raw = text.encode("utf-8", "surrogateescape")
    elif isinstance(text, bytes):
        raw = text
    else:
        raise TypeError(f"text must be str or bytes, not {type(text).__name__}")
    # The library refuses, writing nothing, a text with a zero byte or too long.
    _check(_lib.kestrel_nvram_setstring(raw, len(raw)))


def nvram_setfromto(first: int, second: int) -> None:
    """WRITES GPUROM as "v<first>v<second>", each number at least three digits.
    TypeError for what is not an int, ValueError outside the signed 32-bit range."""
    _lib.kestrel_nvram_setfromto(_int32("first", first), _int32("second", second))


def version() -> str:
    """The loaded library's release, "MAJOR.MINOR.PATCH"."""
    return _text(_lib.kestrel_version())


def __dir__() -> list[str]:
    # The public API and the module's dunders, none of the private helpers.
    return sorted({*__all__, *(name for name in globals() if name.startswith("__"))})
