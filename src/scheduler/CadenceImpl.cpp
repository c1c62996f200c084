// The scheduler control: construction and destruction, its properties and its ConfigXML document.
// The rest of the control, by concern: CadenceMethods (the automation methods and their checks),
// CadenceRecords (reading events, the list's rows, the records, renumbering), CadenceTimers,
// CadenceForm (the form's wiring and buttons), CadenceEvents (raising), CadenceDispatch.
#include "scheduler/CadenceImpl.h"

#include <QDateTime>
#include <QLocale>
#include <QPalette>
#include <QTimer>
#include <QTreeWidget>

#include "platform/datetime/QtDateTime.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/OleColor.h"
#include "platform/ui/QtText.h"
#include "scheduler/CadenceParts.h"
#include "scheduler/EventSettings.h"
#include "scheduler/QtTexts.h"
#include "support/LcsXInifile.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

thread_local int HandlerScope::depth_ = 0;

HandlerScope::HandlerScope(TCadence3X* control) {
  ++depth_;
  keep_ = com::ComPtr<TCadence3X>(control);
}

HandlerScope::~HandlerScope() {
  keep_.Reset();
  --depth_;
}

void Dispose(QObject* object) {
  if (!object) return;
  if (HandlerScope::Active())
    object->deleteLater();
  else
    delete object;
}

TCadence3X::TCadence3X()
    : ini_(std::make_unique<support::TLcsXInifile>("Cadence3")),
      spare_(std::make_unique<support::TLcsXInifile>("Cadence3")),
      link_(std::make_unique<FormEvents>(*this)),
      locale_(platform::LocaleFormatsOf(QLocale())),
      clock_([] { return ReadClock(QDateTime::currentDateTimeUtc()); }) {
  RaiseSimple(EVENT_OnCreate, &ICadence3XEvents::OnCreate);  // before any host could connect, as forms do
  for (support::TLcsXInifile* ini : {ini_.get(), spare_.get()})
    ini->SetOnError([this](support::TXLcs*, const std::string& message) {
      RaiseError(kErrorLcsAccess, kLcsAccessError, message);
    });
  timerOwner_ = new QObject;
  timerOwner_->setObjectName("Timers");
  eventTimer_ = new QTimer(timerOwner_);
  eventTimer_->setObjectName("EventTimer");
  eventTimer_->setInterval(500);
  QObject::connect(eventTimer_, &QTimer::timeout, link_.get(), [this] { EventTimerTimer(); });
  eventTimer_->start();
  // Never started: it only names the handler the millisecond timers share.
  msTimer_ = new QTimer(timerOwner_);
  msTimer_->setObjectName("MsTimer");
  msTimer_->setInterval(0);
  BuildForm();
  try {
    ReloadEvents("Init", {});
  } catch (const std::exception&) {
    // a new store holds no events
  }
}

TCadence3X::~TCadence3X() {
  destroying_ = true;
  link_.reset();  // no handler runs from here on
  FreeTimers();
  eventTimer_->stop();
  Dispose(timerOwner_);  // with EventTimer and MsTimer
  try {
    Renumber();  // the list's order and check boxes go into the document
  } catch (const std::exception&) {
  }
  core_.Clear();
  ini_.reset();
  spare_.reset();
  RaiseSimple(EVENT_OnDestroy, &ICadence3XEvents::OnDestroy);
  if (form_) {
    form_->hide();
    Dispose(form_);
  }
}

// --- properties --------------------------------------------------------------------------------

void TCadence3X::SetAxBorderStyle(int32_t style) {
  borderStyle_ = style;
  if (form_) form_->SetBorderStyle(style);
}

void TCadence3X::SetVisibleButtons(bool visible) {
  visibleButtons_ = visible;
  if (!form_) return;
  form_->ButtonPanel->setVisible(visible);
  form_->LayOutButtons(closeButton_);
}

void TCadence3X::SetCloseButton(bool visible) {
  closeButton_ = visible;
  if (form_) form_->LayOutButtons(visible);
}

uint32_t TCadence3X::EventListColor() const {
  return ui::ToColorRef(form_->EventsListView->palette().color(QPalette::Base));
}

void TCadence3X::SetEventListColor(uint32_t color) {
  QPalette p = form_->EventsListView->palette();
  p.setColor(QPalette::Base, ui::FromColorRef(color));
  form_->EventsListView->setPalette(p);
}

ui::FontChoice TCadence3X::EventListFont() const {
  const QFont f = form_->EventsListView->font();
  return {ui::ToCodePage(f.family()), f.pointSize(), f.bold(), f.italic(), f.underline(), f.strikeOut()};
}

void TCadence3X::SetEventListFont(const ui::FontChoice& choice) {
  QFont f(ui::FromCodePage(choice.name), choice.pointSize);
  f.setBold(choice.bold);
  f.setItalic(choice.italic);
  f.setUnderline(choice.underline);
  f.setStrikeOut(choice.strikeOut);
  form_->EventsListView->setFont(f);
}

std::string TCadence3X::ConfigXML() {
  return ini_->GetXml();
}

void TCadence3X::SetConfigXML(const std::string& document) {
  try {
    if (document.empty()) {
      ini_->SetXml(document);  // empties the store, keeps its name
    } else {
      // Read into the spare store first, so that a document the store refuses replaces nothing: the
      // control keeps its events and a host that stores ConfigXML next stores the same schedule.
      spare_->SetName(ini_->Name());
      try {
        spare_->SetLcsXml(document);
      } catch (const support::ELcsError&) {
        RaiseError(kErrorLcsAccess, kLcsAccessError, "LcsXml error for " + spare_->Name());
        spare_->RemoveAllContent();
        return;
      }
      std::swap(ini_, spare_);
      spare_->RemoveAllContent();
    }
    FreeTimers();
    ReloadEvents("Init", {});
    SetVisibleButtons(visibleButtons_);
  } catch (const std::exception&) {
    RaiseError(kErrorLcsAccess, kLcsAccessError, kLcsAccessError);
  }
}

int32_t TCadence3X::NoOfEvents() {
  if (!ini_->SectionExists(kEventsSection)) return 0;
  return static_cast<int32_t>(ini_->SectionNames(kEventsSection).size());
}

}  // namespace qor::scheduler
