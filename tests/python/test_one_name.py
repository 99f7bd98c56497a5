# SPDX-License-Identifier: MIT
"""Each fact has one name in the program's JSON (gpus, facts, board, ssid),
in Python and in C, and the README's table of them is what the three answer."""

from __future__ import annotations

import ctypes
import dataclasses
import json
import os
import re
import subprocess
from pathlib import Path

import pytest

import kestrel
from conftest import MACHINES, kestrel_json

SOURCE = MACHINES.parent.parent
ALL_MACHINES = sorted(p.name for p in MACHINES.iterdir())

# The keys that `board --json`, `ssid --json` and the facts' board had until
# 1.2, each kept beside its new name for one release.
FORMER_KEYS = {"board-id": "board_id", "config-type": "config_type", "ssid": "asic_subsystem_id"}
FORMER_FACTS_BOARD_KEYS = {"id": "board_id"}

# kestrel_fact_kind
_NUMBER, _FLAG, _MAP = 1, 4, 5


def _facts_document() -> dict:
    done = subprocess.run([os.environ["KESTREL_CLI"], "facts"], check=True, capture_output=True)
    return json.loads(done.stdout)


def _struct_members() -> set[str]:
    """The fields of struct kestrel_gpu as the public header declares them."""
    header = (SOURCE / "include/kestrel/c.h").read_text()
    body = re.search(r"typedef struct kestrel_gpu \{(.*?)\} kestrel_gpu;", header, re.S)[1]
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    return {name for name in re.findall(r"(\w+);", body) if not name.startswith("has_")}


def _c_fact_names() -> dict[str, int]:
    """Every name kestrel_gpu_fact takes, with its kind."""
    names = {}
    kind = ctypes.c_int()
    at = 0
    while (name := kestrel._lib.kestrel_gpu_fact_name(at, ctypes.byref(kind))) is not None:
        names[name.decode()] = kind.value
        at += 1
    return names


def _c_text_as_json(kind: int, text: bytes | None) -> object:
    """A fact's text from kestrel_gpu_fact as the program's JSON writes it."""
    if text is None:
        return None
    text = text.decode("utf-8", "surrogateescape")
    if kind == _NUMBER:
        return int(text)
    if kind == _FLAG:
        return text == "1"
    if kind == _MAP:
        return dict(line.split("=", 1) for line in text.splitlines())
    return text


def _c_field(gpu: ctypes.Structure, name: str) -> object:
    """The struct's field `name`, None where its has_ flag says unknown."""
    if not getattr(gpu, f"has_{name}", True):
        return None
    value = getattr(gpu, name)
    return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value


def _same(printed: object, value: object) -> bool:
    """Whether a value of Python or a C field is the JSON's: the JSON writes an
    id in hexadecimal text where they hold the number."""
    if isinstance(printed, str) and isinstance(value, int) and not isinstance(value, bool):
        return int(printed, 16) == value
    return printed == value


class _CListing:
    """kestrel_gpus() of the C interface, freed on leaving."""

    def __enter__(self) -> _CListing:
        self.handle = ctypes.c_void_p()
        assert kestrel._lib.kestrel_gpus(ctypes.byref(self.handle)) == 0
        return self

    def __exit__(self, *exception: object) -> None:
        kestrel._lib.kestrel_gpu_list_free(self.handle)

    def gpu(self, position: int) -> ctypes.Structure:
        return kestrel._lib.kestrel_gpu_at(self.handle, position).contents

    def fact(self, position: int, name: str) -> bytes | None:
        return kestrel._lib.kestrel_gpu_fact(self.handle, position, name.encode())

    def unavailable(self, position: int) -> set[str]:
        count = kestrel._lib.kestrel_gpu_unavailable_count(self.handle, position)
        return {
            kestrel._lib.kestrel_gpu_unavailable(self.handle, position, at, None, None).decode()
            for at in range(count)
        }


def _c_values(listing: _CListing, position: int, key: str) -> list[object]:
    """What C answers for the GPU's fact `key`, by each way C has under that
    name (its field, kestrel_gpu_fact, a function named after it), in the
    JSON's form; empty when C has none."""
    values = []
    if key in _struct_members():
        value = _c_field(listing.gpu(position), key)
        # The struct keeps the index as the number (its layout since 1.0).
        values.append(f"GFX{value}" if key == "index" and value is not None else value)
    kinds = _c_fact_names()
    if key in kinds:
        values.append(_c_text_as_json(kinds[key], listing.fact(position, key)))
    if key == "awake":
        values.append({1: True, 0: False}.get(kestrel._lib.kestrel_gpu_awake(listing.handle, position)))
    if key == "unavailable":
        values.append(listing.unavailable(position))
    return values


def _c_board_id() -> str | None:
    identifier = ctypes.c_void_p()
    assert kestrel._lib.kestrel_board_id(ctypes.byref(identifier)) == 0
    try:
        return ctypes.string_at(identifier).decode() if identifier.value else None
    finally:
        kestrel._lib.kestrel_free(identifier)


def _c_read(function: str, *arguments: object) -> int:
    number = ctypes.c_int32()
    assert getattr(kestrel._lib, function)(*arguments, ctypes.byref(number)) == 0
    return number.value


