# SPDX-License-Identifier: MIT
"""Usage: check_play.py ANSIBLE_PLAYBOOK README KESTREL MACHINES

Runs the Ansible play of README's firmware compliance section, as it stands
there, with its policy path and `kestrel` pointed at a scratch folder and
KESTREL, on the local connection: it must pass on the compliant samples of
MACHINES and fail, in its last task, on the non-compliant one. Exits 77
(ctest's skip) when ANSIBLE_PLAYBOOK is missing.
"""

import os
import re
import subprocess
import sys
import tempfile

POLICY_PATH = "/etc/kestrel/policy.yml"
COMMAND = "ansible.builtin.command: kestrel check"

# Sample machine, and whether the play passes on it.
SAMPLES = {"amdgpu-awake": True, "nvidia-suspended-590": True, "nvidia-suspended": False}


def play_text(readme, policy, kestrel):
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = text[text.index("#### Ansible: fail a host whose GPUs are not compliant"):]
    play = re.search(r"```yaml\n(.*?)```", section, re.S).group(1)
    assert play.count(POLICY_PATH) == 2 and play.count(COMMAND) == 1, f"the play changed:\n{play}"
    return play.replace(POLICY_PATH, policy).replace(COMMAND, f"ansible.builtin.command: {kestrel} check")


def main(playbook, readme, kestrel, machines):
    if not os.access(playbook, os.X_OK):
        print(f"skipped: {playbook} is missing (Debian package ansible-core)")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="kestrel-play-") as home:
        policy = os.path.join(home, "policy.yml")
        play = os.path.join(home, "play.yml")
        with open(play, "w", encoding="utf-8") as file:
            file.write(play_text(readme, policy, kestrel))
        inventory = os.path.join(home, "hosts")
        with open(inventory, "w", encoding="utf-8") as file:
            file.write("[gpu_hosts]\nlocalhost ansible_connection=local "
                       f"ansible_python_interpreter={sys.executable}\n")
        for name, passes in SAMPLES.items():
            environment = {"KESTREL_FSROOT": os.path.join(machines, name), "HOME": home,
                           "PATH": "/usr/bin:/bin", "ANSIBLE_NOCOLOR": "1",
                           "ANSIBLE_LOCALHOST_WARNING": "0", "ANSIBLE_RETRY_FILES_ENABLED": "0"}
            done = subprocess.run([playbook, "-i", inventory, play], env=environment,
                                  capture_output=True, text=True, timeout=240)
            output = done.stdout + done.stderr
            if passes:
                assert done.returncode == 0, f"{name}: the play failed:\n{output}"
                assert "failed=0" in output, output
            else:
                # 2: a host failed. It is the last task that fails it, saying what differs.
                assert done.returncode == 2, f"{name}: the play exited {done.returncode}:\n{output}"
                failed = output[output.index("TASK [Fail a host whose GPUs are not compliant]"):]
                assert "fatal: [localhost]" in failed and "differs" in failed, output
            print(f"{name}: the play {'passes' if passes else 'fails the host'}")


if __name__ == "__main__":
    main(*sys.argv[1:])
