# SPDX-License-Identifier: MIT
# Installs what callers use: the two shared libraries with their SONAME links,
# the public headers, the `kestrel` program, a CMake package (Kestrel::kestrel,
# which brings Kestrel::kestrel-platform) and the pkg-config file kestrel.pc;
# beside them the C interface libkestrel-c (Kestrel::kestrel-c, kestrel-c.pc)
# and the Python package over it.
# The -static forms exist for the tests only and are not installed.
include(CMakePackageConfigHelpers)

set(KESTREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrel)

# The public headers need C++17 (inline variables); the library itself is C++20.
target_compile_features(kestrel-platform INTERFACE cxx_std_17)
target_compile_features(kestrel INTERFACE cxx_std_17)

install(TARGETS kestrel kestrel-platform EXPORT KestrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kestrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrel-c EXPORT KestrelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kestrel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/kestrel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrel)

install(EXPORT KestrelTargets NAMESPACE Kestrel:: DESTINATION ${KESTREL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KestrelConfig.cmake INSTALL_DESTINATION ${KESTREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestrelConfig.cmake
  ${PROJECT_BINARY_DIR}/KestrelConfigVersion.cmake DESTINATION ${KESTREL_CMAKE_DIR})

# kestrel.pc names the prefix given at install time (cmake --install --prefix),
# which may differ from the one configured, so it is written during the install.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KESTREL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(KESTREL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KESTREL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(KESTREL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(KESTREL_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")  # filled in at install time
foreach(pc kestrel kestrel-c)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc.in @ONLY)
  install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/${pc}.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The Python package's version is the project's. CMake writes it into the
# source tree, where it is checked in, so that `pip install ./python` without a
# CMake build has it too; a release that changes project()'s version commits
# the new file.
file(CONFIGURE OUTPUT ${PROJECT_SOURCE_DIR}/python/kestrel/_version.py CONTENT
  "# SPDX-License-Identifier: MIT\n# Written by CMake from project()'s version: do not edit.\n__version__ = \"@PROJECT_VERSION@\"\n"
  @ONLY)
set(KESTREL_PYTHON_MODULE_DIR "lib/python3/dist-packages" CACHE STRING
  "Folder, relative to the prefix, that the Python package kestrel is installed into")
# Off where the package is installed otherwise (the Debian build's pybuild).
option(KESTREL_PYTHON_INSTALL "Install the Python package kestrel" ON)
if(KESTREL_PYTHON_INSTALL)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/kestrel DESTINATION ${KESTREL_PYTHON_MODULE_DIR}
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
endif()

# A private prefix needs no LD_LIBRARY_PATH: libkestrel and libkestrel-c find
# the libraries beside them through $ORIGIN (a program's own RUNPATH does not
# serve its libraries' dependencies), the kestrel program finds them from its
# folder through $ORIGIN and the way from the program's folder to the
# libraries' (lib, lib64 or lib/<triplet>, whatever GNUInstallDirs chose), and
# _location.py tells the Python package (ctypes over libkestrel-c) where
# libkestrel-c went, relative to itself. Without them (system packages) the
# loader finds everything by SONAME.
option(KESTREL_PYTHON_RECORD_LIBRARY
  "Let the installed libraries, the program and the Python package find the libraries of their own prefix (off for system packages)" ON)
if(KESTREL_PYTHON_RECORD_LIBRARY)
  set_target_properties(kestrel kestrel-c PROPERTIES INSTALL_RPATH "$ORIGIN")
  file(RELATIVE_PATH KESTREL_PROGRAM_TO_LIBRARIES ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(kestrel-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${KESTREL_PROGRAM_TO_LIBRARIES}")
endif()
if(KESTREL_PYTHON_INSTALL AND KESTREL_PYTHON_RECORD_LIBRARY)
  file(RELATIVE_PATH KESTREL_PYTHON_TO_LIBRARY /prefix/${KESTREL_PYTHON_MODULE_DIR}/kestrel
    /prefix/${CMAKE_INSTALL_LIBDIR}/libkestrel-c.so.1)
  file(WRITE ${PROJECT_BINARY_DIR}/python/_location.py
    "# Written by the install: libkestrel-c.so.1 relative to this folder.\n"
    "LIBRARY = \"${KESTREL_PYTHON_TO_LIBRARY}\"\n")
  install(FILES ${PROJECT_BINARY_DIR}/python/_location.py
    DESTINATION ${KESTREL_PYTHON_MODULE_DIR}/kestrel)
endif()
