/*
 * Keeps a document's XMP packet in an MSXML DOM and rewrites the title, author, subject, keywords,
 * tool, producer, date and dc:subject properties in it. While no DOM exists, the setters and
 * LoadFromString record themselves through Defer. Build is reached from SaveToString and the const
 * accessors; it makes the DOM once through MakeDOM, which lays down an empty packet, and then
 * replays the record through Apply, which calls the same setters again. Each setter passes through
 * Update to RewriteProperty, which finds or creates the rdf:Description declaring the property's
 * namespace and replaces the property there. SaveToString re-serialises the DOM through a SAX
 * reader and writer, cuts the XML declaration and pads the packet.
 */
#include "CorvanPDFLibraryXMP.h"

#include "CorvanPDFLibraryExtra_Files.h"
#include "MSXML.h"

namespace {

// SetSelection binds the XPath prefixes x, rdf, dc, xmp, pdf and pdfaid to these URIs.
// RewriteProperty matches descriptions and attributes by these URI values, never by the prefix a
// packet happens to use.
const std::u16string kMetaNS = u"adobe:ns:meta/";
const std::u16string kRDFNS = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::u16string kDCNS = u"http://purl.org/dc/elements/1.1/";
const std::u16string kXMPNS = u"http://ns.adobe.com/xap/1.0/";
const std::u16string kPDFNS = u"http://ns.adobe.com/pdf/1.3/";
const std::u16string kPDFAIdNS = u"http://www.aiim.org/pdfa/ns/id/";

// FirstRegistered tries each list front to back, and the first registered entry wins. A DOM entry
// is needed for the object to work at all; saving also needs both a reader entry and a writer
// entry.
const char16_t* const kDOMProgIDs[] = {u"MSXML2.DOMDocument.6.0", u"MSXML2.DOMDocument.3.0", u"MSXML2.DOMDocument"};
const char16_t* const kReaderProgIDs[] = {u"MSXML2.SAXXMLReader.6.0", u"MSXML2.SAXXMLReader.3.0",
                                          u"MSXML2.SAXXMLReader"};
const char16_t* const kWriterProgIDs[] = {u"MSXML2.MXXMLWriter.6.0", u"MSXML2.MXXMLWriter.3.0",
                                          u"MSXML2.MXXMLWriter"};

// The first of the ProgIDs that is registered; empty when none is.
template <size_t N>
std::u16string FirstRegistered(const char16_t* const (&progIDs)[N]) {
  for (const char16_t* id : progIDs)
    if (ProgIDRegistered(id)) return id;
  return {};
}

// The characters XML 1.0 cannot carry (controls other than TAB, LF and CR,
// U+FFFE, U+FFFF and unpaired surrogates) are left out: written into the
// packet they would make it unreadable, and every later save would fail.
std::u16string XMLText(const std::u16string& value) {
  std::u16string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) continue;
    if (c == 0xFFFE || c == 0xFFFF) continue;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
        out += c;
        out += value[++i];
      }
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) continue;
    out += c;
  }
  return out;
}

// Characters start to start + count - 1 (1-based), clipped at the end.
std::u16string Chars(const std::u16string& s, size_t start, size_t count) {
  // Because start is 1-based, a start of 0 wraps to the largest size_t and also returns empty.
  // substr clips count at the end, so Chars("abc", 2, 5) is "bc".
  if (start - 1 >= s.size()) return {};
  return s.substr(start - 1, count);
}

}  // namespace

TCorvanPDFLibraryXMP::TCorvanPDFLibraryXMP() = default;

TCorvanPDFLibraryXMP::~TCorvanPDFLibraryXMP() = default;

