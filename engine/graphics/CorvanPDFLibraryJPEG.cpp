#include "CorvanPDFLibraryJPEG.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "Graphics.h"
#include "JpegLibrary.h"
#include "LcmsLibrary.h"
#include "Rtl.h"

TJPEGData::TJPEGData() = default;
TJPEGData::~TJPEGData() = default;

TJPEGDefaults& JPEGDefaults() {
  static TJPEGDefaults defaults;
  return defaults;
}

void InitJPEGDefaults(int screenBitsPerPixel) {
  if (screenBitsPerPixel <= 8) JPEGDefaults().PixelFormat = 1;
}

namespace {

// ---------------------------------------------------------------------------
// Error handling. The library's error exit must not return; it jumps back to
// the guard below, whose frame and the frames between hold only trivial
// objects, and the guard's caller raises. No C++ exception crosses the
// library's frames: one raised by a progress handler is kept and re-raised
// after the jump.

struct TJpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  void (*formatMessage)(j_common_ptr, char*);
  char message[JMSG_LENGTH_MAX];
  std::exception_ptr pending;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
  err->message[0] = '\0';
  if (err->formatMessage) err->formatMessage(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }
void JpegResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

void InitErrorManager(const TJpegLibrary& jpeg, TJpegErrorManager& err) {
  jpeg.jpeg_std_error(&err.pub);
  err.formatMessage = err.pub.format_message;
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegEmitMessage;
  err.pub.output_message = JpegOutputMessage;
  err.pub.format_message = JpegFormatMessage;
  err.pub.reset_error_mgr = JpegResetErrorManager;
  err.message[0] = '\0';
}

// Runs body; false when the library's error exit jumped out of it. body must
// hold only trivially destructible objects.
template <typename F>
bool JpegGuard(TJpegErrorManager& err, F&& body) {
  if (setjmp(err.jump) != 0) return false;
  body();
  return true;
}

[[noreturn]] void RaiseJpegError(TJpegErrorManager& err) {
  if (err.pending) std::rethrow_exception(err.pending);
  throw EInvalidGraphic(std::string("JPEG error: ") + (err.message[0] ? err.message : "invalid data"));
}

// The library for a picture read or written; without it the picture fails
// as data the library refuses does.
const TJpegLibrary& LoadedJpeg() {
  if (const TJpegLibrary* jpeg = Jpeg()) return *jpeg;
  throw EInvalidGraphic("JPEG error: the JPEG library cannot be loaded");
}

// ---------------------------------------------------------------------------
// Source and destination over the platform streams.

constexpr size_t kBufferSize = 4096;

struct TJpegSource {
  jpeg_source_mgr pub;
  TStream* stream;
  JOCTET buffer[kBufferSize];
};

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

void SourceInit(j_decompress_ptr) {}
boolean SourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
  int64_t got = 0;
  try {
    got = src->stream->Read(src->buffer, kBufferSize);
  } catch (...) {
    got = 0;
  }
  if (got <= 0) {
    // Premature end: the library fills the rest with grey.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEOI;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}
void SourceSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
  while (count > 0) {
    if (src->pub.bytes_in_buffer == 0) SourceFill(cinfo);
    const size_t n = std::min(static_cast<size_t>(count), src->pub.bytes_in_buffer);
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    count -= static_cast<long>(n);
  }
}
void SourceTerm(j_decompress_ptr) {}

void AttachSource(const TJpegLibrary& jpeg, jpeg_decompress_struct& cinfo, TJpegSource& src, TStream& stream) {
  src.stream = &stream;
  src.pub.init_source = SourceInit;
  src.pub.fill_input_buffer = SourceFill;
  src.pub.skip_input_data = SourceSkip;
  src.pub.resync_to_restart = jpeg.jpeg_resync_to_restart;
  src.pub.term_source = SourceTerm;
  src.pub.bytes_in_buffer = 0;
  src.pub.next_input_byte = nullptr;
  cinfo.src = &src.pub;
}

struct TJpegDestination {
  jpeg_destination_mgr pub;
  TStream* stream;
  JOCTET buffer[kBufferSize];
};

bool WriteAll(TStream& stream, const JOCTET* data, size_t count) {
  try {
    stream.WriteBuffer(data, static_cast<int64_t>(count));
    return true;
  } catch (...) {
    return false;
  }
}
void DestinationInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}
boolean DestinationEmpty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
  if (!WriteAll(*dest->stream, dest->buffer, kBufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}
void DestinationTerm(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
  const size_t count = kBufferSize - dest->pub.free_in_buffer;
  if (count > 0 && !WriteAll(*dest->stream, dest->buffer, count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// ---------------------------------------------------------------------------
// Progress.

struct TJpegProgress {
  jpeg_progress_mgr pub;
  TPDFJPEGImage* target;
  TJpegErrorManager* err;
  bool decoding;
  bool first;
  int64_t lastTime;
  int lastPercent;
  uint32_t lastRow;
  TPDFDecodeBudget* budget;
  int paidScans;
};

int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ReportJPEGProgress(j_common_ptr cinfo) {
  auto* progress = reinterpret_cast<TJpegProgress*>(cinfo->progress);
  if (progress->decoding) {
    // A progressive file with an absurd number of scans would take forever.
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > TPDFJPEGImage::kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
    // Every scan after the first is decoded over the whole picture before
    // any row is handed out: it is paid for as it starts.
    if (d->input_scan_number > std::max(progress->paidScans, 1)) {
      progress->paidScans = d->input_scan_number;
      const int64_t samples = int64_t{d->image_width} * d->image_height * std::max(d->comps_in_scan, 1);
      if (!SpendDecodeBudget(progress->budget, samples)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
  }
  if (!progress->target) return;
  const int64_t now = TickCount();
  if (now - progress->lastTime < 500) return;
  progress->lastTime = now;
  if (progress->first) {
    progress->first = false;
    return;
  }
  TRect rect;
  uint32_t currentRow = 0;
  if (progress->decoding) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    currentRow = d->output_scanline;
    rect.Left = 0;
    rect.Top = static_cast<int32_t>(progress->lastRow);
    rect.Right = static_cast<int32_t>(d->output_width);
    rect.Bottom = static_cast<int32_t>(currentRow);
    if (rect.Bottom < rect.Top) rect.Bottom = static_cast<int32_t>(d->output_height);
  }
  const jpeg_progress_mgr& p = progress->pub;
  if (p.pass_limit <= 0 || p.total_passes <= 0) return;
  const int percent = static_cast<int>(
      (static_cast<double>(p.pass_counter) / p.pass_limit + p.completed_passes) * 100 / p.total_passes);
  if (percent == progress->lastPercent) return;
  progress->lastPercent = percent;
  if (progress->decoding) progress->lastRow = currentRow;
  bool failed = false;
  try {
    progress->target->ReportProgress(TProgressStage::psRunning, static_cast<uint8_t>(percent),
                                     rect.Bottom - rect.Top >= 4, rect);
  } catch (...) {
    progress->err->pending = std::current_exception();
    failed = true;
  }
  if (failed) std::longjmp(progress->err->jump, 1);
}

void InitProgress(TJpegProgress& progress, TPDFJPEGImage* target, TJpegErrorManager& err, bool decoding) {
  progress.pub.progress_monitor = ReportJPEGProgress;
  progress.target = target;
  progress.err = &err;
  progress.decoding = decoding;
  progress.first = true;
  progress.lastTime = 0;
  progress.lastPercent = -1;
  progress.lastRow = 0;
  progress.budget = nullptr;
  progress.paidScans = 0;
}

// One decompression with everything the library points to, and the
// library that runs it.
struct TDecodeContext {
  const TJpegLibrary& jpeg;
  jpeg_decompress_struct cinfo{};
  TJpegErrorManager err{};
  TJpegSource src{};
  TJpegProgress progress{};
  bool created = false;
  explicit TDecodeContext(const TJpegLibrary& library) : jpeg(library) {}
  TDecodeContext(const TDecodeContext&) = delete;
  TDecodeContext& operator=(const TDecodeContext&) = delete;
  ~TDecodeContext() { Free(); }
  void Free() {  // FreeCodecContext
    if (created) jpeg.jpeg_destroy_decompress(&cinfo);
    created = false;
  }
};

struct TEncodeContext {
  const TJpegLibrary& jpeg;
  jpeg_compress_struct cinfo{};
  TJpegErrorManager err{};
  TJpegDestination dest{};
  TJpegProgress progress{};
  bool created = false;
  explicit TEncodeContext(const TJpegLibrary& library) : jpeg(library) {}
  TEncodeContext(const TEncodeContext&) = delete;
  TEncodeContext& operator=(const TEncodeContext&) = delete;
  ~TEncodeContext() { Free(); }
  void Free() {
    if (created) jpeg.jpeg_destroy_compress(&cinfo);
    created = false;
  }
};

// The samples of the picture's own rows that one row handed out stands for
// (a picture decoded smaller hands out a row for several).
int64_t DecodedRowSamples(const jpeg_decompress_struct& cinfo) {
  return int64_t{cinfo.image_width} * std::max(cinfo.num_components, 1) * std::max<int64_t>(cinfo.scale_denom, 1) /
         std::max<int64_t>(cinfo.scale_num, 1);
}

// Creates the decompressor on stream and reads the header.
void OpenDecoder(TDecodeContext& ctx, TStream& stream) {
  InitErrorManager(ctx.jpeg, ctx.err);
  ctx.cinfo.err = &ctx.err.pub;
  if (!JpegGuard(ctx.err, [&] { ctx.jpeg.CreateDecompress(&ctx.cinfo); })) RaiseJpegError(ctx.err);
  ctx.created = true;
  AttachSource(ctx.jpeg, ctx.cinfo, ctx.src, stream);
}

// The colour map of a quantised output as a 256-entry palette.
std::vector<TRGBQuad> MakeJPEGPalette(const jpeg_decompress_struct& cinfo, bool inverted) {
  std::vector<TRGBQuad> palette(static_cast<size_t>(cinfo.actual_number_of_colors));
  for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
    TRGBQuad& e = palette[static_cast<size_t>(i)];
    if (cinfo.out_color_components == 1) {
      uint8_t v = cinfo.colormap[0][i];
      if (inverted) v = static_cast<uint8_t>(255 - v);
      e.rgbRed = e.rgbGreen = e.rgbBlue = v;
    } else {
      // Output rows are B, G, R, and so is the colour map.
      e.rgbBlue = cinfo.colormap[0][i];
      e.rgbGreen = cinfo.colormap[1][i];
      e.rgbRed = cinfo.colormap[2][i];
    }
  }
  return palette;
}

}  // namespace

// ---------------------------------------------------------------------------

TPDFJPEGImage::TPDFJPEGImage() : data_(std::make_shared<TJPEGData>()) {
  const TJPEGDefaults& d = JPEGDefaults();
  Smoothing = d.Smoothing;
  PixelFormat = d.PixelFormat;
  Quality = d.Quality;
  DPI = d.DPI;
  colorManager_ = new TPDFSimpleColorManager();
}

TPDFJPEGImage::~TPDFJPEGImage() {
  if (!externalManager_) delete colorManager_;
}

bool TPDFJPEGImage::HasJPEGBytes() const { return data_->Data && data_->Data->Size() > 0; }

void TPDFJPEGImage::ResetData() { data_ = std::make_shared<TJPEGData>(); }

void TPDFJPEGImage::ResetBitmap() { bitmap_ = std::make_unique<TBitmap>(); }

void TPDFJPEGImage::LoadFromStream(TStream& stream) {
  const int64_t size = stream.Size() - stream.Position();
  ReadJPEGData(size > 0 ? size : 0, stream);
}

void TPDFJPEGImage::ReadData(TStream& stream) {
  uint8_t length[4];
  stream.ReadBuffer(length, 4);
  const int64_t size = int64_t{length[0]} | int64_t{length[1]} << 8 | int64_t{length[2]} << 16 |
                       int64_t{length[3]} << 24;
  ReadJPEGData(size, stream);
}

void TPDFJPEGImage::WriteData(TStream& stream) {
  const int64_t size = data_->Data ? data_->Data->Size() : 0;
  if (size > INT32_MAX) throw EWriteError("JPEG data too large");
  const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  stream.WriteBuffer(length, 4);
  if (size > 0) stream.WriteBuffer(data_->Data->Memory(), size);
}

void TPDFJPEGImage::ReadJPEGData(int64_t size, TStream& stream) {
  ResetData();
  bitmap_.reset();
  if (size < 0) throw EReadError("Stream read error");
  // Never allocate more than the stream can deliver.
  if (size > stream.Size() - stream.Position()) throw EReadError("Stream read error");
  auto data = std::make_unique<TMemoryStream>();
  data->SetSize(size);
  if (size > 0) stream.ReadBuffer(data->Memory(), size);
  data_->Data = std::move(data);
  if (size > 0) {
    TDecodeContext ctx(LoadedJpeg());
    data_->Data->SetPosition(0);
    OpenDecoder(ctx, *data_->Data);
    const TJpegLibrary& jpeg = ctx.jpeg;
    jpeg_decompress_struct& cinfo = ctx.cinfo;
    bool multiScan = false;
    if (!JpegGuard(ctx.err, [&] {
          jpeg.jpeg_read_header(&cinfo, TRUE);
          multiScan = jpeg.jpeg_has_multiple_scans(&cinfo);
        }))
      RaiseJpegError(ctx.err);
    if (cinfo.image_width > INT32_MAX || cinfo.image_height > INT32_MAX)
      throw EInvalidGraphic("JPEG image too large");
    data_->Width = static_cast<int32_t>(cinfo.image_width);
    data_->Height = static_cast<int32_t>(cinfo.image_height);
    data_->GrayScale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    ProgressiveEncoding = multiScan;
  }
  PaletteModified = true;
  Changed();
}

void TPDFJPEGImage::SaveToStream(TStream& stream) {
  EnsureEncoded();
  if (HasJPEGBytes()) stream.WriteBuffer(data_->Data->Memory(), data_->Data->Size());
}

void TPDFJPEGImage::AssignBitmap(const TBitmap& bitmap) {
  ResetData();
  ResetBitmap();
  *bitmap_ = bitmap;
  Changed();
}

void TPDFJPEGImage::Assign(const TGraphic& source) {
  if (auto* jpeg = dynamic_cast<const TPDFJPEGImage*>(&source)) {
    if (jpeg == this) return;
    data_ = jpeg->data_;
    if (jpeg->bitmap_) bitmap_ = std::make_unique<TBitmap>(*jpeg->bitmap_);
    else bitmap_.reset();
    Changed();
    return;
  }
  if (auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    AssignBitmap(*bitmap);
    return;
  }
  TGraphic::Assign(source);
}

void TPDFJPEGImage::AssignTo(TBitmap& target) { target = GetDecodedBitmap(); }

void TPDFJPEGImage::Draw(TCanvas& canvas, const TRect& rect) { canvas.StretchDraw(rect, GetDecodedBitmap()); }

void TPDFJPEGImage::SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette) {
  GetDecodedBitmap().SaveToClipboardFormat(format, data, palette);
}

void TPDFJPEGImage::LoadFromClipboardFormat(uint16_t format, HANDLE data, HPALETTE palette) {
  TBitmap picture;
  picture.LoadFromClipboardFormat(format, data, palette);
  ResetData();
  bitmap_ = std::make_unique<TBitmap>(std::move(picture));
  Changed();
}

bool TPDFJPEGImage::Equals(TGraphic& graphic) {
  auto* other = dynamic_cast<TPDFJPEGImage*>(&graphic);
  if (!other) return false;
  if (HasJPEGBytes() && other->HasJPEGBytes()) return TGraphic::Equals(graphic);
  return data_ == other->data_;
}

bool TPDFJPEGImage::GetEmpty() {
  if (HasJPEGBytes()) return false;
  return !bitmap_ || bitmap_->Empty();
}

int32_t TPDFJPEGImage::GetWidth() { return bitmap_ ? bitmap_->Width() : data_->Width; }
int32_t TPDFJPEGImage::GetHeight() { return bitmap_ ? bitmap_->Height() : data_->Height; }

void TPDFJPEGImage::SaveAsBitmapStream(TMemoryStream& stream) { GetDecodedBitmap().SaveToStream(stream); }

std::unique_ptr<TBitmap> TPDFJPEGImage::TakeDecodedBitmap() {
  GetDecodedBitmap();
  return std::move(bitmap_);
}

void TPDFJPEGImage::SetColorManager(TPDFColorManager* manager) {
  if (!manager) return;
  if (!externalManager_) delete colorManager_;
  colorManager_ = manager;
  externalManager_ = true;
}

void TPDFJPEGImage::DecodeInverted() {
  if (inverted_) return;
  bitmap_.reset();
  inverted_ = true;
  GetDecodedBitmap();
}

void TPDFJPEGImage::EnsureEncoded() {
  if (!HasJPEGBytes()) EncodeBitmap();
}

TBitmap& TPDFJPEGImage::GetDecodedBitmap() {
  if (bitmap_) return *bitmap_;
  auto bitmap = std::make_unique<TBitmap>();
  TDecodeContext ctx(LoadedJpeg());
  if (!data_->Data) data_->Data = std::make_unique<TMemoryStream>();
  data_->Data->SetPosition(0);
  OpenDecoder(ctx, *data_->Data);
  const TJpegLibrary& jpeg = ctx.jpeg;
  jpeg_decompress_struct& cinfo = ctx.cinfo;
  InitProgress(ctx.progress, this, ctx.err, true);
  ctx.progress.budget = Budget;
  cinfo.progress = &ctx.progress.pub;
  if (!JpegGuard(ctx.err, [&] {
        jpeg.jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 256);
        jpeg.jpeg_read_header(&cinfo, TRUE);
      }))
    RaiseJpegError(ctx.err);
  cinfo.scale_num = 1;
  cinfo.scale_denom = ScaleDenominator == 2 || ScaleDenominator == 4 || ScaleDenominator == 8
                          ? static_cast<unsigned int>(ScaleDenominator)
                          : 1;
  cinfo.do_block_smoothing = Smoothing ? TRUE : FALSE;
  // Rows are exchanged in the order of a 24-bit bitmap row.
  if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGR;
  const bool grey = cinfo.out_color_space == JCS_GRAYSCALE;
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  // Four-component samples are not colours yet: they are converted to RGB
  // rather than reduced to a palette of ink values.
  if ((PixelFormat == 1 || grey) && !cmyk) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  }
  if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > PixelBudget)
    throw EOutOfMemory("JPEG image too large");
  TPixelFormat format = TPixelFormat::pf24bit;
  if (cinfo.quantize_colors) format = TPixelFormat::pf8bit;
  else if (cmyk) format = TPixelFormat::pf32bit;

  Progress(TProgressStage::psStarting, 0, false, TRect{}, std::string());
  bool aborted = false;
  try {
    if (!JpegGuard(ctx.err, [&] { jpeg.jpeg_start_decompress(&cinfo); })) RaiseJpegError(ctx.err);
    // The library's output must fit what the pixel format holds.
    const int components = format == TPixelFormat::pf8bit ? 1 : format == TPixelFormat::pf32bit ? 4 : 3;
    if (cinfo.output_components != components) throw EInvalidGraphic("JPEG error: unsupported colour layout");
    *bitmap = TBitmap(static_cast<int32_t>(cinfo.output_width), static_cast<int32_t>(cinfo.output_height), format);
    if (cinfo.quantize_colors && cinfo.colormap) {
      bitmap->SetPalette(MakeJPEGPalette(cinfo, inverted_));
      PaletteModified = true;
    }
    std::vector<JSAMPROW> rows(static_cast<size_t>(bitmap->Height()));
    for (int32_t y = 0; y < bitmap->Height(); ++y) rows[static_cast<size_t>(y)] = bitmap->ScanLine(y);
    // Rows are stored top-down, 4-byte aligned: several per call.
    const JDIMENSION perCall = static_cast<JDIMENSION>(std::max(1, cinfo.rec_outbuf_height));
    JSAMPROW* rowPointers = rows.data();
    const int64_t rowSamples = DecodedRowSamples(cinfo);
    bool paid = true;
    const bool ok = JpegGuard(ctx.err, [&] {
      while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
        const JDIMENSION count = left < perCall ? left : perCall;
        if (!(paid = SpendDecodeBudget(Budget, rowSamples * count))) break;
        jpeg.jpeg_read_scanlines(&cinfo, rowPointers + cinfo.output_scanline, count);
      }
    });
    if (!ok) RaiseJpegError(ctx.err);
    if (!paid) throw EDecodeBudgetSpent(TPDFDecodeBudget::kSpentMessage);
    if (format == TPixelFormat::pf32bit) ConvertCMYKRows(*bitmap, inverted_);
    if (!JpegGuard(ctx.err, [&] { jpeg.jpeg_finish_decompress(&cinfo); })) RaiseJpegError(ctx.err);
  } catch (const EAbort&) {
    // A progress handler stopped the decode: keep what was decoded.
    aborted = true;
  } catch (...) {
    ctx.Free();
    Progress(TProgressStage::psEnding, 0, PaletteModified, TRect{}, std::string());
    throw;
  }
  ctx.Free();
  Progress(TProgressStage::psEnding, aborted ? 0 : 100, PaletteModified, TRect{}, std::string());
  bitmap_ = std::move(bitmap);
  if (PaletteModified) Changed();
  return *bitmap_;
}

