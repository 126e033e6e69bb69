find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Debian's gRPC ships pkg-config files only.
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)

find_program(PROTOC protoc REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

find_path(GOGO_PROTO_DIR gogo.proto
  PATHS /usr/share/gocode/src/github.com/gogo/protobuf/gogoproto
  NO_DEFAULT_PATH REQUIRED)
find_path(PROTOBUF_WKT_DIR google/protobuf/timestamp.proto
  PATHS /usr/include REQUIRED)

find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem locale date_time system)

find_library(PAHO_MQTT3C paho-mqtt3c REQUIRED)
# The same client as an archive: libkq3-c.so holds its own copy, whose
# socket(2) calls the link sends to a wrapper (sdk/live/cloexec_socket.cpp).
find_library(PAHO_MQTT3C_STATIC NAMES libpaho-mqtt3c.a REQUIRED)
find_path(PAHO_INCLUDE MQTTClient.h REQUIRED)
find_path(RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)
find_path(NATS_INCLUDE nats/nats.h REQUIRED)
find_package(ZLIB REQUIRED)
