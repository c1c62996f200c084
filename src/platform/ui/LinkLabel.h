// A label that is a link: its text in blue on the face it sits on, red while pressed, opened with
// the desktop's "open" when released over it, with the hand cursor. On a dark desktop the blue and
// the red are made light enough to read (hue kept), and follow the palette when it changes.
#pragma once

#include <QLabel>

namespace qor::ui {

class LinkLabel : public QLabel {
 public:
  explicit LinkLabel(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void Colour();
  bool pressed_ = false;
  bool colouring_ = false;
};

}  // namespace qor::ui
