# SPDX-License-Identifier: MIT
"""Bad arguments are answered as Python answers them, at once and before anything runs."""

from __future__ import annotations

import faulthandler
from collections.abc import Iterator

import pytest

import kestrel
from conftest import FakeNvram

TOO_LONG = "x" * (131072 - len("GPUROM=") - 1 + 1)  # one byte past what the kernel passes


class Index:
    """An integer that is not an int, as numpy's are."""

    def __index__(self) -> int:
        return 7


BAD_ARGUMENTS = [
    # A number that is not an int; a loop over a range would take minutes here.
    (lambda: kestrel.nvram_setfromto("1", 2), TypeError),
    (lambda: kestrel.nvram_setfromto(1.5, 2), TypeError),
    (lambda: kestrel.nvram_setfromto(1, 2.0), TypeError),
    (lambda: kestrel.nvram_setfromto(None, 2), TypeError),
    (lambda: kestrel.nvram_setfromto(True, 2), TypeError),
    (lambda: kestrel.nvram_setfromto(1, False), TypeError),
    (lambda: kestrel.nvram_setfromto(1j, 2), TypeError),
    # An int out of range, however far out.
    (lambda: kestrel.nvram_setfromto(2**31, 0), ValueError),
    (lambda: kestrel.nvram_setfromto(0, -(2**31) - 1), ValueError),
    (lambda: kestrel.nvram_setfromto(10**100000, 0), ValueError),
    # A text that is neither str nor bytes.
    (lambda: kestrel.nvram_setstring(123), TypeError),
    (lambda: kestrel.nvram_setstring(None), TypeError),
    (lambda: kestrel.nvram_setstring(bytearray(b"Type1")), TypeError),
    (lambda: kestrel.nvram_setstring(["Type1"]), TypeError),
    # A text the tool cannot get whole.
    (lambda: kestrel.nvram_setstring("before\0after"), ValueError),
    (lambda: kestrel.nvram_setstring(b"end\0"), ValueError),
    (lambda: kestrel.nvram_setstring(TOO_LONG), ValueError),
    (lambda: kestrel.nvram_setstring(TOO_LONG.encode()), ValueError),
    (lambda: kestrel.nvram_setstring("é" * 65533), ValueError),  # short in characters, not in bytes
    # record is a keyword and a bool.
    (lambda: kestrel.board(True), TypeError),
    (lambda: kestrel.board(record="yes"), TypeError),
    (lambda: kestrel.board(record=1), TypeError),
    (lambda: kestrel.board(record=None), TypeError),
    (lambda: kestrel.board(recrod=True), TypeError),
]


@pytest.fixture
def hang_guard() -> Iterator[None]:
    """Ends the process with a traceback when a call hangs: a watchdog thread,
    since a loop inside the interpreter's C code never lets a signal through."""
    faulthandler.dump_traceback_later(30, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


@pytest.mark.parametrize("call, error", BAD_ARGUMENTS)
def test_a_bad_argument_raises_and_runs_nothing(
    nvram: FakeNvram, hang_guard: None, call, error: type
) -> None:
    nvram.set("GPUROM", b"old")
    with pytest.raises(error):
        call()
    assert nvram.get("GPUROM") == b"old"
    assert not nvram.invoked()


@pytest.mark.parametrize(
    "write, expected",
    [
        (lambda: kestrel.nvram_setfromto(Index(), -(2**31)), b"v007v-2147483648"),
        (lambda: kestrel.nvram_setfromto(2**31 - 1, 0), b"v2147483647v000"),
        (lambda: kestrel.nvram_setstring(TOO_LONG[1:]), TOO_LONG[1:].encode()),
        (lambda: kestrel.board(record=False), b"old"),
    ],
    ids=["__index__", "32-bit-ends", "longest-text", "no-record"],
)
def test_the_edges_of_what_is_taken(nvram: FakeNvram, write, expected: bytes) -> None:
    nvram.set("GPUROM", b"old")
    write()
    assert nvram.get("GPUROM") == expected
