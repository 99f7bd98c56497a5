# SPDX-License-Identifier: MIT
"""Usage: readme_examples.py SOURCE_DIR

Runs every example of SOURCE_DIR/README.md and compares what it prints with
what the README shows. An example is a code block after a marker
`<!-- example: ... -->` whose settings say what it is:

  machine=NAME       KESTREL_FSROOT names examples/machines/NAME, unless a
                     command sets it itself
  command="LINE"     the block is what LINE prints; otherwise each line
                     "$ LINE" of the block (continued by a trailing "\\") is a
                     command and the lines up to the next one what it prints
  python             the block is a Python session (">>>" lines), run as
                     doctest runs one, with the package of the environment
  wrapped            the README wraps long lines: any run of white space
                     stands for any other

Commands run with /bin/sh in SOURCE_DIR, PATH=/usr/bin:/bin, `kestrel` the
program KESTREL_CLI names, standard error joined to the output. In what the
README shows, "..." stands for any text (doctest's ELLIPSIS). Exits 1 naming
each example that differs, with what it printed."""

from __future__ import annotations

import doctest
import os
import subprocess
import sys
from pathlib import Path

from readme_blocks import Block, blocks

# The program by its name, whatever PATH holds (doctor shows PATH).
_SHELL_PREFIX = 'kestrel() { "$KESTREL_CLI" "$@"; }\n'


def _flags(block: Block) -> int:
    flags = doctest.ELLIPSIS
    if "wrapped" in block.settings:
        flags |= doctest.NORMALIZE_WHITESPACE
    return flags


def _commands(block: Block) -> list[tuple[str, str]]:
    """(command, what it prints) of each "$ " line of the block."""
    if "command" in block.settings:
        return [(block.settings["command"], block.text)]
    found: list[tuple[str, list[str]]] = []
    continued = False
    for line in block.text.splitlines(keepends=True):
        if continued:
            found[-1] = (found[-1][0] + line, found[-1][1])
        elif line.startswith("$ "):
            found.append((line[2:], []))
        elif found:
            found[-1][1].append(line)
        else:
            raise ValueError(f"{block.where()}: output before any '$ ' line")
        continued = line.rstrip("\n").endswith("\\")
    return [(command, "".join(output)) for command, output in found]


def _environment(block: Block, source: Path) -> dict[str, str]:
    environment = {
        key: value
        for key, value in os.environ.items()
        if key not in ("KESTREL_FSROOT", "PATH")
    }
    environment["PATH"] = "/usr/bin:/bin"
    if "machine" in block.settings:
        machine = source / "examples/machines" / block.settings["machine"]
        environment["KESTREL_FSROOT"] = str(machine)
    return environment


def _check_shell(block: Block, source: Path) -> list[str]:
    faults = []
    checker = doctest.OutputChecker()
    for command, shown in _commands(block):
        done = subprocess.run(
            ["/bin/sh", "-c", _SHELL_PREFIX + command],
            cwd=source,
            env=_environment(block, source),
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            errors="surrogateescape",
            timeout=120,
        )
        if not checker.check_output(shown, done.stdout, _flags(block)):
            faults.append(
                f"{block.where()}: $ {command.strip()}\n-- shown:\n{shown}-- printed:\n{done.stdout}"
            )
        else:
            print(f"{block.where()}: $ {command.strip().splitlines()[0]}: as shown")
    return faults


def _check_python(block: Block, source: Path) -> list[str]:
    saved = dict(os.environ)
    os.environ.update(
        {k: v for k, v in _environment(block, source).items() if k == "KESTREL_FSROOT"}
    )
    try:
        parser = doctest.DocTestParser()
        test = parser.get_doctest(block.text, {}, block.where(), "README.md", block.line)
        report = []
        runner = doctest.DocTestRunner(optionflags=_flags(block))
        runner.run(test, out=report.append)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    if runner.failures:
        return ["".join(report)]
    print(f"{block.where()}: {runner.tries} Python lines as shown")
    return []


def main() -> int:
    source = Path(sys.argv[1]).resolve()
    faults = []
    for block in blocks(source / "README.md", "example"):
        check = _check_python if "python" in block.settings else _check_shell
        faults += check(block, source)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
