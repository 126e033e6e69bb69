// The C records are an ABI shared with C and Python users (the Python module
// mirrors them with ctypes): a change of size, alignment or member offset
// breaks every program built against an older header. These checks pin the
// layout of the x86-64 / AArch64 LP64 ABI; a deliberate change updates them
// together with the version of the library.
#include "kqdef.h"
#include "records/abi_pin.h"

#if defined(__LP64__)

// These lengths fix every char-array width below: each 64-byte gap between the id members of Order
// is LEN_ID, so changing one constant moves every later offset of the records that use it.
static_assert(LEN_ID == 64 && LEN_NAME == 64 && LEN_SYMBOL == 32 && LEN_INFO == 128 &&
                  LEN_EXCHANGE == 8 && LEN_ISO_DATATIME == 36 && LEN_FREQUENCY == 8 &&
                  DEPTH_OF_QUOTE == 10 && LEN_PARAM == 256 && LEN_COMMENT == 256 &&
                  LEN_LONG_COMMENT == 1024 && LEN_MAX_ORDER_QUEUE == 50 && LEN_TYPE == 8 &&
                  LEN_LONG_TYPE == 32 && LEN_TIME_LIST == 128 && LEN_TEXT == 65536 &&
                  MAX_TRADING_SESSION_NUM == 5,
              "length constants are part of the ABI");
// Every offset below assumes these widths, e.g. the 4-byte steps from price at 40 to low at 52 in
// Tick and the 8-byte steps of CreditCash.
static_assert(sizeof(bool) == 1 && sizeof(int) == 4 && sizeof(long long) == 8 &&
                  sizeof(float) == 4 && sizeof(double) == 8,
              "the records assume these widths");

// 208 = total_orders (4) + volume_count (4) + 200 bytes from offset 8, the width of
// LEN_MAX_ORDER_QUEUE (50) four-byte entries. An alignment of 4 means no member needs 8.
KQ_SIZE(OrderQueueBlock, 208, 4);
KQ_AT(OrderQueueBlock, total_orders, 0);
KQ_AT(OrderQueueBlock, volume_count, 4);
KQ_AT(OrderQueueBlock, queue_volumes, 8);

// Six members, each 8 bytes from the previous one, give 48 bytes with alignment 8.
KQ_SIZE(TickQuote, 48, 8);
KQ_AT(TickQuote, bid_p, 0);
KQ_AT(TickQuote, bid_v, 8);
KQ_AT(TickQuote, ask_p, 16);
KQ_AT(TickQuote, ask_v, 24);
KQ_AT(TickQuote, bid_q, 32);
KQ_AT(TickQuote, ask_q, 40);

// Tick is 600 bytes with alignment 8; the offsets below trace how it is laid out.
KQ_SIZE(Tick, 600, 8);
KQ_AT(Tick, symbol, 0);
// created_at follows the LEN_SYMBOL (32) bytes of symbol at offset 0.
KQ_AT(Tick, created_at, 32);
KQ_AT(Tick, price, 40);
// open, high and low sit 4 bytes apart after price at 40, so cum_volume at 56 is back on an 8-byte
// boundary.
KQ_AT(Tick, open, 44);
KQ_AT(Tick, high, 48);
KQ_AT(Tick, low, 52);
KQ_AT(Tick, cum_volume, 56);
KQ_AT(Tick, cum_amount, 64);
KQ_AT(Tick, cum_position, 72);
KQ_AT(Tick, last_amount, 80);
KQ_AT(Tick, last_volume, 88);
KQ_AT(Tick, iopv, 96);
KQ_AT(Tick, trade_type, 104);
// From 112 to flag at 592 there are 480 bytes, which is DEPTH_OF_QUOTE (10) times the 48-byte
// TickQuote.
KQ_AT(Tick, quotes, 112);
// flag at 592 leaves 8 bytes to the size of 600; whatever flag does not use is tail padding for
// alignment 8.
KQ_AT(Tick, flag, 592);

// Same first four offsets as TickQuote but without bid_q and ask_q, so 32 bytes.
KQ_SIZE(BackTestQuote, 32, 8);
KQ_AT(BackTestQuote, bid_p, 0);
KQ_AT(BackTestQuote, bid_v, 8);
KQ_AT(BackTestQuote, ask_p, 16);
KQ_AT(BackTestQuote, ask_v, 24);

