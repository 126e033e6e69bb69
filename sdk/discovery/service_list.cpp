/*
 * Reads discovery's two reply types into CConfig. The named lookups find a service by exact key
 * and turn its address and port into "host:port" text, which is logged without secrets or user
 * information. get_live_subs picks live-data servers out of the whole reply by their tags, and
 * add_default_sub appends a server that serves every exchange. print_live_subs_config logs the
 * resulting list.
 */
#include "discovery/service_list.h"

#include <boost/algorithm/string.hpp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/address_text.h"
#include "core/logging.h"
#include "discovery.service.grpc.pb.h"
#include "discovery.service.v5.grpc.pb.h"

namespace kq {

namespace {

// The addresses come from the platform, which knows the credentials and
// may quote them: they are logged without the caller's secrets as well as
// without any user information of their own.
void log_found(const char* name, const std::string& addr) {
  KQ_LOG_INFO(name << " = " << get_config()->without_secrets(redact_address(addr)));
}

}  // namespace

std::string make_uri(std::string host, std::string port) {
  // The joined text is limited to 127 bytes; a longer one is cut, never
  // written past its area.
  char buf[128];
  snprintf(buf, sizeof buf, "%s:%s", host.c_str(), port.c_str());
  return buf;
}

int get_uri(const discovery::api::Services& services, const char* name, std::string& addr) {
  auto it = services.data().find(name);
  if (it == services.data().end()) {
    KQ_LOG_ERROR(name << " is not found!");
    return -1;
  }
  addr = make_uri(it->second.address(), it->second.port());
  log_found(name, addr);
  return 0;
}

int get_uri_plus(const discovery::api::Services& services, const char* name, const char* host, std::string& addr) {
  auto it = services.data().find(name);
  if (it == services.data().end()) {
    KQ_LOG_ERROR(name << " is not found!");
    return -1;
  }
  std::string address = it->second.address();
  if (address == "127.0.0.1") address = host;
  addr = make_uri(address, it->second.port());
  log_found(name, addr);
  return 0;
}

int get_uri_v5(const discovery::v5::api::SiteServices& services, const char* name, std::string& addr) {
  auto it = services.services().find(name);
  if (it == services.services().end()) {
    KQ_LOG_ERROR(name << " is not found!");
    return -1;
  }
  addr = make_uri(it->second.address(), it->second.port());
  log_found(name, addr);
  return 0;
}

bool has_tag(const google::protobuf::RepeatedPtrField<std::string>& tags, const char* tag) {
  for (const auto& t : tags)
    if (t == tag) return true;
  return false;
}

bool find_tag(const google::protobuf::RepeatedPtrField<std::string>& tags, const char* text, std::string& rest) {
  for (const auto& t : tags) {
    auto pos = t.find(text);
    if (pos != std::string::npos) {
      // The rest starts right after the first match, wherever it falls in the tag: with text
      // "exch:", the tag "x-exch:A|B" gives "A|B".
      rest = t.substr(pos + std::strlen(text));
      return true;
    }
  }
  return false;
}

void get_live_subs(CConfig& cfg, const discovery::api::Services& services) {
  for (const auto& [name, svc] : services.data()) {
    // A server is taken only when both tags appear as whole tags and its scheme is exactly "TCP".
    // Its exchange list comes from the first tag that contains "exch:".
    if (!has_tag(svc.tags(), "service-type:ds-live") || !has_tag(svc.tags(), "selected")) continue;
    if (svc.scheme() != "TCP") continue;
    std::string rest;
    if (!find_tag(svc.tags(), "exch:", rest)) continue;
    std::vector<std::string> pieces;
    boost::split(pieces, rest, boost::is_any_of("|"));
    CConfig::DsLiveService live;
    for (auto& p : pieces) {
      // Splitting " A | |B " on "|" gives " A ", " " and "B ". Trimming each piece and dropping
      // the empty ones leaves A and B, and a server whose list ends up empty is skipped.
      boost::trim(p);
      if (!p.empty()) live.exchanges.push_back(p);
    }
    if (live.exchanges.empty()) continue;
    live.uri = make_uri(svc.address(), svc.port());
    cfg.ds_live_services.push_back(std::move(live));
  }
}

// The entry has wildcard set and no exchanges. A null uri becomes the empty text.
void add_default_sub(CConfig& cfg, const char* uri) {
  CConfig::DsLiveService live;
  live.uri = uri ? uri : "";
  live.wildcard = true;
  cfg.ds_live_services.push_back(std::move(live));
}

void print_live_subs_config(const CConfig& cfg) {
  int n = 0;
  for (const auto& live : cfg.ds_live_services) {
    // Entries are numbered from 1 in list order. A wildcard entry prints "All Exchanges" in place
    // of its list.
    std::string line = "ds_live[" + std::to_string(++n) + "]: " + redact_address(live.uri) + ", ";
    if (live.wildcard) {
      line += "All Exchanges";
    } else {
      for (const auto& e : live.exchanges) line += e + " ";
    }
    KQ_LOG_INFO(cfg.without_secrets(line));
  }
  if (cfg.ctp_enabled) KQ_LOG_INFO("ctp thostmd front: " << redact_address(cfg.ctp_front_addresses));
}

}  // namespace kq
