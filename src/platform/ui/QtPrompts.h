// The prompt interface over Qt's modal dialogs, owned by the window that asks.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/ui/Prompts.h"

namespace qor::ui {

class QtPrompts : public IPrompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}

  Answer MessageBox(const std::string& caption, const std::string& text, MessageButtons buttons,
                    MessageIcon icon) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) override;
  std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder, const std::string& filter,
                                      const std::string& fileName) override;
  std::optional<std::string> ChooseDirectory(const std::string& caption, const std::string& folder) override;
  std::optional<uint32_t> ChooseColor(std::optional<uint32_t> initial) override;
  std::optional<FontChoice> ChooseFont(const FontChoice& initial) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace qor::ui
