// Quick save: the crop area or the page written into the chosen folder under
// a generated name, without a dialog.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "QuilletUnit.h"
#include "AppText.h"
#include "Rtl.h"

namespace {

QString NowText() { return QDateTime::currentDateTime().toString("yyyy_MM_dd-HH_mm_ss"); }

// The trailing ".new" of a built name replaced by "." + extension.
QString FromNew(const QString& name, const QString& extension) {
  if (name.endsWith(".new")) return name.left(name.size() - 4) + "." + extension;
  return name;
}

// The file-name wildcards of the platform: "?" matches one character, or
// none before the dot; "*" any run. Compared without regard to case.
bool WildcardMatch(const QString& name, const QString& pattern) {
  const QString n = name.toLower(), p = pattern.toLower();
  // Positions reachable in the name after each pattern character.
  std::vector<char> reach(static_cast<size_t>(n.size()) + 1, 0);
  reach[0] = 1;
  for (qsizetype i = 0; i < p.size(); ++i) {
    std::vector<char> next(reach.size(), 0);
    for (size_t j = 0; j < reach.size(); ++j) {
      if (!reach[j]) continue;
      const QChar pc = p[i];
      if (pc == '*') {
        for (size_t k = j; k < reach.size(); ++k) next[k] = 1;
      } else if (pc == '?') {
        if (j < static_cast<size_t>(n.size()) && n[j] != '.') next[j + 1] = 1;
        // None before the dot or at the end.
        if (j == static_cast<size_t>(n.size()) || n[j] == '.') next[j] = 1;
      } else if (j < static_cast<size_t>(n.size()) && n[j] == pc) {
        next[j + 1] = 1;
      }
    }
    reach = std::move(next);
  }
  return reach.back() != 0;
}

// The run of digits that ends the part of a path before its last ".",
// without leading zeros.
QString SequenceDigits(const QString& path) {
  const qsizetype dot = path.lastIndexOf('.');
  const QString part = dot >= 0 ? path.left(dot) : path;
  qsizetype start = part.size();
  while (start > 0 && part[start - 1] >= '0' && part[start - 1] <= '9') --start;
  qsizetype first = start;
  while (first < part.size() - 1 && part[first] == '0') ++first;
  return part.mid(first);
}

// True when a's sequence number is below b's (numbers of any length).
bool SequenceValueLess(const QString& a, const QString& b) {
  const QString da = SequenceDigits(a), db = SequenceDigits(b);
  if (da.size() != db.size()) return da.size() < db.size();
  return da < db;
}

}  // namespace

QString TForm1::ReserveFileName(const QString& path) {
  // Created exclusively: a name that exists (also one that another quick
  // save took a moment ago) is never replaced; the next free variant is.
  const qsizetype slash = path.lastIndexOf('/');
  const qsizetype dot = path.lastIndexOf('.');
  const QString stem = dot > slash ? path.left(dot) : path;
  const QString extension = dot > slash ? path.mid(dot) : QString();
  for (int n = 1; n <= 1000; ++n) {
    const QString candidate = n == 1 ? path : stem + "_" + QString::number(n) + extension;
    QFile file(candidate);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
    if (!file.exists()) break;  // not a clash: the folder cannot be written
  }
  throw EFCreateError("Cannot create a new file beside \"" + path.toStdString() + "\".");
}

QString TForm1::NextSequenceText(const QString& path) {
  const qsizetype dot = path.lastIndexOf('.');
  const QString part = dot >= 0 ? path.left(dot) : path;
  qsizetype start = part.size();
  while (start > 0 && part[start - 1] >= '0' && part[start - 1] <= '9') --start;
  QString digits = part.mid(start);
  // Decimal increment with carry: all nines gain a digit (999 -> 1000).
  qsizetype i = digits.size();
  while (i > 0) {
    --i;
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      digits[i] = QChar(digits[i].unicode() + 1);
      return digits;
    }
  }
  return "1" + digits;
}

bool TForm1::IsInScanList(const QString& path) const {
  const QString lower = path.toLower();
  return std::any_of(SequenceScanList.begin(), SequenceScanList.end(),
                     [&](const QString& p) { return p.toLower() == lower; });
}

