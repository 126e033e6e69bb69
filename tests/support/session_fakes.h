// Fake discovery, user-centre, token and terminal services.
#pragma once

#include <string>

#include "auth.service.grpc.pb.h"
#include "discovery.service.grpc.pb.h"
#include "discovery.service.v5.grpc.pb.h"
#include "scripted.h"
#include "term.service.grpc.pb.h"
#include "termext.service.grpc.pb.h"

namespace kqfake {

class FakeDiscovery : public discovery::api::DiscoveryService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetServices, discovery::api::GetServicesReq, discovery::api::Services)
};

class FakeSiteDiscovery : public discovery::v5::api::discoveryService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetSiteServices, discovery::v5::api::GetSiteServicesReq, discovery::v5::api::SiteServices)
};

class FakeTermext : public term::api::TermextService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetEntry, term::api::GetEntryReq, term::api::GetEntryRsp)
};

class FakeTokenService : public auth::api::V5TokenService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetEncryptedToken, auth::api::GetEncryptedTokenReq, auth::api::GetEncryptedTokenRsp)
};

class FakeTerm : public term::api::TermService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetTermInfo, term::api::GetTermInfoReq, term::api::GetTermInfoRsp)
  KQ_FAKE_UNARY(GetInstruments, term::api::GetInstrumentsReq, data::api::Instruments)
};

// A discovery reply that names `addr` (host:port) for every service the
// SDK looks up, so one fake server can stand for the whole platform.
discovery::api::Services all_services_at(const std::string& host, const std::string& port);

// The address of a server that was started and stopped again: nothing
// listens there, so a connection to it is refused at once. Empty when the
// server could not start.
std::string address_nobody_listens_on();

}  // namespace kqfake
