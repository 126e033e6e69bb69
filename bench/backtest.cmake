kq_add_bench(bench_backtest SOURCES ${CMAKE_CURRENT_LIST_DIR}/backtest_bench.cpp LIBS kqtestsupport)
