// A document's XMP metadata packet, held as an XML DOM, with the properties
// that mirror the document information dictionary kept in step with it.
//
// The DOM (and with it the XML library) is made only when something asks for
// the packet, its state or a stored text: until then loads and property
// changes are recorded and played back in order when it is made, so that the
// outcome is the one of applying them at once. Drawing pages never needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DOMDocument;
class IXMLDOMNode;

class TCorvanPDFLibraryXMP {
public:
  // Stands for the empty packet; without an XML DOM the object is
  // unavailable and every operation does nothing.
  TCorvanPDFLibraryXMP();
  ~TCorvanPDFLibraryXMP();
  TCorvanPDFLibraryXMP(const TCorvanPDFLibraryXMP&) = delete;
  TCorvanPDFLibraryXMP& operator=(const TCorvanPDFLibraryXMP&) = delete;

  bool Unavailable() const {
    Build();
    return unavailable_;
  }
  // The last packet loaded did not parse as XMP: what this object holds is
  // not the document's packet and must not replace it.
  bool Invalid() const {
    Build();
    return invalid_;
  }

  // Replaces the packet by the one in utf8 (a /Metadata stream's data) and
  // reads the author and dc:subject back from it.
  void LoadFromString(const std::string& utf8);
  // The packet as UTF-8 with 1,024 bytes of padding before its end; empty
  // when unavailable.
  std::string SaveToString();

  // Each rewrites its property when the value differs from the stored text.
  void SetTitle(const std::u16string& value);
  void SetAuthor(const std::u16string& value);
  void SetSubject(const std::u16string& value);
  void SetKeywords(const std::u16string& value);
  void SetCreator(const std::u16string& value);
  void SetProducer(const std::u16string& value);
  // The two dates take PDF dates ("D:...") and write XMP dates.
  void SetCreationDate(const std::u16string& value);
  void SetModDate(const std::u16string& value);
  void SetDCSubject(const std::u16string& value);

  // The stored texts (the author and dc:subject as read back by a load).
  const std::u16string& Author() const {
    Build();
    return author_;
  }
  const std::u16string& DCSubject() const {
    Build();
    return dcSubject_;
  }

  // A PDF date as an XMP date; a text not beginning with "D:" is returned
  // as it is.
  static std::u16string PDFDateToXMPDate(const std::u16string& value);

private:
  enum class TForm { Text, Alt, Seq, Bag };
  // What was asked of the object before its DOM was made.
  enum class TStep { Load, Title, Author, Subject, Keywords, Creator, Producer, CreationDate, ModDate, DCSubject };
  struct TPendingStep {
    TStep Step;
    std::string Packet;
    std::u16string Value;
  };
  // Past this many recorded steps, or packet bytes, the DOM is made rather
  // than the list grown.
  static constexpr size_t kMaxPendingSteps = 64;
  static constexpr size_t kMaxPendingBytes = size_t{1} << 20;

  // Makes the DOM and plays the recorded steps back, once; safe to call
  // from several threads that only read the object.
  void Build() const;
  void MakeDOM();
  // True when the step was recorded for later rather than to be done now.
  bool Defer(TStep step, const std::string& packet, const std::u16string& value);
  void Apply(const TPendingStep& step);
  void BuildEmptyPacket();
  void SetSelection();
  void RewriteProperty(const std::u16string& prefix, const std::u16string& ns, const std::u16string& name,
                       const std::u16string& value, TForm form);
  void Update(std::u16string& stored, const std::u16string& value, const std::u16string& prefix,
              const std::u16string& ns, const std::u16string& name, TForm form);
  std::u16string ReadFirstItem(const std::u16string& query) const;

  mutable std::once_flag buildOnce_;
  bool built_ = false;
  std::vector<TPendingStep> pending_;
  size_t pendingBytes_ = 0;
  bool unavailable_ = false;
  bool invalid_ = false;
  std::unique_ptr<DOMDocument> DOM_;
  std::unique_ptr<IXMLDOMNode> xmpMeta_;
  std::unique_ptr<IXMLDOMNode> rdf_;
  std::u16string title_, author_, subject_, keywords_, creator_, producer_, creationDate_, modDate_, dcSubject_;
};