void TForm1::ScanMatchingFiles(const QString& folder, const QString& pattern) {
  QDir dir(folder);
  // Files only, in name order, as the platform's file system lists them.
  const QStringList names =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
  QString base = folder;
  while (base.endsWith('/')) base.chop(1);
  for (const QString& name : names) {
    if (name == "." || name == ".." || !WildcardMatch(name, pattern)) continue;
    const QString p = base + "/" + name;
    if (!IsInScanList(p)) SequenceScanList.append(p);
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
}

void TForm1::ScanSequenceFiles(const QString& folder, const QString& stem, const QString& extension) {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ScanMatchingFiles(folder, stem + "????." + extension);
}

QString TForm1::SequenceFileName(const QString& folder, const QString& stem, int32_t digits,
                                 const QString& extension) {
  QString f = TrimText(folder);
  if (f.size() <= 2) return {};
  if (f.endsWith('/')) f.chop(1);
  SequenceScanList.clear();
  ScanSequenceFiles(f + "/", stem, extension);
  // The number after the highest one in the folder, whatever order the
  // folder lists its names in (stem1000 sorts before stem999).
  QString highest;
  for (const QString& entry : SequenceScanList) {
    const QString path = TrimText(entry);
    if (highest.isEmpty() || SequenceValueLess(highest, path)) highest = path;
  }
  QString number = highest.isEmpty() ? QString::number(1).rightJustified(digits, '0') : NextSequenceText(highest);
  // The name order of the folder need not end in the highest number
  // (stem1000 sorts before stem999): a quick save never replaces a file.
  for (int guard = 0; QFileInfo::exists(f + "/" + stem + number + "." + extension); ++guard) {
    if (guard > 1000000) throw EInvalidOperation("No free sequence number in " + f.toStdString());
    number = NextSequenceText(stem + number);
  }
  return f + "/" + stem + number + "." + extension;
}

QString TForm1::CoordinateFileName(const QString& fileName, int32_t page) const {
  const qsizetype dot = fileName.lastIndexOf('.');
  const QString stem = dot >= 0 ? fileName.left(dot) : fileName;
  const QString extension = dot >= 0 ? fileName.mid(dot + 1) : QString();
  // The corners of the area saved, top left first, whichever way it was
  // dragged.
  const TCropRect r = NormalizeRect(CropRect);
  const QString c = CropToolOn() ? "(" + QString::number(r.Left) + "," + QString::number(r.Top) + ")" + "-" + "(" +
                                       QString::number(r.Right) + "," + QString::number(r.Bottom) + ")"
                                 : QString("FullPage");
  return stem + "___" + QString::number(page) + "___" + c + "__DPI_" + QString::number(ViewDpi) + "." + extension;
}

QString TForm1::PageSequenceStem(const QString& fileName, int32_t page) {
  const qsizetype dot = fileName.lastIndexOf('.');
  const QString stem = dot >= 0 ? fileName.left(dot) : fileName;
  const QString extension = dot >= 0 ? fileName.mid(dot + 1) : QString();
  return stem + "___" + QString::number(page) + "___" + "." + extension;
}

void TForm1::QuickSaveArea(int32_t angle) {
  // One quick save at a time, from the folder scan to the sound.
  if (QuickSaveBusy) return;
  struct TBusy {
    bool& flag;
    explicit TBusy(bool& f) : flag(f) { flag = true; }
    ~TBusy() { flag = false; }
  } busy(QuickSaveBusy);
  // The kind of file the settings chose, and its extension.
  const int32_t k = FileType + 1;
  const QString e = FilterIndexExtension(k);
  if (e.isEmpty()) return;
  // A quick save needs the output folder of the settings.
  const QString folder = TrimText(AutoSaveFolder);
  if (folder.isEmpty()) {
    ReportResult("Automatic Output is enabled, however, no output folder is specified.");
    return;
  }
  // A missing output folder is made.
  if (!QFileInfo(folder).isDir()) {
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
      ReportResult("Folder creation failed with error code " + QString::number(errno) + ".");
      return;
    }
  }
  // A crop rectangle without area is no crop.
  DropEmptyCrop();
  // The file's name by the naming rule of the settings.
  const QString shortName = QFileInfo(PdfFileName).fileName();
  const QString b = ChangeFileExt(shortName, ".new");
  QString dir = folder;
  while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
  QString n;
  switch (NamingConvention) {
    case 0: n = SequenceFileName(folder, shortName.left(shortName.size() - 4), 3, e); break;
    case 1: n = dir + "/" + FromNew(CoordinateFileName(b, CurrentPage), e); break;
    case 2:
      if (NamingLength < 20) NamingLength = 20;
      n = dir + "/" + FromNew(CropTextForFileName(NamingLength) + ".new", e);
      break;
    case 3: {
      const QString s = PageSequenceStem(shortName, CurrentPage);
      n = SequenceFileName(folder, s.left(s.size() - 4), 3, e);
      break;
    }
    case 4: n = dir + "/" + FromNew(b.left(b.size() - 4) + "__" + NowText() + ".new", e); break;
    case 5:
      n = dir + "/" + FromNew(b.left(b.size() - 4) + "__" + QString::number(CurrentPage) + "__" + NowText() + ".new", e);
      break;
    default: return;
  }
  if (n.isEmpty()) return;
  n = ReserveFileName(n);
  // The crop area as text or a picture, else the page; the reserved file goes again when the writing fails.
  const bool cropPath = CropToolOn() && !(k >= 6 && k <= 8);
  QString message;
  try {
    if (cropPath && k == 1) {
      message = WriteCropText(n);
    } else if (cropPath) {
      int32_t w = 0, h = 0;
      WritePicturePath(n, k, angle, w, h);
      message = "Image in crop area is saved to " + n;
    } else {
      n = WritePagePath(n, k, false);
      message = "Saved to " + n + ".";
    }
  } catch (...) {
    QFile::remove(n);
    throw;
  }
  // The result on the status bar, when the settings ask for it.
  if (ShowResultOnStatusBar) ShowStatus(message);
  // The completion sound, when the settings ask for it.
  if (PlaySoundOnSave) PlayCompletionSound(true);
}
