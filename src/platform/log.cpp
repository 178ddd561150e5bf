/*
 * Keeps one process-wide sink; log_record forwards to it and drops the record while none is set.
 */
#include "platform/log.h"

namespace tessary {
namespace {
LogSink g_sink = nullptr;
}

void set_log_sink(LogSink sink) { g_sink = sink; }

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  if (g_sink) g_sink(level, target, message);
}

}  // namespace tessary
