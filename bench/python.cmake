# Events into a Python function through cbridge beside an empty C callback.
# It embeds Debian's Python and imports cbridge, which loads libkq3-c.so, so
# it links the shared library (never kq::static: one copy per process).
add_executable(bench_python_events ${CMAKE_CURRENT_LIST_DIR}/python_events_bench.cpp)
target_compile_options(bench_python_events PRIVATE ${KQ_WARNINGS})
target_link_libraries(bench_python_events PRIVATE kq::shared Python3::Python)
target_compile_definitions(bench_python_events PRIVATE
  KQ_CBRIDGE_DIR="$<TARGET_FILE_DIR:cbridge>"
  KQ_STANDIN_DIR="${CMAKE_SOURCE_DIR}/tests/python/kq_standin")
add_dependencies(bench_python_events cbridge)
