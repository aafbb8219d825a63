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
#include "EngineSeam.h"
#include "GuiApp.h"
#include "QuilletUnit.h"
#include "Rtl.h"
#include "ShellApi.h"
#include "TestSupport.h"

namespace commandtest {

class TFakeEngine : public TEngineSeam {
public:
  std::map<int32_t, std::u16string> info;
  int32_t linearized = 0, encryptionKind = 0, keyBits = 0;
  std::map<int32_t, int32_t> security;  // item -> code (missing: 0)
  double mediaWidth = 8.5, mediaHeight = 11;
  std::map<int32_t, std::u16string> pageTexts;
  std::vector<std::string> calls;
  // Writes one file per page as the engine names them: the page number
  // before the extension.
  bool writeExportFiles = true;

  std::u16string GetDocumentInfoItem(int32_t item) override {
    auto it = info.find(item);
    return it == info.end() ? std::u16string() : it->second;
  }
  int32_t GetLinearizedFlag() override { return linearized; }
  int32_t GetEncryptionKind() override { return encryptionKind; }
  int32_t GetEncryptionKeyBits() override { return keyBits; }
  int32_t QuerySecurityItem(int32_t item) override {
    auto it = security.find(item);
    return it == security.end() ? 0 : it->second;
  }
  double MediaWidthInUnits() override { return mediaWidth; }
  double MediaHeightInUnits() override { return mediaHeight; }
  std::u16string ReadFilePageText(const std::u16string& fileName, const std::u16string& password, int32_t page,
                                  int32_t kind) override {
    calls.push_back("ReadFilePageText(" + Utf16ToUtf8(fileName) + ", \"" + Utf16ToUtf8(password) + "\", " +
                    IntToStr(page) + ", " + IntToStr(kind) + ")");
    auto it = pageTexts.find(page);
    return it == pageTexts.end() ? std::u16string() : it->second;
  }
  int32_t ExportPagesToFiles(double dpi, int32_t first, int32_t last, int32_t format,
                             const std::u16string& fileName) override {
    const std::string name = Utf16ToUtf8(fileName);
    calls.push_back("ExportPagesToFiles(" + IntToStr(static_cast<int64_t>(dpi)) + ", " + IntToStr(first) + ", " +
                    IntToStr(last) + ", " + IntToStr(format) + ", " + name + ")");
    if (writeExportFiles) {
      const size_t dot = name.rfind('.');
      for (int32_t p = first; p <= last; ++p)
        testsupport::WriteFileBytes(name.substr(0, dot) + IntToStr(p) + name.substr(dot), "page " + IntToStr(p));
    }
    return 1;
  }
  int32_t DrawTextAt(double x, double y, const std::u16string& text) override {
    calls.push_back("DrawTextAt(" + IntToStr(static_cast<int64_t>(x)) + ", " + IntToStr(static_cast<int64_t>(y)) +
                    ", " + Utf16ToUtf8(text) + ")");
    return 1;
  }
  int32_t SaveDocumentFile(const std::u16string& fileName) override {
    calls.push_back("SaveDocumentFile(" + Utf16ToUtf8(fileName) + ")");
    return 1;
  }
};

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
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
    SetEngineSeam(&engine_);
    SetAreaWriter([this](TForm1& form, const QString& name, int32_t kind, bool quiet, int32_t& w, int32_t& h) {
      writes_.push_back({name, kind, quiet, form.CropToolOn()});
      if (!writeAreaFiles_) return;
      testsupport::WriteFileBytes(name.toStdString(), "picture");
      w = 120;
      h = 80;
    });
    form_ = std::make_unique<TForm1>();
    form_->TimerTip->stop();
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
