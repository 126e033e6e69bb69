/*
 * Registers the core.api.Log table of common.proto and one wire case; UnknownFieldsRoundTrip
 * builds the same message.
 */
#include "schema_tables.h"
KQ_SCHEMA_FILE({"common.proto", "core.api", {"google/protobuf/timestamp.proto", "gogo.proto"},
  {{"core.api.Log", {{"source", 1, "string"}, {"level", 2, "string"}, {"msg", 3, "string"}, {"owner_id", 4, "string"}, {"created_at", 5, "google.protobuf.Timestamp"}}}}, {}});
KQ_WIRE_CASES({{"log msg", "core.api.Log", "msg: \"x\"", "1a 01 78"}});
