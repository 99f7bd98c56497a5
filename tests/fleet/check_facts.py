# SPDX-License-Identifier: MIT
"""Usage: check_facts.py SCHEMA KESTREL MACHINE

`kestrel facts` on MACHINE validates against SCHEMA, carries every field that
`kestrel gpus --json` lists, and the schema refuses a document that lacks what
it requires. Exits 77 (ctest's skip) when this interpreter has no jsonschema.
"""

import copy
import json
import os
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print(f"skipped: {sys.executable} cannot import jsonschema (Debian package python3-jsonschema)")
    sys.exit(77)


def run(kestrel, machine, *arguments):
    environment = {"KESTREL_FSROOT": machine, "PATH": "/usr/bin:/bin"}
    done = subprocess.run([kestrel, *arguments], env=environment, capture_output=True,
                          text=True, check=True, timeout=60)
    return json.loads(done.stdout)


def refused(validator, document):
    return not validator.is_valid(document)


def main(schema_path, kestrel, machine):
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    facts = run(kestrel, machine, "facts")
    validator.validate(facts)

    listed = run(kestrel, machine, "gpus", "--json")
    assert len(facts["gpus"]) == len(listed), (facts["gpus"], listed)
    for fact, gpu in zip(facts["gpus"], listed):
        assert {**fact, **gpu} == fact, f"facts lack or change a listing field: {fact} {gpu}"

    without_board = {key: value for key, value in facts.items() if key != "board"}
    assert refused(validator, without_board), "a document without its board passed"
    if facts["gpus"]:
        without_vendor = copy.deepcopy(facts)
        del without_vendor["gpus"][0]["vendor"]
        assert refused(validator, without_vendor), "a GPU without its vendor passed"
        with_more = copy.deepcopy(facts)
        with_more["gpus"][0]["a_later_field"] = "a field of a later release"
        validator.validate(with_more)
        for field, wrong in (("driver", 1), ("vram_total", "16 GiB"), ("vram_total", 1.5)):
            mistyped = copy.deepcopy(facts)
            mistyped["gpus"][0][field] = wrong
            assert refused(validator, mistyped), f"a GPU with {field} {wrong!r} passed"
    declared = schema["$defs"]["gpu"]["properties"]
    for gpu in listed:
        assert set(gpu) <= set(declared), f"the schema lacks {set(gpu) - set(declared)}"
    print(f"{os.path.basename(machine)}: valid, {len(facts['gpus'])} display controllers")


if __name__ == "__main__":
    main(*sys.argv[1:])
