// A test of the relay or its window on a settings file of its own (line1.ini, not there until the
// test writes it) in a folder of its own, with the widget application the controls' windows need and
// the controls' texts in English.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "router/app/Relay.h"

namespace qor::router {

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_router";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    ::setenv("LC_MESSAGES", "C", 1);  // English texts, also in the controls' own libraries
    ::unsetenv("LC_ALL");
    char pattern[] = "/tmp/qor-relay-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    ini_ = folder_ + "/line1.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string ReadIni() const {
    std::ifstream in(ini_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // QorRelay started on this test's settings file.
  RelayArguments OnTheFile() const {
    RelayArguments args;
    args.hasSettings = true;
    args.settingsFile = ini_;
    return args;
  }
  std::string folder_, ini_;
};

}  // namespace qor::router
