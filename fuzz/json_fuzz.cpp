// The JSON texts that come from outside: control messages on the data
// servers' "json/ctl/" topics, and the raw JSON rows a service returns for a
// DataSet. The first byte chooses the parser.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "live/mqtt_client.h"
#include "live/mqtt_routing.h"
#include "records/containers.h"
#include "records/fillers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int len = static_cast<int>(size - 1);
  if (data[0] & 1) {
    static kq::CMqttClient client;
    kq::handle_ctl_message(&client, text, len);
  } else {
    std::string json(text, static_cast<size_t>(len));  // the filler takes a C text
    auto* ds = new kq::CDataSetImp();
    if (kq::copy_raw_to_ds(json.c_str(), ds) == 0) {
      for (; !ds->is_end(); ds->next()) {
        ds->get_string("symbol");
        ds->get_integer("volume");
        ds->get_real("price");
      }
      ds->debug_string();
    }
    ds->release();
  }
  return 0;
}
