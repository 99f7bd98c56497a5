# SPDX-License-Identifier: MIT
"""Prints every display controller as the Python package lists it, then the
board: python3 print_gpus.py (KESTREL_FSROOT=DIR reads a captured machine)."""

import kestrel

for gpu in kestrel.gpus():
    print(gpu)
print(kestrel.board())