// Shares Tick's offsets through quotes at 112, has no flag, and its 272 bytes leave 160 after
// quotes, five times the 32-byte BackTestQuote.
KQ_SIZE(BackTestTick, 272, 8);
KQ_AT(BackTestTick, symbol, 0);
KQ_AT(BackTestTick, created_at, 32);
KQ_AT(BackTestTick, price, 40);
KQ_AT(BackTestTick, open, 44);
KQ_AT(BackTestTick, high, 48);
KQ_AT(BackTestTick, low, 52);
KQ_AT(BackTestTick, cum_volume, 56);
KQ_AT(BackTestTick, cum_amount, 64);
KQ_AT(BackTestTick, cum_position, 72);
KQ_AT(BackTestTick, last_amount, 80);
KQ_AT(BackTestTick, last_volume, 88);
KQ_AT(BackTestTick, iopv, 96);
KQ_AT(BackTestTick, trade_type, 104);
KQ_AT(BackTestTick, quotes, 112);

// symbol is 32 bytes, then bob and eob take 8 each and open through low take 4 each, reaching
// volume at 64.
KQ_SIZE(Bar, 104, 8);
KQ_AT(Bar, symbol, 0);
KQ_AT(Bar, bob, 32);
KQ_AT(Bar, eob, 40);
KQ_AT(Bar, open, 48);
KQ_AT(Bar, close, 52);
KQ_AT(Bar, high, 56);
KQ_AT(Bar, low, 60);
KQ_AT(Bar, volume, 64);
KQ_AT(Bar, amount, 72);
KQ_AT(Bar, pre_close, 80);
KQ_AT(Bar, position, 88);
// frequency at 96 plus LEN_FREQUENCY (8) ends exactly at the size of 104.
KQ_AT(Bar, frequency, 96);

KQ_SIZE(L2Transaction, 88, 8);
KQ_AT(L2Transaction, symbol, 0);
KQ_AT(L2Transaction, created_at, 32);
KQ_AT(L2Transaction, price, 40);
KQ_AT(L2Transaction, volume, 48);
// side at 56 and exec_type at 57 are one byte apart; exec_index at 64 is padded up to the next
// 8-byte boundary.
KQ_AT(L2Transaction, side, 56);
KQ_AT(L2Transaction, exec_type, 57);
KQ_AT(L2Transaction, exec_index, 64);
KQ_AT(L2Transaction, ask_order_index, 72);
KQ_AT(L2Transaction, bid_order_index, 80);

KQ_SIZE(L2Order, 72, 8);
KQ_AT(L2Order, symbol, 0);
KQ_AT(L2Order, created_at, 32);
KQ_AT(L2Order, price, 40);
KQ_AT(L2Order, volume, 48);
// Same pattern as L2Transaction: side and order_type are one byte apart, and order_index is padded
// to 64.
KQ_AT(L2Order, side, 56);
KQ_AT(L2Order, order_type, 57);
KQ_AT(L2Order, order_index, 64);

KQ_SIZE(L2OrderQueue, 264, 8);
KQ_AT(L2OrderQueue, symbol, 0);
KQ_AT(L2OrderQueue, created_at, 32);
KQ_AT(L2OrderQueue, price, 40);
KQ_AT(L2OrderQueue, volume, 48);
KQ_AT(L2OrderQueue, side, 56);
// queue_orders follows side at 60; queue_volumes runs from 64 to the end at 264, the same 200
// bytes as in OrderQueueBlock.
KQ_AT(L2OrderQueue, queue_orders, 60);
KQ_AT(L2OrderQueue, queue_volumes, 64);

KQ_SIZE(LatestPrice, 48, 8);
KQ_AT(LatestPrice, symbol, 0);
KQ_AT(LatestPrice, created_at, 32);
// last_price at 40 takes the last 8 bytes of the 48.
KQ_AT(LatestPrice, last_price, 40);

