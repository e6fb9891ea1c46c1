// Process-wide settings of the connectors (time-outs, ports): one value a
// kind, read and replaced as a whole, and a scope that installs a value for
// its life and then restores the previous one (tests shorten time-outs so).
#pragma once

#include <mutex>

namespace qv::bidi::communications {

template <class Settings>
class SettingsCell {
 public:
  Settings Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void Set(const Settings& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = value;
  }

 private:
  mutable std::mutex mutex_;
  Settings value_{};
};

template <class Settings, Settings (*Get)(), void (*Set)(const Settings&)>
class ScopedSettings {
 public:
  explicit ScopedSettings(const Settings& settings) : previous_(Get()) { Set(settings); }
  ~ScopedSettings() { Set(previous_); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Settings previous_;
};

}  // namespace qv::bidi::communications
