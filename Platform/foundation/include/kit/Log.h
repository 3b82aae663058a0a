// The one system log. Never pass secrets to it.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace kit {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

class Log {
 public:
  static void write(LogLevel level, std::string_view message);
  static void setLevel(LogLevel level);  // default Info, or $ZORVI_LOG (debug|info|warning|error|off)
  static LogLevel level();
  // Tests capture lines; an empty function restores stderr output.
  static void setSink(std::function<void(LogLevel, const std::string&)> sink);
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kit

#define KIT_LOG_IMPL(lvl, ...) ::kit::Log::write(lvl, ::kit::format(__VA_ARGS__))
#define KLOG_DEBUG(...) KIT_LOG_IMPL(::kit::LogLevel::Debug, __VA_ARGS__)
#define KLOG_INFO(...) KIT_LOG_IMPL(::kit::LogLevel::Info, __VA_ARGS__)
#define KLOG_WARN(...) KIT_LOG_IMPL(::kit::LogLevel::Warning, __VA_ARGS__)
#define KLOG_ERROR(...) KIT_LOG_IMPL(::kit::LogLevel::Error, __VA_ARGS__)
