// Discovery, site discovery, token, terminal and latest-price schemas: the
// session-side services the library reaches before and beside trading.
#include "auth.service.grpc.pb.h"
#include "discovery.service.grpc.pb.h"
#include "discovery.service.v5.grpc.pb.h"
#include "schema_tables.h"
#include "separate.bandwidth.service.grpc.pb.h"
#include "term.service.grpc.pb.h"
#include "termext.service.grpc.pb.h"

using kqtest::Wire;

// ---- discovery.service.proto ----------------------------------------------

KQ_SCHEMA_FILE({"discovery.service.proto", "discovery.api", {},
  {
    {"discovery.api.GetServicesReq", {{"names", 1, "repeated string"}}},
    {"discovery.api.GetServicesByTagsReq", {{"tags", 1, "repeated string"}}},
    {"discovery.api.GetServiceNamesReq", {}},
    // Declaration order differs from number order on purpose.
    {"discovery.api.Service", {{"name", 1, "string"}, {"id", 2, "string"}, {"tags", 3, "repeated string"},
                               {"scheme", 7, "string"}, {"address", 4, "string"}, {"port", 5, "string"},
                               {"path", 8, "string"}, {"intro", 6, "string"}}},
    {"discovery.api.ServiceName", {{"name", 1, "string"}, {"id", 2, "string"}, {"intro", 3, "string"}}},
    {"discovery.api.Services", {{"data", 1, "map<string, discovery.api.Service>"}}},
    {"discovery.api.ServiceNames", {{"data", 1, "map<string, discovery.api.ServiceName>"}}},
  },
  {}});

// KQ_SERVICE_FILE expands to a static Registrar whose constructor runs the lambda during static
// initialization, so this ExpectedServiceFile is appended to expected_service_files() before main
// starts. The rows must cover every service of discovery.service.proto and every method of each.
// No row sets client_streaming or server_streaming, so all three methods are expected to be unary.
// GetServices and GetServicesByTags both reply with Services, the string-keyed map declared above,
// so a caller reads either reply in the same way.
KQ_SERVICE_FILE({"discovery.service.proto", {
  {"/discovery.api.DiscoveryService/GetServices", "discovery.api.GetServicesReq", "discovery.api.Services"},
  {"/discovery.api.DiscoveryService/GetServiceNames", "discovery.api.GetServiceNamesReq", "discovery.api.ServiceNames"},
  {"/discovery.api.DiscoveryService/GetServicesByTags", "discovery.api.GetServicesByTagsReq", "discovery.api.Services"},
}});
// ServeRegistrar<discovery::api::DiscoveryService> stores the generated service_full_name()
// together with a factory that builds a new DiscoveryService::Service on each call. No handler of
// that generated class is overridden here, so the in-process server runs the generated base class
// alone. The static variable is named from the prefix kq_serve_ plus __LINE__, so a second
// KQ_SERVE on the same line would define the same name twice.
KQ_SERVE(discovery::api::DiscoveryService);

// ---- discovery.service.v5.proto -------------------------------------------

