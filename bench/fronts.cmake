# The bus and CTP fronts beside bare consumers. The bare bus subscriber
# links libnats; the SDK's bus loads it from the benchmark's directory, as
# the bus tests do.
kq_add_bench(bench_fronts SOURCES ${CMAKE_CURRENT_LIST_DIR}/fronts_bench.cpp LIBS kqtestsupport ${KQ_NATS_RUNTIME_LIB})
target_include_directories(bench_fronts PRIVATE ${NATS_INCLUDE})
add_custom_command(TARGET bench_fronts POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${KQ_NATS_RUNTIME_LIB} $<TARGET_FILE_DIR:bench_fronts>/libnats.so
  VERBATIM)
