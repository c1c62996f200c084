/*
 * Builds the add/edit event dialog by hand with fixed pixel geometry and keeps three things in
 * step. ApplyLayout, on each frequency change, decides which date and time fields are shown.
 * UpdateOk, on each edit, decides whether OK is enabled. OkClick decides what gets written.
 * Several widgets share one spot: DatePicker, DateComboBox and DateEdit sit on the date row,
 * TimePicker and TimeEdit on the time row, and only the ones the frequency uses are visible.
 * Callers use PrepareAdd or LoadEvent before showing the dialog, then read Saved and SavedName.
 */
#include "scheduler/AddEditDlg.h"

#include <QFont>
#include <QSignalBlocker>

#include "platform/resources/Resources.h"
#include "platform/text/AnsiCase.h"
#include "platform/ui/QtText.h"
#include "scheduler/EventSettings.h"
#include "scheduler/QtTexts.h"
#include "scheduler/Schedule.h"

namespace qor::scheduler {

using platform::LoadString;
using platform::StringId;

namespace {

// Labels are placed with move only, so adjustSize makes each one as wide as its text.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->move(x, y);
  l->adjustSize();
  return l;
}

// Creates the widget under parent, names it, and gives it absolute geometry.
template <class W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* widget = new W(parent);
  widget->setObjectName(name);
  widget->setGeometry(x, y, w, h);
  return widget;
}

// The locale's short date as a Qt pattern: Qt writes the month M and takes separators literally.
QString QtDatePattern(const platform::LocaleFormats& f) {
  // Example: shortDateFormat "dd/mm/yyyy" with dateSeparator '.' gives "dd.MM.yyyy". Lower-case d
  // and y pass through unchanged, and each m becomes M because Qt reads m as minutes.
  QString out;
  for (char c : f.shortDateFormat) {
    if (c == 'm' || c == 'M')
      out += 'M';
    else if (c == 'D')
      out += 'd';
    else if (c == 'Y')
      out += 'y';
    else if (c == '/')
      out += QChar(f.dateSeparator);
    else
      out += QChar(c);
  }
  return out;
}

// Takes out what the field does not accept, keeping the caret where it was.
void Filter(QLineEdit* edit, bool (*unwanted)(QChar)) {
  // The caret moves back one place for each removed character that stood before it. For example,
  // "ab.c" with the caret at 4 becomes "abc" with the caret at 3.
  const QString text = edit->text();
  int caret = edit->cursorPosition();
  QString kept;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!unwanted(text[i]))
      kept += text[i];
    else if (i < edit->cursorPosition())
      --caret;
  }
  // Nothing was removed, so the text is left alone. setText does not emit textEdited, so the
  // filter never re-enters itself.
  if (kept == text) return;
  edit->setText(kept);
  edit->setCursorPosition(caret);
}

// Dots are kept out of names because a name becomes part of a dotted section name, kEventsSection
// + "." + name.
bool IsDot(QChar c) {
  return c == u'.';
}
// Signs are rejected as well, so periods and days are typed as non-negative numbers.
bool IsNotDigit(QChar c) {
  return c < u'0' || c > u'9';
}

// The number in a digits-only field, when it has one that fits.
std::optional<int32_t> Number(const QLineEdit* edit) {
  // Empty text, or text TryStrToInt rejects, gives an empty optional, which the callers replace
  // with 1.
  return TryStrToInt(ui::ToCodePage(edit->text()));
}

}  // namespace