KQ_SCHEMA_FILE({"discovery.service.v5.proto", "discovery.v5.api", {"google/protobuf/empty.proto"},
  {
    {"discovery.v5.api.ServiceAddress", {{"title", 1, "string"}, {"addr", 2, "string"}, {"ports", 3, "map<string, int32>"}}},
    {"discovery.v5.api.AccountService", {{"name", 1, "string"}, {"conn_addr", 2, "discovery.v5.api.ServiceAddress"},
                                         {"desc", 3, "string"}, {"orgcode", 4, "string"},
                                         {"allowed_channel_types", 5, "repeated int32"}}},
    {"discovery.v5.api.AccountServices", {{"data", 1, "repeated discovery.v5.api.AccountService"}}},
    {"discovery.v5.api.Site", {{"site_id", 1, "string"}, {"name", 2, "string"}, {"notes", 3, "string"}}},
    {"discovery.v5.api.Service", {{"name", 1, "string"}, {"id", 2, "string"}, {"tags", 3, "repeated string"},
                                  {"address", 4, "string"}, {"port", 5, "string"}, {"intro", 6, "string"},
                                  {"scheme", 7, "string"}, {"path", 8, "string"}}},
    {"discovery.v5.api.GetAllSitesReq", {{"encrypted_token", 1, "string"}, {"orgcode", 2, "string"}}},
    {"discovery.v5.api.GetAllSitesRsp", {{"sites", 1, "map<string, discovery.v5.api.Site>"}}},
    {"discovery.v5.api.GetSiteServicesReq", {{"site_id", 1, "string"}, {"encrypted_token", 2, "string"},
                                             {"orgcode", 3, "string"}, {"names", 4, "repeated string"}}},
    {"discovery.v5.api.SiteServices", {{"services", 1, "map<string, discovery.v5.api.Service>"}}},
    {"discovery.v5.api.GetSiteServiceNamesReq", {{"site_id", 1, "string"}, {"encrypted_token", 2, "string"},
                                                 {"orgcode", 3, "string"}}},
    {"discovery.v5.api.ServiceName", {{"name", 1, "string"}, {"id", 2, "string"}, {"intro", 3, "string"}}},
    {"discovery.v5.api.SiteServiceNames", {{"data", 1, "map<string, discovery.v5.api.ServiceName>"}}},
    {"discovery.v5.api.GetSiteServicesByTagsReq", {{"site_id", 1, "string"}, {"encrypted_token", 2, "string"},
                                                   {"orgcode", 3, "string"}, {"tags", 4, "repeated string"}}},
  },
  {}});

// The v5 service name starts with a lower-case letter, discoveryService. Every path here keeps
// that spelling, and so does the generated class named in the KQ_SERVE below, so the spelling has
// to change in all of these places or in none. GetAllAccountServices takes google.protobuf.Empty,
// which is why the schema table above imports google/protobuf/empty.proto. The other four requests
// all carry encrypted_token and orgcode. GetSiteServices and GetSiteServicesByTags share the reply
// SiteServices.
KQ_SERVICE_FILE({"discovery.service.v5.proto", {
  {"/discovery.v5.api.discoveryService/GetAllAccountServices", "google.protobuf.Empty", "discovery.v5.api.AccountServices"},
  {"/discovery.v5.api.discoveryService/GetAllSites", "discovery.v5.api.GetAllSitesReq", "discovery.v5.api.GetAllSitesRsp"},
  {"/discovery.v5.api.discoveryService/GetSiteServices", "discovery.v5.api.GetSiteServicesReq", "discovery.v5.api.SiteServices"},
  {"/discovery.v5.api.discoveryService/GetSiteServiceNames", "discovery.v5.api.GetSiteServiceNamesReq", "discovery.v5.api.SiteServiceNames"},
  {"/discovery.v5.api.discoveryService/GetSiteServicesByTags", "discovery.v5.api.GetSiteServicesByTagsReq", "discovery.v5.api.SiteServices"},
}});
// ServeRegistrar reads S::service_full_name() and constructs S::Service, both members of the
// generated class. S must therefore name the generated service class in the namespace
// discovery::v5::api, spelled with the same lower-case first letter as the path segment.
KQ_SERVE(discovery::v5::api::discoveryService);

// ---- auth.service.proto ---------------------------------------------------

