/*
 * Builds the widgets of the serial link control: the form a host embeds (port settings, options, a
 * message flow illustration with a simulator, and later the log pane), the painted flow signs, the
 * property page and the about box. Every caption is a string resource turned into a QString by L,
 * and every widget gets an object name through Named, so it can be looked up by name. The form
 * starts with the flow of Normal mode, and ShowFlow swaps arrows for stop signs as the mode
 * changes. The property page reads and writes the control's properties by name through IDispatch.
 */
#include "serial_link/SerialLinkWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "platform/com/Identifiers.h"
#include "platform/resources/Resources.h"
#include "platform/ui/QtText.h"
#include "support/FileUtil.h"

namespace qor::serial {

using platform::StringId;

namespace {

// Loads the resource string and converts it from the code page, so non-ASCII captions survive.
QString L(StringId id) {
  return ui::FromCodePage(platform::LoadString(id));
}

// Sets the object name and hands back the same pointer, so creating, naming and storing a widget
// fit in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QCheckBox* CheckBox(StringId caption, const char* name, QWidget* parent) {
  return Named(new QCheckBox(L(caption), parent), name);
}

}  // namespace

// Fixed at its size hint, so no layout stretches or squeezes the sign.
TFlowSign::TFlowSign(Kind kind, const char* name, QWidget* parent) : QWidget(parent), kind_(kind) {
  setObjectName(name);
  setFixedSize(sizeHint());
}

void TFlowSign::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A 2-pixel inset on each side keeps the antialiased edges from being clipped at the widget's
  // border.
  const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  if (kind_ == Stop) {
    // A red octagon with a white bar across.
    const double side = std::min(r.width(), r.height());
    // A square of the smaller side, centred, so the octagon stays regular in a widget that is not
    // square.
    const QRectF s(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    // The cut of 0.29 of the side makes the eight edges about equal: for a side of 20, the
    // straight edges are 20 - 2 × 5.8 = 8.4 and the diagonals 5.8 × √2 ≈ 8.2.
    const double c = side * 0.29;
    QPainterPath octagon;
    octagon.moveTo(s.left() + c, s.top());
    octagon.lineTo(s.right() - c, s.top());
    octagon.lineTo(s.right(), s.top() + c);
    octagon.lineTo(s.right(), s.bottom() - c);
    octagon.lineTo(s.right() - c, s.bottom());
    octagon.lineTo(s.left() + c, s.bottom());
    octagon.lineTo(s.left(), s.bottom() - c);
    octagon.lineTo(s.left(), s.top() + c);
    octagon.closeSubpath();
    p.fillPath(octagon, QColor(0xC6, 0x28, 0x28));
    // The bar is 60% of the side wide and 18% high, centred on the octagon.
    p.fillRect(QRectF(s.left() + side * 0.2, s.center().y() - side * 0.09, side * 0.6, side * 0.18), Qt::white);
    return;
  }
  // A dark green arrow along the flow.
  const bool right = kind_ == ArrowRight;
  // The head is 0.55 of the height long and the shaft 2 × 0.18 of it thick: for a height of 20, a
  // head 11 long and a shaft from y - 3.6 to y + 3.6.
  const double head = r.height() * 0.55, shaft = r.height() * 0.18, y = r.center().y();
  QPainterPath arrow;
  // Tip, base and tail swap ends for a left arrow; the path runs along the shaft's top edge, out
  // to the head's corners and the tip, and back along the shaft's bottom edge.
  const double tip = right ? r.right() : r.left(), base = right ? r.right() - head : r.left() + head,
               tail = right ? r.left() : r.right();
  arrow.moveTo(tail, y - shaft);
  arrow.lineTo(base, y - shaft);
  arrow.lineTo(base, r.top());
  arrow.lineTo(tip, y);
  arrow.lineTo(base, r.bottom());
  arrow.lineTo(base, y + shaft);
  arrow.lineTo(tail, y + shaft);
  arrow.closeSubpath();
  p.fillPath(arrow, QColor(0x2E, 0x7D, 0x32));
}