namespace {

// round(v * 255), halves to even; the manager's results are not clamped.
uint8_t ToByte(double v) {
  const double r = std::nearbyint(v * 255);
  if (!(r >= 0)) return 0;
  if (r > 255) return 255;
  return static_cast<uint8_t>(r);
}

}  // namespace

void TPDFJPEGImage::ConvertCMYKRows(TBitmap& bitmap, bool inverted) {
  double straight[256];
  double complemented[256];
  for (int i = 0; i < 256; ++i) {
    straight[i] = i / 255.0;
    complemented[i] = 1 - i / 255.0;
  }
  const double* table = inverted ? straight : complemented;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += 4) {
      const TPDFCMYKValues cmyk{table[p[0]], table[p[1]], table[p[2]], table[p[3]]};
      TPDFRGBValues rgb;
      colorManager_->CMYKToRGB(cmyk, rgb);
      p[0] = ToByte(rgb.B);
      p[1] = ToByte(rgb.G);
      p[2] = ToByte(rgb.R);
      p[3] = 0;
    }
  }
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
}

void TPDFJPEGImage::EncodeBitmap() {
  // An empty bitmap has no JPEG form; writing a file of no bytes would pass
  // for success.
  if (bitmap_ && bitmap_->Empty()) throw EInvalidGraphic("Cannot save an empty bitmap as JPEG");
  TEncodeContext ctx(LoadedJpeg());
  const TJpegLibrary& jpeg = ctx.jpeg;
  InitErrorManager(jpeg, ctx.err);
  ctx.cinfo.err = &ctx.err.pub;
  if (!JpegGuard(ctx.err, [&] { jpeg.CreateCompress(&ctx.cinfo); })) RaiseJpegError(ctx.err);
  ctx.created = true;
  InitProgress(ctx.progress, this, ctx.err, false);
  ctx.cinfo.progress = &ctx.progress.pub;

  if (data_->Data) ResetData();
  data_->Data = std::make_unique<TMemoryStream>();
  ctx.dest.stream = data_->Data.get();
  ctx.dest.pub.init_destination = DestinationInit;
  ctx.dest.pub.empty_output_buffer = DestinationEmpty;
  ctx.dest.pub.term_destination = DestinationTerm;
  ctx.cinfo.dest = &ctx.dest.pub;
  if (!bitmap_ || bitmap_->Empty()) return;

  data_->Width = bitmap_->Width();
  data_->Height = bitmap_->Height();
  TBitmap source(*bitmap_);
  source.SetPixelFormat(TPixelFormat::pf24bit);
  jpeg_compress_struct& cinfo = ctx.cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(source.Width());
  cinfo.image_height = static_cast<JDIMENSION>(source.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  std::vector<JSAMPROW> rows(static_cast<size_t>(source.Height()));
  for (int32_t y = 0; y < source.Height(); ++y) rows[static_cast<size_t>(y)] = source.ScanLine(y);
  JSAMPROW* rowPointers = rows.data();
  const int quality = Quality;
  const auto density = static_cast<UINT16>(DPI & 0xFFFF);

  Progress(TProgressStage::psStarting, 0, false, TRect{}, std::string());
  try {
    const bool ok = JpegGuard(ctx.err, [&] {
      jpeg.jpeg_set_defaults(&cinfo);
      cinfo.density_unit = 1;
      cinfo.X_density = density;
      cinfo.Y_density = density;
      jpeg.jpeg_set_quality(&cinfo, quality, TRUE);
      jpeg.jpeg_start_compress(&cinfo, TRUE);
      jpeg.jpeg_write_scanlines(&cinfo, rowPointers, cinfo.image_height);
      jpeg.jpeg_finish_compress(&cinfo);
    });
    if (!ok) RaiseJpegError(ctx.err);
  } catch (const EAbort&) {
    ctx.Free();
    ResetData();
    Progress(TProgressStage::psEnding, 0, false, TRect{}, std::string());
    return;
  } catch (...) {
    ctx.Free();
    Progress(TProgressStage::psEnding, 0, false, TRect{}, std::string());
    throw;
  }
  ctx.Free();
  Progress(TProgressStage::psEnding, 100, false, TRect{}, std::string());
}

namespace {

// Whether the saved markers hold an ICC profile that the platform's
// decoder applies to the colours: one of RGB data for three components or
// grey (which it decodes as RGB), of CMYK data for four. A profile of
// another colour space (a grey one on grey data) changes nothing there. A
// profile whose colour space cannot be read (bytes 16 to 19 of the
// profile, after the marker's 14 bytes of name and chunk numbers) counts
// as applied.
bool HasAppliedICCMarker(const jpeg_decompress_struct& cinfo, bool ink) {
  static const char kICC[] = "ICC_PROFILE";
  constexpr size_t kSpaceAt = 14 + 16;
  bool found = false;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < sizeof kICC || std::memcmp(m->data, kICC, sizeof kICC) != 0)
      continue;
    found = true;
    if (m->data_length < kSpaceAt + 4 || m->data[12] != 1) continue;
    return std::memcmp(m->data + kSpaceAt, ink ? "CMYK" : "RGB ", 4) == 0;
  }
  return found;
}