KQ_SCHEMA_FILE({"auth.service.proto", "auth.api", {"common.proto"},
  {
    {"auth.api.VerifyTokenReq", {{"filter", 1, "core.api.Filter"}, {"token", 2, "string"}}},
    {"auth.api.VerifyTokenRsp", {{"ok", 1, "bool"}, {"profile", 2, "auth.api.Profile"}}},
    {"auth.api.Profile", {{"user_id", 1, "string"}, {"name", 2, "string"}, {"properties", 3, "map<string, string>"}}},
    {"auth.api.PartnerLoginReq", {{"partner_id", 1, "string"}, {"partner_uid", 2, "string"},
                                  {"partner_token", 3, "string"}, {"nickname", 4, "string"},
                                  {"active_rate", 5, "string"}, {"avatar", 6, "string"},
                                  {"mfp", 7, "auth.api.PartnerLoginReq.MFP"}, {"properties", 8, "map<string, string>"}}},
    // Not core.api.MFP: four fields of its own.
    {"auth.api.PartnerLoginReq.MFP", {{"ip", 1, "string"}, {"ver", 2, "string"}, {"os", 3, "string"}, {"pcn", 4, "string"}}},
    {"auth.api.PartnerLoginRsp", {{"code", 1, "int32"}, {"msg", 2, "string"}, {"data", 3, "auth.api.PartnerLoginRsp.Data"}}},
    {"auth.api.PartnerLoginRsp.Data", {{"uid", 1, "int32"}, {"token", 2, "string"}, {"properties", 3, "map<string, string>"}}},
    {"auth.api.GetEncryptedTokenReq", {{"token", 1, "string"}, {"orgcode", 2, "string"}}},
    {"auth.api.GetEncryptedTokenRsp", {{"encrypted_token", 1, "string"}, {"orgcode", 2, "string"}, {"expires_in", 3, "int32"}}},
    {"auth.api.VerifyEncryptedTokenReq", {{"encrypted_token", 1, "string"}, {"orgcode", 2, "string"}}},
    {"auth.api.VerifyEncryptedTokenRsp", {{"ok", 1, "bool"}, {"profile", 2, "auth.api.Profile"}}},
  },
  {}});

// auth.service.proto declares four services with one method each, and every one of them has to
// appear here. Each path therefore carries its own service name, not a shared one. VerifyTokenRsp
// and VerifyEncryptedTokenRsp are separate messages that give ok and profile the same numbers, 1
// and 2. VerifyTokenReq uses core.api.Filter, which is why common.proto is the only import in the
// file's table.
KQ_SERVICE_FILE({"auth.service.proto", {
  {"/auth.api.AuthService/VerifyToken", "auth.api.VerifyTokenReq", "auth.api.VerifyTokenRsp"},
  {"/auth.api.PartnerAuthService/PartnerLogin", "auth.api.PartnerLoginReq", "auth.api.PartnerLoginRsp"},
  {"/auth.api.V5AuthService/VerifyEncryptedToken", "auth.api.VerifyEncryptedTokenReq", "auth.api.VerifyEncryptedTokenRsp"},
  {"/auth.api.V5TokenService/GetEncryptedToken", "auth.api.GetEncryptedTokenReq", "auth.api.GetEncryptedTokenRsp"},
}});
// ServeRegistrar registers one generated class, so each service of a file needs its own KQ_SERVE.
// These four stand on separate lines because the registrar's variable is named kq_serve_ plus
// __LINE__. Two KQ_SERVE on one line would define the same static variable twice, and the file
// would not compile.
KQ_SERVE(auth::api::AuthService);
// PartnerAuthService carries only PartnerLogin. Its request holds the nested PartnerLoginReq.MFP,
// a message with four fields of its own, and properties as a map<string, string> under number 8.
KQ_SERVE(auth::api::PartnerAuthService);
// V5AuthService takes encrypted_token and orgcode and replies with ok and profile. V5TokenService,
// registered next, takes token and orgcode and replies with encrypted_token, orgcode and
// expires_in.
KQ_SERVE(auth::api::V5AuthService);
// The factory for this service is stored under the generated full name auth.api.V5TokenService,
// which is also the service segment of the GetEncryptedToken path above.
KQ_SERVE(auth::api::V5TokenService);

// ---- term.service.proto / termext.service.proto ---------------------------

