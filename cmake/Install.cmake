# What `cmake --install` puts where: the program in sbin, the man page, the
# init-system files (init/CMakeLists.txt), and the library as a CMake package
# (find_package(Rozadezod), target Rozadezod::rozadezod, and the component
# openssl with Rozadezod::openssl) and a pkg-config file for each.

install(TARGETS rozadezod RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# Only static libraries: the monitor links them the same way whatever is
# installed, and shared ones would mean compiling every source a second time
# as position-independent code. Rozadezod::openssl is the OpenSSL set-up,
# apart so that only its users link OpenSSL; its targets have a file of their
# own, which the package configuration loads, after finding OpenSSL, only for
# the component openssl.
install(TARGETS rozadezod_lib EXPORT RozadezodTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS rozadezod_openssl EXPORT RozadezodOpenSSLTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The headers of the public surface; the library's private helpers, each named so in its
# opening comment, stay behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rozadezod
  FILES_MATCHING PATTERN "*.h"
  PATTERN "MemoryPools.h" EXCLUDE PATTERN "SystemCall.h" EXCLUDE PATTERN "Utf8BlockValidator.h" EXCLUDE)

set(ROZADEZOD_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Rozadezod)
foreach(export RozadezodTargets RozadezodOpenSSLTargets)
  install(EXPORT ${export} NAMESPACE Rozadezod:: FILE ${export}.cmake
    DESTINATION ${ROZADEZOD_CMAKE_PACKAGE_DIR})
endforeach()
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RozadezodConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RozadezodConfig.cmake INSTALL_DESTINATION ${ROZADEZOD_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RozadezodConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RozadezodConfig.cmake ${PROJECT_BINARY_DIR}/RozadezodConfigVersion.cmake
  DESTINATION ${ROZADEZOD_CMAKE_PACKAGE_DIR})

# The pkg-config file finds its prefix from its own place, so that an install
# with `cmake --install --prefix` elsewhere stays usable. Installed into the
# system's own /usr (as by the Debian package) it names its directories
# plainly, so that pkg-config leaves out the system library directory and a
# staged root is reached through PKG_CONFIG_SYSROOT_DIR.
set(ROZADEZOD_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ROZADEZOD_PKGCONFIG_PREFIX /usr)
else()
  file(RELATIVE_PATH to_prefix /${ROZADEZOD_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(ROZADEZOD_PKGCONFIG_PREFIX "\${pcfiledir}/${to_prefix}")
endif()
foreach(package rozadezod rozadezod-openssl)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${package}.pc.in ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${ROZADEZOD_PKGCONFIG_DIR})
endforeach()
