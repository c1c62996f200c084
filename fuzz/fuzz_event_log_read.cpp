// Any bytes as an event log file read back into an event list: the read ends or throws a
// conversion or read error, never anything else; the memory stays within the capacity, the
// sender lists within their limits, and Logging comes back as it was. The lines counted in blocks
// are the lines of the whole file read as one text.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "event_log/EventListCore.h"
#include "event_log/EventLogFile.h"
#include "support/CsvParse.h"

using namespace qor::eventlog;

namespace {

// The list's rows without a view: counts them, as the frame's model would.
struct CountingRows : IEventRows {
  int rows = 0;
  void InsertTop(const TEventRec*, std::string) override { ++rows; }
  void RemoveRowOf(const TEventRec*) override { --rows; }
  void RemoveBottomRow() override { --rows; }
  void RemoveAllRows() override { rows = 0; }
  int RowCount() const override { return rows; }
  const TEventRec* SelectedEvent() const override { return nullptr; }
  void BeginRebuild() override {}
  void EndRebuild() override {}
  void SetBusy(bool) override {}
  void MenuChanged() override {}
};

// In memory where the machine offers it: every input is written to a file and read back.
const std::string& FilePath() {
  static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/fuzz_event_log_read." + std::to_string(::getpid()) + ".log";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks how many lines to read (some more than the file has) and the capacity.
  const int32_t numEvents = static_cast<int32_t>(data[0] % 64) - 4;
  const int32_t capacity = 1 + data[0] / 64 * 5;
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  CountingRows rows;
  EventListCore list(rows, [] { return 0.0; });
  list.SetMaxNoOfEvents(capacity);
  list.SetAddAllEventsToMemory(true);
  list.SetLogFile(FilePath());
  list.SetLogging(true);
  int32_t result = 0;
  try {
    result = list.LogFileRead(numEvents);
  } catch (const qor::platform::EConvertError&) {
  } catch (const std::runtime_error&) {
  }
  if (!list.Logging()) std::abort();
  if (list.Count() > static_cast<std::size_t>(list.MaxNoOfEvents())) std::abort();
  if (list.MaxNoOfEvents() > std::max(capacity, numEvents)) std::abort();
  if (result > numEvents || rows.rows > static_cast<int>(list.Count())) std::abort();
  if (list.SenderEntries().size() > EventListCore::kMaxSenderEntries ||
      list.RememberedSenders().size() > EventListCore::kMaxRememberedSenders)
    std::abort();
  qor::support::TCSVParse whole;
  whole.FileName = FilePath();
  if (list.LogFileNumEvents("") != whole.Load()) std::abort();
  // The same lines through the pure parsers.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    ParseLogTime(text.substr(0, 19));
    ParseDecimal(text.substr(0, 12));
  } catch (const qor::platform::EConvertError&) {
  }
  return 0;
}
