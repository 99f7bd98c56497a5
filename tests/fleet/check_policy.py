# SPDX-License-Identifier: MIT
"""Usage: check_policy.py SCHEMA KESTREL EXAMPLE README MACHINE

The example policy and the policies the README shows validate against SCHEMA
and load in `kestrel check` on MACHINE; policies that `kestrel check` finds
wrong (exit 4), the schema refuses too, so that the two say the same. Exits 77
(ctest's skip) when this interpreter has no jsonschema or yaml.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import jsonschema
    import yaml
except ImportError as missing:
    print(f"skipped: {sys.executable} cannot import {missing.name} "
          "(Debian packages python3-jsonschema, python3-yaml)")
    sys.exit(77)

KIND = "kinds:\n  - name: a\n    vendor: '7c1a'\n    device: '5c30'\n"

# Each refused by the program and the schema alike.
WRONG = {
    "no kinds": "kinds: []\n",
    "an unknown top key": KIND + "    expect: {rom_build: '1'}\nversion: 2\n",
    "an unknown kind key": KIND + "    expect: {rom_build: '1'}\n    slot: '3'\n",
    "an unknown fact": KIND + "    expect: {rom: '1'}\n",
    "no expect": KIND,
    "an empty expect": KIND + "    expect: {}\n",
    "no name": "kinds:\n  - {vendor: '7c1a', device: '5c30', expect: {rom_build: '1'}}\n",
    "a long id": "kinds:\n  - {name: a, vendor: '17c1a', device: '5c30', expect: {rom_build: '1'}}\n",
    "an id not hex": "kinds:\n  - {name: a, vendor: 'x7c1', device: '5c30', expect: {rom_build: '1'}}\n",
    "an empty set": KIND + "    expect: {rom_build: []}\n",
    "an empty value": KIND + "    expect: {rom_build: ''}\n",
    "a list in a set": KIND + "    expect: {rom_build: [[a]]}\n",
    "an unknown bound": KIND + "    expect: {rom_build: {at_most: '2'}}\n",
    "a bound and more": KIND + "    expect: {rom_build: {at_least: '2', at_most: '3'}}\n",
    "components as a list": KIND + "    expect: {firmware_versions: [smc]}\n",
    "no component": KIND + "    expect: {firmware_versions: {}}\n",
}


def readme_policies(readme):
    """The policy file and the play's policy variable that the README shows."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = text[text.index("### Firmware compliance: `kestrel check`"):]
    block = re.search(r"\n((?:    kinds:\n)(?:    .*\n|\n)+)", section).group(1)
    shown = yaml.safe_load(re.sub(r"^    ", "", block, flags=re.M))
    play = re.search(r"```yaml\n(.*?)```", section, re.S).group(1)
    return {"the README's policy": shown,
            "the README play's policy": yaml.safe_load(play)[0]["vars"]["kestrel_policy"]}


def check(kestrel, machine, path):
    environment = {"KESTREL_FSROOT": machine, "PATH": "/usr/bin:/bin"}
    return subprocess.run([kestrel, "check", "--expect", path], env=environment,
                          capture_output=True, text=True, timeout=60)


def main(schema_path, kestrel, example, readme, machine):
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with open(example, encoding="utf-8") as file:
        good = {"the example": yaml.safe_load(file)}
    good.update(readme_policies(readme))
    with tempfile.TemporaryDirectory(prefix="kestrel-policy-") as scratch:
        for what, policy in good.items():
            validator.validate(policy)
            path = os.path.join(scratch, "good.yml")
            with open(path, "w", encoding="utf-8") as file:
                yaml.safe_dump(policy, file)
            done = check(kestrel, machine, path)
            assert done.returncode in (0, 3), f"{what}: {done.returncode} {done.stderr}"
        for what, text in WRONG.items():
            path = os.path.join(scratch, "wrong.yml")
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
            done = check(kestrel, machine, path)
            assert done.returncode == 4, f"kestrel check took {what}: {done.stdout}"
            assert not validator.is_valid(yaml.safe_load(text)), f"the schema took {what}"
    print(f"{', '.join(good)}: valid and loaded; the wrong policies refused by both")


if __name__ == "__main__":
    main(*sys.argv[1:])
