// The association of .pdf files with the program, and the platform's
// version tests.
#include <QCoreApplication>
#include <QMessageBox>

#include "AppDialogs.h"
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

std::u16string W(const QString& text) { return text.toStdU16String(); }

// Opens (creating when missing) a key with full access; raises when that fails.
void OpenOrRaise(TRegistry& registry, const std::u16string& key) {
  if (!registry.OpenKey(key, true))
    throw ERegistryException("Failed to create key " + Utf16ToUtf8(key));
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
  const std::u16string program = W(programPath);
  {
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    const std::pair<std::u16string, std::u16string> rows[] = {
        {u"\\." + ext, className},
        {u"\\" + className + u"\\DefaultIcon", program + u",0"},
        {u"\\" + className + u"\\shell\\open\\command", program + u" \"%1\""},
        {u"\\" + className + u"\\shell\\print\\command", program + u" \"%1\" /P"}};
    for (size_t i = 0; i < 4; ++i) {
      OpenOrRaise(registry, rows[i].first);
      registry.WriteString(u"", rows[i].second);
      registry.CloseKey();
      if (i == 0) {
        OpenOrRaise(registry, u"\\" + className);
        registry.CloseKey();
      }
    }
  }
  {
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (registry.OpenKey(u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.PDF\\UserChoice",
                         true))
      registry.WriteString(u"Progid", className);
    registry.CloseKey();
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void TForm1::SetAsDefaultPDFReader1Click() {
  try {
    RegisterFileType(QStringLiteral("pdf"), QCoreApplication::applicationFilePath());
  } catch (const Exception&) {
    ShowMessage(this, QStringLiteral(
                          "Not enough privilege to complete this operation.\r\nPlease close this program, and "
                          "right-click the icon of this program on your Desktop, and then chooe 'Run As "
                          "Administrator' to launch the program with elevated privilege, and you will be able to "
                          "set this program as your default PDF reader."));
    return;
  }
  const QString sample = ProgramFolder() + "/" + "sample.pdf";
  if (TEngineSeam* engine = EngineSeam()) {
    if (PdfFileName.isEmpty()) engine->DrawTextAt(200, 660, u"This is a sample PDF document.");
    engine->SaveDocumentFile(W(sample));
  }
  if (IsWindows8OrLater()) {
    ShellExecuteW(nullptr, u"open", u"openwith.exe", W("\"" + sample + "\"").c_str(), nullptr, SW_SHOWNORMAL);
  } else {
    ShowMessage(this, AppTitle + " has been associated with .PDF extension now.");
  }
}
