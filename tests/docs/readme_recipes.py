# SPDX-License-Identifier: MIT
"""Usage: readme_recipes.py INTERPRETER SOURCE_DIR

Runs, as the README writes them, the install recipes of SOURCE_DIR/README.md
made for INTERPRETER: each code block after a marker `<!-- recipe:
for="NAME ..." -->` that names it, with /bin/sh -e in a fresh folder holding a
copy of the package as ./python, PYTHON naming the interpreter, and no
package index (PIP_NO_INDEX=1, no pip configuration). Then the virtualenv the
recipe made, kestrel-venv, must import the package from itself, on that
interpreter, and read the sample machine as the program does.

INTERPRETER is one of:
  debian-python3  /usr/bin/python3
  pypy3           /usr/bin/pypy3
  other-python3   the first python3 on PATH that is not Debian's
Exits 77 (ctest's skip), saying why, where that interpreter or a Debian
package the recipe needs is missing."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from readme_blocks import blocks

SKIP = 77
WHEELS = Path("/usr/share/python-wheels")
# What each wheel the recipes take from WHEELS comes in.
WHEEL_PACKAGES = {
    "pip": "python3-pip-whl",
    "setuptools": "python3-setuptools-whl",
    "wheel": "python3-wheel-whl",
}


def skip(why: str) -> int:
    print(f"skipped: {why}")
    return SKIP


def other_python3() -> str | None:
    debian = Path("/usr/bin/python3").resolve()
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidate = Path(folder) / "python3"
        runs = folder.startswith("/") and os.access(candidate, os.X_OK)
        if runs and candidate.resolve() != debian:
            return str(candidate)
    return None


def interpreter(name: str) -> tuple[str | None, str]:
    """The interpreter's path (None when missing) and the Debian packages it needs."""
    if name == "debian-python3":
        return shutil.which("/usr/bin/python3"), "python3 python3-venv"
    if name == "pypy3":
        return shutil.which("/usr/bin/pypy3"), "pypy3 pypy3-venv"
    if name == "other-python3":
        return other_python3(), "a python3 on PATH that is not /usr/bin/python3"
    raise SystemExit(f"unknown interpreter {name!r}")


def clean_environment(python: str) -> dict[str, str]:
    environment = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith(("PIP_", "PYTHON")) and key not in ("VIRTUAL_ENV", "KESTREL_FSROOT")
    }
    return environment | {"PYTHON": python, "PIP_NO_INDEX": "1", "PIP_CONFIG_FILE": os.devnull}


# Run in the recipe's virtualenv: where the package came from, on what, and
# the sample's static report.
CHECK = """
import json, sys
import kestrel
assert kestrel.__file__.startswith(sys.prefix + "/"), (kestrel.__file__, sys.prefix)
print(json.dumps([sys.implementation.name, list(sys.version_info[:2]), kestrel.static_report()]))
"""
WHAT = "import json, sys; print(json.dumps([sys.implementation.name, list(sys.version_info[:2])]))"


def _install(recipe: str, work: Path, environment: dict[str, str]) -> str | None:
    """Runs the recipe in `work`; what it printed when it failed, else None."""
    done = subprocess.run(
        ["/bin/sh", "-e", "-x", "-c", recipe],
        cwd=work,
        env=environment,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        timeout=600,
    )
    return None if done.returncode == 0 else f"exit status {done.returncode}:\n{done.stdout}"


def _program_static(sample: Path) -> object:
    done = subprocess.run(
        [os.environ["KESTREL_CLI"], "static", "--json"],
        env=dict(os.environ, KESTREL_FSROOT=str(sample)),
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(done.stdout)


def _check_installed(work: Path, environment: dict[str, str], python: str, source: Path) -> list[str]:
    """What is wrong with the package in the recipe's virtualenv."""
    sample = source / "examples/machines/type1-two-gpus"
    checked = subprocess.run(
        [str(work / "kestrel-venv/bin/python"), "-c", CHECK],
        env=environment | {"KESTREL_FSROOT": str(sample)},
        capture_output=True,
        text=True,
        timeout=120,
    )
    if checked.returncode != 0:
        return [f"the installed package failed:\n{checked.stderr}"]
    implementation, version, report = json.loads(checked.stdout)
    interpreter = subprocess.run([python, "-c", WHAT], capture_output=True, text=True, check=True)
    faults = []
    if [implementation, version] != json.loads(interpreter.stdout):
        faults.append(f"the virtualenv runs {implementation} {version}, not {python}")
    if report != _program_static(sample):
        faults.append(f"static_report() answers {report}, not what `kestrel static --json` prints")
    print(f"{implementation} {version[0]}.{version[1]}: installed, and read the sample")
    return faults


def run_recipe(recipe: str, where: str, python: str, source: Path) -> list[str]:
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        leftovers = shutil.ignore_patterns("build", "*.egg-info")
        shutil.copytree(source / "python", work / "python", ignore=leftovers)
        environment = clean_environment(python)
        failed = _install(recipe, work, environment)
        if failed is not None:
            return [f"{where}: the recipe failed, {failed}"]
        return [f"{where}: {fault}" for fault in _check_installed(work, environment, python, source)]


def main() -> int:
    name, source = sys.argv[1], Path(sys.argv[2]).resolve()
    python, packages = interpreter(name)
    if python is None:
        return skip(f"no {name} ({packages})")
    modules = subprocess.run([python, "-c", "import venv, ensurepip"], capture_output=True)
    if modules.returncode != 0:
        return skip(f"{python} has no venv or ensurepip (Debian packages {packages})")
    for wheel, package in WHEEL_PACKAGES.items():
        if not any(WHEELS.glob(f"{wheel}-*.whl")):
            return skip(f"no {wheel} wheel in {WHEELS} (Debian package {package})")
    recipes = [
        block
        for block in blocks(source / "README.md", "recipe")
        if name in block.settings.get("for", "").split()
    ]
    if not recipes:
        print(f"README.md has no recipe for {name}")
        return 1
    faults = []
    for recipe in recipes:
        faults += run_recipe(recipe.text, recipe.where(), python, source)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
