kq_add_bench(bench_order_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_cache_bench.cpp)