// The transform the platform's decoder applies to the rows of a picture
// whose embedded profile is of RGB: from that profile to sRGB, perceptual,
// on rows of Step bytes (blue, green, red, and with 4 a byte copied as it
// is); CMYK profiles go through TInkGrid below. Null when the profile is of
// another colour space or cannot be read, or when lcms2 cannot be loaded:
// the colours then stay as they are. A document's pictures tend to share
// their profile, and making a transform costs more than converting a small
// picture: those of the last few profiles are kept (each user holds a
// share; one transform serves several threads).
using TEmbeddedTransform = std::shared_ptr<std::remove_pointer_t<cmsHTRANSFORM>>;
TEmbeddedTransform EmbeddedProfileTransform(const std::string& profile, size_t Step) {
  const TLcmsLibrary* lcms = Lcms();
  if (!lcms || profile.empty() || profile.size() > UINT32_MAX) return nullptr;
  struct TEntry {
    std::string Profile;
    size_t Step;
    TEmbeddedTransform Transform;
  };
  constexpr size_t kKept = 8;
  static std::mutex lock;
  static std::vector<TEntry> kept;
  std::lock_guard<std::mutex> guard(lock);
  for (const TEntry& entry : kept)
    if (entry.Step == Step && entry.Profile == profile) return entry.Transform;
  TEmbeddedTransform transform;
  if (cmsHPROFILE in = lcms->cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))) {
    if (lcms->cmsGetColorSpace(in) == cmsSigRgbData) {
      cmsHPROFILE out = lcms->cmsCreate_sRGBProfile();
      const cmsUInt32Number format = Step == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
      const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (Step == 4 ? cmsFLAGS_COPY_ALPHA : 0);
      if (out != nullptr) {
        if (cmsHTRANSFORM made = lcms->cmsCreateTransform(in, format, out, format,
                                                          INTENT_PERCEPTUAL, flags))
          transform = TEmbeddedTransform(made, lcms->cmsDeleteTransform);
        lcms->cmsCloseProfile(out);
      }
    }
    lcms->cmsCloseProfile(in);
  }
  // A profile of megabytes (up to 255 chunks of a marker each) is used but
  // not kept.
  constexpr size_t kMaxKeptProfileBytes = size_t{1} << 22;
  if (profile.size() > kMaxKeptProfileBytes) return transform;
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back({profile, Step, transform});
  return transform;
}

