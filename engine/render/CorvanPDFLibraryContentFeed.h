// The bytes of a content, handed to the interpreter a piece at a time: the
// streams of a page are inflated as the tokens reach them, so that a large
// page is never held decoded whole while it is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TByteSource;
class TPDFStream;

class TPDFContentFeed {
public:
  TPDFContentFeed();
  ~TPDFContentFeed();
  TPDFContentFeed(const TPDFContentFeed&) = delete;
  TPDFContentFeed& operator=(const TPDFContentFeed&) = delete;

  // Parts, read in the order they are added; Blank puts one blank after
  // the part (the streams of a content array are joined that way).
  // Bytes that the caller keeps alive while the feed is read.
  void AddBytes(std::string_view Bytes, bool Blank);
  // A stream's decoded data, read from the stored bytes through its
  // filters as it is asked for (TPDFStream::OpenReader). A stream that
  // cannot be decoded gives what came before the damage, or nothing; the
  // parts after it are read as ever.
  void AddStream(TPDFStream* Stream, bool Blank);
  // Data that Decode gives when the part is reached (streams that hooks
  // must see before and after they are decoded); Decode sets its argument
  // when the data could not be decoded to its end, as Damaged tells.
  void AddDecoded(std::function<std::string(bool&)> Decode, bool Blank);

  // Copies up to Count next bytes to Out; fewer only at the end, after
  // which every call gives 0. Nothing past Limit bytes in all is given.
  size_t Read(char* Out, size_t Count);
  bool AtEnd() const { return ended_; }
  // True when a stream read so far could not be decoded to its end
  // (damaged or cut-short compressed data): the bytes given are what could
  // be recovered of it.
  bool Damaged() const { return damaged_; }
  // How many bytes Read can still give, where every part is bytes given by
  // AddBytes (so that a small content is read into a buffer of its size);
  // SIZE_MAX where that is not known before reading.
  size_t BytesLeftIfKnown() const;
  size_t Limit = SIZE_MAX;

private:
  struct TPart {
    std::string_view Bytes;
    TPDFStream* Stream = nullptr;
    std::function<std::string(bool&)> Decode;
    bool Blank = false;
  };
  // Opens part next_; false when there is none.
  bool OpenNext();
  // Copies up to Count bytes of the open part; 0 when it is used up.
  size_t ReadPart(char* Out, size_t Count);

  std::vector<TPart> parts_;
  size_t next_ = 0;
  bool open_ = false;
  bool blankDue_ = false;
  bool ended_ = false;
  bool damaged_ = false;
  size_t total_ = 0;
  // The open part: bytes in view_ (owned ones in owned_) from viewPos_, or
  // a reader over a stream's stored data.
  std::string owned_;
  std::string_view view_;
  size_t viewPos_ = 0;
  std::unique_ptr<TByteSource> reader_;
  // The open stream's stored bytes, and how many of them were handed back
  // to the system after they were read.
  std::string_view stored_;
  size_t released_ = 0;
  void ReleaseStored(size_t Used);
};
