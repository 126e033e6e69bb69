# The live tick path: own harness (bare and SDK interleaved by round), with
# its publisher as a separate program that bench_live starts beside itself.
kq_add_bench(bench_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp LIBS kqtestsupport ${PAHO_MQTT3C})
target_include_directories(bench_live PRIVATE ${PAHO_INCLUDE})
add_executable(bench_tick_publisher ${CMAKE_CURRENT_LIST_DIR}/tick_publisher.cpp)
target_compile_options(bench_tick_publisher PRIVATE ${KQ_WARNINGS})
target_link_libraries(bench_tick_publisher PRIVATE kqmsg)
add_dependencies(bench_live bench_tick_publisher)