TSerialLink3Form::TSerialLink3Form() {
  setObjectName("SerialLink3X");
  resize(560, 460);

  // COM port settings.
  PortGroup = Named(new QGroupBox(L(StringId::SerialPortGroup), this), "PortGroup");
  ModeComboBox = Named(new QComboBox(PortGroup), "ModeComboBox");
  // The items are in the order of LinkMode's values (Normal 0, Simulator 1, Disabled 2), so a
  // combo index is a mode.
  ModeComboBox->addItems({L(StringId::SerialModeNormal), L(StringId::SerialModeSimulator), L(StringId::SerialModeDisabled)});
  PortNoComboBox = Named(new QComboBox(PortGroup), "PortNoComboBox");
  // Ports 1 to 8 sit at indices 0 to 7; SelectedPortNo and SelectPortNo rely on index = number -
  // 1.
  for (int n = 1; n <= 8; ++n) PortNoComboBox->addItem(QString::number(n));
  PortNoComboBox->setCurrentIndex(-1);
  // A control that has no line yet (port 0) says so rather than showing a blank field.
  PortNoComboBox->setPlaceholderText(L(platform::StringId::LineNone));
  ParamEdit = Named(new QLineEdit(PortGroup), "ParamEdit");
  // Wide enough for a long parameter string plus a 12-pixel margin.
  ParamEdit->setMinimumWidth(ParamEdit->fontMetrics().horizontalAdvance("115200;8;pSpace;2") + 12);
  btnSet = Named(new QPushButton(L(StringId::SerialSet), PortGroup), "btnSet");
  btnSet->setAutoDefault(false);
  PortOpenCheckBox = CheckBox(StringId::SerialPortOpen, "PortOpenCheckBox", PortGroup);
  // Neither mouse nor keyboard can change this box: it only shows the port's state.
  PortOpenCheckBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  PortOpenCheckBox->setFocusPolicy(Qt::NoFocus);
  auto* port = new QGridLayout(PortGroup);
  port->addWidget(new QLabel(L(StringId::SerialModeLabel), PortGroup), 0, 0);
  port->addWidget(ModeComboBox, 0, 1, 1, 2);
  port->addWidget(new QLabel(L(StringId::SerialPortNoLabel), PortGroup), 1, 0);
  port->addWidget(PortNoComboBox, 1, 1, 1, 2);
  port->addWidget(new QLabel(L(StringId::SerialParamLabel), PortGroup), 2, 0);
  port->addWidget(ParamEdit, 2, 1);
  port->addWidget(btnSet, 2, 2);
  port->addWidget(PortOpenCheckBox, 3, 0, 1, 3);
  port->setRowStretch(4, 1);
  port->setColumnStretch(1, 1);

  // Options.
  OptionsGroup = Named(new QGroupBox(L(StringId::SerialOptionsGroup), this), "OptionsGroup");
  ShowInMessagesCheckBox = CheckBox(StringId::SerialShowIn, "ShowInMessagesCheckBox", OptionsGroup);
  ShowOutMessagesCheckBox = CheckBox(StringId::SerialShowOut, "ShowOutMessagesCheckBox", OptionsGroup);
  RawCheckBox = CheckBox(StringId::SerialRaw, "RawCheckBox", OptionsGroup);
  LogCheckBox = CheckBox(StringId::SerialLogToFile, "LogCheckBox", OptionsGroup);
  LogEdit = Named(new QLineEdit(OptionsGroup), "LogEdit");
  btnBrowse = Named(new QPushButton("...", OptionsGroup), "btnBrowse");
  btnBrowse->setAutoDefault(false);
  btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance("...") + 16);
  ProtocolComboBox = Named(new QComboBox(OptionsGroup), "ProtocolComboBox");
  // The protocols appear in the order of kProtocols; none is selected until one is set, so the
  // placeholder shows.
  for (const ProtocolRow& row : kProtocols) ProtocolComboBox->addItem(ui::FromCodePage(row.caption));
  ProtocolComboBox->setCurrentIndex(-1);
  ProtocolComboBox->setPlaceholderText(L(platform::StringId::LineNone));
  ShowGraphicsCheckBox = CheckBox(StringId::SerialShowSimulator, "ShowGraphicsCheckBox", OptionsGroup);
  // Both display switches start on, as in the core and in the settings' defaults.
  ShowInMessagesCheckBox->setChecked(true);
  ShowOutMessagesCheckBox->setChecked(true);
  auto* options = new QGridLayout(OptionsGroup);
  options->addWidget(ShowInMessagesCheckBox, 0, 0, 1, 3);
  options->addWidget(ShowOutMessagesCheckBox, 1, 0, 1, 3);
  options->addWidget(RawCheckBox, 2, 0, 1, 3);
  options->addWidget(LogCheckBox, 3, 0);
  options->addWidget(LogEdit, 3, 1);
  options->addWidget(btnBrowse, 3, 2);
  options->addWidget(new QLabel(L(StringId::SerialProtocolLabel), OptionsGroup), 4, 0);
  options->addWidget(ProtocolComboBox, 4, 1, 1, 2);
  options->addWidget(ShowGraphicsCheckBox, 5, 0, 1, 3);
  options->setColumnStretch(1, 1);

  // The message flow illustration: each arrow and its stop sign share one place.
  ModePanel = Named(new QWidget(this), "ModePanel");
  FlowGroup = Named(new QGroupBox(L(StringId::SerialFlowGroup), ModePanel), "FlowGroup");
  auto* flow = new QGridLayout(FlowGroup);
  auto word = [&](const QString& text, int row, int column) {
    auto* l = new QLabel(text, FlowGroup);
    l->setAlignment(Qt::AlignCenter);
    flow->addWidget(l, row, column, Qt::AlignCenter);
  };
  // Arrow and stop sign share one cell; ShowFlow keeps exactly one of each pair visible.
  auto place = [&](TFlowSign* arrow, TFlowSign* stop, int row, int column) {
    flow->addWidget(arrow, row, column, Qt::AlignCenter);
    flow->addWidget(stop, row, column, Qt::AlignCenter);
  };
  const QString external = L(StringId::SerialExternal) + "\n" + L(StringId::SerialSource);
  // Both rows carry the same three words in columns 0, 2 and 4; the signs go between them in
  // columns 1 and 3, right-pointing on row 0 and left-pointing on row 1.
  for (int row : {0, 1}) {
    word(external, row, 0);
    word(L(StringId::SerialComponent), row, 2);
    word(L(StringId::SerialApplication), row, 4);
  }
  FromExtArrowImage = new TFlowSign(TFlowSign::ArrowRight, "FromExtArrowImage", FlowGroup);
  FromExtStopImage = new TFlowSign(TFlowSign::Stop, "FromExtStopImage", FlowGroup);
  ToAppArrowImage = new TFlowSign(TFlowSign::ArrowRight, "ToAppArrowImage", FlowGroup);
  ToAppStopImage = new TFlowSign(TFlowSign::Stop, "ToAppStopImage", FlowGroup);
  ToExtArrowImage = new TFlowSign(TFlowSign::ArrowLeft, "ToExtArrowImage", FlowGroup);
  ToExtStopImage = new TFlowSign(TFlowSign::Stop, "ToExtStopImage", FlowGroup);
  FromAppArrowImage = new TFlowSign(TFlowSign::ArrowLeft, "FromAppArrowImage", FlowGroup);
  FromAppStopImage = new TFlowSign(TFlowSign::Stop, "FromAppStopImage", FlowGroup);
  place(FromExtArrowImage, FromExtStopImage, 0, 1);
  place(ToAppArrowImage, ToAppStopImage, 0, 3);
  place(ToExtArrowImage, ToExtStopImage, 1, 1);
  place(FromAppArrowImage, FromAppStopImage, 1, 3);
  flow->setRowStretch(2, 1);

  // The simulator.
  SimulatorGroup = Named(new QGroupBox(L(StringId::SerialSimulatorGroup), ModePanel), "SimulatorGroup");
  SimStringComboBox = Named(new QComboBox(SimulatorGroup), "SimStringComboBox");
  SimStringComboBox->setEditable(true);
  SimStringComboBox->setInsertPolicy(QComboBox::NoInsert);  // the control adds what was sent
  SimStringComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  SimStringComboBox->setMinimumContentsLength(16);
  FromExtRadioButton = Named(new QRadioButton(L(StringId::SerialFromExternal), SimulatorGroup), "FromExtRadioButton");
  FromAppRadioButton = Named(new QRadioButton(L(StringId::SerialFromApplication), SimulatorGroup), "FromAppRadioButton");
  FromExtRadioButton->setChecked(true);
  btnSimSend = Named(new QPushButton(L(StringId::SerialSend), SimulatorGroup), "btnSimSend");
  btnSimSend->setAutoDefault(false);
  auto* sim = new QGridLayout(SimulatorGroup);
  sim->addWidget(SimStringComboBox, 0, 0, 1, 2);
  sim->addWidget(FromExtRadioButton, 1, 0);
  sim->addWidget(btnSimSend, 1, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  sim->addWidget(FromAppRadioButton, 2, 0);
  sim->setColumnStretch(0, 1);
  sim->setRowStretch(3, 1);

  auto* panel = new QHBoxLayout(ModePanel);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->addWidget(FlowGroup);
  panel->addWidget(SimulatorGroup, 1);
  // The flow and simulator panel stays hidden until it is shown.
  ModePanel->hide();

  auto* top = new QHBoxLayout;
  top->addWidget(PortGroup, 1);
  top->addWidget(OptionsGroup, 1);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(4, 4, 4, 4);
  layout_->addLayout(top);
  layout_->addWidget(ModePanel);
  ShowFlow(LinkMode::Normal);
}

