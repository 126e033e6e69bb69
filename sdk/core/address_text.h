// Addresses as the library shows them in its log and its error texts:
// without the credentials or the query a caller may have written into them
// (kqi_set_serv_addr("user:pw@host:port"), a bus URL with its password).
#pragma once

#include <string>
#include <vector>

namespace kq {

// `address` (a service address, a gRPC target, a URL or a list of them) with
// what may be a credential cut out: the user information before the '@' of
// each address removed ("user:pw@host:port", "pw@host:port",
// "dns:///user:pw@host:port", "nats://user:pw@host:4222" all show their host
// and port only, whatever '?', '#' or '@' the password holds), and a query
// or fragment replaced by "***" ("host:port?***"). A list is split only
// before an item that names its scheme ("a:1,nats://b:2"), so a password
// holding a comma is cut whole; in doubt more is cut, never less.
std::string redact_address(const std::string& address);

// The pieces redact_address cuts out of `address`: each user information
// and the password in it, each query; each also percent-decoded and up to
// its first '?' or '#', as a URI parser reads it. The secrets an address
// setting holds, for a text that quotes the address in a form of its own
// (gRPC's message about a target it could not resolve).
std::vector<std::string> address_secrets(const std::string& address);

}  // namespace kq