std::atomic<int64_t> inkColoursThroughProfiles{0};

// The colours of ink samples through an embedded CMYK profile, read from a
// grid of 17 points an ink (the grid lcms2 itself samples such a transform
// on) between which each pixel is interpolated as lcms2 interpolates it:
// straight along cyan, by tetrahedra over magenta, yellow and black. The
// grid's points are worked out through the profile only as pixels first
// fall into their cells, so a photo pays for the colours it holds rather
// than for all 83521 points, and each pixel costs a few dozen integer
// operations instead of lcms2's general evaluation. One grid serves several
// threads: cells are made ready under its lock, and a point once written is
// never written again.
class TInkGrid {
public:
  static constexpr int kPoints = 17, kCells = kPoints - 1;
  static constexpr int kFractionBits = 12;

  explicit TInkGrid(TEmbeddedTransform Exact) : exact_(std::move(Exact)) {
    values_.resize(size_t{kPoints} * kPoints * kPoints * kPoints * 3);
    pointReady_.assign(size_t{kPoints} * kPoints * kPoints * kPoints, 0);
    cellReady_.assign(size_t{kCells} * kCells * kCells * kCells, 0);
  }

  // One row of width pixels of four ink samples (cyan, magenta, yellow,
  // black; complemented first where inverted) to blue, green and red in
  // pixels of step bytes (a fourth byte 255).
  void ConvertRow(const uint8_t* in, uint8_t* out, size_t width, bool inverted, size_t step) {
    const Axis& axis = AxisSteps();
    const uint8_t flip = inverted ? 255 : 0;
    cells_.resize(width);
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_.clear();
      for (size_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 4 * x;
        const uint32_t cell = uint32_t{axis.cell[p[0] ^ flip]} << 12 | uint32_t{axis.cell[p[1] ^ flip]} << 8 |
                              uint32_t{axis.cell[p[2] ^ flip]} << 4 | axis.cell[p[3] ^ flip];
        cells_[x] = cell;
        if (cellReady_[cell]) continue;
        cellReady_[cell] = 1;
        const uint32_t c = cell >> 12, m = (cell >> 8) & 15, y = (cell >> 4) & 15, k = cell & 15;
        for (uint32_t corner = 0; corner < 16; ++corner) {
          const uint32_t point =
              Point(c + (corner >> 3), m + ((corner >> 2) & 1), y + ((corner >> 1) & 1), k + (corner & 1));
          if (pointReady_[point]) continue;
          pointReady_[point] = 1;
          pending_.push_back(point);
        }
      }
      if (!pending_.empty()) WorkOutPoints();
    }
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* p = in + 4 * x;
      const uint32_t cell = cells_[x];
      const int32_t fc = axis.fraction[p[0] ^ flip], fm = axis.fraction[p[1] ^ flip];
      const int32_t fy = axis.fraction[p[2] ^ flip], fk = axis.fraction[p[3] ^ flip];
      const uint32_t base = Point(cell >> 12, (cell >> 8) & 15, (cell >> 4) & 15, cell & 15);
      int32_t near[3], far[3];
      Tetrahedral(base, fm, fy, fk, near);
      Tetrahedral(base + kStepC, fm, fy, fk, far);
      uint8_t* o = out + step * x;
      for (int i = 0; i < 3; ++i) {
        const int32_t v = near[i] + (((far[i] - near[i]) * fc + (1 << (kFractionBits - 1))) >> kFractionBits);
        // From 16 bits to 8 as lcms2 rounds.
        o[i] = static_cast<uint8_t>((static_cast<uint32_t>(std::clamp(v, 0, 65535)) * 65281u + 8388608u) >> 24);
      }
      if (step == 4) o[3] = 255;
    }
  }