void TSerialLink3Form::ShowFlow(LinkMode mode) {
  // Normal: everything flows. Simulator: into the component, no further. Disabled: nothing.
  const bool in = mode != LinkMode::Disabled, on = mode == LinkMode::Normal;
  const std::pair<TFlowSign*, TFlowSign*> places[] = {{FromExtArrowImage, FromExtStopImage},
                                                       {FromAppArrowImage, FromAppStopImage},
                                                       {ToAppArrowImage, ToAppStopImage},
                                                       {ToExtArrowImage, ToExtStopImage}};
  for (int i = 0; i < 4; ++i) {
    // The first two places lead into the component and follow `in`, the last two follow `on`. In
    // Simulator mode both arrows into the component show while ToApp and ToExt show stop signs; in
    // Disabled all four show stop signs.
    const bool flows = i < 2 ? in : on;
    places[i].first->setVisible(flows);
    places[i].second->setVisible(!flows);
  }
}

void TSerialLink3Form::SetLogPane(QWidget* pane) {
  // Added below the mode panel with stretch 1, the pane takes all spare height.
  layout_->addWidget(pane, 1);
  pane->show();
}

int TSerialLink3Form::SelectedPortNo() const {
  // With nothing selected the index is -1, which gives port 0.
  return PortNoComboBox->currentIndex() + 1;
}