KQ_SIZE(VarietyInfo, 112, 8);
KQ_AT(VarietyInfo, variety_name, 0);
// variety_name takes LEN_NAME (64) bytes before sec_type at 64.
KQ_AT(VarietyInfo, sec_type, 64);
KQ_AT(VarietyInfo, sec_type_ext, 68);
KQ_AT(VarietyInfo, exchange, 72);
// exchange at 72 plus LEN_EXCHANGE (8) reaches quote_unit at 80.
KQ_AT(VarietyInfo, quote_unit, 80);
KQ_AT(VarietyInfo, price_tick, 88);
KQ_AT(VarietyInfo, multiplier, 96);
KQ_AT(VarietyInfo, trade_n, 104);
KQ_AT(VarietyInfo, option_type, 108);

// An alignment of 1 leaves only byte members: 64 for the name plus two LEN_TIME_LIST (128) spans
// make 320.
KQ_SIZE(TradingTimes, 320, 1);
KQ_AT(TradingTimes, variety_name, 0);
KQ_AT(TradingTimes, sections, 64);
KQ_AT(TradingTimes, auctions, 192);

// 968 = origin_module at 904 plus 64.
KQ_SIZE(Order, 968, 8);
KQ_AT(Order, strategy_id, 0);
KQ_AT(Order, account_id, 64);
KQ_AT(Order, account_name, 128);
KQ_AT(Order, cl_ord_id, 192);
KQ_AT(Order, order_id, 256);
KQ_AT(Order, ex_ord_id, 320);
// Seven 64-byte ids fill offsets 0 to 448, where order_business begins.
KQ_AT(Order, algo_order_id, 384);
KQ_AT(Order, order_business, 448);
// symbol at 452 plus 32 reaches side at 484.
KQ_AT(Order, symbol, 452);
KQ_AT(Order, side, 484);
KQ_AT(Order, position_effect, 488);
KQ_AT(Order, position_side, 492);
KQ_AT(Order, order_type, 496);
KQ_AT(Order, order_duration, 500);
KQ_AT(Order, order_qualifier, 504);
KQ_AT(Order, order_src, 508);
KQ_AT(Order, position_src, 512);
// debtsno spans 64 bytes up to repay_type at 580.
KQ_AT(Order, debtsno, 516);
KQ_AT(Order, repay_type, 580);
KQ_AT(Order, status, 584);
KQ_AT(Order, ord_rej_reason, 588);
// LEN_INFO (128) bytes up to price at 720, which lies on an 8-byte boundary.
KQ_AT(Order, ord_rej_reason_detail, 592);
KQ_AT(Order, price, 720);
KQ_AT(Order, stop_price, 728);
KQ_AT(Order, trigger_type, 736);
KQ_AT(Order, order_style, 740);
KQ_AT(Order, volume, 744);
KQ_AT(Order, value, 752);
KQ_AT(Order, percent, 760);
KQ_AT(Order, target_volume, 768);
KQ_AT(Order, target_value, 776);
KQ_AT(Order, target_percent, 784);
KQ_AT(Order, filled_volume, 792);
KQ_AT(Order, filled_vwap, 800);
KQ_AT(Order, filled_amount, 808);
KQ_AT(Order, filled_commission, 816);
KQ_AT(Order, created_at, 824);
KQ_AT(Order, updated_at, 832);
KQ_AT(Order, origin_product, 840);
// origin_product and origin_module are 64 bytes each, and the second ends the record.
KQ_AT(Order, origin_module, 904);

// 616 bytes with alignment 8, ending with the 8 bytes from order_business at 608.
KQ_SIZE(ExecRpt, 616, 8);
KQ_AT(ExecRpt, strategy_id, 0);
KQ_AT(ExecRpt, account_id, 64);
KQ_AT(ExecRpt, account_name, 128);
KQ_AT(ExecRpt, cl_ord_id, 192);
KQ_AT(ExecRpt, order_id, 256);
KQ_AT(ExecRpt, exec_id, 320);
KQ_AT(ExecRpt, symbol, 384);
KQ_AT(ExecRpt, position_effect, 416);
KQ_AT(ExecRpt, side, 420);
KQ_AT(ExecRpt, ord_rej_reason, 424);
KQ_AT(ExecRpt, ord_rej_reason_detail, 428);
// ord_rej_reason_detail at 428 plus LEN_INFO (128) reaches exec_type at 556.
KQ_AT(ExecRpt, exec_type, 556);
KQ_AT(ExecRpt, price, 560);
KQ_AT(ExecRpt, volume, 568);
KQ_AT(ExecRpt, amount, 576);
KQ_AT(ExecRpt, commission, 584);
KQ_AT(ExecRpt, cost, 592);
KQ_AT(ExecRpt, created_at, 600);
KQ_AT(ExecRpt, order_business, 608);

