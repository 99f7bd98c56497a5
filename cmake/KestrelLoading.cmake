# SPDX-License-Identifier: MIT
# What a program that loads the libraries sees.

# They export their public functions and nothing else: the linker gets a
# version script per library (the .map files beside this one).
function(kestrel_export_only target map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

kestrel_export_only(kestrel ${CMAKE_CURRENT_LIST_DIR}/kestrel.map)
kestrel_export_only(kestrel-platform ${CMAKE_CURRENT_LIST_DIR}/kestrel-platform.map)
kestrel_export_only(kestrel-c ${CMAKE_CURRENT_LIST_DIR}/kestrel-c.map)

# GetBoardId's text stays valid for the rest of the process, also after the
# caller's dlclose(): libkestrel (and with it libkestrel-platform) is never
# unloaded, so the values it holds for the process stay held, not lost.
target_link_options(kestrel PRIVATE "LINKER:-z,nodelete")