KQ_SCHEMA_FILE({"term.service.proto", "term.api", {"common.proto", "data.proto", "google/protobuf/empty.proto"},
  {
    {"term.api.GetStatusReq", {}},
    // label is declared before error but numbered after it.
    {"term.api.Status", {{"state", 1, "int32"}, {"label", 3, "string"}, {"error", 2, "core.api.Error"}}},
    {"term.api.ShutdownReq", {{"reason", 1, "int32"}}},
    {"term.api.ShutdownRsp", {}},
    {"term.api.InitProgress", {{"info", 1, "string"}}},
    {"term.api.Settings", {{"data", 1, "map<string, string>"}}},
    {"term.api.GetSettingsReq", {{"keys", 1, "repeated string"}, {"all", 2, "bool"}}},
    {"term.api.DelSettingsReq", {{"keys", 1, "repeated string"}, {"all", 2, "bool"}}},
    {"term.api.GetInstrumentsReq", {}},
    {"term.api.GetMFPReq", {}},
    {"term.api.GetMFPRsp", {{"CPU", 1, "string"}, {"FDSN", 2, "string"}, {"HD", 3, "string"}, {"LIP", 4, "string"},
                            {"IIP", 5, "string"}, {"IPORT", 6, "string"}, {"MAC", 7, "string"}, {"OSV", 8, "string"},
                            {"PCN", 9, "string"}, {"PI", 10, "string"}, {"VER", 11, "string"}, {"PRDID", 12, "string"},
                            {"UUID", 13, "string"}, {"VOL", 14, "string"}}},
    {"term.api.SendCustomizedMessageReq", {{"strategy_id", 1, "string"}, {"msg_type", 2, "string"}, {"msg_body", 3, "string"}}},
    {"term.api.GetTermInfoReq", {}},
    {"term.api.GetTermInfoRsp", {{"orgcode", 1, "string"}, {"term_ver", 2, "string"}, {"term_serv_ver", 3, "string"},
                                 {"ds_proxy_ver", 4, "string"}}},
  },
  {
    {"term.api.Status.State", {{"State_UNKNOWN", 0}, {"State_READY", 1}, {"State_ERROR", 2}}},
    {"term.api.ShutdownReq.Reason", {{"Reason_EXIT", 0}, {"Reason_RESTART", 1}}},
  }});

// termext.service.proto shares the package term.api with term.service.proto but imports nothing,
// so its two messages hold only scalar fields. complete keeps its default of true, so a third
// message declared in this file would not match the table. GetEntryRsp carries port as int32,
// unlike the string port of discovery.api.Service.
KQ_SCHEMA_FILE({"termext.service.proto", "term.api", {},
  {
    {"term.api.GetEntryReq", {{"token", 1, "string"}}},
    {"term.api.GetEntryRsp", {{"orgcode", 1, "string"}, {"addr", 2, "string"}, {"port", 3, "int32"}}},
  },
  {}});

// TermService has nine unary methods. SetSettings takes Settings itself as its request, the same
// message GetSettings replies with. Three methods reply with google.protobuf.Empty. GetInstruments
// replies with data.api.Instruments from data.proto, which is why data.proto and empty.proto are
// among the imports of the schema table above.
KQ_SERVICE_FILE({"term.service.proto", {
  {"/term.api.TermService/GetStatus", "term.api.GetStatusReq", "term.api.Status"},
  {"/term.api.TermService/Shutdown", "term.api.ShutdownReq", "term.api.ShutdownRsp"},
  {"/term.api.TermService/GetSettings", "term.api.GetSettingsReq", "term.api.Settings"},
  {"/term.api.TermService/SetSettings", "term.api.Settings", "google.protobuf.Empty"},
  {"/term.api.TermService/DelSettings", "term.api.DelSettingsReq", "google.protobuf.Empty"},
  {"/term.api.TermService/GetInstruments", "term.api.GetInstrumentsReq", "data.api.Instruments"},
  {"/term.api.TermService/GetMFP", "term.api.GetMFPReq", "term.api.GetMFPRsp"},
  {"/term.api.TermService/SendCustomizedMessage", "term.api.SendCustomizedMessageReq", "google.protobuf.Empty"},
  {"/term.api.TermService/GetTermInfo", "term.api.GetTermInfoReq", "term.api.GetTermInfoRsp"},
}});
// Method tables are kept per file. TermextService therefore needs its own entry under
// termext.service.proto, even though its request and reply are in the same term.api package as
// TermService.
KQ_SERVICE_FILE({"termext.service.proto", {
  {"/term.api.TermextService/GetEntry", "term.api.GetEntryReq", "term.api.GetEntryRsp"},
}});
// The two term services are registered separately. Each registration pairs its generated full
// name, term.api.TermService or term.api.TermextService, with a factory for that class's Service.
KQ_SERVE(term::api::TermService);
// TermextService is the only service in its file, and its only method is GetEntry.
KQ_SERVE(term::api::TermextService);