KQ_SIZE(Cash, 392, 8);
KQ_AT(Cash, account_id, 0);
KQ_AT(Cash, account_name, 64);
// currency at 128 takes the 8 bytes before nav at 136.
KQ_AT(Cash, currency, 128);
KQ_AT(Cash, nav, 136);
KQ_AT(Cash, pnl, 144);
KQ_AT(Cash, fpnl, 152);
KQ_AT(Cash, fpnl_diluted, 160);
KQ_AT(Cash, frozen, 168);
KQ_AT(Cash, order_frozen, 176);
KQ_AT(Cash, available, 184);
KQ_AT(Cash, balance, 192);
KQ_AT(Cash, market_value, 200);
KQ_AT(Cash, market_value_long, 208);
KQ_AT(Cash, market_value_short, 216);
KQ_AT(Cash, used_bail, 224);
KQ_AT(Cash, enable_bail, 232);
KQ_AT(Cash, cum_inout, 240);
KQ_AT(Cash, cum_trade, 248);
KQ_AT(Cash, cum_pnl, 256);
KQ_AT(Cash, cum_commission, 264);
KQ_AT(Cash, last_trade, 272);
KQ_AT(Cash, last_pnl, 280);
KQ_AT(Cash, last_commission, 288);
KQ_AT(Cash, last_inout, 296);
KQ_AT(Cash, change_reason, 304);
// change_event_id at 308 plus 64 reaches 372, padded to 376 for created_at.
KQ_AT(Cash, change_event_id, 308);
KQ_AT(Cash, created_at, 376);
KQ_AT(Cash, updated_at, 384);

KQ_SIZE(Position, 424, 8);
KQ_AT(Position, account_id, 0);
KQ_AT(Position, account_name, 64);
KQ_AT(Position, symbol, 128);
KQ_AT(Position, side, 160);
// volume moves from 164 after side to 168 for 8-byte alignment.
KQ_AT(Position, volume, 168);
KQ_AT(Position, volume_today, 176);
KQ_AT(Position, vwap, 184);
KQ_AT(Position, vwap_diluted, 192);
KQ_AT(Position, vwap_open, 200);
KQ_AT(Position, amount, 208);
KQ_AT(Position, price, 216);
KQ_AT(Position, fpnl, 224);
KQ_AT(Position, fpnl_diluted, 232);
KQ_AT(Position, fpnl_open, 240);
KQ_AT(Position, cost, 248);
KQ_AT(Position, order_frozen, 256);
KQ_AT(Position, order_frozen_today, 264);
KQ_AT(Position, available, 272);
KQ_AT(Position, available_today, 280);
KQ_AT(Position, available_now, 288);
KQ_AT(Position, credit_position_sellable_volume, 296);
KQ_AT(Position, market_value, 304);
KQ_AT(Position, last_price, 312);
KQ_AT(Position, last_volume, 320);
KQ_AT(Position, last_inout, 328);
KQ_AT(Position, change_reason, 336);
// change_event_id at 340 plus 64 reaches 404, where has_dividend sits before created_at at 408.
KQ_AT(Position, change_event_id, 340);
KQ_AT(Position, has_dividend, 404);
KQ_AT(Position, created_at, 408);
KQ_AT(Position, updated_at, 416);

// With alignment 1, only byte arrays: three of 64, then intro and comment of LEN_INFO (128) each,
// giving 448.
KQ_SIZE(Account, 448, 1);
KQ_AT(Account, account_id, 0);
KQ_AT(Account, account_name, 64);
KQ_AT(Account, title, 128);
KQ_AT(Account, intro, 192);
KQ_AT(Account, comment, 320);

// error_info at 136 plus 128 gives 264; with no 8-byte member the alignment is 4.
KQ_SIZE(AccountStatus, 264, 4);
KQ_AT(AccountStatus, account_id, 0);
KQ_AT(AccountStatus, account_name, 64);
KQ_AT(AccountStatus, state, 128);
KQ_AT(AccountStatus, error_code, 132);
KQ_AT(AccountStatus, error_info, 136);

