# Every .proto of message/ and message_fund/ is compiled, together with
# gogo.proto, into one static position-independent library: kqmsg.
# Both folders are import roots and the generated files land flat in one
# directory, so every schema registers under its bare name ("common.proto").

file(GLOB KQ_PROTOS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/message/*.proto
  ${CMAKE_SOURCE_DIR}/message_fund/*.proto)
list(SORT KQ_PROTOS)
list(PREPEND KQ_PROTOS ${GOGO_PROTO_DIR}/gogo.proto)

set(KQ_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${KQ_GEN_DIR})

set(KQ_PROTO_IMPORT_ARGS
  -I${CMAKE_SOURCE_DIR}/message
  -I${CMAKE_SOURCE_DIR}/message_fund
  -I${GOGO_PROTO_DIR}
  -I${PROTOBUF_WKT_DIR})

set(KQ_GEN_SRCS)
foreach(proto ${KQ_PROTOS})
  get_filename_component(base ${proto} NAME_WE)
  get_filename_component(name ${proto} NAME)
  # File names with dots ("trade.service.proto") keep them in the outputs.
  string(REGEX REPLACE "\\.proto$" "" stem ${name})
  set(outs ${KQ_GEN_DIR}/${stem}.pb.cc ${KQ_GEN_DIR}/${stem}.pb.h)
  set(grpc_args)
  file(STRINGS ${proto} has_service REGEX "^[ \t]*service[ \t]")
  if(has_service)
    list(APPEND outs ${KQ_GEN_DIR}/${stem}.grpc.pb.cc ${KQ_GEN_DIR}/${stem}.grpc.pb.h)
    set(grpc_args --grpc_out=${KQ_GEN_DIR} --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN})
  endif()
  add_custom_command(
    OUTPUT ${outs}
    COMMAND ${PROTOC} ${KQ_PROTO_IMPORT_ARGS} --cpp_out=${KQ_GEN_DIR} ${grpc_args} ${proto}
    DEPENDS ${proto} ${KQ_PROTOS}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "protoc ${name}"
    VERBATIM)
  list(APPEND KQ_GEN_SRCS ${outs})
endforeach()

add_library(kqmsg STATIC ${KQ_GEN_SRCS})
target_include_directories(kqmsg SYSTEM PUBLIC ${KQ_GEN_DIR})
target_link_libraries(kqmsg PUBLIC PkgConfig::GRPCPP PkgConfig::PROTOBUF)
target_compile_options(kqmsg PRIVATE -w)
set_target_properties(kqmsg PROPERTIES POSITION_INDEPENDENT_CODE ON)