// ---- separate.bandwidth.service.proto -------------------------------------

KQ_SCHEMA_FILE({"separate.bandwidth.service.proto", "separate.api", {"google/protobuf/timestamp.proto"},
  {
    {"separate.api.LatestPriceReq", {{"symbols", 1, "repeated string"}}},
    {"separate.api.LatestPrice", {{"symbol", 1, "string"}, {"last_price", 2, "double"},
                                  {"created_at", 3, "google.protobuf.Timestamp"}}},
    {"separate.api.LatestPriceRsp", {{"data", 1, "repeated separate.api.LatestPrice"}}},
  },
  {}});

// LatestPrice is the only method of SeparateDataService. Its reply wraps a repeated
// separate.api.LatestPrice whose created_at is a google.protobuf.Timestamp, which is why the file
// imports timestamp.proto. The request sends symbols as a repeated string, so an empty list adds
// nothing to the body, as the wire cases below show.
KQ_SERVICE_FILE({"separate.bandwidth.service.proto", {
  {"/separate.api.SeparateDataService/LatestPrice", "separate.api.LatestPriceReq", "separate.api.LatestPriceRsp"},
}});
// This registers the generated SeparateDataService, whose full name is
// separate.api.SeparateDataService, so the in-process server exposes the LatestPrice path listed
// above.
KQ_SERVE(separate::api::SeparateDataService);

// ---- wire forms the clients and servers rely on ---------------------------

