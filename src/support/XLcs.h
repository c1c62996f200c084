// The client side of the store class: TLcs creates a store object by its class identifier and
// forwards each call to it, turning a failure result into an exception; TXLcs adds an error callback.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config_store/ILcs.h"
#include "platform/com/Unknown.h"

namespace qor::support {

// A store call that failed: the result code and the store's own message (LastErrorInfo) when it
// has one.
class ELcsError : public std::runtime_error {
 public:
  ELcsError(automation::HRESULT hr, const std::string& message) : std::runtime_error(message), hr_(hr) {}
  automation::HRESULT Result() const { return hr_; }

 private:
  automation::HRESULT hr_;
};

class TLcs {
 public:
  TLcs() = default;
  virtual ~TLcs() = default;
  TLcs(const TLcs&) = delete;
  TLcs& operator=(const TLcs&) = delete;

  // Creates the store object now (the first call of any method does it otherwise). Throws ELcsError
  // naming the class when it is not registered or cannot be created.
  void Connect();

  std::string Name();
  void SetName(const std::string& name);
  std::string LcsXml();
  void SetLcsXml(const std::string& document);
  void RemoveAllContent();
  std::string LastErrorInfo();

  bool IsSection(const std::string& path, const std::string& name);
  // The names of the sections in `path`, in the store's order (ascending by byte).
  std::vector<std::string> SectionNames(const std::string& path);
  void AddSection(const std::string& path, const std::string& name);
  void RemoveSection(const std::string& path, const std::string& name);
  // A section as a document of its own, and a document put in as a section (named by its root).
  std::string GetSectionAsLcsXml(const std::string& path, const std::string& name);
  void SetLcsXmlAsSection(const std::string& path, const std::string& document);
  bool IsProperty(const std::string& path, const std::string& name);
  void RemoveProperty(const std::string& path, const std::string& name);

  void AddBooleanProperty(const std::string& path, const std::string& name, int32_t value);
  int32_t BooleanPropertyValue(const std::string& path, const std::string& name);
  void SetBooleanPropertyValue(const std::string& path, const std::string& name, int32_t value);
  void AddIntegerProperty(const std::string& path, const std::string& name, int32_t value);
  int32_t IntegerPropertyValue(const std::string& path, const std::string& name);
  void SetIntegerPropertyValue(const std::string& path, const std::string& name, int32_t value);
  void AddTextProperty(const std::string& path, const std::string& name, const std::string& value);
  std::string TextPropertyValue(const std::string& path, const std::string& name);
  void SetTextPropertyValue(const std::string& path, const std::string& name, const std::string& value);

  lcs::ILcs* Interface();  // connected

 private:
  void Check(automation::HRESULT hr);
  com::ComPtr<lcs::ILcs> store_;
};

class TXLcs : public TLcs {
 public:
  using ErrorCallback = std::function<void(TXLcs* sender, const std::string& message)>;
  void SetOnError(ErrorCallback callback) { onError_ = std::move(callback); }

 protected:
  void ReportError(const std::string& message) {
    if (onError_) onError_(this, message);
  }

 private:
  ErrorCallback onError_;
};

}  // namespace qor::support
