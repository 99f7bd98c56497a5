# SPDX-License-Identifier: MIT
"""Every entry point of the package, on a machine holding every file that
wakes a GPU, opens none of them (the watch tool lays the machine out and
watches its opens, since Python cannot see the platform's)."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

from conftest import FakeNvram

EVERY_ENTRY_POINT = """
import kestrel
answers = [kestrel.static_report(), kestrel.firmware_list(), kestrel.update_log(),
           kestrel.dynamic_report(), kestrel.ssid(), kestrel.board(), kestrel.gpus(),
           kestrel.version()]
kestrel.board(record=True)
kestrel.nvram_setstring("v003v012")
kestrel.nvram_setfromto(3, 12)
kestrel.nvram_delete()
assert answers[0] and answers[1] and answers[6], answers
"""


@pytest.mark.parametrize("board", [[], ["--type2"]], ids=["dmi-type1", "devicetree-type2"])
def test_no_entry_point_opens_a_waking_file(nvram: FakeNvram, board: list[str]) -> None:
    done = subprocess.run(
        [os.environ["KESTREL_NO_WAKE_WATCH"], *board, sys.executable, "-c", EVERY_ENTRY_POINT],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    assert "0 waking files opened" in done.stderr