// Compared with Order there is no algo_order_id, so order_business sits at 384 rather than 448; it
// also has no debtsno or repay_type before status.
KQ_SIZE(AlgoOrder, 1488, 8);
KQ_AT(AlgoOrder, strategy_id, 0);
KQ_AT(AlgoOrder, account_id, 64);
KQ_AT(AlgoOrder, account_name, 128);
KQ_AT(AlgoOrder, cl_ord_id, 192);
KQ_AT(AlgoOrder, order_id, 256);
KQ_AT(AlgoOrder, ex_ord_id, 320);
KQ_AT(AlgoOrder, order_business, 384);
KQ_AT(AlgoOrder, symbol, 388);
KQ_AT(AlgoOrder, side, 420);
KQ_AT(AlgoOrder, position_effect, 424);
KQ_AT(AlgoOrder, position_side, 428);
KQ_AT(AlgoOrder, order_type, 432);
KQ_AT(AlgoOrder, order_duration, 436);
KQ_AT(AlgoOrder, order_qualifier, 440);
KQ_AT(AlgoOrder, order_src, 444);
KQ_AT(AlgoOrder, position_src, 448);
KQ_AT(AlgoOrder, status, 452);
KQ_AT(AlgoOrder, ord_rej_reason, 456);
KQ_AT(AlgoOrder, ord_rej_reason_detail, 460);
KQ_AT(AlgoOrder, price, 592);
KQ_AT(AlgoOrder, stop_price, 600);
KQ_AT(AlgoOrder, order_style, 608);
KQ_AT(AlgoOrder, volume, 616);
KQ_AT(AlgoOrder, value, 624);
KQ_AT(AlgoOrder, percent, 632);
KQ_AT(AlgoOrder, target_volume, 640);
KQ_AT(AlgoOrder, target_value, 648);
KQ_AT(AlgoOrder, target_percent, 656);
KQ_AT(AlgoOrder, filled_volume, 664);
KQ_AT(AlgoOrder, filled_vwap, 672);
KQ_AT(AlgoOrder, filled_amount, 680);
KQ_AT(AlgoOrder, filled_commission, 688);
KQ_AT(AlgoOrder, algo_provider, 696);
KQ_AT(AlgoOrder, algo_name, 760);
// algo_param at 824 plus LEN_PARAM (256) reaches algo_status at 1080.
KQ_AT(AlgoOrder, algo_param, 824);
KQ_AT(AlgoOrder, algo_status, 1080);
// algo_comment at 1084 plus LEN_COMMENT (256) reaches 1340, padded to 1344 for created_at.
KQ_AT(AlgoOrder, algo_comment, 1084);
KQ_AT(AlgoOrder, created_at, 1344);
KQ_AT(AlgoOrder, updated_at, 1352);
KQ_AT(AlgoOrder, origin_product, 1360);
KQ_AT(AlgoOrder, origin_module, 1424);

// The 64-byte key is followed by three 8-byte members, then name (64), intro (128) and group (64),
// reaching readonly at 344; padding brings the size to 352.
KQ_SIZE(Parameter, 352, 8);
KQ_AT(Parameter, key, 0);
KQ_AT(Parameter, value, 64);
KQ_AT(Parameter, min, 72);
KQ_AT(Parameter, max, 80);
KQ_AT(Parameter, name, 88);
KQ_AT(Parameter, intro, 152);
KQ_AT(Parameter, group, 280);
KQ_AT(Parameter, readonly, 344);

KQ_SIZE(Indicator, 144, 8);
KQ_AT(Indicator, account_id, 0);
KQ_AT(Indicator, pnl_ratio, 64);
KQ_AT(Indicator, pnl_ratio_annual, 72);
KQ_AT(Indicator, sharp_ratio, 80);
KQ_AT(Indicator, max_drawdown, 88);
KQ_AT(Indicator, risk_ratio, 96);
// Four counts 4 bytes apart from 104 bring win_ratio to 120.
KQ_AT(Indicator, open_count, 104);
KQ_AT(Indicator, close_count, 108);
KQ_AT(Indicator, win_count, 112);
KQ_AT(Indicator, lose_count, 116);
KQ_AT(Indicator, win_ratio, 120);
KQ_AT(Indicator, created_at, 128);
KQ_AT(Indicator, updated_at, 136);