void TCorvanPDFLibraryXMP::Build() const {
  // Only the object's own state changes: what a caller sees is the same
  // whether the DOM was made now or when the object was.
  auto* self = const_cast<TCorvanPDFLibraryXMP*>(this);
  std::call_once(buildOnce_, [self] {
    if (self->built_) return;
    // built_ is set before the steps are replayed, so the setters that Apply calls find it set in
    // Defer and act at once instead of recording again.
    self->built_ = true;
    // The record is moved out before replay, and clear() puts pending_ in a known empty state
    // after the move.
    std::vector<TPendingStep> steps = std::move(self->pending_);
    self->pending_.clear();
    self->pendingBytes_ = 0;
    // MakeDOM runs first so that the replayed steps act on the empty packet. If it marks the
    // object unavailable, every replayed setter and load returns without effect.
    self->MakeDOM();
    for (const TPendingStep& step : steps) self->Apply(step);
  });
}

bool TCorvanPDFLibraryXMP::Defer(TStep step, const std::string& packet, const std::u16string& value) {
  // Once the object is built, nothing is recorded, and false tells the caller to act at once.
  if (built_) return false;
  // The cost is the packet's bytes plus two bytes for each UTF-16 unit of the value.
  const size_t bytes = packet.size() + value.size() * sizeof(char16_t);
  // The byte test is written as a subtraction so the sum cannot overflow, and pendingBytes_ never
  // passes kMaxPendingBytes. At the limit, Build replays what was recorded, and false makes the
  // caller apply this step after them, so order is kept. For example, with 64 steps recorded, a
  // 65th call builds, replays the 64 and then runs itself.
  if (pending_.size() >= kMaxPendingSteps || bytes > kMaxPendingBytes - pendingBytes_) {
    Build();
    return false;
  }
  pending_.push_back({step, packet, value});
  pendingBytes_ += bytes;
  return true;
}

// Turns a recorded step back into the public call that made it, carrying the same packet or value.
void TCorvanPDFLibraryXMP::Apply(const TPendingStep& step) {
  switch (step.Step) {
    case TStep::Load: LoadFromString(step.Packet); break;
    case TStep::Title: SetTitle(step.Value); break;
    case TStep::Author: SetAuthor(step.Value); break;
    case TStep::Subject: SetSubject(step.Value); break;
    case TStep::Keywords: SetKeywords(step.Value); break;
    case TStep::Creator: SetCreator(step.Value); break;
    case TStep::Producer: SetProducer(step.Value); break;
    case TStep::CreationDate: SetCreationDate(step.Value); break;
    case TStep::ModDate: SetModDate(step.Value); break;
    case TStep::DCSubject: SetDCSubject(step.Value); break;
  }
}

// When no DOM ProgID is registered or creation throws, DOM_ is left null and unavailable_ is set.
// The setters, LoadFromString and SaveToString all test unavailable_ before they touch DOM_.
void TCorvanPDFLibraryXMP::MakeDOM() {
  const std::u16string progID = FirstRegistered(kDOMProgIDs);
  if (progID.empty()) {
    unavailable_ = true;
    return;
  }
  try {
    DOM_ = CreateDOMDocument(progID);
  } catch (const std::exception&) {
    unavailable_ = true;
    DOM_.reset();
    return;
  }
  BuildEmptyPacket();
}

void TCorvanPDFLibraryXMP::SetSelection() {
  // Every query in this file is written with the fixed prefixes bound here, so a packet that uses
  // other prefixes for the same URIs still matches. This runs after the empty packet is built and
  // after each successful load.
  DOM_->setProperty(u"SelectionLanguage", u"XPath");
  DOM_->setProperty(u"SelectionNamespaces", u"xmlns:x='" + kMetaNS + u"' xmlns:rdf='" + kRDFNS + u"' xmlns:xmp='" +
                                                kXMPNS + u"' xmlns:dc='" + kDCNS + u"' xmlns:pdf='" + kPDFNS +
                                                u"' xmlns:pdfaid='" + kPDFAIdNS + u"'");
}