private:
  static constexpr uint32_t kStepK = 1, kStepY = kPoints, kStepM = kPoints * kPoints,
                            kStepC = kPoints * kPoints * kPoints;
  // For each 8-bit ink value, its cell along an axis and where it lies in
  // it, in 1/2^kFractionBits: the value v lies at v x 16 / 255 cells.
  struct Axis {
    uint8_t cell[256];
    int32_t fraction[256];
  };
  static const Axis& AxisSteps() {
    static const Axis axis = [] {
      Axis a{};
      for (int v = 0; v < 256; ++v) {
        int whole = v * kCells / 255, rest = v * kCells % 255;
        int32_t fraction = (rest * (1 << kFractionBits) + 127) / 255;
        if (whole == kCells) whole = kCells - 1, fraction = 1 << kFractionBits;
        a.cell[v] = static_cast<uint8_t>(whole);
        a.fraction[v] = fraction;
      }
      return a;
    }();
    return axis;
  }
  static uint32_t Point(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    return c * kStepC + m * kStepM + y * kStepY + k * kStepK;
  }
  // The colour at (fm, fy, fk) of the cube of magenta, yellow and black
  // whose first corner is the point base, by the tetrahedron holding it.
  void Tetrahedral(uint32_t base, int32_t rx, int32_t ry, int32_t rz, int32_t (&out)[3]) const {
    const uint16_t* v = values_.data();
    const auto at = [&](uint32_t point, int i) { return int32_t{v[3 * point + i]}; };
    uint32_t a, b, c;  // the corners after the first, in the order taken
    int32_t first, second, third;
    const uint32_t X = kStepM, Y = kStepY, Z = kStepK;
    if (rx >= ry && ry >= rz) a = X, b = X + Y, c = X + Y + Z, first = rx, second = ry, third = rz;
    else if (rx >= rz && rz >= ry) a = X, b = X + Z, c = X + Y + Z, first = rx, second = rz, third = ry;
    else if (rz >= rx && rx >= ry) a = Z, b = X + Z, c = X + Y + Z, first = rz, second = rx, third = ry;
    else if (ry >= rx && rx >= rz) a = Y, b = X + Y, c = X + Y + Z, first = ry, second = rx, third = rz;
    else if (ry >= rz && rz >= rx) a = Y, b = Y + Z, c = X + Y + Z, first = ry, second = rz, third = rx;
    else a = Z, b = Y + Z, c = X + Y + Z, first = rz, second = ry, third = rx;
    for (int i = 0; i < 3; ++i) {
      const int32_t c0 = at(base, i), ca = at(base + a, i), cb = at(base + b, i), cc = at(base + c, i);
      out[i] = c0 + (((ca - c0) * first + (cb - ca) * second + (cc - cb) * third + (1 << (kFractionBits - 1))) >>
                     kFractionBits);
    }
  }
  // The pending points through the profile, all at once.
  void WorkOutPoints() {
    std::vector<uint16_t> inks(pending_.size() * 4), colours(pending_.size() * 3);
    for (size_t i = 0; i < pending_.size(); ++i) {
      uint32_t point = pending_[i];
      for (int axis = 3; axis >= 0; --axis) {
        inks[4 * i + static_cast<size_t>(axis)] = static_cast<uint16_t>(((point % kPoints) * 65535u + kCells / 2) / kCells);
        point /= kPoints;
      }
    }
    Lcms()->cmsDoTransform(exact_.get(), inks.data(), colours.data(), static_cast<cmsUInt32Number>(pending_.size()));
    inkColoursThroughProfiles.fetch_add(static_cast<int64_t>(pending_.size()), std::memory_order_relaxed);
    for (size_t i = 0; i < pending_.size(); ++i)
      std::memcpy(values_.data() + 3 * size_t{pending_[i]}, colours.data() + 3 * i, 3 * sizeof(uint16_t));
  }

  TEmbeddedTransform exact_;  // 16-bit inks to 16-bit blue, green, red
  std::mutex lock_;
  std::vector<uint16_t> values_;
  std::vector<uint8_t> pointReady_, cellReady_;
  std::vector<uint32_t> pending_;
  // Each row's cells, for the interpolation after the lock (one row at a
  // time per thread).
  static thread_local std::vector<uint32_t> cells_;
};

