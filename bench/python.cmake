# Events into a Python function through cbridge beside an empty C callback,
# from a backtest replay and from the live queue. It embeds Debian's Python
# and imports cbridge, which loads libkq3-c. It needs internals the public
# library does not export (the configuration, the live queue, the generated
# service bases of the compiled-in fakes): it runs on the tests' copy of the
# library (kq::internal) and of cbridge, so it is built with the tests only.
if(TARGET cbridge_pytest_copy)
  add_executable(bench_python_events ${CMAKE_CURRENT_LIST_DIR}/python_events_bench.cpp)
  target_compile_options(bench_python_events PRIVATE ${KQ_WARNINGS})
  target_link_libraries(bench_python_events PRIVATE kqtestsupport kq::internal Python3::Python)
  target_compile_definitions(bench_python_events PRIVATE
    KQ_CBRIDGE_DIR="${KQ_INTERNAL_LIB_DIR}"
    KQ_STANDIN_DIR="${CMAKE_SOURCE_DIR}/tests/python/kq_standin")
  add_dependencies(bench_python_events cbridge_pytest_copy)
endif()
