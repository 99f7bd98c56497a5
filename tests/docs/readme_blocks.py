# SPDX-License-Identifier: MIT
"""The marked blocks of the README: an HTML comment `<!-- KIND: key=value
key="a value" flag -->` on a line of its own, then a code block (fenced, or
indented by four spaces), which the comment says how to check."""

from __future__ import annotations

import re
import shlex
from dataclasses import dataclass
from pathlib import Path

_MARKER = re.compile(r"<!-- (\w+): (.*) -->")
_INDENT = "    "


@dataclass
class Block:
    kind: str
    settings: dict[str, str]  # a flag without a value maps to ""
    text: str  # the block's lines, each ending with a line feed
    line: int  # the README line of the marker, from 1

    def where(self) -> str:
        shown = " ".join(f"{k}={v!r}" if v else k for k, v in self.settings.items())
        return f"README.md:{self.line} ({self.kind}: {shown})"


def _settings(text: str) -> dict[str, str]:
    pairs = {}
    for word in shlex.split(text):
        key, _, value = word.partition("=")
        pairs[key] = value
    return pairs


def _code_block(lines: list[str], start: int) -> list[str]:
    """The code block that begins at or after `start` (blank lines skipped)."""
    at = start
    while at < len(lines) and not lines[at].strip():
        at += 1
    if at == len(lines):
        raise ValueError(f"README.md:{start}: a marker without a code block after it")
    if lines[at].startswith("```"):
        end = next(i for i in range(at + 1, len(lines)) if lines[i].startswith("```"))
        return lines[at + 1 : end]
    if not lines[at].startswith(_INDENT):
        raise ValueError(f"README.md:{at + 1}: a marker followed by prose, not a code block")
    block = []
    for line in lines[at:]:
        if line.strip() and not line.startswith(_INDENT):
            break
        block.append(line[len(_INDENT) :])
    while block and not block[-1].strip():
        block.pop()
    return block


def blocks(readme: Path, kind: str) -> list[Block]:
    """Every block of the README marked as `kind`, in order."""
    lines = readme.read_text(encoding="utf-8").splitlines()
    found = []
    for at, line in enumerate(lines):
        marker = _MARKER.fullmatch(line.strip())
        if marker and marker[1] == kind:
            text = "".join(each + "\n" for each in _code_block(lines, at + 1))
            found.append(Block(kind, _settings(marker[2]), text, at + 1))
    return found
