# SPDX-License-Identifier: MIT
"""A machine that cannot be read whole gives OSError, never a partial answer."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import kestrel
import pytest

from conftest import TYPE1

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


def overfill(folder: Path) -> None:
    """Fills `folder` to 65,537 entries: one more than a listing, or the board
    identifier's search, reads."""
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(65537 - len(os.listdir(folder))):
        (folder / f"pad-{i}").touch()


def known_board_with_a_gpu(root: Path) -> None:
    """A known board (by DMI) with one discrete GPU that has a subsystem id."""
    (root / "sys/class/dmi/id").mkdir(parents=True)
    (root / "sys/class/dmi/id/board_name").write_text("Kor-3F1C08A2B7D45E90\n")
    device = root / "sys/devices/pci0000:03/0000:03:00.0"
    (device / "of_node").mkdir(parents=True)
    for name, text in (("class", "0x030000"), ("vendor", "0x7a11"), ("device", "0x3c4d")):
        (device / name).write_text(text + "\n")
    (device / "of_node/ATY,AsicSubSystemID").write_bytes(b"\x00\x00\x01\x02")
    (root / "sys/bus/pci/devices").mkdir(parents=True)
    (root / "sys/bus/pci/devices/0000:03:00.0").symlink_to("../../../devices/pci0000:03/0000:03:00.0")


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
    overfill(tmp_path / overfilled)
    with pytest.raises(OSError):
        kestrel.ssid()
    if board_reads:
        assert kestrel.board() == kestrel.Board("Kor-3F1C08A2B7D45E90", 1)
    else:
        with pytest.raises(OSError):
            kestrel.board()
