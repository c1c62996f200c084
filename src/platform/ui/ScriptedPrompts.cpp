/*
 * Answers prompts from a script for tests. The Answer methods push Scripted entries onto queue_ in
 * the order questions should come. Each prompt method writes its question as one line, a kind word
 * followed by its arguments joined with '|', and passes it to Next. Next logs the line in asked_,
 * then either moves the front entry into current_ and returns it, or reports the line to
 * onUnexpected_ and returns nullptr, after which the method returns a cancel-like answer. The
 * returned pointer stays valid only until the next question.
 */
#include "platform/ui/ScriptedPrompts.h"

#include <cstdio>
#include <cstdlib>

namespace qor::ui {

namespace {

// The button set's name ends the message line, so an expected text can match on it as well as on
// the caption and text.
const char* ButtonsName(MessageButtons b) {
  switch (b) {
    case MessageButtons::Ok: return "Ok";
    case MessageButtons::OkCancel: return "OkCancel";
    case MessageButtons::YesNo: return "YesNo";
    case MessageButtons::YesNoCancel: return "YesNoCancel";
    case MessageButtons::RetryCancel: return "RetryCancel";
    case MessageButtons::AbortRetryIgnore: return "AbortRetryIgnore";
  }
  return "?";
}


}  // namespace

ScriptedPrompts::ScriptedPrompts()
    : onUnexpected_([](const std::string& question) {
        std::fprintf(stderr, "Unexpected question to a person in a test: %s\n", question.c_str());
        std::abort();
      }) {}

ScriptedPrompts& ScriptedPrompts::Push(Scripted s) {
  queue_.push_back(std::move(s));
  return *this;
}

ScriptedPrompts& ScriptedPrompts::AnswerMessage(Answer answer, std::string expect) {
  // Entries are filled in field order (kind, expect, answer, text, color, font); only the field
  // for their kind matters, and answer is Ok for the kinds that do not use it.
  return Push({Kind::Message, std::move(expect), answer, {}, {}, {}});
}
ScriptedPrompts& ScriptedPrompts::AnswerInput(std::optional<std::string> answer, std::string expect) {
  return Push({Kind::Input, std::move(expect), Answer::Ok, std::move(answer), {}, {}});
}
ScriptedPrompts& ScriptedPrompts::AnswerOpenFile(std::optional<std::string> answer, std::string expect) {
  return Push({Kind::OpenFile, std::move(expect), Answer::Ok, std::move(answer), {}, {}});
}
ScriptedPrompts& ScriptedPrompts::AnswerSaveFile(std::optional<std::string> answer, std::string expect) {
  return Push({Kind::SaveFile, std::move(expect), Answer::Ok, std::move(answer), {}, {}});
}
ScriptedPrompts& ScriptedPrompts::AnswerDirectory(std::optional<std::string> answer, std::string expect) {
  return Push({Kind::Directory, std::move(expect), Answer::Ok, std::move(answer), {}, {}});
}
ScriptedPrompts& ScriptedPrompts::AnswerColor(std::optional<uint32_t> answer, std::string expect) {
  return Push({Kind::Color, std::move(expect), Answer::Ok, {}, answer, {}});
}
ScriptedPrompts& ScriptedPrompts::AnswerFont(std::optional<FontChoice> answer, std::string expect) {
  return Push({Kind::Font, std::move(expect), Answer::Ok, {}, {}, std::move(answer)});
}

// The line is kept in asked_ even when the question is unexpected, so Asked() shows what was
// asked.
const ScriptedPrompts::Scripted* ScriptedPrompts::Next(Kind kind, std::string line) {
  asked_.push_back(line);
  // An entry that does not fit stays at the front of the queue, so the question after it is also
  // checked against it.
  if (queue_.empty() || queue_.front().kind != kind ||
      (!queue_.front().expect.empty() && line.find(queue_.front().expect) == std::string::npos)) {
    onUnexpected_(line);
    return nullptr;
  }
  // The entry moves into current_ before it is popped, because the returned pointer would dangle
  // if it pointed into the deque; the next question overwrites it.
  current_ = std::move(queue_.front());
  queue_.pop_front();
  return &current_;
}

Answer ScriptedPrompts::MessageBox(const std::string& caption, const std::string& text, MessageButtons buttons,
                                   MessageIcon) {
  if (const Scripted* s = Next(Kind::Message, "message " + caption + "|" + text + "|" + ButtonsName(buttons)))
    return s->answer;
  // After a handler that does not abort, an OK-only box gets Ok, a Yes/No box No, and any other
  // box Cancel.
  if (buttons == MessageButtons::Ok) return Answer::Ok;
  return buttons == MessageButtons::YesNo ? Answer::No : Answer::Cancel;
}

std::optional<std::string> ScriptedPrompts::InputBox(const std::string& caption, const std::string& prompt,
                                                     const std::string& defaultText) {
  const Scripted* s = Next(Kind::Input, "input " + caption + "|" + prompt + "|" + defaultText);
  // A null entry means the question was unexpected, and it is answered as if cancelled; the same
  // holds for each prompt below.
  return s ? s->text : std::nullopt;
}

std::optional<std::string> ScriptedPrompts::OpenFile(const std::string& caption, const std::string& folder,
                                                     const std::string& filter) {
  const Scripted* s = Next(Kind::OpenFile, "open " + caption + "|" + folder + "|" + filter);
  return s ? s->text : std::nullopt;
}

// Answered from the same queue as OpenFile; the question says which dialog asked.
std::optional<std::string> ScriptedPrompts::OpenOrNewFile(const std::string& caption, const std::string& folder,
                                                          const std::string& filter) {
  // Kind::OpenFile lets AnswerOpenFile answer this question too; an expect of "open-or-new"
  // restricts an entry to this dialog.
  const Scripted* s = Next(Kind::OpenFile, "open-or-new " + caption + "|" + folder + "|" + filter);
  return s ? s->text : std::nullopt;
}

std::optional<std::string> ScriptedPrompts::SaveFile(const std::string& caption, const std::string& folder,
                                                     const std::string& filter, const std::string& fileName) {
  const Scripted* s = Next(Kind::SaveFile, "save " + caption + "|" + folder + "|" + filter + "|" + fileName);
  return s ? s->text : std::nullopt;
}

std::optional<std::string> ScriptedPrompts::ChooseDirectory(const std::string& caption, const std::string& folder) {
  const Scripted* s = Next(Kind::Directory, "directory " + caption + "|" + folder);
  return s ? s->text : std::nullopt;
}

std::optional<uint32_t> ScriptedPrompts::ChooseColor(std::optional<uint32_t> initial) {
  // Without an initial colour the line reads "color (none)"; otherwise the value is printed as at
  // least six hex digits, for example 255 gives "0000FF", and 16 bytes hold any 32-bit value.
  char buf[16] = "(none)";
  if (initial) std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(*initial));
  const Scripted* s = Next(Kind::Color, std::string("color ") + buf);
  return s ? s->color : std::nullopt;
}

std::optional<FontChoice> ScriptedPrompts::ChooseFont(const FontChoice& initial) {
  // The line has only the name and point size, so an expected text cannot check the style flags.
  const Scripted* s = Next(Kind::Font, "font " + initial.name + "|" + std::to_string(initial.pointSize));
  return s ? s->font : std::nullopt;
}

}  // namespace qor::ui
