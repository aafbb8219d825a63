// The about box.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TForm2 : public QDialog {
public:
  explicit TForm2(QWidget* owner);

  QLabel *Image2 = nullptr, *Label1 = nullptr, *Label2 = nullptr, *Label7 = nullptr;
  QPushButton* Button1 = nullptr;
  // The link to the maker's other products.
  QLabel* Label4 = nullptr;
  std::function<void()> Label4Click;
};
