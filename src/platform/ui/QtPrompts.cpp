/*
 * Implements the prompt interface with Qt's modal dialogs, parented to the window held in parent_.
 * Each prompt method first asks AnswersByDefault. When it says yes, Unattended logs the question
 * and a fixed answer to standard error, and that answer is returned without showing anything.
 * Otherwise texts go to Qt through FromCodePage and come back through ToCodePage, while folders
 * and chosen paths go through FromFileName and Path. The override behind AnswersByDefault is one
 * process-wide value, shared by every QtPrompts instance.
 */
#include "platform/ui/QtPrompts.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <cstdio>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/ui/OleColor.h"
#include "platform/ui/QtText.h"

namespace qor::ui {

namespace {


// A function-local static holds the override, so it is shared by every instance and exists before
// its first use; empty means the platform name decides.
std::optional<bool>& AnswersOverride() {
  static std::optional<bool> value;
  return value;
}

// Prints "question -> answer" and flushes at once, so the line is on standard error even if the
// process stops soon after; T lets the same helper return an Answer, a string or an empty
// optional.
template <class T>
T Unattended(const std::string& question, T answer, const std::string& answerText) {
  std::fprintf(stderr, "question without a display: %s -> %s\n", question.c_str(), answerText.c_str());
  std::fflush(stderr);
  return answer;
}

// Chosen files and folders are names for open(), in the file system's encoding.
std::optional<std::string> Path(const QString& chosen) {
  // Qt's file dialogs return an empty string when cancelled, so empty becomes nullopt rather than
  // a path of no characters.
  if (chosen.isEmpty()) return std::nullopt;
  return ToFileName(chosen);
}

// A message box's text, wrapped between words but never inside a path: "/usr/share/doc/…" broken
// after a slash reads as two names.
void SetBoxText(QMessageBox& box, const QString& text) {
  // Text with no slash holds no path, so plain text is enough and the box wraps it as usual.
  if (!text.contains('/')) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    return;
  }
  // Builds HTML line by line: each newline becomes <br>, and each space-separated word is escaped,
  // with words holding a slash kept whole. For example "See /usr/share/doc now" becomes "See
  // <nobr>/usr/share/doc</nobr> now"; a '<' or '&' in the text is escaped before output, so it is
  // shown as text.
  QString html;
  const QStringList lines = text.split('\n');
  for (qsizetype l = 0; l < lines.size(); ++l) {
    if (l > 0) html += "<br>";
    const QStringList words = lines[l].split(' ');
    for (qsizetype w = 0; w < words.size(); ++w) {
      if (w > 0) html += ' ';
      const QString word = words[w].toHtmlEscaped();
      html += words[w].contains('/') ? "<nobr>" + word + "</nobr>" : word;
    }
  }
  box.setTextFormat(Qt::RichText);
  box.setText(html);
}

}  // namespace

// An explicit override wins; otherwise only the offscreen and minimal platforms count as having no
// display.
bool QtPrompts::AnswersByDefault() {
  if (AnswersOverride()) return *AnswersOverride();
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

void QtPrompts::SetAnswersByDefault(std::optional<bool> on) { AnswersOverride() = on; }

Answer QtPrompts::MessageBox(const std::string& caption, const std::string& text, MessageButtons buttons,
                             MessageIcon icon) {
  // Unattended answers by button set: OK for boxes with OK, Yes for boxes with Yes, Ignore for
  // Abort/Retry/Ignore and Cancel for Retry/Cancel.
  if (AnswersByDefault()) {
    const std::string q = "\"" + caption + "\": " + text;
    switch (buttons) {
      case MessageButtons::Ok:
      case MessageButtons::OkCancel: return Unattended(q, Answer::Ok, "OK");
      case MessageButtons::YesNo:
      case MessageButtons::YesNoCancel: return Unattended(q, Answer::Yes, "Yes");
      case MessageButtons::RetryCancel: return Unattended(q, Answer::Cancel, "Cancel");
      case MessageButtons::AbortRetryIgnore: return Unattended(q, Answer::Ignore, "Ignore");
    }
  }
  using B = QMessageBox::StandardButton;
  QMessageBox::StandardButtons set;
  switch (buttons) {
    case MessageButtons::Ok: set = B::Ok; break;
    case MessageButtons::OkCancel: set = B::Ok | B::Cancel; break;
    case MessageButtons::YesNo: set = B::Yes | B::No; break;
    case MessageButtons::YesNoCancel: set = B::Yes | B::No | B::Cancel; break;
    case MessageButtons::RetryCancel: set = B::Retry | B::Cancel; break;
    case MessageButtons::AbortRetryIgnore: set = B::Abort | B::Retry | B::Ignore; break;
  }
  QMessageBox::Icon qicon = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::None: break;
    case MessageIcon::Information: qicon = QMessageBox::Information; break;
    case MessageIcon::Warning: qicon = QMessageBox::Warning; break;
    case MessageIcon::Error: qicon = QMessageBox::Critical; break;
    case MessageIcon::Question: qicon = QMessageBox::Question; break;
  }
  // The box is built with empty text because SetBoxText sets the text and its format together.
  QMessageBox box(qicon, FromCodePage(caption), QString(), set, parent_);
  SetBoxText(box, FromCodePage(text));
  // A button outside the set below (Cancel, for one) becomes Cancel, except in a Yes/No box, which
  // has no Cancel and so reports No.
  switch (box.exec()) {
    case B::Ok: return Answer::Ok;
    case B::Yes: return Answer::Yes;
    case B::No: return Answer::No;
    case B::Retry: return Answer::Retry;
    case B::Abort: return Answer::Abort;
    case B::Ignore: return Answer::Ignore;
    default: return buttons == MessageButtons::YesNo ? Answer::No : Answer::Cancel;
  }
}