void TCorvanPDFLibraryXMP::BuildEmptyPacket() {
  // The begin and end xpacket instructions enclose x:xmpmeta, which holds an empty rdf:RDF.
  // xmpMeta_ and rdf_ keep the new elements for RewriteProperty.
  DOM_->appendChild(DOM_->createProcessingInstruction(u"xpacket", u"begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
  xmpMeta_ = std::make_unique<IXMLDOMNode>(DOM_->createNode(NODE_ELEMENT, u"x:xmpmeta", kMetaNS));
  DOM_->appendChild(*xmpMeta_);
  rdf_ = std::make_unique<IXMLDOMNode>(DOM_->createNode(NODE_ELEMENT, u"rdf:RDF", kRDFNS));
  xmpMeta_->appendChild(*rdf_);
  DOM_->appendChild(DOM_->createProcessingInstruction(u"xpacket", u"end=\"w\""));
  // SetSelection has to come before the RewriteProperty calls, because their queries use the bound
  // prefixes.
  SetSelection();
  // dc:format is always application/pdf. The other properties take the stored texts, so after a
  // failed load the rebuilt packet still carries the values already set.
  RewriteProperty(u"dc", kDCNS, u"format", u"application/pdf", TForm::Text);
  RewriteProperty(u"dc", kDCNS, u"creator", author_, TForm::Seq);
  RewriteProperty(u"dc", kDCNS, u"description", subject_, TForm::Alt);
  RewriteProperty(u"dc", kDCNS, u"title", title_, TForm::Alt);
  RewriteProperty(u"xmp", kXMPNS, u"CreatorTool", creator_, TForm::Text);
  RewriteProperty(u"xmp", kXMPNS, u"CreateDate", creationDate_, TForm::Text);
  RewriteProperty(u"xmp", kXMPNS, u"ModifyDate", modDate_, TForm::Text);
  RewriteProperty(u"pdf", kPDFNS, u"Keywords", keywords_, TForm::Text);
  RewriteProperty(u"pdf", kPDFNS, u"Producer", producer_, TForm::Text);
}

void TCorvanPDFLibraryXMP::RewriteProperty(const std::u16string& prefix, const std::u16string& ns,
                                           const std::u16string& name, const std::u16string& value, TForm form) {
  // The description that declares the schema's namespace.
  IXMLDOMNode description;
  std::vector<IXMLDOMNode> descriptions;
  try {
    // If the query throws, the list stays empty and a new description is created.
    descriptions = DOM_->selectNodes(u"/x:xmpmeta/rdf:RDF/rdf:Description");
  } catch (const EOleException&) {
  }
  // The first description that has any xmlns: attribute bound to ns is chosen, whatever prefix it
  // uses. If none has one, a new description declaring prefix is appended to rdf_.
  for (const IXMLDOMNode& candidate : descriptions) {
    for (const auto& [attrName, attrValue] : candidate.attributes())
      if (attrName.rfind(u"xmlns:", 0) == 0 && attrValue == ns) {
        description = candidate;
        break;
      }
    if (description) break;
  }
  if (!description) {
    description = DOM_->createNode(NODE_ELEMENT, u"rdf:Description", kRDFNS);
    description.setAttribute(u"xmlns:" + prefix, ns);
    rdf_->appendChild(description);
  }

  // The property may also stand in attribute form on any description,
  // under whatever prefix the packet declares for the namespace: that form
  // goes too, or the packet would hold two values.
  std::vector<std::pair<std::u16string, std::u16string>> declared;  // prefix, namespace
  // Prefixes declared on x:xmpmeta and rdf:RDF apply to every description, and each description
  // adds its own declarations to its copy, known.
  for (const IXMLDOMNode* holder : {xmpMeta_.get(), rdf_.get()})
    if (holder && *holder)
      for (const auto& [attrName, attrValue] : holder->attributes())
        if (attrName.rfind(u"xmlns:", 0) == 0) declared.push_back({attrName.substr(6), attrValue});
  for (IXMLDOMNode& candidate : descriptions) {
    auto known = declared;
    for (const auto& [attrName, attrValue] : candidate.attributes())
      if (attrName.rfind(u"xmlns:", 0) == 0) known.push_back({attrName.substr(6), attrValue});
    // An attribute whose local name equals name is removed when its prefix resolves to ns. For
    // example, with xmlns:d bound to the dc URI on rdf:RDF, a d:title attribute on any description
    // goes when the dc title is rewritten. A title attribute under a prefix bound to another
    // namespace stays.
    for (const auto& [attrName, attrValue] : candidate.attributes()) {
      const size_t colon = attrName.find(u':');
      if (colon == std::u16string::npos || attrName.compare(colon + 1, std::u16string::npos, name) != 0) continue;
      const std::u16string attrPrefix = attrName.substr(0, colon);
      for (const auto& [knownPrefix, knownNS] : known)
        if (knownPrefix == attrPrefix && knownNS == ns) {
          candidate.removeAttribute(attrName);
          break;
        }
    }
  }

  const std::u16string qName = prefix + u":" + name;
  IXMLDOMNode old;
  try {
    // The query is relative to the chosen description. XPath resolves qName's prefix through
    // SetSelection's bindings by URI, so an element spelt with another prefix for ns is still
    // found. Only the first match is removed.
    old = description.selectSingleNode(qName);
  } catch (const EOleException&) {
  }
  if (old) description.removeChild(old);

  // An empty Bag removes the property outright. Every other form writes an element, even one with
  // empty text, which is how the empty packet carries all its properties.
  if (form == TForm::Bag && value.empty()) return;
  IXMLDOMNode property = DOM_->createNode(NODE_ELEMENT, qName, ns);
  const std::u16string text = XMLText(value);
  if (form == TForm::Text) {
    property.put_text(text);
  } else {
    // Alt, Seq and Bag each wrap a single rdf:li, and only the Alt item gets xml:lang x-default.
    // For example, a title T becomes dc:title/rdf:Alt/rdf:li carrying xml:lang x-default and the
    // text T.
    const char16_t* container = form == TForm::Alt ? u"rdf:Alt" : form == TForm::Seq ? u"rdf:Seq" : u"rdf:Bag";
    IXMLDOMNode list = DOM_->createNode(NODE_ELEMENT, container, kRDFNS);
    IXMLDOMNode item = DOM_->createNode(NODE_ELEMENT, u"rdf:li", kRDFNS);
    list.appendChild(item);
    property.appendChild(list);
    if (form == TForm::Alt) item.setAttribute(u"xml:lang", u"x-default");
    item.put_text(text);
  }
  description.appendChild(property);
}

void TCorvanPDFLibraryXMP::Update(std::u16string& stored, const std::u16string& value, const std::u16string& prefix,
                                  const std::u16string& ns, const std::u16string& name, TForm form) {
  // An equal value writes nothing. Because stored texts start empty, an empty value on a fresh
  // object leaves the packet as it is.
  if (unavailable_ || value == stored) return;
  stored = value;
  RewriteProperty(prefix, ns, name, value, form);
}

void TCorvanPDFLibraryXMP::SetTitle(const std::u16string& value) {
  // Recorded while no DOM exists; Apply later calls this again with the same value, and the value
  // then goes through Update.
  if (Defer(TStep::Title, {}, value)) return;
  Update(title_, value, u"dc", kDCNS, u"title", TForm::Alt);
}
void TCorvanPDFLibraryXMP::SetAuthor(const std::u16string& value) {
  if (Defer(TStep::Author, {}, value)) return;
  Update(author_, value, u"dc", kDCNS, u"creator", TForm::Seq);
}
void TCorvanPDFLibraryXMP::SetSubject(const std::u16string& value) {
  if (Defer(TStep::Subject, {}, value)) return;
  Update(subject_, value, u"dc", kDCNS, u"description", TForm::Alt);
}
void TCorvanPDFLibraryXMP::SetKeywords(const std::u16string& value) {
  if (Defer(TStep::Keywords, {}, value)) return;
  Update(keywords_, value, u"pdf", kPDFNS, u"Keywords", TForm::Text);
}
void TCorvanPDFLibraryXMP::SetCreator(const std::u16string& value) {
  if (Defer(TStep::Creator, {}, value)) return;
  Update(creator_, value, u"xmp", kXMPNS, u"CreatorTool", TForm::Text);
}
void TCorvanPDFLibraryXMP::SetProducer(const std::u16string& value) {
  if (Defer(TStep::Producer, {}, value)) return;
  Update(producer_, value, u"pdf", kPDFNS, u"Producer", TForm::Text);
}
void TCorvanPDFLibraryXMP::SetCreationDate(const std::u16string& value) {
  if (Defer(TStep::CreationDate, {}, value)) return;
  // The stored text holds the converted XMP form, so a later PDF date is compared only after the
  // same conversion.
  Update(creationDate_, PDFDateToXMPDate(value), u"xmp", kXMPNS, u"CreateDate", TForm::Text);
}
void TCorvanPDFLibraryXMP::SetModDate(const std::u16string& value) {
  if (Defer(TStep::ModDate, {}, value)) return;
  Update(modDate_, PDFDateToXMPDate(value), u"xmp", kXMPNS, u"ModifyDate", TForm::Text);
}
void TCorvanPDFLibraryXMP::SetDCSubject(const std::u16string& value) {
  if (Defer(TStep::DCSubject, {}, value)) return;
  Update(dcSubject_, value, u"dc", kDCNS, u"subject", TForm::Bag);
}

std::u16string TCorvanPDFLibraryXMP::PDFDateToXMPDate(const std::u16string& value) {
  if (value.rfind(u"D:", 0) != 0) return value;
  // The pieces are taken at fixed 1-based positions of D:YYYYMMDDHHmmSSOHH'mm': year 3 to 6, month
  // 7 to 8, day 9 to 10, hours 11 to 12, minutes 13 to 14, then five characters from 15 holding
  // the seconds, the sign O and the offset hours, and the offset minutes at 21 to 22. The result
  // reads YYYY-MM-DDTHH:mm:SSOHH:mm.
  std::u16string date = Chars(value, 3, 4) + u"-" + Chars(value, 7, 2) + u"-" + Chars(value, 9, 2) + u"T" +
                        Chars(value, 11, 2) + u":" + Chars(value, 13, 2) + u":" + Chars(value, 15, 5) + u":" +
                        Chars(value, 21, 2);
  // With a Z offset, the five characters are only SSZ and the minutes are empty. That leaves a
  // trailing "Z:", and dropping its colon ends the date in SSZ.
  if (date.size() >= 2 && date.compare(date.size() - 2, 2, u"Z:") == 0) date.pop_back();
  return date;
}

std::u16string TCorvanPDFLibraryXMP::ReadFirstItem(const std::u16string& query) const {
  // Returns the value of the first child of the first matching node, which is the text inside an
  // rdf:li. Throwing when either node is missing lets callers tell absence apart from an empty
  // value.
  IXMLDOMNode item = DOM_->selectSingleNode(query);
  if (!item) throw EOleException("Object required");
  IXMLDOMNode first = item.firstChild();
  if (!first) throw EOleException("Object required");
  return first.nodeValue();
}

void TCorvanPDFLibraryXMP::LoadFromString(const std::string& utf8) {
  // Empty input returns before anything is recorded, so it neither replaces the packet nor marks
  // it invalid.
  if (utf8.empty() || Defer(TStep::Load, utf8, {})) return;
  if (unavailable_) return;
  // A packet that does not load, or has no x:xmpmeta element, leaves nothing
  // to keep in step; the empty packet takes its place so that the
  // information written later is kept.
  bool loaded = DOM_->loadXML(Utf8ToUtf16(utf8));
  if (loaded) {
    SetSelection();
    IXMLDOMNode meta;
    try {
      meta = DOM_->selectSingleNode(u"/x:xmpmeta");
    } catch (const EOleException&) {
    }
    // A document that parses but has no /x:xmpmeta counts as not loaded.
    loaded = static_cast<bool>(meta);
    if (loaded) {
      xmpMeta_ = std::make_unique<IXMLDOMNode>(meta);
      IXMLDOMNode rdf;
      try {
        rdf = DOM_->selectSingleNode(u"/x:xmpmeta/rdf:RDF");
      } catch (const EOleException&) {
      }
      // A packet without rdf:RDF gets an empty one, so RewriteProperty has a parent for new
      // descriptions.
      if (!rdf) {
        rdf = DOM_->createNode(NODE_ELEMENT, u"rdf:RDF", kRDFNS);
        xmpMeta_->appendChild(rdf);
      }
      rdf_ = std::make_unique<IXMLDOMNode>(rdf);
    }
  }
  if (!loaded) {
    // The packet is kept out of step rather than replaced: the document
    // leaves an unreadable packet in the file as it was.
    invalid_ = true;
    // BuildEmptyPacket appends its nodes to the document itself, so it follows a load of an empty
    // string.
    DOM_->loadXML(u"");
    BuildEmptyPacket();
    return;
  }
  invalid_ = false;
  const std::u16string creator = u"/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/";
  try {
    // Bag is read before Seq, so a Seq item wins when both exist. When neither is found, author_
    // keeps its earlier value. Only the first rdf:li of the list is read.
    author_ = ReadFirstItem(creator + u"rdf:Bag/rdf:li");
  } catch (const std::exception&) {
  }
  try {
    author_ = ReadFirstItem(creator + u"rdf:Seq/rdf:li");
  } catch (const std::exception&) {
  }
  try {
    dcSubject_ = ReadFirstItem(u"/x:xmpmeta/rdf:RDF/rdf:Description/dc:subject/rdf:Bag/rdf:li");
  } catch (const std::exception&) {
  }
}

std::string TCorvanPDFLibraryXMP::SaveToString() {
  Build();
  if (unavailable_) return {};
  // Without both a registered reader and a registered writer, the result is empty even though a
  // DOM exists.
  const std::u16string readerID = FirstRegistered(kReaderProgIDs);
  const std::u16string writerID = FirstRegistered(kWriterProgIDs);
  if (readerID.empty() || writerID.empty()) return {};
  std::unique_ptr<SAXXMLReader> reader = CreateSAXXMLReader(readerID);
  std::unique_ptr<MXXMLWriter> writer = CreateMXXMLWriter(writerID);
  writer->indent = true;
  writer->standalone = false;
  writer->omitXMLDeclaration = false;
  // Parsing the DOM's text with the reader feeds every event to the writer, which re-serialises it
  // with indentation.
  reader->putContentHandler(writer.get());
  reader->putDTDHandler(writer.get());
  reader->putErrorHandler(writer.get());
  reader->putProperty(SAXDeclarationHandlerProperty, nullptr, writer.get());
  reader->putProperty(SAXLexicalHandlerProperty, writer.get(), nullptr);

  std::u16string xml;
  try {
    xml = DOM_->xml();
  } catch (const std::exception&) {
    return {};
  }
  // An empty serialisation returns empty without parsing.
  if (xml.empty()) return {};
  reader->parse(xml);
  std::u16string output = writer->output();
  // When the output opens with an XML declaration, everything before <?xpacket is cut. Without
  // that wrapper, the cut ends after the declaration's ?> and any line breaks that follow it.
  if (output.rfind(u"<?xml", 0) == 0) {
    size_t packet = output.find(u"<?xpacket");
    // A packet without the xpacket wrapper loses only the declaration,
    // not its content.
    if (packet == std::u16string::npos) {
      packet = output.find(u"?>");
      packet = packet == std::u16string::npos ? output.size() : packet + 2;
      while (packet < output.size() && (output[packet] == u'\r' || output[packet] == u'\n')) ++packet;
    }
    output.erase(0, packet);
  }
  std::string result = Utf16ToUtf8(output);
  const size_t end = result.rfind("<?xpacket end=");
  // 1,023 spaces and a newline go right before the last end instruction, after all content. When
  // there is no such instruction, nothing is added.
  if (end != std::string::npos) result.insert(end, std::string(1023, ' ') + "\n");
  return result;
}
