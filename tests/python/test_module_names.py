# SPDX-License-Identifier: MIT
"""The module shows its public API and dunders only."""

import kestrel


def test_dir_shows_the_public_api_and_dunders_only() -> None:
    dunders = {name for name in vars(kestrel) if name.startswith("__")}
    assert dir(kestrel) == sorted({*kestrel.__all__, *dunders})


def test_every_public_name_is_in_all_and_exists() -> None:
    public = {name for name in vars(kestrel) if not name.startswith("_")}
    assert public == set(kestrel.__all__) - {"__version__"}
