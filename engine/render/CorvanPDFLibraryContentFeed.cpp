// The bytes of a content, a piece at a time.
#include "CorvanPDFLibraryContentFeed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryStructure.h"
#include "Files.h"

namespace {

// Stored bytes of a mapped file that a stream has been read past are given
// back in steps of this size: the file's pages of a large page content do
// not all stay resident while the page is drawn.
constexpr size_t kReleaseStep = size_t{256} << 10;

}  // namespace

TPDFContentFeed::TPDFContentFeed() = default;
TPDFContentFeed::~TPDFContentFeed() = default;

void TPDFContentFeed::AddBytes(std::string_view Bytes, bool Blank) {
  TPart part;
  part.Bytes = Bytes;
  part.Blank = Blank;
  parts_.push_back(std::move(part));
}

void TPDFContentFeed::AddStream(TPDFStream* Stream, bool Blank) {
  TPart part;
  part.Stream = Stream;
  part.Blank = Blank;
  parts_.push_back(std::move(part));
}

void TPDFContentFeed::AddDecoded(std::function<std::string(bool&)> Decode, bool Blank) {
  TPart part;
  part.Decode = std::move(Decode);
  part.Blank = Blank;
  parts_.push_back(std::move(part));
}

void TPDFContentFeed::ReleaseStored(size_t Used) {
  if (stored_.empty() || Used < released_ + kReleaseStep) return;
  // Only pages of a mapped file's view leave; for other memory this does
  // nothing. Pages wholly within the range read are affected.
  VirtualUnlock(stored_.data() + released_, Used - released_);
  released_ = Used;
}

bool TPDFContentFeed::OpenNext() {
  reader_.reset();
  stored_ = std::string_view();
  released_ = 0;
  std::string().swap(owned_);
  view_ = std::string_view();
  viewPos_ = 0;
  open_ = false;
  if (next_ >= parts_.size()) return false;
  TPart& part = parts_[next_++];
  blankDue_ = part.Blank;
  open_ = true;
  // A stream that cannot be decoded gives nothing, or what came before its
  // damage: it ends itself, and the streams after it are read as ever.
  if (part.Decode) {
    try {
      bool damaged = false;
      owned_ = part.Decode(damaged);
      if (damaged) damaged_ = true;
    } catch (const std::exception&) {
      std::string().swap(owned_);
      damaged_ = true;
    }
    part.Decode = nullptr;
    view_ = owned_;
  } else if (part.Stream != nullptr) {
    if (part.Stream->Reading() == TPDFStream::TReading::Stored) {
      view_ = stored_ = part.Stream->Bytes();
    } else {
      // Read through its filters a piece at a time.
      stored_ = part.Stream->Bytes();
      try {
        reader_ = part.Stream->OpenReader();
      } catch (const std::exception&) {
        // A stream whose filters cannot start gives nothing.
        reader_.reset();
        damaged_ = true;
      }
    }
  } else {
    view_ = part.Bytes;
  }
  return true;
}

size_t TPDFContentFeed::ReadPart(char* Out, size_t Count) {
  if (reader_) {
    size_t n = 0;
    try {
      n = reader_->Read(reinterpret_cast<uint8_t*>(Out), Count);
    } catch (const std::exception&) {
      // What was read before stands; the stream ends here.
      reader_.reset();
      damaged_ = true;
      return 0;
    }
    ReleaseStored(reader_->StoredConsumed());
    if (n == 0) {
      if (reader_->Damaged()) damaged_ = true;
      reader_.reset();
    }
    return n;
  }
  const size_t n = std::min(Count, view_.size() - viewPos_);
  if (n > 0) std::memcpy(Out, view_.data() + viewPos_, n);
  viewPos_ += n;
  if (!stored_.empty()) ReleaseStored(viewPos_);
  return n;
}

size_t TPDFContentFeed::BytesLeftIfKnown() const {
  if (ended_) return 0;
  if (reader_ || !owned_.empty() || !stored_.empty()) return SIZE_MAX;
  size_t left = open_ ? view_.size() - viewPos_ + (blankDue_ ? 1 : 0) : 0;
  for (size_t i = next_; i < parts_.size(); ++i) {
    const TPart& part = parts_[i];
    if (part.Stream != nullptr || part.Decode) return SIZE_MAX;
    left += part.Bytes.size() + (part.Blank ? 1 : 0);
  }
  return std::min(left, Limit - std::min(Limit, total_));
}

size_t TPDFContentFeed::Read(char* Out, size_t Count) {
  size_t done = 0;
  Count = std::min(Count, Limit - std::min(Limit, total_));
  while (done < Count && !ended_) {
    if (!open_ && !OpenNext()) {
      ended_ = true;
      break;
    }
    const size_t n = ReadPart(Out + done, Count - done);
    done += n;
    if (n > 0) continue;
    if (blankDue_) {
      Out[done++] = ' ';
      blankDue_ = false;
    }
    open_ = false;
  }
  total_ += done;
  if (total_ >= Limit) ended_ = true;
  if (ended_) {
    reader_.reset();
    std::string().swap(owned_);
  }
  return done;
}
