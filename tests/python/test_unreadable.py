# SPDX-License-Identifier: MIT
"""A machine that cannot be read whole gives OSError, never a partial answer."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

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

    refused = 0
    for call in (kestrel.static_report, kestrel.gpus):
        whole = call()
        for spare in range(16):
            answer = under_limit(call, spare)
            if answer is OSError:
                refused += 1
            elif answer != whole:
                sys.exit(f"{call.__name__}, {spare} spare descriptors: partial {answer!r}")
    sys.exit(0 if refused else "no limit made a read fail")
    """
)


def test_a_descriptor_limit_gives_the_whole_answer_or_oserror() -> None:
    environment = dict(os.environ, KESTREL_FSROOT=str(TYPE1))
    done = subprocess.run(
        [sys.executable, "-c", CHILD], env=environment, capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
