// The fast reader's encryption: files encrypted by qpdf in every revision
// opened with their user and owner passwords, Encrypt dictionaries read into
// key levels, files encrypted here that poppler reads too, object streams
// decrypted once, and the walk over a stream and its dictionary.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"
#include "smartaccess_test_files.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string out = "<";
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out + ">";
}

const std::string kId0 = "0123456789ABCDEF";
const std::string kFirstContent = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n";
const std::string kSecondContent = "BT /F1 12 Tf 72 680 Td (World) Tj ET\n";

std::string StreamBody(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page file whose page has two content streams and whose fonts stand
// on the pages node, with a metadata stream and an identifier.
std::string PlainFile() {
  smarttest::FileSpec spec;
  spec.bodies = {"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Type /Font /Subtype "
                 "/Type1 /BaseFont /Helvetica >> >> >> >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
                 StreamBody("", kFirstContent), StreamBody("", kSecondContent),
                 StreamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>")};
  spec.trailerExtra = " /ID [" + Hex(kId0) + Hex(kId0) + "]";
  return smarttest::Build(spec);
}

// The page content of page 1 read with password; the reader is fresh so
// that no object stream was decrypted with another password before.
std::string FirstPageContent(const std::string& bytes, const std::u16string& password) {
  TMemoryStream stream(bytes);
  TSmartPDFReader reader(&stream);
  TSmartPDFInfo info(&reader, true, password);
  TSmartPDFDocument document(&reader);
  document.Info = &info;
  TPDFIndRef* page = document.PageByNumber(1);
  if (!page) return "<no page>";
  TPDFStructure store;
  return document.PageContent(page, &store);
}

// The values of a file encrypted here with RC4: the Encrypt dictionary is
// object 5 and the content stream object 4.
struct RC4Spec {
  int version, revision;
  int32_t keyBytes;         // the key length the file is made with
  std::string lengthEntries;  // Length or crypt filter entries as written
};

std::string CraftRC4File(const RC4Spec& s, const std::string& user, const std::string& owner) {
  const bool strong = s.revision >= 3;
  const std::string ownerKey = ComputeOwnerRC4Key(owner.empty() ? user : owner, s.keyBytes, strong);
  const std::string o = ComputeOwnerValue(ownerKey, user, strong);
  const std::string fileKey = ComputeFileKey(user, o, static_cast<uint32_t>(-4), kId0, true, s.keyBytes, strong);
  const std::string u = ComputeUserValue(fileKey, kId0, strong);
  smarttest::FileSpec spec;
  spec.bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 << "
                 "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                 StreamBody("", RC4Crypt(ComputeObjectKey(fileKey, 4, 0, false), kFirstContent)),
                 "<< /Filter /Standard /V " + std::to_string(s.version) + " /R " + std::to_string(s.revision) + " " +
                     s.lengthEntries + " /O " + Hex(o) + " /U " + Hex(u) + " /P -4 >>"};
  spec.trailerExtra = " /Encrypt 5 0 R /ID [" + Hex(kId0) + Hex(kId0) + "]";
  return smarttest::Build(spec);
}

// A file with a cross-reference stream whose trailer carries extra:
// objects 1 to bodies.size() at their offsets, then the entries given as
// (type, field 2, field 3); a type-1 entry with field 2 = -k stands at the
// offset of body k, and the last entry is the cross-reference stream.
std::string BuildWithXRefStream(const std::vector<std::string>& bodies, const std::vector<std::array<int, 3>>& entries,
                                const std::string& extra) {
  std::string out = "%PDF-1.7\n";
  std::vector<int64_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(static_cast<int64_t>(out.size()));
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const int64_t xref = static_cast<int64_t>(out.size());
  std::string data;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    int field2 = e[1] < 0 ? static_cast<int>(offsets.at(static_cast<size_t>(-e[1] - 1))) : e[1];
    if (i + 1 == entries.size()) field2 = static_cast<int>(xref);
    data += static_cast<char>(e[0]);
    data += static_cast<char>((field2 >> 8) & 0xFF);
    data += static_cast<char>(field2 & 0xFF);
    data += static_cast<char>(e[2]);
  }
  out += std::to_string(entries.size() - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(entries.size()) +
         " /W [1 2 1] /Root 1 0 R " + extra + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

TEST(SmartPDFCrypt, FilesEncryptedByQpdfOpenWithTheirPasswords) {
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "plain.pdf", PlainFile());
  struct Case {
    const char* name;
    std::vector<std::string> options;
    uint8_t keyLevel;
    size_t objectKeyBytes;
  } cases[] = {
      {"RC4 40-bit R2", {"40"}, 0, 10},
      {"RC4 128-bit R3", {"128", "--use-aes=n"}, 1, 16},
      {"RC4 128-bit R4", {"128", "--use-aes=n", "--force-V4"}, 1, 16},
      {"AES-128 R4", {"128", "--use-aes=y"}, 2, 16},
      {"AES-128 R4 in object streams", {"128", "--use-aes=y", "--", "--object-streams=generate"}, 2, 16},
      {"AES-128 R4 clear metadata", {"128", "--use-aes=y", "--cleartext-metadata"}, 2, 16},
      {"AES-256 R5", {"256", "--force-R5"}, 3, 32},
      {"AES-256 R6", {"256"}, 5, 32},
      {"AES-256 R6 in object streams", {"256", "--", "--object-streams=generate"}, 5, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "view", "master"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.options.back().rfind("--object-streams", 0) != 0) argv.push_back("--");
    argv.insert(argv.end(), {(dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
    const auto made = testsupport::RunOracle(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = testsupport::ReadFileBytes(dir / "enc.pdf");

    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    ASSERT_EQ(reader.OpenError, 0);
    EXPECT_TRUE(reader.Encrypted);
    TSmartPDFInfo info(&reader, true, u"view");
    EXPECT_EQ(info.Encrypted, 1);
    EXPECT_EQ(info.Crypt->KeyLevel, c.keyLevel);
    EXPECT_EQ(info.Crypt->ObjectKey(4, 0).size(), c.objectKeyBytes);
    ASSERT_NE(info.Catalog, nullptr);
    EXPECT_EQ(info.PageCount, 1);
    EXPECT_TRUE(info.CheckPassword(u"view"));
    if (c.keyLevel != 3 && c.keyLevel != 5) {
      // The user check accepted it: the owner check did not run.
      EXPECT_TRUE(info.Crypt->Security.OwnerPassword.empty());
    }
    EXPECT_TRUE(info.CheckPassword(u"master"));
    if (c.keyLevel != 3 && c.keyLevel != 5) {
      EXPECT_EQ(info.Crypt->Security.OwnerPassword, "master");
    }
    EXPECT_FALSE(info.CheckPassword(u""));
    EXPECT_FALSE(info.CheckPassword(u"wrong"));

    for (const std::u16string password : {u"view", u"master"})
      EXPECT_EQ(FirstPageContent(bytes, password), " " + kFirstContent + " " + kSecondContent);

    // The renderer's stream hooks decrypt a cached content stream for use
    // and leave it encrypted again.
    TSmartPDFDocument document(&reader);
    document.Info = &info;
    TPDFIndRef* page = document.PageByNumber(1);
    ASSERT_NE(page, nullptr);
    TPDFStructure jobStore;
    TSmartPDFPageTextJob job;
    ASSERT_TRUE(document.PageTextJob(page, 8, nullptr, jobStore, job));
    auto* contents = static_cast<TPDFArray*>(job.Page->FindValue("Contents", false));
    auto* ref = static_cast<TPDFIndRef*>(contents->ItemAt(1));
    auto* content = dynamic_cast<TPDFStream*>(job.Lookup(ref->RefObjectNumber()));
    ASSERT_NE(content, nullptr);
    for (int round = 0; round < 2; ++round) {
      const std::string stored = content->Data();
      job.DecryptStream(content, ref);
      std::string plain;
      content->Decode(plain);
      EXPECT_EQ(plain, kSecondContent);
      job.EncryptStream(content, ref);
      EXPECT_NE(content->Data(), plain);
      if (c.keyLevel < 2) {
        EXPECT_EQ(content->Data(), stored);  // RC4 gives the stored bytes back
      }
    }
    // The page's text, its streams read through the decryption. (The
    // simple extractor takes fonts by reference only; this file's font is
    // a direct dictionary.)
    std::u16string text;
    document.PageText(page, 8, text, nullptr);
    EXPECT_EQ(text, u"Hello\r\nWorld\r\n");
    // A wrong password reads no catalog and decrypts nothing.
    TMemoryStream again(bytes);
    TSmartPDFReader wrongReader(&again);
    TSmartPDFInfo wrong(&wrongReader, true, u"wrong");
    EXPECT_EQ(wrong.Catalog, nullptr);
    EXPECT_TRUE(wrong.Crypt->ObjectKeyBase.empty());
    EXPECT_NE(FirstPageContent(bytes, u"wrong"), " " + kFirstContent + " " + kSecondContent);
  }
}

TEST(SmartPDFCrypt, EncryptDictionariesGiveKeyLevels) {
  struct Case {
    const char* name;
    std::string encrypt;  // object 2
    uint8_t encrypted;
    int32_t length;  // bits for RC4 and AES-128, 32 for AES-256
    uint8_t algorithm;
    uint8_t keyLevel;
  } cases[] = {
      {"no V", "<< /Filter /Standard /R 2 >>", 2, 0, 0, 1},
      {"V 0", "<< /Filter /Standard /V 0 /R 2 >>", 2, 0, 0, 1},
      {"other handler", "<< /Filter /Other /V 2 /R 3 /Length 128 >>", 1, 0, 0, 1},
      {"V 3 not handled", "<< /Filter /Standard /V 3 /R 3 >>", 1, 0, 0, 1},
      {"V 1 R 2 ignores Length", "<< /Filter /Standard /V 1 /R 2 /Length 128 >>", 1, 40, 0, 0},
      {"V 2 R 3 without Length", "<< /Filter /Standard /V 2 /R 3 >>", 1, 40, 0, 0},
      {"V 2 R 3 Length 56", "<< /Filter /Standard /V 2 /R 3 /Length 56 >>", 1, 56, 0, 4},
      {"V 2 R 3 Length 128", "<< /Filter /Standard /V 2 /R 3 /Length 128 >>", 1, 128, 0, 1},
      {"V 4 AESV2 Length 16",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> >>", 1,
       128, 1, 2},
      {"V 4 AESV2 without Length",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>", 1, 128, 1, 2},
      {"V 4 V2 Length 16",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 >> >> >>", 1, 128,
       0, 1},
      {"V 4 V2 Length 5 bytes",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 5 >> >> >>", 1, 40,
       0, 0},
      // Strings left plain: the stream filter's cipher makes the key, 128
      // bits without a Length anywhere.
      {"V 4 with plain strings",
       "<< /Filter /Standard /V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /V2 >> >> >>", 1, 128, 0, 1},
      {"V 4 with only embedded files encrypted",
       "<< /Filter /Standard /V 4 /R 4 /EFF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>", 1, 128, 1, 2},
      {"V 4 mixing ciphers",
       "<< /Filter /Standard /V 4 /R 4 /StrF /A /StmF /B /CF << /A << /CFM /V2 >> /B << /CFM /AESV2 >> >> >>", 1, 0,
       0, 1},
      {"V 4 naming an undefined filter", "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF >>", 1, 0, 0, 1},
      {"V 5 R 6 Length 256",
       "<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 /Length 256 >> >> >>",
       1, 32, 1, 5},
      {"V 5 R 5 without Length",
       "<< /Filter /Standard /V 5 /R 5 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>", 1, 32, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    smarttest::FileSpec spec;
    spec.bodies = {"<< /Type /Catalog >>", c.encrypt};
    spec.trailerExtra = " /Encrypt 2 0 R";
    const std::string bytes = smarttest::Build(spec);
    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    TSmartPDFInfo info(&reader, true, u"");
    EXPECT_EQ(info.Encrypted, c.encrypted);
    EXPECT_EQ(info.Encryption.Length, c.length);
    EXPECT_EQ(info.Encryption.Algorithm, c.algorithm);
    EXPECT_EQ(info.Crypt->KeyLevel, c.keyLevel);
    // No password opens a dictionary without its values.
    EXPECT_FALSE(info.CheckPassword(u""));
    EXPECT_EQ(info.Catalog, nullptr);
  }

  // Without an Encrypt dictionary exactly the empty password fits.
  smarttest::FileSpec plain;
  plain.bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  const std::string bytes = smarttest::Build(plain);
  TMemoryStream stream(bytes);
  TSmartPDFReader reader(&stream);
  TSmartPDFInfo info(&reader, true, u"");
  EXPECT_EQ(info.Encrypted, 0);
  EXPECT_TRUE(info.CheckPassword(u""));
  EXPECT_FALSE(info.CheckPassword(u"x"));
  EXPECT_NE(info.Catalog, nullptr);
  EXPECT_NE(info.PagesRoot, nullptr);
}

TEST(SmartPDFCrypt, FilesEncryptedHereWithShortKeysOpenAsPopplerReadsThem) {
  REQUIRE_PROGRAM("pdftotext");
  testsupport::ScratchDir dir;
  struct Case {
    const char* name;
    RC4Spec spec;
  } cases[] = {
      {"V 2 R 3 without Length: 5-byte key", {2, 3, 5, ""}},
      {"V 2 R 3 Length 56: 7-byte key", {2, 3, 7, "/Length 56"}},
      {"V 4 crypt filter of 5 bytes",
       {4, 4, 5, "/StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 5 /AuthEvent /DocOpen >> >>"}},
      {"V 4 crypt filter of 16 bytes",
       {4, 4, 16, "/StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 /AuthEvent /DocOpen >> >>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = CraftRC4File(c.spec, "user", "owner");
    testsupport::WriteFileBytes(dir / "crafted.pdf", bytes);
    // Poppler reads the page with the user password, and with the owner
    // password where the key has 16 bytes (for shorter keys it makes the
    // owner's RC4 key from all 16 bytes of the digest, not from the first
    // key-length bytes as the file was made here).
    for (const char* option : {"-upw", "-opw"}) {
      if (option[1] == 'o' && c.spec.keyBytes != 16) continue;
      const auto text = testsupport::RunOracle(
          {"pdftotext", option, option[1] == 'u' ? "user" : "owner", (dir / "crafted.pdf").string(), "-"});
      EXPECT_EQ(text.exitCode, 0) << text.err << text.out;
      EXPECT_NE(text.out.find("Hello"), std::string::npos) << option;
    }
    for (const std::u16string password : {u"user", u"owner"}) {
      TMemoryStream stream(bytes);
      TSmartPDFReader reader(&stream);
      TSmartPDFInfo info(&reader, false, password);
      EXPECT_TRUE(info.CheckPassword(password));
      EXPECT_EQ(info.Crypt->ObjectKey(4, 0).size(), static_cast<size_t>(std::min(c.spec.keyBytes + 5, 16)));
      EXPECT_EQ(FirstPageContent(bytes, password), " " + kFirstContent);
    }
    EXPECT_NE(FirstPageContent(bytes, u"other"), kFirstContent);
  }
}

TEST(SmartPDFCrypt, ObjectStreamsAreDecryptedOnceAndTheirStreamsNotAgain) {
  // RC4 128-bit; object 5 is an object stream holding object 6, a content
  // stream in plain text; object 7 is the cross-reference stream. With an
  // Identity stream filter the object stream is stored plain as well.
  struct Case {
    const char* name;
    std::string filters;  // Encrypt entries besides O, U and P
    bool streamsEncrypted;
  } cases[] = {
      {"RC4 for everything", "/V 2 /R 3 /Length 128", true},
      {"Identity stream filter",
       "/V 4 /R 4 /StrF /StdCF /StmF /Identity /CF << /StdCF << /CFM /V2 /Length 16 >> >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = "user";
    const std::string o = ComputeOwnerValue(ComputeOwnerRC4Key("owner", 16, true), user, true);
    const std::string fileKey = ComputeFileKey(user, o, static_cast<uint32_t>(-4), kId0, true, 16, true);
    const std::string u = ComputeUserValue(fileKey, kId0, true);
    const std::string inner = StreamBody("", kFirstContent);
    const std::string header = "6 0 ";
    const std::string objStmData =
        c.streamsEncrypted ? RC4Crypt(ComputeObjectKey(fileKey, 5, 0, false), header + inner) : header + inner;
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
        "<< /Filter /Standard " + c.filters + " /O " + Hex(o) + " /U " + Hex(u) + " /P -4 >>",
        StreamBody("/Type /ObjStm /N 1 /First " + std::to_string(header.size()), objStmData)};
    const std::string bytes = BuildWithXRefStream(
        bodies, {{{0, 0, 255}}, {{1, -1, 0}}, {{1, -2, 0}}, {{1, -3, 0}}, {{1, -4, 0}}, {{1, -5, 0}}, {{2, 5, 0}},
                 {{1, 0, 0}}},
        "/Encrypt 4 0 R /ID [" + Hex(kId0) + Hex(kId0) + "]");
    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    ASSERT_EQ(reader.OpenError, 0);
    ASSERT_TRUE(reader.IsCompressed(6));
    TSmartPDFInfo info(&reader, true, u"user");
    ASSERT_TRUE(info.CheckPassword(u"user"));
    TSmartPDFDocument document(&reader);
    document.Info = &info;
    TPDFIndRef* page = document.PageByNumber(1);
    ASSERT_NE(page, nullptr);
    TPDFStructure store;
    EXPECT_EQ(document.PageContent(page, &store), " " + kFirstContent);
    EXPECT_EQ(document.PageContent(page, &store), " " + kFirstContent);
    EXPECT_EQ(reader.StreamCacheNumbers, (std::vector<int32_t>{5}));
  }
}

TEST(SmartPDFCrypt, DecryptingWalksTheStreamAndItsDictionary) {
  const std::string key = "0123456789abcdef";
  struct Case {
    const char* name;
    std::string type;
    bool encryptMetadata;
    bool changes;
  } cases[] = {
      {"plain stream", "", true, true},
      {"metadata with metadata encrypted", "/Type /Metadata", true, true},
      {"metadata kept clear", "/Type /Metadata", false, false},
      {"cross-reference stream", "/Type /XRef", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSmartPDFEncryption e;
    e.V = 2;
    e.R = 3;
    e.Length = 128;
    e.EncryptMetadata = c.encryptMetadata;
    TSmartPDFCrypt crypt(e, 1, kId0);
    TPDFStructure store;
    const std::string text = "<< " + c.type + " /S (abc) /A [ (de) << /T (f) >> ] /Length 4 >>\nstream\nDATA\nendstream";
    int64_t consumed = 0;
    auto* dict = dynamic_cast<TPDFDictionary*>(store.ParseObject(text, consumed, 1));
    ASSERT_NE(dict, nullptr);
    TPDFStream* stream = store.NewStreamWithDictionary("DATA", dict);
    crypt.DecryptObject(key, stream);
    const std::string data = stream->Data();
    const std::string s = dict->StringValue("S");
    auto* array = static_cast<TPDFArray*>(dict->FindValue("A", false));
    const std::string nested = static_cast<TPDFDictionary*>(array->ItemAt(1))->StringValue("T");
    if (c.changes) {
      EXPECT_EQ(data, RC4Crypt(key, "DATA"));
      EXPECT_EQ(s, RC4Crypt(key, "abc"));
      EXPECT_EQ(nested, RC4Crypt(key, "f"));
    } else {
      EXPECT_EQ(data, "DATA");
      EXPECT_EQ(s, "abc");
      EXPECT_EQ(nested, "f");
    }
    crypt.EncryptObject(key, stream);
    EXPECT_EQ(stream->Data(), "DATA");
    EXPECT_EQ(dict->StringValue("S"), "abc");
    // No key, no change.
    crypt.DecryptObject("", stream);
    EXPECT_EQ(stream->Data(), "DATA");
  }
}

TEST(SmartPDFCrypt, InfoLeavesTheReaderWithoutItsHook) {
  smarttest::FileSpec spec;
  spec.bodies = {"<< /Type /Catalog >>"};
  const std::string bytes = smarttest::Build(spec);
  TMemoryStream stream(bytes);
  TSmartPDFReader reader(&stream);
  {
    TSmartPDFInfo info(&reader, false, u"");
    EXPECT_TRUE(static_cast<bool>(reader.OnDecryptObjectStream));
  }
  EXPECT_FALSE(static_cast<bool>(reader.OnDecryptObjectStream));
}
