// The prompt interface for tests: answers come from a queue in the order the questions are
// expected. Every question is logged as a readable line; a question that nobody expected (an empty
// queue, another kind of question, or a text that does not contain the expected words) goes to the
// failure handler and is answered as if cancelled. The default handler prints the question and
// aborts, so such a test cannot pass; a GoogleTest suite installs ADD_FAILURE instead.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Prompts.h"

namespace qor::ui {

class ScriptedPrompts : public IPrompts {
 public:
  ScriptedPrompts();

  // The next answers. `expect`, when not empty, must occur in the question's logged line.
  ScriptedPrompts& AnswerMessage(Answer answer, std::string expect = {});
  ScriptedPrompts& AnswerInput(std::optional<std::string> answer, std::string expect = {});
  ScriptedPrompts& AnswerOpenFile(std::optional<std::string> answer, std::string expect = {});
  ScriptedPrompts& AnswerSaveFile(std::optional<std::string> answer, std::string expect = {});
  ScriptedPrompts& AnswerDirectory(std::optional<std::string> answer, std::string expect = {});
  ScriptedPrompts& AnswerColor(std::optional<uint32_t> answer, std::string expect = {});
  ScriptedPrompts& AnswerFont(std::optional<FontChoice> answer, std::string expect = {});

  void SetOnUnexpected(std::function<void(const std::string& question)> handler) { onUnexpected_ = std::move(handler); }
  // Every question asked, e.g. "message Confirm|Directory does not exist. ...|YesNo".
  const std::vector<std::string>& Asked() const { return asked_; }
  std::size_t Pending() const { return queue_.size(); }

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
  enum class Kind { Message, Input, OpenFile, SaveFile, Directory, Color, Font };
  struct Scripted {
    Kind kind;
    std::string expect;
    Answer answer = Answer::Cancel;
    std::optional<std::string> text;
    std::optional<uint32_t> color;
    std::optional<FontChoice> font;
  };
  ScriptedPrompts& Push(Scripted s);
  // Logs the question and hands out the next answer when it fits; nullptr after reporting it.
  const Scripted* Next(Kind kind, std::string line);

  std::deque<Scripted> queue_;
  Scripted current_;
  std::vector<std::string> asked_;
  std::function<void(const std::string&)> onUnexpected_;
};

}  // namespace qor::ui
