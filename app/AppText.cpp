/*
 * Plain string helpers: trimming, line-end conversion, file extensions, the page label and filter
 * parsing.
 */
#include "AppText.h"

QString TrimText(const QString& text) {
  // Any code unit up to 0x20 counts as blank, which covers spaces, tabs, CR, LF and the other C0
  // controls; an all-blank text gives an empty string.
  qsizetype first = 0, last = text.size();
  while (first < last && text[first].unicode() <= 0x20) ++first;
  while (last > first && text[last - 1].unicode() <= 0x20) --last;
  return text.mid(first, last - first);
}

QString WithLineFeeds(const QString& text) { return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

std::string WithLineFeeds(std::string text) {
  // Compacts in place and drops a CR only when an LF follows it, so "a\r\nb\r" becomes "a\nb\r".
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') text[kept++] = text[i];
  text.resize(kept);
  return text;
}

QString ChangeFileExt(const QString& name, const QString& extension) {
  const qsizetype slash = name.lastIndexOf('/');
  const qsizetype dot = name.lastIndexOf('.');
  // The dot counts only when it comes after the last '/'. For "dir.v1/readme" the slash is at 6
  // and the dot at 3, so nothing is cut. With no dot, -1 is not greater than -1.
  return (dot > slash ? name.left(dot) : name) + extension;
}

QString PageOfText(int32_t page, int32_t count) {
  return "Page " + QString::number(page) + " " + "of" + " " + QString::number(count);
}

QStringList FilterDescriptions(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList entries;
  // Takes every even item of the description/pattern pairs; a trailing item without a pattern is
  // dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries << parts[i];
  return entries;
}
