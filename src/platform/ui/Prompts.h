// Every question a component asks a person goes through this one interface: a message box with its
// buttons, an input box, file open and save, a directory, a colour and a font. QtPrompts asks with
// Qt's dialogs; ScriptedPrompts answers from a queue in tests, so no test ever waits for a person.
// Texts are 8-bit texts in the system code page, as everywhere inside the components; files and
// folders are names in the file system's encoding, as open() takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::ui {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct FontChoice {
  std::string name;
  int pointSize = 8;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  // The button the person chose; closing the box counts as Cancel (No when there is no Cancel).
  virtual Answer MessageBox(const std::string& caption, const std::string& text, MessageButtons buttons,
                            MessageIcon icon) = 0;
  // The text entered, nullopt when cancelled.
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& defaultText) = 0;
  // Filters in the form "Log files (*.log)|*.log|Text files (*.txt)|*.txt". A path, or nullopt.
  virtual std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                              const std::string& filter) = 0;
  // As OpenFile, but a name that does not exist yet is taken too (a file that its caller makes).
  virtual std::optional<std::string> OpenOrNewFile(const std::string& caption, const std::string& folder,
                                                   const std::string& filter) {
    return OpenFile(caption, folder, filter);
  }
  virtual std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder,
                                              const std::string& filter, const std::string& fileName) = 0;
  virtual std::optional<std::string> ChooseDirectory(const std::string& caption, const std::string& folder) = 0;
  // Colours as 0x00BBGGRR; the chooser starts at `initial` when given.
  virtual std::optional<uint32_t> ChooseColor(std::optional<uint32_t> initial) = 0;
  virtual std::optional<FontChoice> ChooseFont(const FontChoice& initial) = 0;
};

// A font as automation hosts pass it in text: "Name,Size" followed by any of ",bold", ",italic",
// ",underline", ",strikeout". Reading trims the parts, takes a size from 1 to 400 (another or no
// number keeps 8) and the words without regard to case; unknown words are passed over.
std::string FontChoiceText(const FontChoice& font);
FontChoice FontChoiceOf(std::string_view text);

// "Log files (*.log)|*.log|Text files|*.txt" as Qt writes filters: "Log files (*.log);;Text files
// (*.txt)". A description that already shows its patterns keeps them; a lone text is one filter.
std::string QtFileFilter(std::string_view filter);

}  // namespace qor::ui