KQ_SIZE(CollateralInstrument, 104, 8);
KQ_AT(CollateralInstrument, symbol, 0);
// name runs from 32 to 96, 64 bytes, in all three instrument records.
KQ_AT(CollateralInstrument, name, 32);
KQ_AT(CollateralInstrument, pledge_rate, 96);

KQ_SIZE(BorrowableInstrument, 112, 8);
KQ_AT(BorrowableInstrument, symbol, 0);
KQ_AT(BorrowableInstrument, name, 32);
KQ_AT(BorrowableInstrument, margin_rate_for_cash, 96);
KQ_AT(BorrowableInstrument, margin_rate_for_security, 104);

KQ_SIZE(BorrowableInstrumentPosition, 112, 8);
KQ_AT(BorrowableInstrumentPosition, symbol, 0);
KQ_AT(BorrowableInstrumentPosition, name, 32);
KQ_AT(BorrowableInstrumentPosition, balance, 96);
KQ_AT(BorrowableInstrumentPosition, available, 104);

KQ_SIZE(CreditContract, 536, 8);
KQ_AT(CreditContract, symbol, 0);
KQ_AT(CreditContract, name, 32);
KQ_AT(CreditContract, orderdate, 96);
// ordersno at 100 plus 64 reaches creditdirect at 164.
KQ_AT(CreditContract, ordersno, 100);
KQ_AT(CreditContract, creditdirect, 164);
KQ_AT(CreditContract, orderqty, 168);
KQ_AT(CreditContract, matchqty, 176);
KQ_AT(CreditContract, orderamt, 184);
KQ_AT(CreditContract, orderfrzamt, 192);
KQ_AT(CreditContract, matchamt, 200);
KQ_AT(CreditContract, clearamt, 208);
KQ_AT(CreditContract, lifestatus, 216);
KQ_AT(CreditContract, enddate, 220);
KQ_AT(CreditContract, oldenddate, 224);
KQ_AT(CreditContract, creditrepay, 232);
KQ_AT(CreditContract, creditrepayunfrz, 240);
KQ_AT(CreditContract, fundremain, 248);
KQ_AT(CreditContract, stkrepay, 256);
KQ_AT(CreditContract, stkrepayunfrz, 264);
KQ_AT(CreditContract, stkremain, 272);
KQ_AT(CreditContract, stkremainvalue, 280);
KQ_AT(CreditContract, fee, 288);
KQ_AT(CreditContract, overduefee, 296);
KQ_AT(CreditContract, fee_repay, 304);
KQ_AT(CreditContract, punifee, 312);
KQ_AT(CreditContract, punifee_repay, 320);
KQ_AT(CreditContract, rights, 328);
KQ_AT(CreditContract, overduerights, 336);
KQ_AT(CreditContract, rights_repay, 344);
KQ_AT(CreditContract, lastprice, 352);
KQ_AT(CreditContract, profitcost, 360);
KQ_AT(CreditContract, sysdate, 368);
// sno at 372 plus 64 reaches lastdate at 436.
KQ_AT(CreditContract, sno, 372);
KQ_AT(CreditContract, lastdate, 436);
KQ_AT(CreditContract, closedate, 440);
KQ_AT(CreditContract, punidebts, 448);
KQ_AT(CreditContract, punidebts_repay, 456);
KQ_AT(CreditContract, punidebtsunfrz, 464);
KQ_AT(CreditContract, punifeeunfrz, 472);
KQ_AT(CreditContract, punirights, 480);
KQ_AT(CreditContract, punirights_repay, 488);
KQ_AT(CreditContract, punirightsunfrz, 496);
KQ_AT(CreditContract, feeunfrz, 504);
KQ_AT(CreditContract, overduefeeunfrz, 512);
KQ_AT(CreditContract, rightsqty, 520);
KQ_AT(CreditContract, overduerightsqty, 528);

