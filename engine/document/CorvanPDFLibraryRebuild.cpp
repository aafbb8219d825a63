#include "CorvanPDFLibraryRebuild.h"

#include <algorithm>
#include <cstring>

#include "Classes.h"
#include "CorvanPDFLibraryExtra.h"

namespace {

constexpr int64_t kBlockSize = 2048;
constexpr int64_t kWindow = 50;
constexpr int64_t kTrailerWindow = 2048;

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t TOPLRawAnalyser::ObjectNumberAt(int32_t index) const {
  return index >= 0 && index < ObjectCount ? objectNumbers_[static_cast<size_t>(index)] : 0;
}

int32_t TOPLRawAnalyser::GenerationAt(int32_t index) const {
  return index >= 0 && index < ObjectCount ? generations_[static_cast<size_t>(index)] : 0;
}

int64_t TOPLRawAnalyser::OffsetAt(int32_t index) const {
  return index >= 0 && index < ObjectCount ? offsets_[static_cast<size_t>(index)] : 0;
}

void TOPLRawAnalyser::TestWindow(const char* w, int64_t length, int64_t windowStart) {
  // The "o" stands third from the end and must be followed by "bj".
  if (length < 3 || w[length - 2] != 'b' || w[length - 1] != 'j') return;
  int64_t i = length - 4;  // the byte before the "o"; index 0 is never examined
  if (i <= 0 || !IsBlank(w[i])) return;
  while (i > 0 && IsBlank(w[i])) --i;
  if (i <= 0 || !IsDigit(w[i])) return;
  const int64_t genEnd = i;
  while (i > 0 && IsDigit(w[i])) --i;
  if (i <= 0 || !IsBlank(w[i])) return;
  const int64_t genStart = i + 1;
  while (i > 0 && IsBlank(w[i])) --i;
  if (i <= 0 || !IsDigit(w[i])) return;
  const int64_t numEnd = i;
  while (i > 0 && IsDigit(w[i])) --i;
  if (i <= 0 || !IsBlank(w[i])) return;
  const int64_t numStart = i + 1;
  const std::string number(w + numStart, static_cast<size_t>(numEnd - numStart + 1));
  const std::string generation(w + genStart, static_cast<size_t>(genEnd - genStart + 1));
  objectNumbers_.push_back(TextToIntegerDef(number, -1));
  generations_.push_back(TextToIntegerDef(generation, -1));
  offsets_.push_back(windowStart + numStart);
}

void TOPLRawAnalyser::TestReference(const char* w, int64_t length, int64_t Most) {
  int64_t i = length - 2;  // the byte before the "R"
  if (i <= 0 || !IsBlank(w[i])) return;
  while (i > 0 && IsBlank(w[i])) --i;
  if (i <= 0 || !IsDigit(w[i])) return;
  while (i > 0 && IsDigit(w[i])) --i;
  if (i <= 0 || !IsBlank(w[i])) return;
  while (i > 0 && IsBlank(w[i])) --i;
  if (i <= 0 || !IsDigit(w[i])) return;
  const int64_t numEnd = i;
  while (i > 0 && IsDigit(w[i - 1])) --i;
  // The number stands alone: not the end of a real or a signed number.
  if (i <= 0 || w[i - 1] == '.' || w[i - 1] == '-' || w[i - 1] == '+') return;
  if (numEnd - i >= 10) return;
  int64_t number = 0;
  for (int64_t k = i; k <= numEnd; ++k) number = number * 10 + (w[k] - '0');
  if (number <= Most && number > HighestReference) HighestReference = static_cast<int32_t>(number);
}

void TOPLRawAnalyser::Scan(TStream& stream) {
  objectNumbers_.clear();
  generations_.clear();
  offsets_.clear();
  ObjectCount = 0;
  TrailerText.clear();
  HighestReference = 0;
  // No object of the file can have a number above this: every one takes a
  // few bytes of it ("n 0 obj" or, in an object stream, "n offset ").
  const int64_t most = std::min<int64_t>(stream.Size() / 4 + 1024, INT32_MAX);

  // The file is read in blocks; the last bytes of the previous block are
  // kept in front of each so that every 50-byte window can be examined
  // without reading the file twice. An "o" whose "bj" lies in the next block
  // is examined once that block is read.
  stream.SetPosition(0);
  std::string buffer;       // bytes from bufferStart on
  int64_t bufferStart = 0;  // file position of buffer[0]
  int64_t nextO = 0;        // the next file position to look at for an "o"
  std::string block(static_cast<size_t>(kBlockSize), '\0');
  for (;;) {
    const int64_t got = stream.Read(block.data(), kBlockSize);
    if (got <= 0) break;
    buffer.append(block.data(), static_cast<size_t>(got));
    const int64_t bufferEnd = bufferStart + static_cast<int64_t>(buffer.size());
    // An "o" at p needs bytes up to p + 2.
    for (int64_t p = nextO; p + 2 < bufferEnd; ++p) {
      const char c = buffer[static_cast<size_t>(p - bufferStart)];
      if (c == 'R') {
        // A reference "n g R", ended by a blank or a delimiter.
        const char after = buffer[static_cast<size_t>(p + 1 - bufferStart)];
        if (IsBlank(after) || std::strchr("/[]<>()%", after) != nullptr) {
          const int64_t from = std::max<int64_t>(0, p - (kWindow - 1));
          TestReference(buffer.data() + (from - bufferStart), p + 1 - from, most);
        }
        continue;
      }
      if (c != 'o') continue;
      const int64_t from = std::max<int64_t>(0, p - (kWindow - 3));
      TestWindow(buffer.data() + (from - bufferStart), p + 3 - from, from);
    }
    nextO = std::max(nextO, bufferEnd - 2);
    // Keep what the next windows may still need.
    const int64_t keepFrom = std::max<int64_t>(bufferStart, nextO - kWindow);
    buffer.erase(0, static_cast<size_t>(keepFrom - bufferStart));
    bufferStart = keepFrom;
  }
  ObjectCount = static_cast<int32_t>(std::min<size_t>(objectNumbers_.size(), INT32_MAX));

  // The trailer: the last "trailer" keyword, the "<<" after it and the
  // dictionary cut after the first ">>" within 2048 bytes. The file is read
  // backwards in blocks so that a large file is not held twice.
  const int64_t size = stream.Size();
  int64_t keyword = -1;
  {
    const std::string word = "trailer";
    int64_t end = size;
    while (end > 0 && keyword < 0) {
      const int64_t start = std::max<int64_t>(0, end - 65536);
      std::string chunk(static_cast<size_t>(std::min<int64_t>(size, end + 6) - start), '\0');
      stream.SetPosition(start);
      chunk.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(chunk.data(), static_cast<int64_t>(chunk.size())))));
      const size_t found = chunk.rfind(word);
      if (found != std::string::npos) keyword = start + static_cast<int64_t>(found);
      end = start;
    }
  }
  if (keyword < 0) return;
  int64_t open = -1;
  for (int64_t pos = keyword; pos < size - 2 && open < 0; pos += 65536) {
    std::string chunk(static_cast<size_t>(std::min<int64_t>(65536 + 1, size - pos)), '\0');
    stream.SetPosition(pos);
    chunk.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(chunk.data(), static_cast<int64_t>(chunk.size())))));
    const size_t found = chunk.find("<<");
    if (found != std::string::npos && pos + static_cast<int64_t>(found) < size - 1) open = pos + static_cast<int64_t>(found);
  }
  if (open < 0) return;
  std::string text(static_cast<size_t>(std::min(kTrailerWindow, size - open)), '\0');
  stream.SetPosition(open);
  text.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(text.data(), static_cast<int64_t>(text.size())))));
  const size_t close = text.find(">>");
  if (close == std::string::npos) return;
  TrailerText = text.substr(0, close + 2);
}
