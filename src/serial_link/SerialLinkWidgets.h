// The visible parts of the serial link control: its form (port settings, options, the message flow
// illustration, the simulator and the place of the log pane), its property page and its about box.
// Thin: the control (SerialLink3X) connects to them and decides everything.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/ui/PropertySheet.h"
#include "serial_link/SerialLinkCore.h"
#include "support/AboutFrame.h"

class QVBoxLayout;

namespace qor::serial {

// One place of the message flow illustration: an arrow pointing along the flow, or a stop sign.
class TFlowSign : public QWidget {
 public:
  enum Kind { ArrowRight, ArrowLeft, Stop };
  TFlowSign(Kind kind, const char* name, QWidget* parent);
  QSize sizeHint() const override { return {34, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Kind kind_;
};

class TSerialLink3Form : public QFrame {
 public:
  TSerialLink3Form();

  // The arrows and stop signs of a mode: Normal all four arrows, Simulator the arrows into the
  // component, Disabled none.
  void ShowFlow(LinkMode mode);
  // The log pane's window, below everything else.
  void SetLogPane(QWidget* pane);
  // The port number shown by PortNoComboBox; 0 when no line is selected.
  int SelectedPortNo() const;
  void SelectPortNo(int number);  // no line for numbers outside 1..8

  QGroupBox* PortGroup;
  QComboBox* ModeComboBox;
  QComboBox* PortNoComboBox;
  QLineEdit* ParamEdit;
  QPushButton* btnSet;
  QCheckBox* PortOpenCheckBox;  // shows the port's state; a person cannot change it
  QGroupBox* OptionsGroup;
  QCheckBox* ShowInMessagesCheckBox;
  QCheckBox* ShowOutMessagesCheckBox;
  QCheckBox* RawCheckBox;
  QCheckBox* LogCheckBox;
  QLineEdit* LogEdit;
  QPushButton* btnBrowse;
  QComboBox* ProtocolComboBox;
  QCheckBox* ShowGraphicsCheckBox;
  QWidget* ModePanel;
  QGroupBox* FlowGroup;
  TFlowSign* FromExtArrowImage;
  TFlowSign* FromExtStopImage;
  TFlowSign* ToAppArrowImage;
  TFlowSign* ToAppStopImage;
  TFlowSign* ToExtArrowImage;
  TFlowSign* ToExtStopImage;
  TFlowSign* FromAppArrowImage;
  TFlowSign* FromAppStopImage;
  QGroupBox* SimulatorGroup;
  QComboBox* SimStringComboBox;
  QRadioButton* FromExtRadioButton;
  QRadioButton* FromAppRadioButton;
  QPushButton* btnSimSend;

 private:
  QVBoxLayout* layout_;
};

// The property page "SerialLink3": the port's state, the frame timeout and the separator.
class TSerialLinkPropertyPage : public ui::PropertyPage {
 public:
  explicit TSerialLinkPropertyPage(QWidget* parent = nullptr);
  QString Caption() const override { return "SerialLink3"; }
  void Load(automation::IDispatch& control) override;
  void Apply(automation::IDispatch& control) override;

  QCheckBox* PortOpenCheckBox;
  QSpinBox* TOUpDown;  // its edit field is TOEdit
  QLineEdit* TOEdit;
  QLineEdit* SepEdit;
};

// "About SerialLink3": the about frame of the library registered for the control's class.
class TfrmAboutSerialLink3 : public support::TAboutBox {
 public:
  explicit TfrmAboutSerialLink3(QWidget* parent = nullptr);
  support::TFrameAbout* FrameAbout;
};

}  // namespace qor::serial
