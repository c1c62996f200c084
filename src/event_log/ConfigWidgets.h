// Pieces the configuration dialog and the property pages share: the group of colours and font (three
// read-only fields, each with a "..." chooser) and the log file row (a check box, the file name and
// a "..." file chooser). Choosers go through the prompts they are given.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <string>

class QGridLayout;

namespace qor::ui {
class IPrompts;
}

namespace qor::eventlog {

// "Fonts and colors": the colours held by their choosers and shown by name, and the font name.
class TFontsAndColors : public QGroupBox {
 public:
  TFontsAndColors(std::function<ui::IPrompts&()> prompts, QWidget* parent);
  void Load(uint32_t backColor, uint32_t fontColor, const std::string& fontName);
  uint32_t BackColor() const { return backColor_; }
  uint32_t FontColor() const { return fontColor_; }
  std::string FontName() const;
  std::function<void()> onEdited;  // a choice was made

  QLineEdit* edtBackColor;
  QPushButton* btnBackColor;
  QLineEdit* edtFontColor;
  QPushButton* btnFontColor;
  QLineEdit* edtFontName;
  QPushButton* btnFontName;

 private:
  void ChooseColor(uint32_t& color, QLineEdit* field);
  void ChooseFont();

  std::function<ui::IPrompts&()> prompts_;
  uint32_t backColor_ = 0, fontColor_ = 0;
};

// "Enable logging to file:", the file's name and its "..." chooser, on two rows of a grid.
class TLogFileRow {
 public:
  // `filter` as the prompts take it ("Log files (*.log)|*.log|...").
  TLogFileRow(QWidget* parent, QGridLayout* grid, int row, std::function<ui::IPrompts&()> prompts, std::string filter);
  std::function<void()> onEdited;

  QCheckBox* chkLogging;
  QLineEdit* edtLogFile;
  QPushButton* btnLogFile;
};

}  // namespace qor::eventlog