KQ_WIRE_CASES({
  // Discovery asks for every service with an empty request body.
  {"discovery: empty GetServicesReq", "discovery.api.GetServicesReq", "", ""},
  // Written in number order although scheme (7) is declared before address (4).
  {"discovery: Service in number order", "discovery.api.Service",
   "name: \"a\" scheme: \"TCP\" address: \"h\" port: \"1\"",
   "0a 01 61 22 01 68 2a 01 31 3a 03 54 43 50"},
  {"discovery: Service in declaration order", "discovery.api.Service",
   "name: \"a\" scheme: \"TCP\" address: \"h\" port: \"1\"",
   "0a 01 61 3a 03 54 43 50 22 01 68 2a 01 31", Wire::Parse},
  {"discovery: Services map entry", "discovery.api.Services",
   "data { key: \"k\" value { port: \"1\" } }",
   "0a 08 0a 01 6b 12 03 2a 01 31"},
  {"discovery: repeated map key keeps the last", "discovery.api.Services",
   "data { key: \"k\" value { port: \"2\" } }",
   "0a 08 0a 01 6b 12 03 2a 01 31  0a 08 0a 01 6b 12 03 2a 01 32", Wire::Parse},

  {"site: SiteServices keyed by name", "discovery.v5.api.SiteServices",
   "services { key: \"broker-rpc\" value { address: \"h\" port: \"1\" } }",
   "0a 14 0a 0a 62 72 6f 6b 65 72 2d 72 70 63 12 06 22 01 68 2a 01 31"},
  {"site: repeated services key keeps the last", "discovery.v5.api.SiteServices",
   "services { key: \"k\" value { port: \"2\" } }",
   "0a 08 0a 01 6b 12 03 2a 01 31  0a 08 0a 01 6b 12 03 2a 01 32", Wire::Parse},
  // An empty site id is left off the wire.
  {"site: request without site id", "discovery.v5.api.GetSiteServicesReq",
   "encrypted_token: \"t\" orgcode: \"o\"", "12 01 74 1a 01 6f"},
  {"site: request with every field the client sets", "discovery.v5.api.GetSiteServicesReq",
   "site_id: \"s\" encrypted_token: \"t\" orgcode: \"o\"", "0a 01 73 12 01 74 1a 01 6f"},
  {"site: channel types packed", "discovery.v5.api.AccountService",
   "allowed_channel_types: 1 allowed_channel_types: 2", "2a 02 01 02"},
  {"site: channel types unpacked", "discovery.v5.api.AccountService",
   "allowed_channel_types: 1 allowed_channel_types: 2", "28 01 28 02", Wire::Parse},
  {"site: ports map", "discovery.v5.api.ServiceAddress",
   "ports { key: \"p\" value: 1 }", "1a 05 0a 01 70 10 01"},

  {"token: request without organisation code", "auth.api.GetEncryptedTokenReq", "token: \"t\"", "0a 01 74"},
  {"token: request without access token", "auth.api.GetEncryptedTokenReq", "orgcode: \"o\"", "12 01 6f"},
  {"token: empty request", "auth.api.GetEncryptedTokenReq", "", ""},
  {"token: reply with lifetime", "auth.api.GetEncryptedTokenRsp",
   "encrypted_token: \"e\" expires_in: 3600", "0a 01 65 18 90 1c"},
  {"token: repeated property key keeps the last", "auth.api.Profile",
   "properties { key: \"k\" value: \"2\" }",
   "1a 06 0a 01 6b 12 01 31  1a 06 0a 01 6b 12 01 32", Wire::Parse},
  {"token: partner MFP is its own four-field record", "auth.api.PartnerLoginReq",
   "mfp { ip: \"i\" pcn: \"p\" }", "3a 06 0a 01 69 22 01 70"},

  // label (3) follows error (2) on the wire.
  {"term: Status numbers", "term.api.Status",
   "state: 1 label: \"x\" error { code: 1 }", "08 01 12 02 08 01 1a 01 78"},
  {"term: state outside the enum", "term.api.Status", "state: 7", "08 07"},
  {"term: negative state", "term.api.Status", "state: -1", "08 ff ff ff ff ff ff ff ff ff 01"},
  {"term: reason outside the enum", "term.api.ShutdownReq", "reason: 5", "08 05"},
  {"term: repeated settings key keeps the last", "term.api.Settings",
   "data { key: \"k\" value: \"2\" }",
   "0a 06 0a 01 6b 12 01 31  0a 06 0a 01 6b 12 01 32", Wire::Parse},
  {"term: entry reply", "term.api.GetEntryRsp",
   "orgcode: \"o\" addr: \"h\" port: 7001", "0a 01 6f 12 01 68 18 d9 36"},
  {"term: empty GetTermInfoReq", "term.api.GetTermInfoReq", "", ""},
  {"term: GetMFPRsp last field", "term.api.GetMFPRsp", "VOL: \"v\"", "72 01 76"},

  {"price: empty symbol list", "separate.api.LatestPriceReq", "", ""},
  {"price: symbols", "separate.api.LatestPriceReq", "symbols: \"a\" symbols: \" b\"", "0a 01 61 0a 02 20 62"},
  // A zero price is left off the wire; NaN is not zero and is written.
  {"price: zero price absent", "separate.api.LatestPrice", "symbol: \"a\" last_price: 0", "0a 01 61"},
  {"price: NaN written", "separate.api.LatestPrice", "last_price: nan", "11 00 00 00 00 00 00 f8 7f"},
  {"price: full entry", "separate.api.LatestPriceRsp",
   "data { symbol: \"a\" last_price: 1.5 created_at { seconds: 1 } }",
   "0a 10 0a 01 61 11 00 00 00 00 00 00 f8 3f 1a 02 08 01"},
});
