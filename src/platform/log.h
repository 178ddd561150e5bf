// A logging facade: components record warnings by level and target. The
// tool installs no sink, so nothing recorded here ever reaches the console;
// tests and embedders may install one.
#pragma once

#include <string_view>

namespace tessary {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

using LogSink = void (*)(LogLevel level, std::string_view target, std::string_view message);

// Installs the sink (nullptr removes it). Not thread-safe: set it before any
// work starts.
void set_log_sink(LogSink sink);
void log_record(LogLevel level, std::string_view target, std::string_view message);

}  // namespace tessary
