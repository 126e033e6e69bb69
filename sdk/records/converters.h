// Converters between the C records of kqdef.h and the platform's messages.
//
// One shape for all of them: every converter returns 0, or
// kRecordConvertFailed when memory ran out on the way, and never throws, so a
// C entry point can pass the code straight back. Message-to-record converters
// zero the whole record first and then write every field they carry;
// record-to-message converters set only the fields they carry and leave the
// rest of the message as it was. Converters hold no state and no lock.
//
// Texts are cut to the width of their field and always terminated (see
// text_copy.h). Market-data times are double seconds (seconds + nanos / 1e9),
// trading times whole seconds.
#pragma once

#include <string>

#include "kqdef.h"
#include "records/text_copy.h"
#include "core/errors.h"

#include "account.pb.h"
#include "data.pb.h"
#include "performance.pb.h"
#include "rtconf.pb.h"
#include "separate.bandwidth.service.pb.h"
#include "trade.credit.service.pb.h"
#include "trade.ipo.service.pb.h"

namespace kq {

// The code of a conversion that could not complete (out of memory). The C API
// has no code of its own for exhaustion; the converted message is what could
// not be handled.
constexpr int kRecordConvertFailed = ERR_PARSE_MESSAGE;

// ---------------------------------------------------------------------------
// Market data
// ---------------------------------------------------------------------------

// Gives an OrderQueueBlock to each side of a level whose queue has volumes
// (all blocks of the Tick in one allocation); the Tick owns them until
// free_order_queue_in_tick, the only way to release them. The Tick is zeroed
// first: converting into a Tick that still holds blocks leaks them. On
// failure the Tick holds no blocks and the code is returned.
int copy_msg_to_tick(const data::api::Tick& msg, Tick& tick) noexcept;
int copy_msg_to_backtest_tick(const data::api::Tick& msg, BackTestTick& tick) noexcept;
int copy_msg_to_bar(const data::api::Bar& msg, Bar& bar) noexcept;
int copy_msg_to_l2transaction(const data::api::L2Transaction& msg, L2Transaction& rec) noexcept;
int copy_msg_to_l2order(const data::api::L2Order& msg, L2Order& rec) noexcept;
int copy_msg_to_l2order_queue(const data::api::L2OrderQueue& msg, L2OrderQueue& rec) noexcept;
int copy_msg_to_last_price(const separate::api::LatestPrice& msg, LatestPrice& rec) noexcept;

// Appends exactly five quotes (levels 0-4) to msg.quotes, which is expected
// to be empty; no order queues, no flag.
int copy_tick_to_msg(Tick& tick, data::api::Tick& msg) noexcept;
int copy_backtest_tick_to_msg(BackTestTick& tick, data::api::Tick& msg) noexcept;
int copy_bar_to_msg(Bar& bar, data::api::Bar& msg) noexcept;

// Five levels into levels 0-4; levels 5-9, queue pointers and flag zero.
int copy_backtesttick_to_tick(BackTestTick& bt, Tick& tick) noexcept;

// Releases the order-queue blocks of a Tick filled by copy_msg_to_tick;
// harmless on a zeroed Tick and when called twice.
void free_order_queue_in_tick(Tick& tick) noexcept;
// The same for `count` consecutive Ticks; the release hook of a
// CDataArrayImp<Tick> filled by copy_msg_to_tick.
void free_order_queue_in_ticks(void* ticks, int count) noexcept;

// ---------------------------------------------------------------------------
// Trading
// ---------------------------------------------------------------------------

int copy_msg_to_order(const core::api::Order& msg, Order& rec) noexcept;
int copy_msg_to_execrpt(const core::api::ExecRpt& msg, ExecRpt& rec) noexcept;
int copy_msg_to_cash(const core::api::Cash& msg, Cash& rec) noexcept;
int copy_msg_to_position(const core::api::Position& msg, Position& rec) noexcept;
int copy_msg_to_account(const core::api::Account& msg, Account& rec) noexcept;
int copy_msg_to_account_status(const core::api::AccountStatus& msg, AccountStatus& rec) noexcept;
// algo_provider stays empty: the platform never reports it back.
int copy_msg_to_algo_order(const core::api::AlgoOrder& msg, AlgoOrder& rec) noexcept;
int copy_msg_to_parameter(const rtconf::api::Parameter& msg, Parameter& rec) noexcept;
int copy_msg_to_indicator(const performance::api::Indicator& msg, Indicator& rec) noexcept;

// The record-to-message converters below fill requests: a text that is not
// UTF-8 (protobuf could not send it) gives ERR_INVALID_PARAMETER, the
// message then partly filled.

// Not trigger_type, the timestamps or properties.
int copy_order_to_msg(Order& rec, core::api::Order& msg) noexcept;
// Also fills algo_params from the text of algo_param. Not the timestamps or
// properties.
int copy_algo_order_to_msg(AlgoOrder& rec, core::api::AlgoOrder& msg) noexcept;
int copy_parameter_to_msg(Parameter& rec, rtconf::api::Parameter& msg) noexcept;

// Adds the pairs of "k&v|k&v" to `map`: empty items and items without exactly
// one '&' are skipped; a key already present keeps its value (first wins).
// A NULL text or map adds nothing.
int copy_algo_param_to_google_map(const char* text,
                                  google::protobuf::Map<std::string, std::string>* map) noexcept;

// ---------------------------------------------------------------------------
// Margin trading and IPO
// ---------------------------------------------------------------------------

int copy_msg_to_collateral_instrument(const trade::api::GetCollateralInstrumentsRsp::CI& msg,
                                      CollateralInstrument& rec) noexcept;
int copy_msg_to_borrowable_instrument(const trade::api::GetBorrowableInstrumentsRsp::BI& msg,
                                      BorrowableInstrument& rec) noexcept;
int copy_msg_to_borrowable_instrument_position(
    const trade::api::GetBorrowableInstrumentsPositionsRsp::BIP& msg,
    BorrowableInstrumentPosition& rec) noexcept;
int copy_msg_to_credit_contract(const trade::api::GetCreditContractsRsp::CC& msg,
                                CreditContract& rec) noexcept;
int copy_msg_to_credit_cash(const trade::api::GetCreditCashRsp& msg, CreditCash& rec) noexcept;
int copy_msg_to_ipo_qi(const trade::api::GetIPOQuotaRsp::IPOQI& msg, IPOQI& rec) noexcept;
int copy_msg_to_ipo_instruments(const trade::api::GetIPOInstrumentsRsp::IPOI& msg,
                                IPOInstruments& rec) noexcept;
int copy_msg_to_ipo_match_number(const trade::api::GetIPOMatchNumberRsp::IMN& msg,
                                 IPOMatchNumber& rec) noexcept;
int copy_msg_to_ipo_lot_info(const trade::api::GetIPOLotInfoRsp::ILI& msg,
                             IPOLotInfo& rec) noexcept;

}  // namespace kq
