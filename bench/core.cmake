kq_add_bench(bench_call_policy SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_policy_bench.cpp LIBS kqtestsupport)
kq_add_bench(bench_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_bench.cpp)
