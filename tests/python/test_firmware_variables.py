# SPDX-License-Identifier: MIT
"""What the package runs through the fake `nvram`: deletions, writes, refusals."""

from __future__ import annotations

from pathlib import Path

import pytest

import kestrel
from conftest import FakeNvram, kestrel_json

LOG = "GFX_RPR-log"


def test_dynamic_report_reads_the_log_then_deletes_both_variables(nvram: FakeNvram) -> None:
    nvram.set("GPUROM", b"Type1")
    nvram.set("PSFU_STATUS", b"1")
    nvram.set("OTHER", b"kept")
    answer = kestrel.dynamic_report()
    assert answer[LOG].startswith("Type1 1 ")
    assert nvram.names() == ["OTHER"]
    # Past the log, the firmware entries are the program's (its run finds the
    # variables gone, so its log differs).
    printed = kestrel_json("dynamic", "--delete", "--this-host")
    assert {k: v for k, v in answer.items() if k != LOG} == {k: v for k, v in printed.items() if k != LOG}


def test_update_log_reads_and_deletes_nothing(nvram: FakeNvram) -> None:
    nvram.set("GPUROM", b"v001v002")
    nvram.set("PSFU_STATUS", b"0")
    answer = kestrel.update_log()
    assert list(answer) == [LOG]
    assert answer[LOG].startswith("v001v002 0 ")
    assert nvram.names() == ["GPUROM", "PSFU_STATUS"]


def test_bytes_that_are_not_utf8_come_back_as_surrogate_escapes(
    nvram: FakeNvram, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setenv("LC_ALL", "C")  # else grep calls the listing binary and prints no line
    kestrel.nvram_setstring(b"\xffrom")
    assert nvram.get("GPUROM") == b"\xffrom"
    log = kestrel.update_log()[LOG]
    assert log.startswith("\udcffrom ")
    assert log.encode("utf-8", "surrogateescape").startswith(b"\xffrom ")


@pytest.mark.parametrize(
    "write, expected",
    [
        (lambda: kestrel.nvram_setstring("v1 $(touch x); x"), b"v1 $(touch x); x"),
        (lambda: kestrel.nvram_setstring(""), b""),
        (lambda: kestrel.nvram_setfromto(1, 22), b"v001v022"),
        (lambda: kestrel.nvram_setfromto(-5, 1234), b"v-05v1234"),
        (lambda: kestrel.board(record=True), b"Type1"),
    ],
)
def test_writes_set_gpurom(nvram: FakeNvram, write, expected: bytes) -> None:
    write()
    assert nvram.get("GPUROM") == expected


def test_board_without_recording_runs_nothing(nvram: FakeNvram) -> None:
    assert kestrel.board() == kestrel.Board("Kor-3F1C08A2B7D45E90", 1)
    assert not nvram.invoked()


def test_nvram_delete_deletes_both_variables(nvram: FakeNvram) -> None:
    nvram.set("GPUROM", b"Type1")
    nvram.set("PSFU_STATUS", b"1")
    kestrel.nvram_delete()
    assert nvram.names() == []


def test_an_unknown_board_deletes_nothing(nvram: FakeNvram, monkeypatch: pytest.MonkeyPatch, machine: Path) -> None:
    monkeypatch.setenv("KESTREL_FSROOT", str(machine.parent / "unknown-board"))
    nvram.set("GPUROM", b"Type1")
    assert kestrel.dynamic_report() == {}
    assert nvram.names() == ["GPUROM"]
