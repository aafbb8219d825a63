/*
 * Gives every picture class the fallback behaviour of the base picture and keeps a process-wide
 * list of picture kinds keyed by extension. Draw and SaveToClipboardFormat both work through
 * AssignTo into a temporary TBitmap. A class that overrides only AssignTo therefore gets drawing
 * and clipboard output, and one that overrides neither raises EConvertError. The registry is a
 * single vector: RegisterFileFormat replaces any entry for the same normalised extension, and
 * FindFileFormat and CreateGraphicForExtension look entries up in it. No locking is done around
 * it.
 */
#include "GraphicsRegistry.h"

#include <algorithm>
#include <cctype>

#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"
#include "Rtl.h"

void TGraphic::ConvertError(const char* sourceName, const char* targetName) const {
  throw EConvertError(std::string("Cannot assign a ") + sourceName + " to a " + targetName);
}

// The source's class name comes first in the message and this picture's second.
void TGraphic::Assign(const TGraphic& source) { ConvertError(source.ClassName(), ClassName()); }

void TGraphic::AssignTo(TBitmap&) { ConvertError(ClassName(), "TBitmap"); }

// A fresh bitmap is built on every call, so each draw pays for a full conversion.
void TGraphic::Draw(TCanvas& canvas, const TRect& rect) {
  TBitmap picture;
  AssignTo(picture);
  canvas.StretchDraw(rect, picture);
}

void TGraphic::SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette) {
  TBitmap picture;
  AssignTo(picture);
  picture.SaveToClipboardFormat(format, data, palette);
}

void TGraphic::LoadFromClipboardFormat(uint16_t, HANDLE, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

// Identity answers at once; otherwise two pictures are equal only when their saved streams match
// byte for byte. Both are saved in full to decide this.
bool TGraphic::Equals(TGraphic& graphic) {
  if (&graphic == this) return true;
  TMemoryStream mine;
  TMemoryStream theirs;
  SaveToStream(mine);
  graphic.SaveToStream(theirs);
  return mine.DataString() == theirs.DataString();
}

void TGraphic::Changed() {
  // Set before the handler runs, so the handler already sees the picture as modified.
  Modified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                        const std::string& message) {
  if (OnProgress) OnProgress(this, stage, percentDone, redrawNow, rect, message);
}

namespace {

// A function-local static, so it is constructed on first use, even when a registration runs during
// another file's static initialisation.
std::vector<TFileFormat>& Formats() {
  static std::vector<TFileFormat> formats;
  return formats;
}

std::string NormaliseExtension(const std::string& extension) {
  std::string result = extension;
  // Only one leading dot is dropped: ".PNG" gives "png", "..x" gives ".x", and "" stays "".
  if (!result.empty() && result.front() == '.') result.erase(0, 1);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace

void RegisterFileFormat(const std::string& extension, const std::u16string& description,
                        const std::string& className, std::function<std::unique_ptr<TGraphic>()> create) {
  const std::string ext = NormaliseExtension(extension);
  auto& formats = Formats();
  // Dropping the old entry first keeps at most one entry per extension; the newest goes to the
  // end.
  formats.erase(std::remove_if(formats.begin(), formats.end(),
                               [&](const TFileFormat& f) { return f.Extension == ext; }),
                formats.end());
  formats.push_back(TFileFormat{ext, description, className, std::move(create)});
}

// One class may be registered under several extensions; all of them go.
void UnregisterGraphicClass(const std::string& className) {
  auto& formats = Formats();
  formats.erase(std::remove_if(formats.begin(), formats.end(),
                               [&](const TFileFormat& f) { return f.ClassName == className; }),
                formats.end());
}

const TFileFormat* FindFileFormat(const std::string& extension) {
  const std::string ext = NormaliseExtension(extension);
  // The pointer points into the vector, so a later register or unregister may move or erase what
  // it points to.
  for (const TFileFormat& f : Formats())
    if (f.Extension == ext) return &f;
  return nullptr;
}

std::unique_ptr<TGraphic> CreateGraphicForExtension(const std::string& extension) {
  const TFileFormat* format = FindFileFormat(extension);
  // The message shows the extension as the caller passed it, not its normalised form.
  if (!format || !format->Create) throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
  return format->Create();
}
