// Printer objects: how to reach one printer, either by its spooler name or by
// a network address. A printer holds no connection; every operation asks it
// for a fresh connector.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bidi/connector.h"

namespace qv::bidi {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual const std::optional<std::string>& GetName() const = 0;
  virtual std::unique_ptr<communications::Connector> CreateConnector() = 0;
};

class SystemPrinter : public Printer {
 public:
  using ConnectorFactory = std::function<std::unique_ptr<communications::Connector>()>;

  SystemPrinter(std::optional<std::string> name, ConnectorFactory factory)
      : name_(std::move(name)), factory_(std::move(factory)) {}

  // By spooler name: each connector follows the monitor of the printer's port.
  static std::unique_ptr<SystemPrinter> FromName(std::string_view printerName);
  // By IPv4 address or host name: each connector is a network connector.
  static std::unique_ptr<SystemPrinter> FromNetworkAddress(std::string_view address);

  const std::optional<std::string>& GetName() const override { return name_; }
  std::unique_ptr<communications::Connector> CreateConnector() override { return factory_(); }

 private:
  std::optional<std::string> name_;
  ConnectorFactory factory_;
};

}  // namespace qv::bidi
