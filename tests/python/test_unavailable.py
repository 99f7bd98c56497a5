# SPDX-License-Identifier: MIT
"""A fact the kernel refuses to give is unavailable, with its reason; the GPU
and its other facts stay listed."""

import errno
import os
import subprocess
import sys

import pytest

from conftest import MACHINES

SHOW = (
    "import kestrel\n"
    "gpu = kestrel.gpus()[0]\n"
    "print(gpu.address, gpu.unique_id, gpu.rom_version, gpu.awake, sorted(gpu.unavailable.items()))\n"
)


def _run(code: str, machine: str, refused: str | None) -> str:
    env = dict(os.environ, KESTREL_FSROOT=str(MACHINES / machine))
    if refused is not None:
        # After a sanitizer runtime the tests may preload already.
        preload = [env.get("LD_PRELOAD", ""), os.environ["KESTREL_REFUSE_READ"]]
        env |= {"LD_PRELOAD": " ".join(p for p in preload if p), "KESTREL_REFUSE": refused}
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def _listed(refused: str | None) -> str:
    return _run(SHOW, "amdgpu-awake", refused)


@pytest.mark.parametrize("error", [errno.EPERM, errno.EBUSY, errno.EIO])
def test_a_refused_unique_id_is_unavailable_and_nothing_else(error: int) -> None:
    assert _listed(None) == "0000:03:00.0 5e3a9c07d1b48f26 113-D71407-102 True []"
    path = "sys/bus/pci/devices/0000:03:00.0/unique_id"
    assert _listed(f"unique_id:{error}") == (
        f"0000:03:00.0 None 113-D71407-102 True "
        f"[('unique_id', ('{errno.errorcode[error]}', '{path}'))]"
    )


def test_the_reports_stay_whole_or_empty() -> None:
    """The firmware list of a type 2 board is made of each GPU's ROM version:
    one refused costs the whole list, which says it could not be read."""
    code = (
        "import kestrel\n"
        "try:\n"
        "    print(sorted(kestrel.firmware_list()))\n"
        "except OSError as error:\n"
        "    print('OSError')\n"
        "print([gpu.rom_version for gpu in kestrel.gpus()])\n"
    )
    whole = _run(code, "type2-two-gpus", None).splitlines()
    assert whole[0] == "['GFX0_ATY_ROM#', 'GFX1_ATY_ROM#']"
    refused = _run(code, "type2-two-gpus", f"vbios_version:{errno.EIO}").splitlines()
    assert refused == ["OSError", "[None, None]"]
