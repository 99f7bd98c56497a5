# SPDX-License-Identifier: MIT
"""Importing the package: the library it needs, what it says when that is
missing or too old, the version, and what help() shows."""

from __future__ import annotations

import ctypes
import os
import pydoc
import subprocess
import sys

import pytest

import kestrel
from kestrel import _library


def _import_with(library: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", "import kestrel"],
        env=dict(os.environ, KESTREL_C_LIBRARY=library),
        capture_output=True,
        text=True,
        timeout=60,
    )


@pytest.mark.parametrize(
    "library, fault",
    [
        ("/nonexistent/libkestrel-c.so.1", "cannot load /nonexistent/libkestrel-c.so.1"),
        ("libc.so.6", "libc.so.6 has no kestrel_static_report"),
    ],
)
def test_a_missing_or_foreign_library_fails_the_import(library: str, fault: str) -> None:
    done = _import_with(library)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: ") and fault in last, done.stderr
    assert f"libkestrel-c1 (Debian package) at least version {_library.NEEDED_RELEASE}" in last
    assert "KESTREL_C_LIBRARY" in last


class _Function:
    """A stand-in for a ctypes function: takes restype and argtypes, answers `value`."""

    def __init__(self, value: int = 0) -> None:
        self.value = value

    def __call__(self) -> int:
        return self.value


class _OldLibrary:
    """A library with every function whose GPU record ends `missing` bytes
    short, or that lacks `absent`."""

    _name = "libkestrel-c.so.1"

    def __init__(self, missing: int = 0, absent: str | None = None) -> None:
        for function in _library._SIGNATURES:
            if function != absent:
                setattr(self, function, _Function())
        if absent != "kestrel_gpu_struct_size":
            self.kestrel_gpu_struct_size = _Function(ctypes.sizeof(_library.Gpu) - missing)


@pytest.mark.parametrize(
    "library, fault",
    [
        (_OldLibrary(absent="kestrel_gpu_struct_size"), "has no kestrel_gpu_struct_size"),
        (_OldLibrary(absent="kestrel_gpus"), "has no kestrel_gpus"),
        (_OldLibrary(missing=16), "fills a GPU record of"),  # 1.0's ends after model
        (_OldLibrary(missing=1), "fills a GPU record of"),
    ],
)
def test_a_library_older_than_the_package_is_an_import_error(library, fault: str) -> None:
    with pytest.raises(ImportError, match=fault) as raised:
        _library.bind(library)
    assert _library.NEEDED in str(raised.value)


def test_a_library_with_a_larger_record_is_taken() -> None:
    newer = _OldLibrary(missing=-8)  # a later release may add fields at the end
    assert _library.bind(newer) is newer
    assert newer.kestrel_gpus.argtypes == _library._SIGNATURES["kestrel_gpus"][1]


def test_the_loaded_library_fills_the_record_the_package_reads() -> None:
    assert kestrel._lib.kestrel_gpu_struct_size() == ctypes.sizeof(_library.Gpu)


def test_the_version_is_the_project_release() -> None:
    assert kestrel.__version__ == os.environ["KESTREL_VERSION"]
    assert kestrel.version() == os.environ["KESTREL_VERSION"]


def test_help_shows_plain_types() -> None:
    text = pydoc.render_doc(kestrel, renderer=pydoc.plaintext)
    assert "ForwardRef" not in text
    assert "board_id: Optional[str]" in text
    assert "board(*, record: bool = False) -> kestrel.Board" in text

