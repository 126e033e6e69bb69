// Reading discovery's replies: the address of a service by its name, and
// the live-data servers by their tags.
#pragma once

#include <string>

#include <google/protobuf/repeated_field.h>

#include "core/config.h"

namespace discovery {
namespace api {
class Services;
}
namespace v5 {
namespace api {
class SiteServices;
}
}  // namespace v5
}  // namespace discovery

namespace kq {

// host ":" port; a joined text longer than 127 bytes is cut.
std::string make_uri(std::string host, std::string port);

// The address published under `name` (exact key): 0 and `addr` set, or -1
// with `addr` untouched ("<name> is not found!" logged).
int get_uri(const discovery::api::Services& services, const char* name, std::string& addr);
// As get_uri, with a published "127.0.0.1" replaced by `host`.
int get_uri_plus(const discovery::api::Services& services, const char* name, const char* host, std::string& addr);
int get_uri_v5(const discovery::v5::api::SiteServices& services, const char* name, std::string& addr);

bool has_tag(const google::protobuf::RepeatedPtrField<std::string>& tags, const char* tag);
// The first tag containing `text`: what follows its first occurrence.
bool find_tag(const google::protobuf::RepeatedPtrField<std::string>& tags, const char* text, std::string& rest);

// Adds every tagged live-data server of the reply to cfg.ds_live_services.
void get_live_subs(CConfig& cfg, const discovery::api::Services& services);
// Adds the wildcard server `uri` (an empty one as it is).
void add_default_sub(CConfig& cfg, const char* uri);
void print_live_subs_config(const CConfig& cfg);

}  // namespace kq