# The facts of the machine: the command whose --json holds each, what Python
# answers by its name, and the C function of that name.
MACHINE_FACTS = [
    ("board", "board_id", lambda: kestrel.board().board_id, "kestrel_board_id", _c_board_id),
    ("board", "config_type", lambda: kestrel.board().config_type, "kestrel_read_config_type",
     lambda: _c_read("kestrel_read_config_type", False)),
    ("ssid", "asic_subsystem_id", kestrel.asic_subsystem_id, "kestrel_read_asic_subsystem_id",
     lambda: _c_read("kestrel_read_asic_subsystem_id")),
]


def _python_value(gpu: kestrel.Gpu, key: str) -> object:
    fields = {each.name for each in dataclasses.fields(kestrel.Gpu)} - {"facts"}
    return getattr(gpu, key) if key in fields else gpu.facts[key]


@pytest.mark.parametrize("machine", ALL_MACHINES, indirect=True)
def test_each_gpu_fact_has_its_json_name_in_facts_python_and_c(machine: Path) -> None:
    listed = kestrel_json("gpus")
    document = _facts_document()
    in_python = kestrel.gpus()
    fields = {each.name for each in dataclasses.fields(kestrel.Gpu)} - {"facts"}
    with _CListing() as in_c:
        for position, printed in enumerate(listed):
            python = in_python[position]
            assert document["gpus"][position] == printed
            assert fields | set(python.facts) == set(printed), "Python names what JSON names"
            for key, value in printed.items():
                assert _same(value, _python_value(python, key)), (machine.name, key)
                answered = _c_values(in_c, position, key)
                assert answered, f"C has no {key}"
                if key == "unavailable":
                    value = set(value)
                assert all(_same(value, each) for each in answered), (machine.name, key, answered)
    if listed:
        assert set(_c_fact_names()) | _struct_members() <= set(listed[0]), "C names what JSON does not"


@pytest.mark.parametrize("machine", ALL_MACHINES, indirect=True)
def test_each_machine_fact_has_one_name_in_the_json_python_and_c(machine: Path) -> None:
    document = _facts_document()
    printed = {command: kestrel_json(command) for command in ("board", "ssid")}
    for command, answer in printed.items():
        named = {key for each, key, *_ in MACHINE_FACTS if each == command}
        assert set(answer) - set(FORMER_KEYS) == named, f"{command} --json has a name unaccounted"
        for former, key in FORMER_KEYS.items():
            if former in answer:
                assert answer[former] == answer[key], f"{former} is no longer {key}"
    board_fields = {each.name for each in dataclasses.fields(kestrel.Board)}
    assert board_fields == set(printed["board"]) - set(FORMER_KEYS)
    for command, key, python, function, c in MACHINE_FACTS:
        value = printed[command][key]
        held = document["board"] if command == "board" else document
        assert held[key] == value, f"facts names {key} otherwise"
        assert python() == value
        assert key in function and c() == value
    for former, key in FORMER_FACTS_BOARD_KEYS.items():
        assert document["board"][former] == document["board"][key]


# The README's table: a row per fact, its name and what the program's JSON,
# Python and C answer on this sample.
README_SAMPLE = "amdgpu-awake"
_CODE = re.compile(r"`([^`]+)`")


def _readme_rows() -> list[list[str]]:
    text = (SOURCE / "README.md").read_text()
    section = text.split("### One fact, each interface\n", 1)[1].split("\n### ", 1)[0]
    lines = [line for line in section.splitlines() if line.startswith("| `")]
    return [[cell.strip() for cell in line.strip("|").split(" | ")] for line in lines]


@pytest.mark.parametrize("machine", [README_SAMPLE], indirect=True)
def test_the_readme_table_is_what_each_interface_answers(machine: Path) -> None:
    rows = _readme_rows()
    names = [_CODE.fullmatch(row[0])[1] for row in rows]
    listed = kestrel_json("gpus")[0]
    machine_values = {key: kestrel_json(command)[key] for command, key, *_ in MACHINE_FACTS}
    printed = listed | machine_values
    assert names == list(printed), "a row per fact, in the JSON's order"
    members = _struct_members()
    kinds = _c_fact_names()
    header = (SOURCE / "include/kestrel/c.h").read_text()
    scope = {"gpu": kestrel.gpus()[0], "kestrel": kestrel}
    for name, (_, in_json, in_python, in_c) in zip(names, rows):
        assert json.loads(_CODE.fullmatch(in_json)[1]) == printed[name], name
        for expression in _CODE.findall(in_python):
            assert re.search(rf"(\.|\[\"){name}\b", expression), f"{expression} is not by {name}"
            assert eval(expression, scope) is True, expression
        shown = set(_CODE.findall(in_c))
        expected = {f"gpu->{name}"} & {f"gpu->{each}" for each in members}
        expected |= {f'"{name}"'} & {f'"{each}"' for each in kinds}
        functions = {each for each in shown if each.endswith("()")}
        assert shown - functions == expected, f"{name}: C's names are {expected}"
        for function in functions:
            assert name in function and re.search(rf"\b{function[:-2]}\(", header), function
            assert hasattr(kestrel._lib, function[:-2]), function
        assert shown, f"{name} has no C name"
