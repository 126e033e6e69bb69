# What `cmake --install` puts under the prefix, for programs outside this
# repository:
#   include/kq3-c/          the public headers
#   lib/libkq3-c.so*        the library (soname libkq3-c.so.3)
#   lib/libnats.so          a copy of the NATS client the build found, which
#                           the message bus loads from the library's
#                           directory; share/doc/kq3-c/libnats/ its license
#   lib/cbridge.*.so        the Python module, beside the library it finds
#                           through its RUNPATH ($ORIGIN)
#   lib/pkgconfig/kq3-c.pc  pkg-config --cflags --libs kq3-c
#   lib/cmake/kq3-c/        find_package(kq3-c): the imported target kq::kq3-c
#   bin/kq-local-platform   the local platform for demos and tests
#   share/kq3-c/examples/   the examples' sources, buildable on their own
#                           against the installed package
#   share/kq3-c/python_messages/  Python classes of the platform's messages
#                           (the Python example's; the platform's package
#                           brings its own)
# Nothing installed refers to the build or source tree, nor to the prefix
# itself: the tree still works after it has been moved or copied elsewhere.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KQ_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kq3-c)
set(KQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kq3-c)
set(KQ_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kq3-c)

file(GLOB KQ_INSTALLED_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sdk/include/*.h)
install(FILES ${KQ_INSTALLED_HEADERS} DESTINATION ${KQ_INSTALL_INCLUDEDIR})
install(TARGETS kq3-c EXPORT kq3-cTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${KQ_INSTALL_INCLUDEDIR})
install(TARGETS cbridge LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kq-local-platform RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The NATS client itself, not a link to it: a link would name the build
# machine's file, and the directory is what a user ships. Its own soname
# (libnats.so.3.4) stays inside the copy; the bus opens it by its path.
# libnats is Apache-2.0, which lets it be passed on with its license.
if(KQ_NATS_RUNTIME_LIB)
  install(FILES ${KQ_NATS_RUNTIME_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libnats.so)
  file(GLOB nats_copyright /usr/share/doc/libnats*/copyright)  # Debian's notice, one per package
  list(SUBLIST nats_copyright 0 1 nats_copyright)
  foreach(f ${nats_copyright} /usr/share/common-licenses/Apache-2.0)
    if(EXISTS ${f})
      install(FILES ${f} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kq3-c/libnats)
    endif()
  endforeach()
endif()

# The MQTT client linked into libkq3-c.so: Eclipse Paho C, under the EPL-2.0,
# whose notice goes with the library.
file(GLOB paho_copyright /usr/share/doc/libpaho-mqtt*/copyright)
list(SUBLIST paho_copyright 0 1 paho_copyright)
if(paho_copyright)
  install(FILES ${paho_copyright} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kq3-c/paho)
endif()

# pkg-config: the prefix is found from the file's own place, so that the
# installed tree can be moved.
file(RELATIVE_PATH KQ_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KQ_PC_PREFIX_FROM_PCFILEDIR "${KQ_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kq3-c.pc.in ${CMAKE_BINARY_DIR}/install/kq3-c.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/kq3-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: its files find the prefix from their own place (PACKAGE_INIT
# and the export file), found through CMAKE_PREFIX_PATH or the prefix.
install(EXPORT kq3-cTargets NAMESPACE kq:: DESTINATION ${KQ_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kq3-cConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/kq3-cConfig.cmake INSTALL_DESTINATION ${KQ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/kq3-cConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/kq3-cConfig.cmake ${CMAKE_BINARY_DIR}/install/kq3-cConfigVersion.cmake
  DESTINATION ${KQ_INSTALL_CMAKEDIR})

# The examples, with the CMakeLists.txt that also builds them on their own.
file(GLOB KQ_EXAMPLE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/examples/*.cpp ${PROJECT_SOURCE_DIR}/examples/*.h ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt)
install(FILES ${KQ_EXAMPLE_SOURCES} DESTINATION ${KQ_INSTALL_DATADIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/python_strategy.py DESTINATION ${KQ_INSTALL_DATADIR}/examples)
install(DIRECTORY ${KQ_PYTHON_MESSAGES_DIR}/ DESTINATION ${KQ_INSTALL_DATADIR}/python_messages
  PATTERN .stamp EXCLUDE PATTERN __pycache__ EXCLUDE)
