# Events into a Python function through cbridge beside an empty C callback,
# from a backtest replay and from the live queue. It embeds Debian's Python
# and imports cbridge, which loads libkq3-c, so it links the shared library
# (never kq::static: one copy per process). It needs internals the public
# library does not export (the configuration, the live queue, the generated
# service bases of the compiled-in fakes): it runs on the tests' copy of the
# library and of cbridge, so it is built with the tests only, and compiles
# the few fakes it uses itself rather than linking kqtestsupport, which
# would bring a second copy of the generated code.
if(TARGET kq3-c-pytest)
  set(KQ_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/tests/support)
  add_executable(bench_python_events ${CMAKE_CURRENT_LIST_DIR}/python_events_bench.cpp
    ${KQ_SUPPORT_DIR}/backtest_fakes.cpp ${KQ_SUPPORT_DIR}/fake_server.cpp
    ${KQ_SUPPORT_DIR}/fundamental_fakes.cpp ${KQ_SUPPORT_DIR}/market_data_gen.cpp)
  target_compile_options(bench_python_events PRIVATE ${KQ_WARNINGS})
  target_include_directories(bench_python_events PRIVATE ${CMAKE_SOURCE_DIR}/sdk ${KQ_GEN_DIR} ${KQ_SUPPORT_DIR})
  target_link_libraries(bench_python_events PRIVATE kq3-c-pytest PkgConfig::GRPCPP PkgConfig::PROTOBUF
    Python3::Python)
  target_compile_definitions(bench_python_events PRIVATE
    KQ_CBRIDGE_DIR="$<TARGET_FILE_DIR:kq3-c-pytest>"
    KQ_STANDIN_DIR="${CMAKE_SOURCE_DIR}/tests/python/kq_standin")
  add_dependencies(bench_python_events cbridge_pytest_copy)
endif()
