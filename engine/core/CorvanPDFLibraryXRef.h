// Reads a PDF file's cross-reference data: classic tables with their
// trailers, cross-reference streams, the hybrid form (XRefStm) and the chain
// of earlier sections through Prev.
//
// The reader builds no table of its own. Every entry, trailer and section is
// handed to the caller through the callbacks, newest section first, so a
// consumer keeps the first entry it receives for each object number. Only
// small windows of the file are read; damaged data never raises, it makes
// ReadSectionAt return false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

class TStream;

// A trailer that has not closed within this many bytes is taken as the
// parser reads it, as a trailer cut off by the end of the file is.
constexpr int64_t PDFMaxTrailerWindow = int64_t{4} << 20;
// A cross-reference stream's dictionary is looked for in at most this many
// bytes after its object header.
constexpr int64_t PDFMaxXRefStreamHeader = int64_t{4} << 20;
// Sections reached through XRefStm nested deeper than this are not read.
constexpr int32_t PDFMaxXRefNesting = 64;

// Kind 'n': in use at byte Offset; 'f': free (Offset = next free object
// number); 'c': in an object stream (Offset = the object stream's number,
// Generation = the index inside it); ' ': a stream entry of another type.
// A classic table reports whatever byte stands at the entry's type position.
using TPDFXRefEntryEvent =
    std::function<void(int32_t objectNumber, int32_t generation, int64_t offset, char kind)>;
// The trailer dictionary, or the cross-reference stream's dictionary, as PDF
// text.
using TPDFXRefTrailerEvent = std::function<void(const std::string& text)>;
// +Offset before a section is read, -Offset when it (or a section it chains
// to) failed.
using TPDFXRefSectionEvent = std::function<void(int64_t offset)>;
// The most entries a classic subsection or a stream section is about to
// report: what it states, bounded by what its bytes can hold. Heard before
// its entries, so that a consumer can make room for them at once.
using TPDFXRefCountEvent = std::function<void(int64_t count)>;

class TPDFXRefReader {
public:
  // stream is the file; the reader never frees it.
  explicit TPDFXRefReader(TStream* stream);
  TPDFXRefReader(const TPDFXRefReader&) = delete;
  TPDFXRefReader& operator=(const TPDFXRefReader&) = delete;

  TPDFXRefEntryEvent OnEntryRead;
  TPDFXRefTrailerEvent OnTrailerRead;
  TPDFXRefSectionEvent OnSectionVisit;
  TPDFXRefCountEvent OnEntriesAhead;
  // Set as soon as a cross-reference stream section is attempted.
  bool HasXRefStream = false;
  // Set when a classic trailer names an XRefStm section.
  bool IsHybrid = false;
  // The last Prev value followed.
  int64_t LastPrev = -1;
  // Added to every position before the stream is read.
  int64_t BaseOffset = 0;

  // The offset written after the file's last "startxref"; 0 when none is
  // found or it does not parse.
  int64_t FindStartXRef();
  // Reads the section at offset and every section it chains to, reporting
  // through the callbacks; true when the whole chain was read.
  bool ReadSectionAt(int64_t offset);

private:
  // Up to count bytes at position (+ BaseOffset); fewer at the end of the
  // stream, none beyond it.
  std::string ReadBytes(int64_t count, int64_t position);
  // The same bytes, in place where the stream is memory (then valid while
  // it is), else read into holder.
  std::string_view BytesAt(int64_t count, int64_t position, std::string& holder);
  int64_t StreamSize();
  // The position of the last pattern that ends at or before end; -1 if none.
  int64_t FindLast(const std::string& pattern, int64_t end);
  // One section with the sections it chains to through Prev.
  bool ReadChain(int64_t offset);
  // One section. next is set to the Prev offset to follow, when there is one.
  bool ReadSection(int64_t offset, bool& follow, int64_t& next);
  bool ReadXRefTable(int64_t position, bool& follow, int64_t& next);
  bool ReadSubsectionHeader(int64_t& position, int32_t& first, int32_t& count);
  int64_t SkipToTrailer(int64_t position);
  bool ReadXRefStream(int64_t position, bool& follow, int64_t& next);
  std::string ReadXRefStreamHeader(int64_t position);
  // The LastPrev rule: false when prev repeats the last Prev followed.
  bool AcceptPrev(int64_t prev);

  TStream* stream_;
  int64_t size_ = 0;  // the stream's size, taken when a public call begins
  const char* memory_ = nullptr;  // the stream's bytes when it is memory
  int32_t depth_ = 0;  // ReadChain calls on the way to the current section
  std::unordered_set<int64_t> visited_;
  // Reading the stream section that a classic trailer's XRefStm names.
  bool readingSupplement_ = false;
};

// Whether a window read after a stream object's " obj" holds the whole
// dictionary of a cross-reference stream, up to its "stream" keyword.
bool IsXRefStreamHeaderComplete(const std::string& text);
// The length of the shortest prefix of text, a multiple of step, that
// IsXRefStreamHeaderComplete accepts; 0 when no such prefix fits in text.
// One pass over text, where testing each prefix in turn would take a pass
// per step.
int64_t CompleteXRefStreamHeaderLength(const std::string& text, int64_t step);
