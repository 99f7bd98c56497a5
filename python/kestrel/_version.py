# SPDX-License-Identifier: MIT
# Written by CMake from project()'s version: do not edit.
__version__ = "1.3.0"
