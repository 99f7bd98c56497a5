# SPDX-License-Identifier: MIT
"""Children forked by multiprocessing while a thread of the parent is inside
a call (a dynamic report waiting on a slow `nvram`, static reports in a loop)
call the library at once."""

from __future__ import annotations

import multiprocessing
import os
import threading
import time
from pathlib import Path

import pytest

import kestrel
from conftest import FakeNvram

CHILDREN = 3


def quiet_answers() -> tuple:
    """The calls that run no command."""
    return (kestrel.static_report(), kestrel.firmware_list(), kestrel.ssid(), kestrel.board(), kestrel.gpus())


def every_call(expected: tuple, store: str, answers) -> None:
    """In the child: every kind of call, the fake tool quick and its store the
    child's own; sends whether the answers are right."""
    os.environ.pop("FAKE_NVRAM_MODE", None)
    os.environ["FAKE_NVRAM_STATE"] = store
    right = quiet_answers() == expected
    right = right and "GFX_RPR-log" in kestrel.dynamic_report()
    right = right and "GFX_RPR-log" in kestrel.update_log()
    kestrel.nvram_setstring("Forked")
    kestrel.nvram_setfromto(1, 2)
    kestrel.board(record=True)
    kestrel.nvram_delete()
    answers.send(right)


def test_children_forked_beside_calls_in_flight_call_at_once(
    nvram: FakeNvram, tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    expected = quiet_answers()
    assert expected[0] and expected[2] != 0
    nvram.set("GPUROM", b"Type1")
    nvram.set("PSFU_STATUS", b"1")
    # Each listing then takes a few seconds, long past what the children need.
    monkeypatch.setenv("FAKE_NVRAM_MODE", "slow")
    dynamic = threading.Thread(target=kestrel.dynamic_report)
    stop = threading.Event()

    def report_in_a_loop() -> None:
        while not stop.is_set():
            kestrel.static_report()

    reporter = threading.Thread(target=report_in_a_loop)
    dynamic.start()
    reporter.start()
    try:
        while not nvram.invoked():
            time.sleep(0.001)
        context = multiprocessing.get_context("fork")
        for child in range(CHILDREN):
            store = tmp_path / f"child{child}"
            (store / "vars").mkdir(parents=True)
            receiver, sender = context.Pipe(duplex=False)
            process = context.Process(target=every_call, args=(expected, str(store), sender))
            process.start()
            process.join(timeout=60)
            if process.exitcode is None:
                process.kill()
                process.join()
            assert process.exitcode == 0, "the child's calls did not return"
            assert receiver.poll() and receiver.recv() is True
            assert dynamic.is_alive(), "the child waited for the parent's command"
    finally:
        stop.set()
        reporter.join()
        dynamic.join()
