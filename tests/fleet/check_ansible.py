# SPDX-License-Identifier: MIT
"""Usage: check_ansible.py ANSIBLE FACT KESTREL MACHINE

Links FACT into a facts folder as the README says, runs Ansible's setup module
on localhost with KESTREL_FSROOT=MACHINE, and checks that ansible_local.kestrel
is what `kestrel facts` prints there, GPUs included. Exits 77 (ctest's skip)
when ANSIBLE is missing.
"""

import json
import os
import subprocess
import sys
import tempfile


def main(ansible, fact, kestrel, machine):
    if not os.access(ansible, os.X_OK):
        print(f"skipped: {ansible} is missing (Debian package ansible-core)")
        sys.exit(77)
    environment = {"KESTREL_FSROOT": machine, "PATH": "/usr/bin:/bin"}
    expected = json.loads(subprocess.run([kestrel, "facts"], env=environment, check=True,
                                         capture_output=True, text=True, timeout=60).stdout)
    assert expected["gpus"], f"{machine} has no GPU to show"
    with tempfile.TemporaryDirectory(prefix="kestrel-ansible-") as home:
        facts = os.path.join(home, "facts.d")
        os.mkdir(facts)
        os.symlink(fact, os.path.join(facts, "kestrel.fact"))
        environment.update(HOME=home, ANSIBLE_NOCOLOR="1", ANSIBLE_LOCALHOST_WARNING="0")
        done = subprocess.run([ansible, "localhost", "-c", "local", "-m", "setup", "-a",
                               f"fact_path={facts} filter=ansible_local"],
                              env=environment, capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    # "localhost | SUCCESS => {...}"
    result = json.loads(done.stdout.split("=>", 1)[1])
    shown = result["ansible_facts"]["ansible_local"].get("kestrel")
    assert shown == expected, f"ansible_local.kestrel is {shown}, kestrel facts says {expected}"
    addresses = ", ".join(gpu["address"] for gpu in shown["gpus"])
    print(f"{os.path.basename(machine)}: ansible_local.kestrel shows {addresses}")


if __name__ == "__main__":
    main(*sys.argv[1:])
