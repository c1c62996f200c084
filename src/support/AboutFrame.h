// The frame every component's about box shows: a logo and six labels filled from the version
// information of the module the frame lives in.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <string>

namespace qor::support {

class TVersionInfo;

class TFrameAbout : public QFrame {
 public:
  enum class Lookup {
    Search,          // find the file along the search list; a missing file is reported (caught)
    SilentFallback,  // the copy in the event log and scheduler controls: a missing file goes straight to the fallback
  };

  // Fills itself from `moduleFile`; empty: the module that contains this code.
  explicit TFrameAbout(QWidget* parent = nullptr, const std::string& moduleFile = {}, Lookup lookup = Lookup::Search);

  // Never throws: on any failure LabelName shows the name as passed, the other four labels are empty.
  void SetProgramName(const std::string& fileName);
  const std::string& ProgramName() const { return programName_; }
  // The reason of the last fallback ("TFrameAbout.SetProgramName - x not found"), empty when none.
  const std::string& LastError() const { return lastError_; }

  QLabel* LabelName;
  QLabel* LabelVersion;
  QLabel* LabelProductVersion;
  QLabel* LabelCopyright;
  QLabel* LabelProject;
  QLabel* LabelWebLink;
  QLabel* Logo;

  static constexpr const char* kDefaultWebAddress = "https://www.qor-automation.example";

 protected:
  void Fill(const std::string& fileName);
  Lookup lookup_;
  std::string programName_;
  std::string lastError_;
};

// The older frame of the classic event log control: the file exactly as named (a missing one raises
// to the caller), Norwegian or English texts by the chosen language, and a LabelDate.
class TFrameAboutClassic : public QFrame {
 public:
  explicit TFrameAboutClassic(QWidget* parent = nullptr, const std::string& moduleFile = {});
  // Throws std::runtime_error "TFrameAbout.SetProgramName - program %s not found".
  void SetProgramName(const std::string& fileName);

  QLabel* LabelName;
  QLabel* LabelVersion;
  QLabel* LabelDate;
  QLabel* LabelCopyright;
  QLabel* LabelProject;
  QLabel* Logo;
};

// An about box: a modal dialog with an about frame and an OK button that closes it.
class TAboutBox : public QDialog {
 public:
  // Takes `frame` into the box.
  TAboutBox(QWidget* parent, const QString& caption, QWidget* frame, const QString& okCaption = "OK");
  QPushButton* btnOK;
};

// The file of the module (executable or shared library) containing this code.
std::string ThisModuleFile();

// The about frame's version line of a module ("Version 1.2.3.4, 2026-12-01"), as TFrameAbout shows
// it: of `info`, or of the module file (empty: this module), empty when it has no version block.
std::string VersionLineOf(const TVersionInfo& info);
std::string VersionLine(const std::string& moduleFile = {});

}  // namespace qor::support