thread_local std::vector<uint32_t> TInkGrid::cells_;

// The grid of an embedded CMYK profile: null when the profile is not one of
// CMYK or cannot be read, or lcms2 cannot be loaded. The grids of the last
// few profiles are kept, as their transforms are.
std::shared_ptr<TInkGrid> EmbeddedInkGrid(const std::string& profile) {
  const TLcmsLibrary* lcms = Lcms();
  if (!lcms || profile.empty() || profile.size() > UINT32_MAX) return nullptr;
  struct TEntry {
    std::string Profile;
    std::shared_ptr<TInkGrid> Grid;
  };
  constexpr size_t kKept = 4;
  static std::mutex lock;
  static std::vector<TEntry> kept;
  std::lock_guard<std::mutex> guard(lock);
  for (const TEntry& entry : kept)
    if (entry.Profile == profile) return entry.Grid;
  std::shared_ptr<TInkGrid> grid;
  if (cmsHPROFILE in = lcms->cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))) {
    if (lcms->cmsGetColorSpace(in) == cmsSigCmykData) {
      if (cmsHPROFILE out = lcms->cmsCreate_sRGBProfile()) {
        // Unoptimised: each point goes through the profile's own steps.
        if (cmsHTRANSFORM made = lcms->cmsCreateTransform(in, TYPE_CMYK_16, out, TYPE_BGR_16, INTENT_PERCEPTUAL,
                                                          cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE))
          grid = std::make_shared<TInkGrid>(TEmbeddedTransform(made, lcms->cmsDeleteTransform));
        lcms->cmsCloseProfile(out);
      }
    }
    lcms->cmsCloseProfile(in);
  }
  constexpr size_t kMaxKeptProfileBytes = size_t{1} << 22;
  if (profile.size() > kMaxKeptProfileBytes) return grid;
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back({profile, grid});
  return grid;
}