void TSerialLink3Form::SelectPortNo(int number) {
  // Any number outside 1 to the item count, such as 0 or 9, clears the selection so the
  // placeholder shows; 3 selects index 2.
  PortNoComboBox->setCurrentIndex(number >= 1 && number <= PortNoComboBox->count() ? number - 1 : -1);
}

TSerialLinkPropertyPage::TSerialLinkPropertyPage(QWidget* parent) : ui::PropertyPage(parent) {
  setObjectName("SerialLinkPropertyPage");
  auto* group = Named(new QGroupBox(L(StringId::SerialPageGroup), this), "GeneralGroup");
  PortOpenCheckBox = CheckBox(StringId::SerialPortOpen, "PortOpenCheckBox", group);
  TOUpDown = Named(new QSpinBox(group), "TOUpDown");
  // The page offers timeouts from 1 to 1000 seconds and stops at the ends instead of wrapping.
  TOUpDown->setRange(1, 1000);
  TOUpDown->setValue(1);
  TOUpDown->setWrapping(false);
  // The spin box's own line edit, found by type and named so it can be looked up like the other
  // widgets.
  TOEdit = TOUpDown->findChild<QLineEdit*>();
  TOEdit->setObjectName("TOEdit");
  SepEdit = Named(new QLineEdit(group), "SepEdit");
  // The separator is a single character.
  SepEdit->setMaxLength(1);
  SepEdit->setFixedWidth(SepEdit->fontMetrics().horizontalAdvance("MM") + 12);
  auto* grid = new QGridLayout(group);
  grid->addWidget(PortOpenCheckBox, 0, 0, 1, 2);
  grid->addWidget(new QLabel(L(StringId::SerialTimeoutLabel), group), 1, 0);
  grid->addWidget(TOUpDown, 1, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(L(StringId::SerialSeparatorLabel), group), 2, 0);
  grid->addWidget(SepEdit, 2, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch();

  // Any edit marks the page modified.
  connect(PortOpenCheckBox, &QCheckBox::clicked, this, [this] { SetModified(true); });
  connect(TOUpDown, &QSpinBox::valueChanged, this, [this] { SetModified(true); });
  connect(SepEdit, &QLineEdit::textChanged, this, [this] { SetModified(true); });
}

void TSerialLinkPropertyPage::Load(automation::IDispatch& control) {
  using automation::Convert;
  // Reads a property and converts it to the given type; when either step gives nothing, the widget
  // keeps its value.
  auto get = [&](const char16_t* name, uint16_t type) { return Convert(GetProperty(control, name), type); };
  if (auto open = get(u"PortOpen", automation::VT_BOOL)) PortOpenCheckBox->setChecked(open->Bool());
  if (auto timeout = get(u"Timeout", automation::VT_I4)) TOUpDown->setValue(timeout->I4());
  // The separator arrives as a character code in 32 bits; only its low byte is kept and converted
  // from the code page.
  if (auto separator = get(u"Separator", automation::VT_I4))
    SepEdit->setText(ui::FromCodePage(std::string(1, static_cast<char>(separator->I4()))));
}

void TSerialLinkPropertyPage::Apply(automation::IDispatch& control) {
  // Timeout is always written; Separator only when the edit holds a character, sent as its first
  // byte in the code page, read unsigned so bytes 0x80 to 0xFF stay positive.
  PutProperty(control, u"Timeout", automation::Variant(int32_t{TOUpDown->value()}));
  const std::string separator = ui::ToCodePage(SepEdit->text());
  if (!separator.empty())
    PutProperty(control, u"Separator", automation::Variant(static_cast<int32_t>(static_cast<unsigned char>(separator[0]))));
}

// The about frame takes the description of the library registered under the control's class ID.
TfrmAboutSerialLink3::TfrmAboutSerialLink3(QWidget* parent)
    : support::TAboutBox(parent, L(StringId::SerialAbout),
                         new support::TFrameAbout(nullptr, support::RegisteredLibrary(com::CLSID_SerialLink3X.ToString())),
                         "&OK") {
  setObjectName("frmAboutSerialLink3");
  // The frame handed to the base class is found again among its children to keep a pointer to it.
  FrameAbout = findChild<support::TFrameAbout*>();
}

}  // namespace qor::serial
