// QorRelay's log file through bad times: each case is a script of lines written while the file
// takes them or not, and what the file ends up holding and what was said on standard error.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "router/LogFileWriter.h"

using qor::router::LogFileWriter;

namespace {

// Steps, separated by ",":
//   T            a line written at time T (its text is "line T")
//   fail WHY     the file takes nothing from now on, for the reason WHY
//   mend         the file takes lines again
//   end          the writer goes (the relay stops)
struct WriterCase {
  const char* name;
  const char* steps;
  std::vector<std::string> file;  // the file's lines; QorRelay's own are timed "now"
  std::vector<std::string> said;  // "! text" a problem, "+ text" news
};

class LogFileWriterScript : public ::testing::TestWithParam<WriterCase> {};

TEST_P(LogFileWriterScript, NeverStopsForGoodAndNeverLosesALineSilently) {
  const WriterCase& c = GetParam();
  std::vector<std::string> file, said;
  std::string broken;  // why the file takes nothing; empty: it takes lines
  auto writer = std::make_unique<LogFileWriter>(
      "/var/log/qorrelay/line1.log",
      LogFileWriter::Edges{[&](std::string_view line) {
                             if (broken.empty()) file.emplace_back(line);
                             return broken;
                           },
                           [](const std::string& text) { return "0;now;QorRelay;" + text; },
                           [&](bool problem, const std::string& text) { said.push_back((problem ? "! " : "+ ") + text); }});
  std::stringstream steps(c.steps);
  for (std::string step; std::getline(steps, step, ',');) {
    if (step.rfind("fail ", 0) == 0) {
      broken = step.substr(5);
    } else if (step == "mend") {
      broken.clear();
    } else if (step == "end") {
      writer.reset();
    } else {
      writer->Write("line " + step, step);
    }
  }
  EXPECT_EQ(file, c.file);
  EXPECT_EQ(said, c.said);
}

const std::string kFile = "/var/log/qorrelay/line1.log: ";
const std::string kCannot =
    "; every further line tries again, and the lines that could not go are counted";

INSTANTIATE_TEST_SUITE_P(
    Scripts, LogFileWriterScript,
    ::testing::Values(
        WriterCase{"EveryLineInOrderAndNothingSaid", "t1,t2,t3,end", {"line t1", "line t2", "line t3"}, {}},
        WriterCase{"AFailureIsSaidOnceTheLinesCountedAndTheGapWrittenWhereItIs",
                   "t1,fail Permission denied,t2,t3,t4,mend,t5,t6",
                   {"line t1",
                    "0;now;QorRelay;This file misses 3 lines of the event log from t2 to t4 (Permission denied)",
                    "line t5", "line t6"},
                   {"! " + kFile + "the event log cannot be written: Permission denied" + kCannot,
                    "+ " + kFile +
                        "the event log is written again; the file misses 3 lines of the event log from t2 to t4 "
                        "(Permission denied)"}},
        WriterCase{"OneMissingLineIsNamedByItsTime",
                   "fail No space left on device,t1,mend,t2",
                   {"0;now;QorRelay;This file misses 1 line of the event log at t1 (No space left on device)", "line t2"},
                   {"! " + kFile + "the event log cannot be written: No space left on device" + kCannot,
                    "+ " + kFile +
                        "the event log is written again; the file misses 1 line of the event log at t1 (No space "
                        "left on device)"}},
        WriterCase{"EachTimeItBreaksAgainIsSaidAgain",
                   "fail Permission denied,t1,mend,t2,fail is a directory,t3,mend,t4",
                   {"0;now;QorRelay;This file misses 1 line of the event log at t1 (Permission denied)", "line t2",
                    "0;now;QorRelay;This file misses 1 line of the event log at t3 (is a directory)", "line t4"},
                   {"! " + kFile + "the event log cannot be written: Permission denied" + kCannot,
                    "+ " + kFile + "the event log is written again; the file misses 1 line of the event log at t1 "
                                   "(Permission denied)",
                    "! " + kFile + "the event log cannot be written: is a directory" + kCannot,
                    "+ " + kFile + "the event log is written again; the file misses 1 line of the event log at t3 "
                                   "(is a directory)"}},
        WriterCase{"LinesStillMissingAtTheEndAreSaid",
                   "t1,fail Permission denied,t2,t3,end",
                   {"line t1"},
                   {"! " + kFile + "the event log cannot be written: Permission denied" + kCannot,
                    "! " + kFile + "2 lines of the event log from t2 to t3 never went into the file (Permission denied)"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