// Four ink samples to the blue, green and red of a pixel of step bytes (3,
// or 4 with the fourth 255).
// Four pixels at a time where the processor allows: x * k + 127 over 255
// is (t + t / 256) / 256 with t = x * k + 128, exactly, for x and k up to
// 255. The last pixels (and every pixel without SSE2) one at a time.
template <size_t Step, bool Inverted>
void InkRowOf(const uint8_t* in, uint8_t* out, JDIMENSION width) {
  constexpr uint32_t flip = Inverted ? 0 : 255;
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  // Blue, green, red of each pixel, and 255 for its fourth byte.
  const __m128i keep = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1), opaque = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  auto two = [&](__m128i inks) {
    const __m128i k = _mm_shufflehi_epi16(_mm_shufflelo_epi16(inks, 0xFF), 0xFF);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(inks, k), half);
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    // Cyan, magenta, yellow become red, green, blue: lanes 2, 1, 0.
    t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xC6), 0xC6);
    return _mm_or_si128(_mm_and_si128(t, keep), opaque);
  };
  for (; x + 4 <= width; x += 4) {
    const __m128i inks = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x)), flips);
    const __m128i pixels = _mm_packus_epi16(two(_mm_unpacklo_epi8(inks, zero)), two(_mm_unpackhi_epi8(inks, zero)));
    if constexpr (Step == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), pixels);
    } else {
      alignas(16) uint8_t four[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(four), pixels);
      for (size_t i = 0; i < 4; ++i) std::memcpy(out + 3 * (x + i), four + 4 * i, 3);
    }
  }
#endif
  for (; x < width; ++x) {
    const uint32_t k = in[4 * x + 3] ^ flip;
    out[Step * x] = static_cast<uint8_t>(((in[4 * x + 2] ^ flip) * k + 127) / 255);
    out[Step * x + 1] = static_cast<uint8_t>(((in[4 * x + 1] ^ flip) * k + 127) / 255);
    out[Step * x + 2] = static_cast<uint8_t>(((in[4 * x] ^ flip) * k + 127) / 255);
    if constexpr (Step == 4) out[Step * x + 3] = 255;
  }
}

void InkRow(const uint8_t* in, uint8_t* out, JDIMENSION width, bool inverted, size_t step) {
  if (step == 4)
    inverted ? InkRowOf<4, true>(in, out, width) : InkRowOf<4, false>(in, out, width);
  else
    inverted ? InkRowOf<3, true>(in, out, width) : InkRowOf<3, false>(in, out, width);
}

}  // namespace

int64_t InkColoursThroughProfiles() { return inkColoursThroughProfiles.load(std::memory_order_relaxed); }

