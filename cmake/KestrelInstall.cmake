# Installs what callers use: the two shared libraries with their SONAME links,
# the public headers, the `kestrel` program, a CMake package (Kestrel::kestrel,
# which brings Kestrel::kestrel-platform) and the pkg-config file kestrel.pc.
# The -static forms exist for the tests only and are not installed.
include(CMakePackageConfigHelpers)

set(KESTREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrel)

# The public headers need C++17 (inline variables); the library itself is C++20.
target_compile_features(kestrel-platform INTERFACE cxx_std_17)
target_compile_features(kestrel INTERFACE cxx_std_17)

install(TARGETS kestrel kestrel-platform EXPORT KestrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kestrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrel.pc.in ${PROJECT_BINARY_DIR}/kestrel.pc.in @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/kestrel.pc.in\" \"${PROJECT_BINARY_DIR}/kestrel.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/kestrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
