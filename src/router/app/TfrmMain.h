// QorRelay's main window, a view of the relay (Relay): the hosted controls' windows on its pages,
// the relay's options bound to its check boxes both ways, the settings file and root, the event log,
// the about page and the module view. The relay routes with or without it.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/ui/QtPrompts.h"
#include "router/app/Relay.h"
#include "router/app/VersionInfoView.h"
#include "support/AboutFrame.h"

namespace qor::router {

class TfrmMain : public QWidget, public IRelayView {
 public:
  // A window of its own relay (the tests, a program that shows its window from the start).
  explicit TfrmMain(const RelayArguments& arguments, ui::IPrompts* prompts = nullptr);
  // A window of `relay`, made when the relay is to be shown.
  explicit TfrmMain(Relay& relay, ui::IPrompts* prompts = nullptr);
  ~TfrmMain() override;

  // Closes without the confirmation (a service told to stop): saved, links closed.
  void CloseWithoutAsking() override;
  // Algorithms of the configuration: saving (with the window's place and size), choosing a file,
  // setting the root from the edit.
  void SaveSettings() { relay_.SaveSettings(); }
  void ChooseSettingsFile(const std::string& file);
  void SetRootFromEdit();

  Relay& TheRelay() { return relay_; }
  void Note(const std::string& text) { relay_.Note(text); }
  RouterCore& Core() { return relay_.Core(); }
  TTagDepot& TagDepot() { return relay_.TagDepot(); }
  ui::IPrompts& Prompts() { return prompts_ ? *prompts_ : qtPrompts_; }

  // The window's parts, by the names of its design.
  QTabWidget* PageControl;
  QWidget* CommunicationPage;
  QWidget* ConfigurationPage;
  QWidget* AboutPage;
  QTabWidget* ConfigPages;  // "Router", "Command interface"
  QTabWidget* RouterPages;  // "In", "Out", "Routing table"
  QTabWidget* InPages;      // "RS-232", "NetLink"
  QLineEdit* IniFileEdit;
  QPushButton* btnBrowse;
  QLineEdit* RootEdit;
  QPushButton* btnSet;
  QCheckBox* ConfirmCloseCheckBox;
  QCheckBox* SendUnknownCmdCheckBox;
  QCheckBox* SendRouterResponseCheckBox;
  QCheckBox* AppNameCheckBox;
  QLineEdit* AppNameEdit;
  QRadioButton* ActivateRS232RadioButton;
  QRadioButton* ActivateTcpIpRadioButton;
  QCheckBox* SpyCheckBox;
  QCheckBox* ActivateTCPIPOUTCheckBox;
  QCheckBox* ActivateTCPIPCmdIntCheckBox;
  QPushButton* btnHelp;
  support::TFrameAbout* FrameAbout;
  TVersionInfoView* VersionInfoView;

  // The size at which every page shows whole, without scrolling.
  QSize RoomForPages();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TfrmMain(std::unique_ptr<Relay> own, Relay* relay, ui::IPrompts* prompts);
  // IRelayView
  void SettingsRead() override;
  void Capture(RelaySettings& settings) override;
  bool Shown() override { return isVisible(); }
  void Show(bool visible) override;

  void BuildWindow();
  // The settings as the check boxes and edits say, to the relay.
  void Changed();
  void ShowInputPage();
  void ApplyApplicationName();
  void OpenHelp();

  std::unique_ptr<Relay> ownRelay_;  // when the window made its relay
  Relay& relay_;
  ui::IPrompts* prompts_;
  ui::QtPrompts qtPrompts_;
  QButtonGroup* inputGroup_ = nullptr;
  bool hideAtFirstShow_ = false;
  bool closingWithoutAsking_ = false;
  bool showing_ = false;  // putting the settings into the widgets: their signals change nothing
};

}  // namespace qor::router
