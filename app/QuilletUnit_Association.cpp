// The association of .pdf files with the program, and the platform's
// version tests.
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryFile>
#include <cstdlib>
#include <QMessageBox>

#include "AppDialogs.h"
#include "AppText.h"
#include "EngineSeam.h"
#include "PlatformVersion.h"
#include "QuilletUnit.h"
#include "ShellApi.h"
#include "ShellNotify.h"
#include "WinRegistry.h"

namespace {

std::optional<TOSVersionInfo>& VersionOverride() {
  static std::optional<TOSVersionInfo> version;
  return version;
}

// Opens (creating when missing) a key with full access; raises when that fails.
void OpenOrRaise(TRegistry& registry, const std::u16string& key) {
  if (!registry.OpenKey(key, true))
    throw ERegistryException("Failed to create key " + Utf16ToUtf8(key));
}

// The user's own data folder of the desktop.
QString DataHome() {
  const char* home = std::getenv("XDG_DATA_HOME");
  return home && *home ? QString::fromLocal8Bit(home) : QDir::homePath() + "/.local/share";
}

// Why no new file can be made in a folder; empty when one can.
QString FolderWriteError(const QString& folder) {
  QTemporaryFile probe(folder + "/.lumbrafold-XXXXXX");
  return probe.open() ? QString() : probe.errorString();
}

}  // namespace

TOSVersionInfo GetPlatformVersion() { return VersionOverride().value_or(TOSVersionInfo{}); }
void SetPlatformVersionForTesting(std::optional<TOSVersionInfo> version) { VersionOverride() = version; }

bool TForm1::IsWindows7OrLater() {
  const TOSVersionInfo v = GetPlatformVersion();
  return v.PlatformId == VER_PLATFORM_WIN32_NT &&
         ((v.MajorVersion == 6 && v.MinorVersion != 0) || v.MajorVersion > 6);
}

bool TForm1::IsWindows8OrLater() {
  const TOSVersionInfo v = GetPlatformVersion();
  return v.PlatformId == VER_PLATFORM_WIN32_NT &&
         ((v.MajorVersion == 6 && v.MinorVersion > 1) || v.MajorVersion > 6);
}

void TForm1::RegisterFileType(const QString& extension, const QString& programPath) {
  const std::u16string ext = W(extension);
  const std::u16string className = ext + u"file";
  // The program path in quotes: a folder with a blank stays one path.
  const std::u16string program = u"\"" + W(programPath) + u"\"";
  // The desktop shows the file type with the program's name and icon; the
  // icon is a picture file, as the desktop's entries take them.
  const QString iconFile = WriteProgramIconFile();
  {
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    const std::pair<std::u16string, std::u16string> rows[] = {
        {u"\\." + ext, className},
        {u"\\" + className, u"Lumbrafold"},
        {u"\\" + className + u"\\DefaultIcon", iconFile.isEmpty() ? program + u",0" : W(iconFile)},
        {u"\\" + className + u"\\shell\\open\\command", program + u" \"%1\""},
        {u"\\" + className + u"\\shell\\print\\command", program + u" \"%1\" /P"}};
    for (const auto& [key, value] : rows) {
      OpenOrRaise(registry, key);
      registry.WriteString(u"", value);
      registry.CloseKey();
    }
  }
  // The per-user choice of the Windows shell has no counterpart here: the
  // desktop's MIME default is set when the shell is told of the change.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

QString TForm1::WriteProgramIconFile() {
  const QString folder = DataHome() + "/icons/hicolor/256x256/apps";
  if (!QDir().mkpath(folder)) return {};
  const QString file = folder + "/" + "lumbrafold.png";
  return ProgramIcon().pixmap(256, 256).save(file, "PNG") ? file : QString();
}

void TForm1::SetAsDefaultPDFReader1Click() {
  try {
    RegisterFileType(QStringLiteral("pdf"), QCoreApplication::applicationFilePath());
  } catch (const Exception& e) {
    ShowMessage(this, "The .PDF file association could not be written:\r\n" + QString::fromUtf8(e.what()),
                TMessageKind::mkError);
    return;
  }
  QString sample = ProgramFolder() + "/" + "sample.pdf";
  if (TEngineSeam* engine = PdfEngine) {
    if (PdfFileName.isEmpty()) engine->DrawTextAt(200, 660, u"This is a sample PDF document.");
    sample = SaveSampleDocument(*engine);
    if (sample.isEmpty()) return;
  }
  if (IsWindows8OrLater()) {
    ShellExecuteW(nullptr, u"open", u"openwith.exe", W("\"" + sample + "\"").c_str(), nullptr, SW_SHOWNORMAL);
  } else {
    ShowMessage(this, AppTitle + " has been associated with .PDF extension now.");
  }
}

QString TForm1::SaveSampleDocument(TEngineSeam& engine) {
  // The program's folder, or, where the program is installed for all users
  // and its folder is not the user's to write, the user's own data folder.
  const QString folders[] = {ProgramFolder(), DataHome() + "/lumbrafold"};
  QStringList failures;
  for (const QString& folder : folders) {
    const QString sample = folder + "/" + "sample.pdf";
    QString why = QDir().mkpath(folder) ? FolderWriteError(folder) : QString("the folder cannot be made");
    if (why.isEmpty()) {
      if (engine.SaveDocumentFile(W(sample)) != 0) return sample;
      why = "the document could not be written";
    }
    failures << sample + " (" + why + ")";
  }
  ShowMessage(this, "The sample document could not be saved to " + failures.join(" nor to ") + ".",
              TMessageKind::mkWarning);
  return {};
}
