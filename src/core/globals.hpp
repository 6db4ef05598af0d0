// Every process-wide value of the kiosk, in one place. Build-time values are constants; the rest
// are written at start-up or by request handlers, each behind its own lock (Shared) or atomic.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "build_config.hpp"
#include "core/config_record.hpp"
#include "core/peer_records.hpp"
#include "core/price_quotes.hpp"
#include "core/shared.hpp"
#include "core/startup.hpp"

namespace zk {

// Fixed at build time. The run mode lives in run_mode.cpp alone, so one build tree can link the
// same libraries into a production and a development executable; the build date in
// build_date.cpp alone, so that a new date recompiles one file.
extern const std::string_view glRunMode;
extern const std::string_view glBuildDate;
inline constexpr std::string_view glVersion = ZK_VERSION;
inline constexpr std::string_view glZerovaAPIURL = ZK_OPERATOR_URL;
inline constexpr std::string_view glMenuConfigURL = "/api/v1/get_menu_config/";
inline constexpr std::string_view glBinaryPath = ZK_UPDATE_PROD_BINARY_URL;

inline bool is_production() {
  return glRunMode == "PROD";
}

// Application folders, set once by setDirectories before anything else runs.
inline Shared<std::string> glAppDirLocal;
inline Shared<std::string> glAppDirGlobal;
inline Shared<std::string> glAppDirSystem;
inline Shared<std::string> glAppDirCache;

// The settings store file chosen by the command line or a test; empty means $ZERKIOSK_REGISTRY
// or the default (settings/registry.hpp).
inline Shared<std::string> glRegistryFile;

// The sale journal file chosen by the settings tool or a test; empty means $ZERKIOSK_JOURNAL or
// the default (sale/sale_journal.hpp).
inline Shared<std::string> glJournalFile;

// The configuration file record, with its defaults until the file is read.
inline Shared<MiniSvrConfig> glSysConfig;

// Rewritten while requests are served.
inline Shared<std::string> CurLocale;
inline Shared<std::string> glIsTest;
inline Shared<std::string> glFwdKioskSim;
inline Shared<std::string> glPromopath;
inline std::atomic<int> glOrderID{0};
// The cached operator API token; empty until the first command fetches one.
inline Shared<CurrentOperation> glCurrent;
// The operator's prices the kiosk relayed to the pages, which the charges must take.
inline Shared<PriceQuotes> glQuotes;

// Menu availability; all false until the start-up fetch succeeds.
inline Shared<MenuJSON> glMenuData;

// The service wrapper's logger; absent (null) until the entry point sets it, never changed after.
class ServiceLogger {
 public:
  virtual ~ServiceLogger() = default;
  virtual void Info(const std::string& message) = 0;
  virtual void Error(const std::string& message) = 0;
};
inline std::atomic<ServiceLogger*> glLog{nullptr};

}  // namespace zk
