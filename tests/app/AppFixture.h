// A main window over the fake engine, with message boxes and input boxes
// answered by the test.
#pragma once

#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <deque>
#include <memory>

#include "AppDialogs.h"
#include "FakeEngine.h"
#include "GuiApp.h"
#include "QuilletUnit.h"
#include "TestSupport.h"

// Each test gets a shown 800 by 700 window over engineObject_, whose table knows report.pdf (3
// pages), single.pdf (1) and secret.pdf (2, needing a password); these files exist only in that
// table, keyed by their full paths in the scratch folder.
class AppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    engineObject_.files[File("report.pdf")] = TFakeDocument{3, 8.5, 11, u""};
    engineObject_.files[File("single.pdf")] = TFakeDocument{1, 8.5, 11, u""};
    engineObject_.files[File("secret.pdf")] = TFakeDocument{2, 8.5, 11, u"open sesame"};
    SetEngineSeam(&engineObject_);
    // The previous handlers are kept so TearDown can put them back.
    oldMessages_ = SetMessageHandler([this](QWidget*, const QString& text) { messages_.push_back(text); });
    oldInput_ = SetInputHandler([this](QWidget*, const QString& caption, const QString& prompt, const QString& def) {
      prompts_.push_back(caption + "|" + prompt + "|" + def);
      // With no answer queued the box returns its default, so a test that queues nothing accepts
      // each default.
      if (answers_.empty()) return def;
      const QString a = answers_.front();
      answers_.pop_front();
      return a;
    });
    // A password answer of "\x1b" cancels the box.
    oldPassword_ = SetPasswordHandler([this](QWidget*, const QString& caption, const QString& prompt, bool& ok) {
      prompts_.push_back(caption + "|" + prompt + "|");
      // An empty queue or a queued "\x1b" leaves ok false; the "\x1b" is still taken from the
      // queue, and the box then returns an empty string.
      ok = !answers_.empty() && answers_.front() != "\x1b";
      if (answers_.empty()) return QString();
      const QString a = answers_.front();
      answers_.pop_front();
      return ok ? a : QString();
    });
    form_ = std::make_unique<TForm1>();
    form_->TimerTip->stop();
    form_->resize(800, 700);
    form_->show();
    // Waits at most kPatienceSeconds for the window to be exposed; a failed assertion ends SetUp
    // there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get(), testsupport::kPatienceSeconds * 1000));
  }
  void TearDown() override {
    // The window goes first, while the fake engine and the test's handlers are still installed for
    // anything it does on destruction.
    form_.reset();
    SetEngineSeam(nullptr);
    SetMessageHandler(oldMessages_);
    SetInputHandler(oldInput_);
    SetPasswordHandler(oldPassword_);
  }

  std::string File(const std::string& name) const { return (dir_.Path() / name).string(); }
  void Open(const std::string& name) { form_->OpenPdfFile(QString::fromStdString(File(name))); }
  // Triggers only when the state differs, since each trigger toggles the button.
  void SwitchTool(bool on) {
    if (form_->AdvToolBarBtnSelect->isChecked() != on) form_->AdvToolBarBtnSelect->trigger();
  }

  testsupport::ScratchDir dir_;
  std::unique_ptr<TForm1> form_;
  TFakeEngine engineObject_;
  TFakeEngine* engine_ = &engineObject_;
  std::vector<QString> messages_;
  std::vector<QString> prompts_;
  std::deque<QString> answers_;

private:
  TMessageHandler oldMessages_;
  TInputHandler oldInput_;
  TPasswordHandler oldPassword_;
};
