# SPDX-License-Identifier: MIT
"""Children forked by multiprocessing while a thread of the parent is inside
a call (a dynamic report waiting on a slow `nvram`, static reports in a loop)
call the library at once."""

from __future__ import annotations

import contextlib
import multiprocessing
import os
import threading
import time
from collections.abc import Iterator
from pathlib import Path

import pytest

import kestrel
from conftest import FakeNvram

CHILDREN = 3


def asan_runtime_loaded() -> bool:
    """Whether this interpreter has AddressSanitizer's runtime loaded (the
    sanitizer build preloads it). That runtime keeps no lock of its allocator
    across fork: a child forked while another thread allocates can find one
    held for ever, whatever the library does."""
    with open("/proc/self/maps", encoding="utf-8") as maps:
        return any("libasan" in line for line in maps)


class ReportsInALoop(threading.Thread):
    """Static reports one after another until stopped."""

    def __init__(self) -> None:
        super().__init__()
        self.stopped = threading.Event()
        self.may_call = threading.Event()
        self.may_call.set()
        self.parked = threading.Event()

    def run(self) -> None:
        while not self.stopped.is_set():
            if not self.may_call.is_set():
                self.parked.set()
                self.may_call.wait()
                continue
            kestrel.static_report()

    @contextlib.contextmanager
    def between_calls(self) -> Iterator[None]:
        """Holds the thread outside the library while the block runs: a thread
        that only waits for the interpreter's lock allocates nothing."""
        self.parked.clear()
        self.may_call.clear()
        self.parked.wait()
        try:
            yield
        finally:
            self.may_call.set()

    def stop(self) -> None:
        self.stopped.set()
        self.may_call.set()
        self.join()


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
    reporter = ReportsInALoop()
    # Under AddressSanitizer only the dynamic report is in flight at each fork:
    # it waits for its command's output, allocating nothing, where the static
    # reports allocate all the time.
    forking = reporter.between_calls if asan_runtime_loaded() else contextlib.nullcontext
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
            with forking():
                process.start()
            process.join(timeout=60)
            if process.exitcode is None:
                process.kill()
                process.join()
            assert process.exitcode == 0, "the child's calls did not return"
            assert receiver.poll() and receiver.recv() is True
            assert dynamic.is_alive(), "the child waited for the parent's command"
    finally:
        reporter.stop()
        dynamic.join()
