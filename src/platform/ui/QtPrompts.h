// The prompt interface over Qt's modal dialogs, owned by the window that asks.
//
// Without a display (Qt's offscreen or minimal platform, as a service runs) nobody can answer, so
// no question blocks: each is answered with its default, and the question and the answer go to
// standard error. The defaults: OK, Yes, Ignore and Cancel for message boxes (by their buttons: a
// box with OK or Yes gets that, Abort/Retry/Ignore gets Ignore, Retry/Cancel gets Cancel), the
// default text for an input box, and nothing chosen for files, folders, colours and fonts.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/ui/Prompts.h"

namespace qor::ui {

class QtPrompts : public IPrompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}

  // Whether questions are answered by their defaults: by default, when there is no display.
  static bool AnswersByDefault();
  // Overrides the platform's word (tests that press the dialogs' buttons offscreen); nullopt undoes.
  static void SetAnswersByDefault(std::optional<bool> on);

  Answer MessageBox(const std::string& caption, const std::string& text, MessageButtons buttons,
                    MessageIcon icon) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) override;
  std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> OpenOrNewFile(const std::string& caption, const std::string& folder,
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
