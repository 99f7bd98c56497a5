# SPDX-License-Identifier: MIT
"""A machine that cannot be read whole gives OSError, never a partial answer."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import kestrel
import pytest

from conftest import TYPE1, known_board_with_a_gpu, overfill

# Run apart: the descriptor limit is the process's own.
CHILD = textwrap.dedent(
    """
    import os, resource, sys
    import kestrel

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)

    def under_limit(call, spare):
        open_now = len(os.listdir("/proc/self/fd"))
        resource.setrlimit(resource.RLIMIT_NOFILE, (open_now + spare, hard))
        try:
            return call()
        except OSError:
            return OSError
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))

    for call in (kestrel.static_report, kestrel.gpus, kestrel.board, kestrel.ssid):
        whole = call()
        refused = 0
        for spare in range(16):
            answer = under_limit(call, spare)
            if answer is OSError:
                refused += 1
            elif answer != whole:
                sys.exit(f"{call.__name__}, {spare} spare descriptors: partial {answer!r}")
        if not refused:
            sys.exit(f"{call.__name__}: no limit made a read fail")
    """
)


def test_a_descriptor_limit_gives_the_whole_answer_or_oserror() -> None:
    environment = dict(os.environ, KESTREL_FSROOT=str(TYPE1))
    done = subprocess.run(
        [sys.executable, "-c", CHILD], env=environment, capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize(
    "overfilled, board_reads",
    [
        # The devices are no part of the board.
        ("sys/bus/pci/devices", True),
        # Where a device tree is, it holds the board identifier.
        ("sys/firmware/devicetree/base", False),
    ],
)
def test_a_folder_over_the_bound_gives_oserror(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch, overfilled: str, board_reads: bool
) -> None:
    known_board_with_a_gpu(tmp_path)
    monkeypatch.setenv("KESTREL_FSROOT", str(tmp_path))
    assert kestrel.ssid() == 0x102
    try:
        overfill(tmp_path / overfilled)
        with pytest.raises(OSError):
            kestrel.ssid()
        if board_reads:
            assert kestrel.board() == kestrel.Board("Kor-3F1C08A2B7D45E90", 1)
        else:
            with pytest.raises(OSError):
                kestrel.board()
    finally:
        # Not kept as pytest keeps its folders: a few such runs fill a small
        # /tmp's inodes.
        shutil.rmtree(tmp_path / overfilled, ignore_errors=True)
