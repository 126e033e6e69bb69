kq_add_bench(bench_trade SOURCES ${CMAKE_CURRENT_LIST_DIR}/trade_bench.cpp LIBS kqtestsupport)
