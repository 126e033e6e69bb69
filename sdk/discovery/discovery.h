// Discovery of the platform's services, run once per process before the
// first remote call that needs an address: the user-centre entry decides
// the token mode, the encrypted token is obtained, the discovery service
// (or, in simulated-trading-only mode, the user centre for one site) lists
// the services, the addresses the SDK uses are picked by name into CConfig,
// the live-data servers are listed and the terminal's versions read. The
// calls are rows of the service table (rpc/services.h) made one attempt
// each (rpc/single_call.h).
#pragma once

#include <string>

#include "core/config.h"

namespace kq {

// The one-time discovery: 0 at once after a success; otherwise runs it
// under CConfig::query_lock unless it already ran, and returns its kept
// result. A failed discovery is not repeated in the life of the process;
// one that a kqi_stop interrupted (1022) is not kept, so a later call runs
// it again.
int query_data_service_addr();

// The address of a data service by name, after the one-time discovery (its
// code when it failed, `addr` untouched).
int get_data_server_addr(const char* name, std::string& addr);
// The name lookup alone: seven names, each a member of `cfg`; 1010 for any
// other name, `addr` untouched.
int _get_data_server_addr(const CConfig& cfg, const char* name, std::string& addr);

// The discovery run itself: 0, or 1000, 1001, 1010, 1024, 1025, 1026, 1027
// (a setting that cannot be sent as a header) or 1022 (interrupted by
// kqi_stop).
int _query_data_service_addr();
// The site-based run: 0, 1000, 1001, 1010, 1025, 1026, 1027 or 1022.
int query_data_service_addr_v5();

// The user-centre entry, which decides the token mode: 0 (encrypted-token
// mode with the user centre's address and orgcode, or plain-token mode when
// the user centre does not implement it), 1001 unreachable, 1000 token
// refused, 1024 any other failure, 1027 or 1022.
int get_user_center_info();

// The terminal's version information into CConfig: 0, or -1 when there is
// no terminal address or the call failed.
int get_term_info();

}  // namespace kq
