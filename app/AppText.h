// Small text helpers shared by the window's units.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

// A text as the engine takes it, and back.
inline std::u16string W(const QString& text) { return text.toStdU16String(); }
inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Blanks and control characters removed at both ends.
QString TrimText(const QString& text);

// Lines ended by a line feed alone, as the desktop's programs read them:
// the engine ends its lines with a carriage return and a line feed.
QString WithLineFeeds(const QString& text);
std::string WithLineFeeds(std::string text);

// The name with its extension (from the last "." of the file name, not of a
// folder) replaced by extension, which carries its own dot.
QString ChangeFileExt(const QString& name, const QString& extension);

// "Page n of m", as the status bar and the slide show's label show it.
QString PageOfText(int32_t page, int32_t count);

// The descriptions of a "description|pattern|..." file filter, in order.
QStringList FilterDescriptions(const QString& filter);
