// The part of the CTP market-data interface that crosses the shim library
// libthostmd_wrap.so: the records the wrapper reads or hands over, the
// callback interface it implements, and the ten C functions of the shim.
//
// The CTP API itself is C++ and calls back through the vtable of
// CThostFtdcMdSpi, so the order of the virtual functions below is an ABI and
// must match the API's own header; the same holds for the field order of the
// records whose fields are read (the depth record, the response info).
#pragma once

// Records are plain C layout: field widths follow the API's text types.
#pragma pack(push, 8)

struct CThostFtdcReqUserLoginField {
  char TradingDay[9];
  char BrokerID[11];
  char UserID[16];
  char Password[41];
  char UserProductInfo[11];
  char InterfaceProductInfo[11];
  char ProtocolInfo[11];
  char MacAddress[21];
  char OneTimePassword[41];
  char reserve1[16];
  char LoginRemark[36];
  int ClientIPPort;
  char ClientIPAddress[33];
};

struct CThostFtdcRspUserLoginField {
  char TradingDay[9];
  char LoginTime[9];
  char BrokerID[11];
  char UserID[16];
  char SystemName[41];
  int FrontID;
  int SessionID;
  char MaxOrderRef[13];
  char SHFETime[9];
  char DCETime[9];
  char CZCETime[9];
  char FFEXTime[9];
  char INETime[9];
  char SysVersion[41];
  char GFEXTime[9];
};

struct CThostFtdcUserLogoutField {
  char BrokerID[11];
  char UserID[16];
};

struct CThostFtdcRspInfoField {
  int ErrorID;
  char ErrorMsg[81];
};

struct CThostFtdcSpecificInstrumentField {
  char reserve1[31];
  char InstrumentID[81];
};

struct CThostFtdcMulticastInstrumentField {
  int TopicID;
  char reserve1[31];
  int InstrumentNo;
  double CodePrice;
  int VolumeMultiple;
  double PriceTick;
  char InstrumentID[81];
};

struct CThostFtdcForQuoteRspField {
  char TradingDay[9];
  char reserve1[31];
  char ForQuoteSysID[21];
  char ForQuoteTime[9];
  char ActionDay[9];
  char ExchangeID[9];
  char InstrumentID[81];
};

// The depth record in the layout where the instrument identifier follows the
// action day near the end (the old 31-byte identifiers became reserve fields).
// Prices at or above 1e100 mean "no value".
struct CThostFtdcDepthMarketDataField {
  char TradingDay[9];
  char reserve1[31];
  char ExchangeID[9];
  char reserve2[31];
  double LastPrice;
  double PreSettlementPrice;
  double PreClosePrice;
  double PreOpenInterest;
  double OpenPrice;
  double HighestPrice;
  double LowestPrice;
  int Volume;
  double Turnover;
  double OpenInterest;
  double ClosePrice;
  double SettlementPrice;
  double UpperLimitPrice;
  double LowerLimitPrice;
  double PreDelta;
  double CurrDelta;
  char UpdateTime[9];
  int UpdateMillisec;
  double BidPrice1;
  int BidVolume1;
  double AskPrice1;
  int AskVolume1;
  double BidPrice2;
  int BidVolume2;
  double AskPrice2;
  int AskVolume2;
  double BidPrice3;
  int BidVolume3;
  double AskPrice3;
  int AskVolume3;
  double BidPrice4;
  int BidVolume4;
  double AskPrice4;
  int AskVolume4;
  double BidPrice5;
  int BidVolume5;
  double AskPrice5;
  int AskVolume5;
  double AveragePrice;
  char ActionDay[9];
  char InstrumentID[81];
  char ExchangeInstID[81];
  double BandingUpperPrice;
  double BandingLowerPrice;
};

#pragma pack(pop)

// The callback interface. No virtual destructor: the API never deletes it.
class CThostFtdcMdSpi {
 public:
  virtual void OnFrontConnected() {}
  virtual void OnFrontDisconnected(int nReason) {}
  virtual void OnHeartBeatWarning(int nTimeLapse) {}
  virtual void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo,
                              int nRequestID, bool bIsLast) {}
  virtual void OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo,
                               int nRequestID, bool bIsLast) {}
  virtual void OnRspQryMulticastInstrument(CThostFtdcMulticastInstrumentField* pMulticastInstrument,
                                           CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}
  virtual void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}
  virtual void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                  CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}
  virtual void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                    CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}
  virtual void OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                   CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}
  virtual void OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                     CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}
  virtual void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* pDepthMarketData) {}
  virtual void OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* pForQuoteRsp) {}
};

// The shim's C functions. The API handle is opaque; every function but the
// first takes it first.
extern "C" {
typedef void* (*ThostCreateFtdcMdApiFn)(const char* flow_path, bool use_udp, bool multicast);
typedef void (*ThostReleaseFn)(void* api);
typedef void (*ThostInitFn)(void* api);
typedef int (*ThostJoinFn)(void* api);
typedef void (*ThostRegisterFrontFn)(void* api, char* front_address);
typedef void (*ThostRegisterSpiFn)(void* api, CThostFtdcMdSpi* spi);
typedef int (*ThostSubscribeMarketDataFn)(void* api, char* instrument_ids[], int count);
typedef int (*ThostUnSubscribeMarketDataFn)(void* api, char* instrument_ids[], int count);
typedef int (*ThostReqUserLoginFn)(void* api, CThostFtdcReqUserLoginField* req, int request_id);
typedef int (*ThostReqUserLogoutFn)(void* api, CThostFtdcUserLogoutField* req, int request_id);
}
