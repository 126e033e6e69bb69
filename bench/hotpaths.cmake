kq_add_bench(bench_hotpaths SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotpaths_bench.cpp LIBS kqtestsupport ${PAHO_MQTT3C})
target_include_directories(bench_hotpaths PRIVATE ${PAHO_INCLUDE} ${RAPIDJSON_INCLUDE})