// Forty-three members, each 8 bytes apart from offset 0, make exactly 344 bytes.
KQ_SIZE(CreditCash, 344, 8);
KQ_AT(CreditCash, fundintrrate, 0);
KQ_AT(CreditCash, stkintrrate, 8);
KQ_AT(CreditCash, punishintrrate, 16);
KQ_AT(CreditCash, creditstatus, 24);
KQ_AT(CreditCash, marginrates, 32);
KQ_AT(CreditCash, realrate, 40);
KQ_AT(CreditCash, asset, 48);
KQ_AT(CreditCash, liability, 56);
KQ_AT(CreditCash, marginavl, 64);
KQ_AT(CreditCash, fundbal, 72);
KQ_AT(CreditCash, fundavl, 80);
KQ_AT(CreditCash, dsaleamtbal, 88);
KQ_AT(CreditCash, guaranteeout, 96);
KQ_AT(CreditCash, gagemktavl, 104);
KQ_AT(CreditCash, fdealavl, 112);
KQ_AT(CreditCash, ffee, 120);
KQ_AT(CreditCash, ftotaldebts, 128);
KQ_AT(CreditCash, dealfmktavl, 136);
KQ_AT(CreditCash, dfee, 144);
KQ_AT(CreditCash, dtotaldebts, 152);
KQ_AT(CreditCash, fcreditbal, 160);
KQ_AT(CreditCash, fcreditavl, 168);
KQ_AT(CreditCash, fcreditfrz, 176);
KQ_AT(CreditCash, dcreditbal, 184);
KQ_AT(CreditCash, dcreditavl, 192);
KQ_AT(CreditCash, dcreditfrz, 200);
KQ_AT(CreditCash, rights, 208);
KQ_AT(CreditCash, serviceuncomerqrights, 216);
KQ_AT(CreditCash, rightsqty, 224);
KQ_AT(CreditCash, serviceuncomerqrightsqty, 232);
KQ_AT(CreditCash, acreditbal, 240);
KQ_AT(CreditCash, acreditavl, 248);
KQ_AT(CreditCash, acashcapital, 256);
KQ_AT(CreditCash, astkmktvalue, 264);
KQ_AT(CreditCash, withdrawable, 272);
KQ_AT(CreditCash, netcapital, 280);
KQ_AT(CreditCash, fcreditpnl, 288);
KQ_AT(CreditCash, dcreditpnl, 296);
KQ_AT(CreditCash, fcreditmarginoccupied, 304);
KQ_AT(CreditCash, dcreditmarginoccupied, 312);
KQ_AT(CreditCash, collateralbuyableamt, 320);
KQ_AT(CreditCash, repayableamt, 328);
KQ_AT(CreditCash, dcreditcashavl, 336);

KQ_SIZE(IPOQI, 24, 8);
// exchange takes LEN_EXCHANGE (8) bytes before quota at 8.
KQ_AT(IPOQI, exchange, 0);
KQ_AT(IPOQI, quota, 8);
KQ_AT(IPOQI, SSE_STAR_quota, 16);

KQ_SIZE(IPOInstruments, 48, 8);
KQ_AT(IPOInstruments, symbol, 0);
KQ_AT(IPOInstruments, price, 32);
KQ_AT(IPOInstruments, min_vol, 40);
KQ_AT(IPOInstruments, max_vol, 44);

// 172 is not a multiple of 8, which an alignment of 4 allows.
KQ_SIZE(IPOMatchNumber, 172, 4);
KQ_AT(IPOMatchNumber, order_id, 0);
KQ_AT(IPOMatchNumber, symbol, 64);
KQ_AT(IPOMatchNumber, volume, 96);
// match_number at 100 plus 64 reaches order_at at 164.
KQ_AT(IPOMatchNumber, match_number, 100);
KQ_AT(IPOMatchNumber, order_at, 164);
KQ_AT(IPOMatchNumber, match_at, 168);

KQ_SIZE(IPOLotInfo, 80, 8);
KQ_AT(IPOLotInfo, symbol, 0);
KQ_AT(IPOLotInfo, order_at, 32);
KQ_AT(IPOLotInfo, lot_at, 36);
KQ_AT(IPOLotInfo, lot_volume, 40);
KQ_AT(IPOLotInfo, give_up_volume, 44);
// Three 4-byte members from 36 bring price to 48, on an 8-byte boundary.
KQ_AT(IPOLotInfo, price, 48);
KQ_AT(IPOLotInfo, amount, 56);
KQ_AT(IPOLotInfo, pay_volume, 64);
KQ_AT(IPOLotInfo, pay_amount, 72);

#endif  // __LP64__