bool DecodeJPEGForDrawing(std::string_view Data, int32_t Width, int32_t Height, int32_t Denominator,
                          TBitmap& Bitmap, const std::function<void(uint8_t*, size_t)>& RowFilter, bool Wide,
                          const std::function<void(const uint8_t*)>& RowSink, bool ProfileIgnored,
                          TPDFDecodeBudget* Budget) {
  if ((Denominator != 1 && Denominator != 2 && Denominator != 4 && Denominator != 8) || Data.empty())
    return false;
  // Without the library the data is left to the platform's decoder, as is
  // data the library rejects.
  const TJpegLibrary* library = Jpeg();
  if (!library) return false;
  const TJpegLibrary& jpeg = *library;
  TDecodeContext ctx(jpeg);
  InitErrorManager(jpeg, ctx.err);
  ctx.cinfo.err = &ctx.err.pub;
  if (!JpegGuard(ctx.err, [&] { jpeg.CreateDecompress(&ctx.cinfo); })) return false;
  ctx.created = true;
  jpeg_decompress_struct& cinfo = ctx.cinfo;
  InitProgress(ctx.progress, nullptr, ctx.err, true);
  cinfo.progress = &ctx.progress.pub;
  if (!JpegGuard(ctx.err, [&] {
        jpeg.jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(Data.data()),
                          static_cast<unsigned long>(Data.size()));
        jpeg.jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg.jpeg_read_header(&cinfo, TRUE);
      }))
    return false;
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  const bool ink = space == JCS_CMYK || space == JCS_YCCK;
  // An embedded profile the platform's decoder applies is applied here as
  // it applies it, to each row: one of RGB to the colours, one of CMYK to
  // the inks.
  const bool profiled = !ProfileIgnored && HasAppliedICCMarker(cinfo, ink);
  if (Width <= 0 || Height <= 0 ||
      cinfo.image_width != static_cast<JDIMENSION>(Width) || cinfo.image_height != static_cast<JDIMENSION>(Height) ||
      int64_t{Width} * Height > TPDFJPEGImage::PixelBudget)
    return false;
  if (!ink && space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) return false;
  const bool inverted = ink && cinfo.saw_Adobe_marker;
  // Wide rows come from the library with their fourth byte set to 255.
  cinfo.out_color_space = ink ? JCS_CMYK : Wide ? JCS_EXT_BGRX : JCS_EXT_BGR;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned int>(Denominator);
  ctx.progress.budget = Budget;
  if (!JpegGuard(ctx.err, [&] { jpeg.jpeg_start_decompress(&cinfo); })) return false;
  if (cinfo.output_components != (ink || Wide ? 4 : 3) || cinfo.output_width > INT32_MAX ||
      cinfo.output_height > INT32_MAX)
    return false;
  // Rows handed on one at a time need room for one.
  TBitmap decoded(RowSink ? 0 : static_cast<int32_t>(cinfo.output_width),
                  RowSink ? 0 : static_cast<int32_t>(cinfo.output_height), TPixelFormat::pf24bit);
  const size_t step = Wide ? 4 : 3;
  std::vector<uint8_t> sunk(RowSink ? size_t{cinfo.output_width} * step : 0);
  uint8_t* const wideRows = Wide && !RowSink ? decoded.WideRowsToFill() : nullptr;
  if (Wide && !RowSink && !wideRows) return false;
  TEmbeddedTransform embedded;
  std::shared_ptr<TInkGrid> inkGrid;
  if (profiled) {
    // Read while the library holds the markers; the transform itself is
    // made once per profile.
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    bool joined = false;
    const bool readIcc = JpegGuard(ctx.err, [&] { joined = jpeg.jpeg_read_icc_profile(&cinfo, &icc, &iccSize); });
    std::unique_ptr<JOCTET, decltype(&std::free)> held(icc, &std::free);
    if (!readIcc) return false;
    // Chunks that do not make a profile leave the colours as they are.
    if (joined && icc != nullptr) {
      std::string profile(reinterpret_cast<const char*>(icc), iccSize);
      if (ink)
        inkGrid = EmbeddedInkGrid(profile);
      else
        embedded = EmbeddedProfileTransform(profile, step);
    }
  }
  const TLcmsLibrary* lcms = embedded ? Lcms() : nullptr;
  const size_t wideStride = size_t{cinfo.output_width} * 4;
  std::vector<uint8_t> inks(ink ? size_t{cinfo.output_width} * 4 : 0);
  JSAMPROW inkRow = inks.data();
  const int64_t rowSamples = DecodedRowSamples(cinfo);
  const bool read = JpegGuard(ctx.err, [&] {
    while (cinfo.output_scanline < cinfo.output_height) {
      if (!SpendDecodeBudget(Budget, rowSamples)) break;
      const auto y = static_cast<int32_t>(cinfo.output_scanline);
      // Each row is written whole, in order: it is not cleared first (a
      // picture that stops short is not used).
      uint8_t* const target = RowSink ? sunk.data()
                              : Wide  ? wideRows + static_cast<size_t>(y) * wideStride
                                      : decoded.ScanLineToFill(y);
      JSAMPROW row = ink ? inkRow : target;
      if (jpeg.jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
      if (ink) {
        row = target;
        if (inkGrid) {
          // The inks through their profile; a wide row's fourth byte is 255.
          inkGrid->ConvertRow(inkRow, row, cinfo.output_width, inverted, step);
        } else {
          InkRow(inkRow, row, cinfo.output_width, inverted, step);
        }
      } else if (lcms) {
        lcms->cmsDoTransform(embedded.get(), row, row, static_cast<cmsUInt32Number>(cinfo.output_width));
      }
      if (RowFilter) RowFilter(row, cinfo.output_width);
      if (RowSink) RowSink(row);
    }
  });
  if (!read || cinfo.output_scanline < cinfo.output_height) return false;
  if (!JpegGuard(ctx.err, [&] { jpeg.jpeg_finish_decompress(&cinfo); })) return false;
  if (!RowSink) Bitmap = std::move(decoded);
  return true;
}
