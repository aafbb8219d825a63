/*
 * Builds the fixed-size about dialog, with every child placed at an absolute position. The title
 * is drawn twice: a silver copy created first, offset two pixels left and one up, lies under the
 * normal copy.
 */
#include "Unit2.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "QuilletUnit.h"

TForm2::TForm2(QWidget* owner) : QDialog(owner) {
  setWindowTitle("About");
  setFixedSize(310, 251);
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  Image2 = new QLabel(this);
  Image2->setGeometry(16, 16, 33, 33);
  Image2->setPixmap(ProgramIcon().pixmap(33, 33));
  QFont title("Arial");
  title.setPixelSize(21);
  Label2 = new QLabel("Lumbrafold", this);
  Label2->setFont(title);
  Label2->setStyleSheet("color: silver; background: transparent;");
  Label2->move(73, 18);
  Label2->adjustSize();
  // Label1 is created after Label2, so it is stacked above it and the silver copy shows only as a
  // shadow.
  Label1 = new QLabel("Lumbrafold", this);
  Label1->setFont(title);
  Label1->setStyleSheet("background: transparent;");
  Label1->move(75, 19);
  Label1->adjustSize();
  Label7 = new QLabel("Version: 1.02", this);
  Label7->move(122, 60);
  Label7->adjustSize();
  Label4 = new QLabel("<a href=\"products\">Other Products</a>", this);
  Label4->move(122, 80);
  Label4->adjustSize();
  // The link does nothing unless the owner has set Label4Click.
  connect(Label4, &QLabel::linkActivated, this, [this] {
    if (Label4Click) Label4Click();
  });
  Button1 = new QPushButton("OK", this);
  Button1->setGeometry(118, 184, 73, 25);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  if (owner) move(owner->geometry().center() - rect().center());
}
