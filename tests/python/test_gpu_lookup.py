# SPDX-License-Identifier: MIT
"""kestrel.gpu(address): the program's grammar of a written PCI address."""

from __future__ import annotations

from pathlib import Path

import kestrel
import pytest

# The cases of the program's parser, as a person writes an address: the
# parts, or None for a text that is no address.
WRITTEN = [
    ("0000:00:02.0", (0, 0, 2, 0)),
    ("0000:03:00.1", (0, 3, 0, 1)),
    ("0001:00:00.0", (1, 0, 0, 0)),
    ("0000:ff:1f.7", (0, 0xFF, 0x1F, 7)),
    ("0000:0A:00.0", (0, 0x0A, 0, 0)),
    ("10000:00:02.0", (0x10000, 0, 2, 0)),
    ("ffffffff:01:00.0", (0xFFFFFFFF, 1, 0, 0)),
    ("FFFFFFFF:01:00.0", (0xFFFFFFFF, 1, 0, 0)),
    ("00010000:03:00.0", (0x10000, 3, 0, 0)),
    ("03:00.0", (0, 3, 0, 0)),
    ("3:0.0", (0, 3, 0, 0)),
    ("0:3:0.0", (0, 3, 0, 0)),
    ("000:00:02.0", (0, 0, 2, 0)),
    ("0000:0:02.0", (0, 0, 2, 0)),
    ("0000:00:2.0", (0, 0, 2, 0)),
    ("0a:1F.7", (0, 0x0A, 0x1F, 7)),
    ("10000:3:0.0", (0x10000, 3, 0, 0)),
    *(
        (text, None)
        for text in [
            "100000000:01:00.0", "0000:000:02.0", "100:00.0", "0000:00:20.0",
            "0000:00:02.8", "0000:00:02.a", "0000:00:02.00", "0000:0g:02.0",
            "0000:00:02.0x", " 0000:00:02.0", "0000:00:02.0\n", "0000:00-02.0",
            "0000.00:02:0", "-000:00:02.0", "+3:00.0", "0x3:00.0", "0:0:03:00.0",
            ":03:00.0", "03:00", "03:00.", "03:", "*:00.0", "03:*.0", "0000:00:02",
            "pci0000:00", "", "0000:0_3:00.0", "٠٣:00.0",
        ]
    ),
]


@pytest.mark.parametrize("text, parts", WRITTEN)
def test_an_address_is_read_as_the_program_reads_it(text: str, parts) -> None:
    if parts is None:
        with pytest.raises(ValueError):
            kestrel._pci_address(text)
    else:
        assert kestrel._pci_address(text) == parts


@pytest.mark.parametrize("machine", ["type1-two-gpus", "six-gpus-four-domains"], indirect=True)
def test_every_listed_gpu_is_found_by_each_form_of_its_address(machine: Path) -> None:
    listed = kestrel.gpus()
    assert listed
    for each in listed:
        domain, rest = each.address.split(":", 1)
        forms = [each.address, each.address.upper(), f"{int(domain, 16):x}:{rest}"]
        if int(domain, 16) == 0:
            forms.append(rest)
        for form in forms:
            assert kestrel.gpu(form) == each, form


@pytest.mark.parametrize("machine", ["six-gpus-four-domains"], indirect=True)
def test_an_address_without_a_gpu_or_of_another_domain_is_a_lookup_error(machine: Path) -> None:
    # 05:00.0 is in domain 0, and 4:05:00.0 has no function 1.
    for absent in ["0000:99:00.0", "4:05:00.1", "05:00.0"]:
        with pytest.raises(LookupError):
            kestrel.gpu(absent)


def test_what_is_no_address_is_refused_before_any_read(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("KESTREL_FSROOT", "/nonexistent")
    with pytest.raises(ValueError):
        kestrel.gpu("03:00")
    with pytest.raises(TypeError):
        kestrel.gpu(b"03:00.0")