std::optional<std::string> QtPrompts::InputBox(const std::string& caption, const std::string& prompt,
                                               const std::string& defaultText) {
  // Unattended, the default text itself is the answer, logged in quotes so an empty default still
  // shows.
  if (AnswersByDefault())
    return Unattended<std::optional<std::string>>("\"" + caption + "\": " + prompt, defaultText, "\"" + defaultText + "\"");
  bool ok = false;
  QString text = QInputDialog::getText(parent_, FromCodePage(caption), FromCodePage(prompt), QLineEdit::Normal, FromCodePage(defaultText), &ok);
  // ok is false only when the dialog was cancelled, so accepting an empty field returns "" and not
  // nullopt.
  if (!ok) return std::nullopt;
  return ToCodePage(text);
}

std::optional<std::string> QtPrompts::OpenFile(const std::string& caption, const std::string& folder,
                                               const std::string& filter) {
  // Unattended, no file is chosen; the same holds for every file, folder, colour and font prompt
  // below.
  if (AnswersByDefault()) return Unattended<std::optional<std::string>>("\"" + caption + "\"", std::nullopt, "none");
  return Path(QFileDialog::getOpenFileName(parent_, FromCodePage(caption), FromFileName(folder),
                                          FromCodePage(QtFileFilter(filter))));
}

std::optional<std::string> QtPrompts::OpenOrNewFile(const std::string& caption, const std::string& folder,
                                                    const std::string& filter) {
  if (AnswersByDefault()) return Unattended<std::optional<std::string>>("\"" + caption + "\"", std::nullopt, "none");
  // An Open dialog that takes a name that is not there yet.
  QFileDialog dialog(parent_, FromCodePage(caption), FromFileName(folder), FromCodePage(QtFileFilter(filter)));
  dialog.setObjectName("OpenOrNewFileDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Checking for an empty selection first keeps front() from running on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Path(dialog.selectedFiles().front());
}

std::optional<std::string> QtPrompts::SaveFile(const std::string& caption, const std::string& folder,
                                               const std::string& filter, const std::string& fileName) {
  if (AnswersByDefault()) return Unattended<std::optional<std::string>>("\"" + caption + "\"", std::nullopt, "none");
  // The start is folder/fileName when both are given, for example "/tmp" and "a.txt" give
  // "/tmp/a.txt"; it is the name alone with no folder, and the folder alone with no name.
  QString start = FromFileName(folder);
  if (!fileName.empty()) start = start.isEmpty() ? FromFileName(fileName) : start + "/" + FromFileName(fileName);
  return Path(QFileDialog::getSaveFileName(parent_, FromCodePage(caption), start, FromCodePage(QtFileFilter(filter))));
}

std::optional<std::string> QtPrompts::ChooseDirectory(const std::string& caption, const std::string& folder) {
  if (AnswersByDefault()) return Unattended<std::optional<std::string>>("\"" + caption + "\"", std::nullopt, "none");
  return Path(QFileDialog::getExistingDirectory(parent_, FromCodePage(caption), FromFileName(folder)));
}

std::optional<uint32_t> QtPrompts::ChooseColor(std::optional<uint32_t> initial) {
  if (AnswersByDefault()) return Unattended<std::optional<uint32_t>>("choose a colour", std::nullopt, "none");
  // White is the start without an initial colour; Qt returns an invalid colour when cancelled,
  // which becomes nullopt.
  QColor c = QColorDialog::getColor(initial ? FromColorRef(*initial) : QColor(Qt::white), parent_);
  if (!c.isValid()) return std::nullopt;
  return ToColorRef(c);
}

std::optional<FontChoice> QtPrompts::ChooseFont(const FontChoice& initial) {
  if (AnswersByDefault()) return Unattended<std::optional<FontChoice>>("choose a font", std::nullopt, "none");
  // A point size of zero or less would not make a usable font, so 8 points is used instead.
  QFont start(FromCodePage(initial.name), initial.pointSize > 0 ? initial.pointSize : 8);
  start.setBold(initial.bold);
  start.setItalic(initial.italic);
  start.setUnderline(initial.underline);
  start.setStrikeOut(initial.strikeOut);
  bool ok = false;
  QFont f = QFontDialog::getFont(&ok, start, parent_);
  if (!ok) return std::nullopt;
  // The chosen family goes back through ToCodePage, so a character the code page lacks comes back
  // as '?'.
  return FontChoice{ToCodePage(f.family()), f.pointSize(), f.bold(), f.italic(), f.underline(), f.strikeOut()};
}

}  // namespace qor::ui