TfrmAddEdit::TfrmAddEdit(IAddEditOwner& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
  setObjectName("frmAddEdit");
  // A title bar without the system buttons: CustomizeWindowHint with only WindowTitleHint.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  setFont(font);
  setFixedSize(500, 243);

  EventsGroupBox = Make<QGroupBox>(this, "EventsGroupBox", 8, 8, 397, 97);
  EventsGroupBox->setTitle(L(StringId::CadenceEventGroup));
  EnabledLabel = MakeLabel(EventsGroupBox, "EnabledLabel", 6, 20, L(StringId::CadenceEnabledLabel));
  EnabledCheckBox = Make<QCheckBox>(EventsGroupBox, "EnabledCheckBox", 88, 18, 17, 17);
  NameLabel = MakeLabel(EventsGroupBox, "NameLabel", 6, 44, L(StringId::CadenceNameLabel));
  NameEdit = Make<QLineEdit>(EventsGroupBox, "NameEdit", 88, 40, 301, 21);
  CommandLabel = MakeLabel(EventsGroupBox, "CommandLabel", 6, 68, L(StringId::CadenceCommandLabel));
  CommandComboBox = Make<QComboBox>(EventsGroupBox, "CommandComboBox", 88, 64, 301, 21);
  CommandComboBox->setEditable(true);
  // Commands not in the list can be typed, but they are never added to it.
  CommandComboBox->setInsertPolicy(QComboBox::NoInsert);

  btnOK = Make<QPushButton>(this, "btnOK", 414, 8, 70, 22);
  btnOK->setText(L(StringId::CadenceOk));
  btnOK->setDefault(true);
  // OK starts disabled; UpdateOk enables it once the name and command are filled in and the
  // schedule passes the check.
  btnOK->setEnabled(false);
  btnCancel = Make<QPushButton>(this, "btnCancel", 414, 36, 70, 22);
  btnCancel->setText(L(StringId::CadenceCancel));
  // Not auto-default, so Enter still triggers OK.
  btnCancel->setAutoDefault(false);

  ScheduleGroupBox = Make<QGroupBox>(this, "ScheduleGroupBox", 8, 112, 397, 97);
  ScheduleGroupBox->setTitle(L(StringId::CadenceScheduleGroup));
  FrequencyLabel = MakeLabel(ScheduleGroupBox, "FrequencyLabel", 6, 20, L(StringId::CadenceFrequencyLabel));
  FrequencyComboBox = Make<QComboBox>(ScheduleGroupBox, "FrequencyComboBox", 88, 16, 301, 21);
  // The items are added in frequency order from kOnce, because the code treats currentIndex as the
  // frequency value everywhere.
  for (int32_t f = kOnce; f <= kEveryMonth; ++f) FrequencyComboBox->addItem(ui::FromCodePage(FrequencyName(f)));
  DateLabel = MakeLabel(ScheduleGroupBox, "DateLabel", 6, 44, L(StringId::CadenceDateLabel));
  DatePicker = Make<QDateEdit>(ScheduleGroupBox, "DatePicker", 88, 40, 186, 21);
  DatePicker->setCalendarPopup(true);
  DatePicker->setDisplayFormat(QtDatePattern(owner_.Locale()));
  // Placed on the same spot as DatePicker and DateEdit; ApplyLayout shows only one of them.
  DateComboBox = Make<QComboBox>(ScheduleGroupBox, "DateComboBox", 88, 40, 145, 21);
  // Monday comes first, so index + 1 gives Monday = 1 through Sunday = 7, as Qt's dayOfWeek does.
  for (StringId d : {StringId::DayMonday, StringId::DayTuesday, StringId::DayWednesday, StringId::DayThursday,
                     StringId::DayFriday, StringId::DaySaturday, StringId::DaySunday})
    DateComboBox->addItem(L(d));
  DateEdit = Make<QLineEdit>(ScheduleGroupBox, "DateEdit", 88, 40, 73, 21);
  TimeLabel = MakeLabel(ScheduleGroupBox, "TimeLabel", 6, 68, L(StringId::CadenceTimeLabel));
  TimePicker = Make<QTimeEdit>(ScheduleGroupBox, "TimePicker", 88, 64, 186, 21);
  TimePicker->setDisplayFormat("HH:mm:ss");
  TimeEdit = Make<QLineEdit>(ScheduleGroupBox, "TimeEdit", 88, 64, 73, 21);

  // textEdited fires only when the user types, so values set by LoadEvent are not filtered.
  connect(NameEdit, &QLineEdit::textEdited, this, [this] { Filter(NameEdit, IsDot); });
  connect(DateEdit, &QLineEdit::textEdited, this, [this] { Filter(DateEdit, IsNotDigit); });
  connect(TimeEdit, &QLineEdit::textEdited, this, [this] { Filter(TimeEdit, IsNotDigit); });
  // textChanged also fires on setText, so values loaded or cleared by code re-evaluate OK too.
  for (QLineEdit* e : {NameEdit, DateEdit, TimeEdit})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(CommandComboBox, &QComboBox::editTextChanged, this, [this] { UpdateOk(); });
  connect(DatePicker, &QDateEdit::dateChanged, this, [this] { UpdateOk(); });
  connect(TimePicker, &QTimeEdit::timeChanged, this, [this] { UpdateOk(); });
  // Changing the frequency redoes the layout, which also empties DateEdit and TimeEdit.
  connect(FrequencyComboBox, &QComboBox::currentIndexChanged, this, [this] { ApplyLayout(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The pickers start at now: an edited event switched to "Once" offers today, not the pickers' own
  // first date, long past, which would never fire.
  const platform::DateParts p = platform::DecodeDateTime(owner_.LocalNow());
  DatePicker->setDate(QDate(p.year, p.month, p.day));
  TimePicker->setTime(QTime(p.hour, p.minute, p.second));
  // Shows the rows of the initial frequency and computes the first OK state.
  ApplyLayout();
}

// Uses the owner's clock, not the system clock.
QDate TfrmAddEdit::Today() {
  const platform::DateParts p = platform::DecodeDateTime(owner_.LocalNow());
  return QDate(p.year, p.month, p.day);
}

void TfrmAddEdit::PrepareAdd(int32_t order) {
  order_ = order;
  const platform::DateParts p = platform::DecodeDateTime(owner_.LocalNow());
  // The pickers are reset here because time has passed since construction.
  DatePicker->setDate(QDate(p.year, p.month, p.day));
  TimePicker->setTime(QTime(p.hour, p.minute, p.second));
  // setCurrentIndex emits nothing when the index is already kOnce, so ApplyLayout is called
  // explicitly below.
  FrequencyComboBox->setCurrentIndex(kOnce);
  ApplyLayout();
}

void TfrmAddEdit::OfferCommands(const std::string& commands) {
  std::string text = commands;
  // Example: "Start;Stop" becomes "Start;Stop;" and yields the items Start and Stop. The empty
  // piece in ";;" is skipped because semi > start fails.
  if (!text.empty() && text.back() != ';') text += ';';
  const QString typed = CommandComboBox->currentText();  // the first item would replace it
  std::size_t start = 0;
  for (std::size_t semi = text.find(';'); semi != std::string::npos;
       start = semi + 1, semi = text.find(';', start))
    if (semi > start) CommandComboBox->addItem(ui::FromCodePage(text.substr(start, semi - start)));
  // No item is selected, and the saved text is put back, so adding items does not replace what was
  // typed.
  CommandComboBox->setCurrentIndex(-1);
  CommandComboBox->setEditText(typed);
}

void TfrmAddEdit::ApplyLayout() {
  // The edits are cleared so a value never carries over into a field of another meaning. Callers
  // that load values must set them after this call.
  DateEdit->clear();
  TimeEdit->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{DateLabel, DatePicker, DateComboBox, DateEdit, TimeLabel,
                                                    TimePicker, TimeEdit})
    w->hide();
  // Row 1 puts the label at y 44 and the field at y 40; row 2 puts them at 68 and 64, the same
  // places the constructor uses.
  auto row = [](QLabel* label, StringId caption, QWidget* field, int rowNo) {
    label->setText(L(caption));
    label->adjustSize();
    label->move(6, rowNo == 1 ? 44 : 68);
    field->move(88, rowNo == 1 ? 40 : 64);
    label->show();
    field->show();
  };
  switch (FrequencyComboBox->currentIndex()) {
    case kOnce:
      row(DateLabel, StringId::CadenceDateLabel, DatePicker, 1);
      row(TimeLabel, StringId::CadenceTimeLabel, TimePicker, 2);
      break;
    // Millisecond and second events have only a period, which is typed into TimeEdit.
    case kEveryMillisecond:
    case kEverySecond:
      row(TimeLabel, StringId::CadencePeriodLabel, TimeEdit, 1);
      break;
    case kEveryMinute:
      // DateEdit holds the period and TimeEdit holds the seconds or minutes entry.
      row(DateLabel, StringId::CadencePeriodLabel, DateEdit, 1);
      row(TimeLabel, StringId::CadenceSecondsLabel, TimeEdit, 2);
      break;
    case kEveryHour:
      row(DateLabel, StringId::CadencePeriodLabel, DateEdit, 1);
      row(TimeLabel, StringId::CadenceMinutesLabel, TimeEdit, 2);
      break;
    case kEveryDay:
      row(TimeLabel, StringId::CadenceTimeLabel, TimePicker, 1);
      break;
    case kEveryWeek:
      row(DateLabel, StringId::CadenceDayOfWeekLabel, DateComboBox, 1);
      row(TimeLabel, StringId::CadenceTimeLabel, TimePicker, 2);
      // Example: a Wednesday gives dayOfWeek 3 and therefore index 2.
      DateComboBox->setCurrentIndex(Today().dayOfWeek() - 1);  // Qt counts from Monday, as the list does
      break;
    case kEveryMonth:
      row(DateLabel, StringId::CadenceDayOfMonthLabel, DateEdit, 1);
      row(TimeLabel, StringId::CadenceTimeLabel, TimePicker, 2);
      // The day of the month starts at today's day.
      DateEdit->setText(QString::number(Today().day()));
      break;
    default:
      break;
  }
  // The visible fields changed, so OK is re-evaluated.
  UpdateOk();
}

void TfrmAddEdit::UpdateOk() {
  // OK stays disabled until there is a name and a command.
  if (NameEdit->text().isEmpty() || CommandComboBox->currentText().isEmpty()) {
    btnOK->setEnabled(false);
    return;
  }
  // The fields as OK would write them, through the control's one check of an event's fields.
  const int32_t frequency = FrequencyComboBox->currentIndex();
  const platform::LocaleFormats& locale = owner_.Locale();
  const double now = owner_.LocalNow();
  const std::string pickedTime = ui::ToCodePage(TimePicker->time().toString("HH:mm:ss"));
  std::string date, time = pickedTime;
  int32_t period = 0;
  bool complete = true;
  // Builds the same date, time and period values OkClick would store. ScheduleFieldsFault must
  // return empty text for OK to be enabled.
  switch (frequency) {
    case kOnce: {
      const QDate d = DatePicker->date();
      auto day = platform::TryEncodeDateTime({d.year(), d.month(), d.day()});
      // A date that cannot be encoded leaves the date empty, and the check then judges it.
      date = day ? platform::FormatDateTime(locale.shortDateFormat, *day, locale) : std::string();
      break;
    }
    case kEveryMillisecond:
    case kEverySecond:
      // An empty period field counts as incomplete, even though Number would fall back to 1.
      complete = !TimeEdit->text().isEmpty();
      period = Number(TimeEdit).value_or(1);
      break;
    case kEveryMinute:
    case kEveryHour:
      complete = !DateEdit->text().isEmpty();
      period = Number(DateEdit).value_or(1);
      // For minute and hour events, the time is the typed entry, not the picker.
      time = ui::ToCodePage(TimeEdit->text());
      break;
    case kEveryWeek:
      // The weekday is sent as 1 to 7.
      date = std::to_string(DateComboBox->currentIndex() + 1);
      break;
    case kEveryMonth:
      date = ui::ToCodePage(DateEdit->text());
      break;
    default:
      break;
  }
  btnOK->setEnabled(complete && ScheduleFieldsFault({frequency, date, time, period}, locale, now).empty());
}

// The name is disabled because the event keeps its section name; OkClick writes under editedName_.
bool TfrmAddEdit::LoadEvent(const std::string& name, int32_t order, std::string& reason) {
  TEventSettings ev(owner_.Settings(), name);
  editedName_ = name;
  order_ = order;
  NameEdit->setText(ui::FromCodePage(ev.Caption()));
  NameEdit->setEnabled(false);
  CommandComboBox->setEditText(ui::FromCodePage(ev.Command()));
  const int32_t frequency = ev.Frequency();
  {
    QSignalBlocker quiet(FrequencyComboBox);  // one layout below, after the check box
    // A stored frequency outside kOnce..kEveryMonth gives index -1, and then no date or time row
    // is shown.
    FrequencyComboBox->setCurrentIndex(frequency >= kOnce && frequency <= kEveryMonth ? frequency : -1);
  }
  EnabledCheckBox->setChecked(ev.Enabled());
  // The layout runs before the values are filled in, because it empties the edits.
  ApplyLayout();

  const platform::LocaleFormats& locale = owner_.Locale();
  // Reads the stored time with the locale. On failure it sets reason and returns false, which
  // makes LoadEvent fail.
  auto timeOfDay = [&](QTime& out) {
    const std::string text = ev.Time();
    auto t = platform::TryStrToTime(text, locale);
    if (!t) {
      reason = "'" + text + "' is not a valid time";
      return false;
    }
    const platform::DateParts p = platform::DecodeDateTime(*t);
    out = QTime(p.hour, p.minute, p.second, p.millisecond);
    return true;
  };
  QTime time;
  switch (frequency) {
    case kOnce: {
      using Use = TEventSettings::DateUse;
      auto d = TryStrToInt(ev.Day(Use::Load)), m = TryStrToInt(ev.Month(Use::Load)),
           y = TryStrToInt(ev.Year(Use::Load));
      // A missing or non-numeric part, or an impossible date such as 31 February, gives an invalid
      // QDate.
      QDate date = d && m && y ? QDate(*y, *m, *d) : QDate();
      if (!date.isValid()) {
        reason = "The event has no date";
        return false;
      }
      if (!timeOfDay(time)) return false;
      DatePicker->setDate(date);
      TimePicker->setTime(time);
      break;
    }
    case kEveryMillisecond:
    case kEverySecond:
      TimeEdit->setText(QString::number(ev.Period()));
      break;
    case kEveryMinute:
    case kEveryHour:
      DateEdit->setText(QString::number(ev.Period()));
      TimeEdit->setText(ui::FromCodePage(ev.Time()));
      break;
    case kEveryDay:
      if (!timeOfDay(time)) return false;
      TimePicker->setTime(time);
      break;
    case kEveryWeek:
      // A missing weekday defaults to 1, so Monday at index 0 is shown.
      DateComboBox->setCurrentIndex(TryStrToInt(ev.DayOfWeek()).value_or(1) - 1);
      if (!timeOfDay(time)) return false;
      TimePicker->setTime(time);
      break;
    case kEveryMonth:
      DateEdit->setText(ui::FromCodePage(ev.DayOfMonth()));
      if (!timeOfDay(time)) return false;
      TimePicker->setTime(time);
      break;
    default:
      break;
  }
  readOnly_ = ev.ReadOnly();
  periodConfigOnly_ = ev.PeriodConfigOnly();
  // A read-only event has every schedule field and the command disabled. A
  // period-configurable-only event loses only the command box.
  if (readOnly_) {
    for (QWidget* w : std::initializer_list<QWidget*>{CommandComboBox, FrequencyComboBox, DatePicker,
                                                      DateComboBox, DateEdit, TimePicker, TimeEdit})
      w->setEnabled(false);
  } else if (periodConfigOnly_) {
    CommandComboBox->setEnabled(false);
  }
  UpdateOk();
  // A period-configurable-only event that is not read-only gets OK enabled, whatever UpdateOk
  // decided.
  if (periodConfigOnly_ && !readOnly_) btnOK->setEnabled(true);
  return true;
}

void TfrmAddEdit::OkClick() {
  support::TLcsXInifile& ini = owner_.Settings();
  const std::string name = ui::ToCodePage(NameEdit->text());
  try {
    // The name checks run first. Then the event's section is replaced whole and each field is
    // written, all inside try.
    if (!ini.SectionExists(kEventsSection)) ini.ForceSections(kEventsSection);
    // Shows the same-name message, then reports the error with id.
    auto refuse = [&](int32_t id, const char* description) {
      owner_.Prompts().MessageBox(LoadString(StringId::InformationCaption),
                                  LoadString(StringId::CadenceSameName), ui::MessageButtons::Ok,
                                  ui::MessageIcon::Information);
      owner_.ReportError(id, name, description);
    };
    // Only when adding: a section with this name is refused with error 1.
    if (editedName_.empty() && ini.SectionExists(std::string(kEventsSection) + "." + name))
      return refuse(1, "Event already exist");
    // Captions are compared exactly with every other event. Only the edited event's own section,
    // matched ignoring case, is skipped.
    for (const std::string& other : ini.SectionNames(kEventsSection)) {
      if (!editedName_.empty() && platform::SameAnsiTextIgnoringCase(other, editedName_)) continue;
      if (TEventSettings(ini, other).Caption() == name) return refuse(3, "Caption already exist");
    }

    // An edit keeps the original section name; the name field only sets the caption.
    const std::string section = editedName_.empty() ? name : editedName_;
    // The section is erased and recreated, so keys from an earlier frequency do not linger.
    if (!editedName_.empty()) ini.EraseSection(std::string(kEventsSection) + "." + section);
    ini.ForceSections(std::string(kEventsSection) + "." + section);
    TEventSettings ev(ini, section);
    const int32_t frequency = FrequencyComboBox->currentIndex();
    ev.SetCaption(name);
    ev.SetCommand(ui::ToCodePage(CommandComboBox->currentText()));
    ev.SetFrequency(frequency);
    ev.SetReadOnly(readOnly_);
    ev.SetPeriodConfigOnly(periodConfigOnly_);
    const std::string time = ui::ToCodePage(TimePicker->time().toString("HH:mm:ss"));
    switch (frequency) {
      case kOnce: {
        const QDate d = DatePicker->date();
        const StoredDate stored = StoredDateOf(*platform::TryEncodeDateTime({d.year(), d.month(), d.day()}));
        ev.SetDay(stored.day);
        ev.SetMonth(stored.month);
        ev.SetYear(stored.year);
        ev.SetTime(time);
        break;
      }
      case kEveryMillisecond:
        ev.SetPeriod(Number(TimeEdit).value_or(1));
        // Only millisecond events also get SetNewMsConfig.
        ev.SetNewMsConfig(true);
        break;
      case kEverySecond:
        ev.SetPeriod(Number(TimeEdit).value_or(1));
        break;
      case kEveryMinute:
      case kEveryHour:
        ev.SetPeriod(Number(DateEdit).value_or(1));
        ev.SetTime(ui::ToCodePage(TimeEdit->text()));
        break;
      case kEveryDay:
        ev.SetTime(time);
        break;
      case kEveryWeek:
        ev.SetDayOfWeek(std::to_string(DateComboBox->currentIndex() + 1));
        ev.SetTime(time);
        break;
      case kEveryMonth:
        ev.SetDayOfMonth(ui::ToCodePage(DateEdit->text()));
        ev.SetTime(time);
        break;
      default:
        break;
    }
    ev.SetOrder(order_);
    ev.SetEnabled(EnabledCheckBox->isChecked());
    // The saved flags are set only after every write has succeeded.
    saved_ = true;
    savedName_ = section;
  } catch (const std::exception& e) {
    owner_.ReportError(8, "Lcs access error", e.what());  // the store refused; the dialog stays open
    return;
  }
  // accept is called outside the try, so it runs only when writing finished without an exception.
  accept();
}

void TfrmAddEdit::reject() {
  // The owner disables its selection buttons, and saved_ is cleared, on Cancel, Escape and a
  // rejected close alike.
  owner_.DisableSelectionButtons();
  saved_ = false;
  QDialog::reject();
}

}  // namespace qor::scheduler
