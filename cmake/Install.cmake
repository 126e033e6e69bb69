# What `cmake --install` puts under the prefix, for programs outside this
# repository:
#   include/kq3-c/          the public headers
#   lib/libkq3-c.so*        the library (soname libkq3-c.so.3)
#   lib/libnats.so          a link to the system's NATS client, which the
#                           message bus loads from the library's directory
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
# Nothing installed refers to the build or source tree.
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

# The NATS client is linked by its soname (libnats.so.3.4), which survives
# the distribution's patch updates, where the file itself does not.
if(KQ_NATS_RUNTIME_LIB)
  string(REGEX REPLACE "\\.[0-9]+$" "" nats_soname_file ${KQ_NATS_RUNTIME_LIB})
  if(NOT EXISTS ${nats_soname_file})
    set(nats_soname_file ${KQ_NATS_RUNTIME_LIB})
  endif()
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libnats.so\")
    message(STATUS \"Installing: \${link} -> ${nats_soname_file}\")
    file(CREATE_LINK \"${nats_soname_file}\" \"\${link}\" SYMBOLIC)")
endif()

# pkg-config: the prefix is the one installed into (cmake --install
# --prefix), written when installing.
set(KQ_PC_PREFIX "%KQ_PREFIX%")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kq3-c.pc.in ${CMAKE_BINARY_DIR}/install/kq3-c.pc.in @ONLY)
install(CODE "
  get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  file(READ \"${CMAKE_BINARY_DIR}/install/kq3-c.pc.in\" pc)
  string(REPLACE \"%KQ_PREFIX%\" \"\${prefix}\" pc \"\${pc}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install/kq3-c.pc\" \"\${pc}\")")
install(FILES ${CMAKE_BINARY_DIR}/install/kq3-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: relocatable, found through CMAKE_PREFIX_PATH or the prefix.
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
