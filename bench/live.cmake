kq_add_bench(bench_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp LIBS kqtestsupport ${PAHO_MQTT3C})
target_include_directories(bench_live PRIVATE ${PAHO_INCLUDE})
