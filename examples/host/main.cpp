// A host of two Qor controls: the event log ChronicleNT3X and the serial link SerialLink3 side by
// side, every frame the serial link receives written into the event log, and a Send box.
//
//   qor-host-example [--port N] [--quit-after-frame] [--answer TEXT] [--screenshot FILE]
#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

#include "hosts/TChronicleNT3.h"
#include "hosts/TSerialLink3.h"

using qor::hosts::TChronicleNT3;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser cli;
  cli.addHelpOption();
  cli.addOptions({{"port", "Serial port number (1 to 8).", "N", "1"},
                  {"quit-after-frame", "Print the first frame as the event log holds it, then quit."},
                  {"answer", "Answer the first frame with TEXT, sent through the Send box.", "TEXT"},
                  {"screenshot", "Save the window to FILE after the first frame.", "FILE"}});
  cli.process(app);
  bool isNumber = false;
  const int port = cli.value("port").toInt(&isNumber);
  if (!isNumber || port < 1 || port > 8) {
    std::fprintf(stderr, "qor-host-example: --port takes a number from 1 to 8\n");
    return 2;
  }

  // The window first: the controls go before it, taking their windows out of its layout.
  QWidget window;
  try {
    TChronicleNT3 log;
    qor::hosts::TSerialLink3 serial;

    auto* sendEdit = new QLineEdit;
    sendEdit->setPlaceholderText("A command for the PLC, e.g. Ack;cam=1");
    auto* sendButton = new QPushButton("Send");
    auto* controls = new QSplitter;
    controls->addWidget(log.Window());
    controls->addWidget(serial.Window());
    controls->setSizes({600, 800});
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(sendEdit);
    sendRow->addWidget(sendButton);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(controls);
    layout->addLayout(sendRow);
    window.setWindowTitle("Qor host example");
    window.resize(1400, 600);

    QObject::connect(sendButton, &QPushButton::clicked, [&] {
      try {
        serial.Send(sendEdit->text().toStdString());
      } catch (const qor::hosts::Error& e) {
        log.Add(TChronicleNT3::elAlarm, "Host", e.what());
      }
    });

    // A frame arrives as start, command, name=value pairs, end.
    std::string frame;
    bool first = true;
    serial.OnPacketStart = [&] { frame.clear(); };
    serial.OnCommand = [&](const std::string& command) { frame = command; };
    serial.OnValue = [&](const std::string& name, const std::string& value) { frame += ";" + name + "=" + value; };
    serial.OnError = [&](int32_t, const std::string& error) { log.Add(TChronicleNT3::elAlarm, "SerialLink3", error); };
    serial.OnPacketEnd = [&] {
      log.Add(TChronicleNT3::elInfo1, "SerialLink3", "Received " + frame);
      if (!first) return;
      first = false;
      if (cli.isSet("answer")) {
        sendEdit->setText(cli.value("answer"));
        sendButton->click();
      }
      if (cli.isSet("quit-after-frame")) {
        for (const TChronicleNT3::Event& e : log.Events())
          std::printf("logged: %d %s %s\n", e.level, e.sender.c_str(), e.description.c_str());
        std::fflush(stdout);
      }
      // The picture and the end once the controls have shown the frame and the answer.
      QTimer::singleShot(300, &app, [&] {
        if (cli.isSet("screenshot")) window.grab().save(cli.value("screenshot"));
        if (cli.isSet("quit-after-frame")) app.quit();
      });
    };

    serial.SetConfigXML("<LCS name=\"SerialLink3\"><NTP_INT name=\"PortNo\" value=\"" + std::to_string(port) +
                        "\"/></LCS>");
    window.show();
    return app.exec();
  } catch (const qor::hosts::Error& e) {
    std::fprintf(stderr, "qor-host-example: %s\n", e.what());
    return 1;
  }
}
