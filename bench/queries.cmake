kq_add_bench(bench_queries SOURCES ${CMAKE_CURRENT_LIST_DIR}/queries_bench.cpp LIBS kqtestsupport)
