// Channels and stubs of the four data services (history, level-2 history,
// latest price, fundamentals): one of each per process, made on first use
// and kept until exit.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "fundamental.service.grpc.pb.h"
#include "history-l2.service.grpc.pb.h"
#include "history.service.grpc.pb.h"
#include "separate.bandwidth.service.grpc.pb.h"

namespace kq {

// 0 when the service can be called, the discovery's code when discovery
// failed, 1028 (extended message cleared) when its address is empty.
int history_service_init();
int historyl2_service_init();
int separate_data_service_init();
int fundamental_service_init();

// The service's channel, created on first use with the data-service channel
// settings. The history channel goes to the backtest address when the run
// mode is 2 at the moment it is created.
std::shared_ptr<grpc::Channel> get_history_srv_channel();
std::shared_ptr<grpc::Channel> get_history_2_srv_channel();
std::shared_ptr<grpc::Channel> get_separate_data_srv_channel();
std::shared_ptr<grpc::Channel> get_fundamental_service_channel();

// The service's stub, created once on its channel; never freed, safe to use
// from several threads.
history::api::HistoryService::Stub* get_history_service();
history::api::HistoryL2Service::Stub* get_history_l2_service();
separate::api::SeparateDataService::Stub* get_separate_data_service();
fundamental::api::FundamentalService::Stub* get_fundamental_service();

// As above, but the address is looked up (running discovery when it has not
// succeeded yet); `code` receives the lookup's result and nothing is created
// when it is not 0 (null is returned).
history::api::HistoryService::Stub* get_history_service(int& code);
history::api::HistoryL2Service::Stub* get_history_l2_service(int& code);
fundamental::api::FundamentalService::Stub* get_fundamental_service(int& code);

// A channel to `address` with the data-service settings (keep-alive 3 s /
// 9 s also without calls, 16 MiB receive limit, gzip, plaintext).
std::shared_ptr<grpc::Channel> make_data_channel(const std::string& address);

}  // namespace kq
