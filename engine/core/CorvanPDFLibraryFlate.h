// Flate codec: the engine's gateway to zlib, and the PNG and TIFF predictors
// that FlateDecode streams may carry in their decode parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The predictor parameters of one FlateDecode stream. Callers fill absent
// keys with the defaults below.
struct TPDFFlateParms {
  int32_t Predictor = 1;          // 2 = TIFF predictor 2; 10 and above = PNG row filters
  int32_t Colors = 1;             // interleaved components per sample
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;            // samples per row
  bool ExpandedTo8Bits = false;   // carried for the image decoder
  int32_t ExpectedRows = 0;       // rows the caller expects, 0 when unknown: the output buffer starts that large
  std::string ColorSpace;         // carried for the image decoder
};

// Upper bound on the bytes one decode of a stream may produce, so that a few
// megabytes of crafted input cannot ask for gigabytes. Flate, LZW and the
// predictors stop there. Process-wide; the default is kDefaultDecodeLimit.
constexpr size_t kDefaultDecodeLimit = size_t{1} << 30;
size_t DecodeOutputLimit();
// Sets the limit (0 restores the default) and returns the previous one.
size_t SetDecodeOutputLimit(size_t limit);
// Lowers the limit for the decodes of the calling thread while it lives: for
// data with a smaller bound of its own, such as a font's programs.
class TDecodeOutputCap {
public:
  explicit TDecodeOutputCap(size_t limit);
  ~TDecodeOutputCap();
  TDecodeOutputCap(const TDecodeOutputCap&) = delete;
  TDecodeOutputCap& operator=(const TDecodeOutputCap&) = delete;

private:
  size_t previous_;
};

// The zlib stream of S at zlib's default level. Empty for empty S or when
// zlib fails; never raises.
std::string EncodeFlateString(const std::string& S);

// The zlib stream of S in stored (uncompressed) blocks, written without
// starting a compressor: for small data that is read back at once, where
// setting up and tearing down the compressor's tables costs far more than
// the few bytes it would save.
std::string StoreFlateString(const std::string& S);

// The inflated data of the zlib stream S. A damaged or truncated stream gives
// what was decoded before the damage, output beyond Limit bytes is cut off,
// and any other failure gives an empty result. Never raises. A caller that
// knows how much it can use passes that as Limit; it never raises the
// configured DecodeOutputLimit(), and 0 gives an empty result. A caller that
// knows how much the stream holds passes that as Expected: the output buffer
// then starts at that size rather than growing to it by doubling.
std::string DecodeFlateString(std::string_view S, size_t Limit = DecodeOutputLimit(), size_t Expected = 0);
// DecodeFlateString of S that is read once, with the size it holds
// (Expected, else as DecodeFlateString): the pages of a mapped file that S
// lies in leave memory as inflating passes them, rather than staying
// resident beside the output until the file is closed. Other memory is
// left as it is.
std::string DecodeFlateStringReadOnce(std::string_view S, size_t Limit, size_t Expected);

// DecodeFlateString of S with the predictor of Parms undone row by row. The
// result is a whole number of rows. Raises on degenerate parameters: a row of
// 0 bytes under any predictor but the PNG filters (EDivByZero), negative
// values (ERangeError), or a row longer than DecodeOutputLimit() (ERangeError).
std::string DecodeFlateWithPredictor(std::string_view S, const TPDFFlateParms& Parms);
// The rows of already decoded Data with the predictor of Parms undone, as
// DecodeFlateWithPredictor gives them (it raises alike); any filter's data
// can carry a predictor.
std::string UndoPredictor(const std::string& Data, const TPDFFlateParms& Parms);

// Bytes read a piece at a time: a stream's stored data, or what one of its
// filters makes of the bytes of the one before.
class TByteSource {
public:
  virtual ~TByteSource() = default;
  // Copies up to Count next bytes to Out; fewer only at the end of the data.
  virtual size_t Read(uint8_t* Out, size_t Count) = 0;
  // How many bytes of the stored data the reads so far have used.
  virtual size_t StoredConsumed() const = 0;
  // True once the reads stopped at damaged data: what was read is all that
  // could be recovered, not all that was written.
  virtual bool Damaged() const { return false; }
};

// The bytes of a string, as stored data. The string must outlive the
// source.
class TBytesSource : public TByteSource {
public:
  explicit TBytesSource(std::string_view Bytes) : bytes_(Bytes) {}
  size_t Read(uint8_t* Out, size_t Count) override;
  size_t StoredConsumed() const override { return pos_; }

private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Everything Source gives, read to its end; Expected sizes the first buffer.
std::string ReadToEnd(TByteSource& Source, size_t Expected);

// The bytes of DecodeFlateWithPredictor (or of DecodeFlateString when
// Parms is null) read a piece at a time, so that a caller that uses the rows
// as they come never holds the whole inflated stream. The constructor raises
// as DecodeFlateWithPredictor does on degenerate parameters. S must outlive
// the reader. A caller that reads at most Wanted bytes in all says so: a
// predictor row longer than that is then worked out only as far as it is
// read, so that a tiny stream naming huge rows asks for no huge buffers.
class TFlateReader : public TByteSource {
public:
  TFlateReader(std::string_view S, const TPDFFlateParms* Parms, size_t Wanted = SIZE_MAX);
  // The same over the bytes Input gives as they are asked for (the output
  // of a filter before this one), which the reader owns.
  TFlateReader(std::unique_ptr<TByteSource> Input, const TPDFFlateParms* Parms, size_t Wanted = SIZE_MAX);
  ~TFlateReader() override;
  TFlateReader(const TFlateReader&) = delete;
  TFlateReader& operator=(const TFlateReader&) = delete;
  // Copies up to Count next bytes to Out; fewer only at the end of the data.
  size_t Read(uint8_t* Out, size_t Count) override;
  // How many bytes of S the reads so far have used.
  size_t Consumed() const;
  // True once the reads stopped at damaged data or at the end of S before
  // the end of the compressed stream: what was read is all that could be
  // recovered, not all that was written.
  bool Damaged() const override;
  size_t StoredConsumed() const override;

private:
  TFlateReader(std::string_view S, const TPDFFlateParms* Parms, size_t Wanted, std::unique_ptr<TByteSource> Input);
  struct TState;
  std::unique_ptr<TState> state_;
};

// The PNG Paeth predictor.
uint8_t PaethPredictor(uint8_t Left, uint8_t Up, uint8_t UpperLeft);

// Undoes one row's PNG filter (1 Sub, 2 Up, 3 Average, 4 Paeth; any other
// leaves the row unchanged) in place. Up is the row above, already
// unfiltered, or null for the first row (zeros); PixelBytes is at least 1.
void UnfilterPNGRow(uint8_t Filter, uint8_t* Row, const uint8_t* Up, size_t Length, size_t PixelBytes);
