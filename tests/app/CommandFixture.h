// A main window on Qt's offscreen platform with a document that counts as
// shown, an engine that answers from a table, and an area writer that
// records what it is asked to write.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "AppDialogs.h"
#include "FakeEngine.h"
#include "EngineSeam.h"
#include "GuiApp.h"
#include "QuilletUnit.h"
#include "Rtl.h"
#include "ShellApi.h"
#include "TestSupport.h"

namespace commandtest {

// One call the area writer received, with whether the form's crop tool was on at that moment.
struct TAreaWrite {
  QString name;
  int32_t kind;
  bool quiet;
  bool cropToolOn;
};

class CommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    // Temporary pictures go to this test's own folder.
    std::filesystem::create_directories(dir_ / "tmp");
    // An empty saved value makes TearDown unset TMPDIR, even when it had been set to an empty
    // string.
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
    // Launches nothing: each command line is recorded and reported as started.
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
    // Page exports write small "page N" files rather than pictures.
    engine_.placeholderExports = true;
    SetEngineSeam(&engine_);
    SetAreaWriter([this](TForm1& form, const QString& name, int32_t kind, bool quiet, int32_t& w, int32_t& h) {
      writes_.push_back({name, kind, quiet, form.CropToolOn()});
      // With writeAreaFiles_ false the call is only recorded: no file is written and w and h keep
      // their values.
      if (!writeAreaFiles_) return;
      testsupport::WriteFileBytes(name.toStdString(), "picture");
      w = 120;
      h = 80;
    });
    form_ = std::make_unique<TForm1>();
    form_->TimerTip->stop();
    // Both names point into the scratch folder; no document is opened through the engine.
    form_->TempFileStem = QString::fromStdString((dir_ / "doc").string());
    form_->PdfFileName = QString::fromStdString((dir_ / "doc.pdf").string());
  }
  void TearDown() override {
    form_.reset();
    SetAreaWriter(nullptr);
    SetQuietImageCopy(nullptr);
    SetEngineSeam(nullptr);
    SetShellLauncher(nullptr);
    SetMessageHandler(nullptr);
    // Only TMPDIR is restored; XDG_CONFIG_HOME and XDG_DATA_HOME stay set to this test's folders.
    if (savedTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", savedTmp_.c_str(), 1);
  }

  testsupport::ScratchDir dir_;
  std::string savedTmp_;
  TFakeEngine engine_;
  std::unique_ptr<TForm1> form_;
  QStringList messages_;
  std::vector<std::vector<std::string>> started_;
  std::vector<TAreaWrite> writes_;
  bool writeAreaFiles_ = true;
};

}  // namespace commandtest
