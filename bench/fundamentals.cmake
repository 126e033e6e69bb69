kq_add_bench(bench_fundamentals SOURCES ${CMAKE_CURRENT_LIST_DIR}/fundamentals_bench.cpp LIBS kqtestsupport)
