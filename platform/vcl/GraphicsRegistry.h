// TGraphic, the base of the picture classes, and the registry of picture
// kinds by file extension.
//
// A picture announces changes through OnChange and long operations through
// OnProgress. Operations a picture class does not support raise the class
// library's conversion error (EConvertError).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Rect.h"
#include "WinTypes.h"

class TBitmap;
class TCanvas;
class TStream;


enum class TProgressStage { psStarting, psRunning, psEnding };

class TGraphic;
using TNotifyEvent = std::function<void(TGraphic* sender)>;
using TProgressEvent = std::function<void(TGraphic* sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

class TGraphic {
public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  // Takes the picture of source; the base raises EConvertError.
  virtual void Assign(const TGraphic& source);
  // Gives the picture to a bitmap; the base raises EConvertError.
  virtual void AssignTo(TBitmap& target);
  // The base compares the saved forms of both pictures.
  virtual bool Equals(TGraphic& graphic);

  // Draws the picture stretched into rect (TCanvas::StretchDraw and Draw
  // come here); the base draws the bitmap that AssignTo gives.
  virtual void Draw(TCanvas& canvas, const TRect& rect);
  // The clipboard form of the picture (see TBitmap::SaveToClipboardFormat);
  // the base gives that of the bitmap AssignTo gives.
  virtual void SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette);
  // Takes the picture from a clipboard form; the base raises
  // EInvalidGraphic "Unsupported clipboard format".
  virtual void LoadFromClipboardFormat(uint16_t format, HANDLE data, HPALETTE palette);

  virtual bool GetEmpty() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual void SetWidth(int32_t) {}
  virtual void SetHeight(int32_t) {}

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // The form kept inside a container (a document or a form file); the base
  // forwards to LoadFromStream and SaveToStream.
  virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
  virtual void WriteData(TStream& stream) { SaveToStream(stream); }

  // Marks the picture modified and fires OnChange.
  virtual void Changed();

  bool Modified = false;
  bool PaletteModified = false;
  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

protected:
  void Progress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                const std::string& message);
  // The class name used in conversion error messages.
  virtual const char* ClassName() const { return "TGraphic"; }
  [[noreturn]] void ConvertError(const char* sourceName, const char* targetName) const;
};

// A registered picture kind: the extension (lower case, without the dot),
// its description, the class name and a factory of empty pictures.
struct TFileFormat {
  std::string Extension;
  std::u16string Description;
  std::string ClassName;
  std::function<std::unique_ptr<TGraphic>()> Create;
};

// Registers a picture kind; a later registration of the same extension wins.
void RegisterFileFormat(const std::string& extension, const std::u16string& description,
                        const std::string& className, std::function<std::unique_ptr<TGraphic>()> create);
// Removes every kind registered under className.
void UnregisterGraphicClass(const std::string& className);
// The kind registered for an extension (case-insensitive, with or without the
// dot), or nullptr.
const TFileFormat* FindFileFormat(const std::string& extension);
// A new empty picture of the kind registered for an extension; raises
// EInvalidGraphic for an unknown extension.
std::unique_ptr<TGraphic> CreateGraphicForExtension(const std::string& extension);
