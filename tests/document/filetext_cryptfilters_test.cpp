// Page text read straight from files whose Encrypt dictionary gives strings,
// streams and embedded files crypt filters of their own (Identity among
// them): the fast reader opens and decrypts them as the loaded document
// does. The files are made here; qpdf confirms the ciphers they declare and
// decrypts them for pdftotext, whose text both readings must match.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;
using enginetest::Put;
using enginetest::Wide;
using testsupport::RunOracle;

namespace {

const std::string kId0 = "0123456789ABCDEF";
const std::string kContent = "BT /F1 12 Tf 72 700 Td (Filters of their own) Tj 0 -20 Td (Second line) Tj ET";

enum Cipher { kPlain, kRC4, kAES };

struct FilterCase {
  const char* name;
  std::string filters;  // StrF, StmF, EFF and CF entries of the dictionary
  Cipher strings, streams, embedded;
  const char* qpdfStrings;  // qpdf's name of each method
  const char* qpdfStreams;
  const char* qpdfFiles;
};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// A one-page file with an embedded file and an information dictionary,
// encrypted with user password "user" and owner password "owner" (revision
// 4, 128-bit key) by the ciphers of kind.
std::string CraftFile(const FilterCase& kind) {
  const bool aes = kind.strings == kAES || kind.streams == kAES || kind.embedded == kAES;
  const std::string o = ComputeOwnerValue(ComputeOwnerRC4Key("owner", 16, true), "user", true);
  const std::string fileKey = ComputeFileKey("user", o, static_cast<uint32_t>(-4), kId0, true, 16, true);
  const std::string u = ComputeUserValue(fileKey, kId0, true);
  auto crypt = [&](Cipher cipher, int number, const std::string& data) {
    const std::string key = ComputeObjectKey(fileKey, number, 0, aes);
    if (cipher == kRC4) return RC4Crypt(key, data);
    if (cipher == kAES) return AESEncryptString(key, data);
    return data;
  };
  const std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" +
                 Hex(crypt(kind.strings, 1, "notes.txt")) + " 7 0 R] >> >> >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>"),
      StreamObj(4, "", crypt(kind.streams, 4, kContent)),
      Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
      Obj(6, "<< /Filter /Standard /V 4 /R 4 /Length 128 " + kind.filters + " /O " + Hex(o) + " /U " + Hex(u) +
                 " /P -4 >>"),
      Obj(7, "<< /Type /Filespec /F " + Hex(crypt(kind.strings, 7, "notes.txt")) + " /EF << /F 8 0 R >> >>"),
      StreamObj(8, "/Type /EmbeddedFile", crypt(kind.embedded, 8, "attached notes\n")),
      Obj(9, "<< /Title " + Hex(crypt(kind.strings, 9, "Crypt filters")) + " >>"),
  };
  return doctest::MakePdf(objects, "/Info 9 0 R /Encrypt 6 0 R /ID [" + Hex(kId0) + Hex(kId0) + "]").bytes;
}

std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string joined;
  for (std::string word; in >> word;) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// pdftotext's text of the copy qpdf decrypts with the user password; empty
// when either fails.
std::string DecryptedText(const std::string& file, const testsupport::ScratchDir& dir) {
  const std::string plain = (dir / "plain.pdf").string();
  const auto decrypted = RunOracle({"qpdf", "--password=user", "--decrypt", file, plain});
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  const auto text = RunOracle({"pdftotext", plain, "-"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  return decrypted.exitCode == 0 && text.exitCode == 0 ? text.out : std::string();
}

}  // namespace

TEST(FileTextCryptFilters, FilesWithFiltersOfTheirOwnReadAsTheLoadedDocument) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  const FilterCase cases[] = {
      {"plain strings, AES streams",
       "/StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >>", kPlain, kAES, kAES, "none",
       "AESv2", "AESv2"},
      {"RC4 strings, plain streams",
       "/StrF /StdCF /StmF /Identity /EFF /Identity /CF << /StdCF << /CFM /V2 /Length 16 >> >>", kRC4, kPlain,
       kPlain, "RC4", "none", "none"},
      {"only embedded files encrypted", "/EFF /Att /CF << /Att << /CFM /AESV2 /Length 16 >> >>", kPlain, kPlain,
       kAES, "none", "none", "AESv2"},
      {"a filter under another name", "/StrF /Own /StmF /Own /CF << /Own << /CFM /AESV2 /Length 16 >> >>", kAES,
       kAES, kAES, "AESv2", "AESv2", "AESv2"},
  };
  testsupport::ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  for (const FilterCase& kind : cases) {
    SCOPED_TRACE(kind.name);
    const std::string file = Put(dir, "crafted.pdf", CraftFile(kind));
    // qpdf reads the ciphers the file declares and opens it with the user
    // password; its decrypted copy gives pdftotext's text.
    const auto shown = RunOracle({"qpdf", "--password=user", "--show-encryption", file});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(std::string("string encryption method: ") + kind.qpdfStrings), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find(std::string("stream encryption method: ") + kind.qpdfStreams), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find(std::string("file encryption method: ") + kind.qpdfFiles), std::string::npos)
        << shown.out;
    const std::string oracle = DecryptedText(file, dir);
    EXPECT_EQ(Words(oracle), "Filters of their own Second line");

    for (const std::u16string password : {u"user", u"owner"}) {
      ASSERT_EQ(engine.OpenDocumentFile(Wide(file), password), 1);
      EXPECT_EQ(Utf16ToUtf8(engine.GetDocumentInfoItem(2)), "Crypt filters");
      for (int32_t kind : {0, 8}) {
        const std::u16string loaded = engine.ExtractPageText(kind);
        const std::u16string fromFile = engine.ReadFilePageText(Wide(file), password, 1, kind);
        EXPECT_EQ(engine.TakeLastError(), 0) << kind;
        EXPECT_EQ(fromFile, loaded) << kind;
        EXPECT_EQ(Words(Utf16ToUtf8(fromFile)), Words(oracle)) << kind;
      }
    }
    // A wrong password opens it neither way, even where strings and streams
    // are plain.
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"wrong", 1, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), 404);
    TCorvanPDFLibrary1111 refused;
    EXPECT_EQ(refused.OpenDocumentFile(Wide(file), u"wrong"), 0);
    EXPECT_EQ(refused.TakeLastError(), 404);
  }
}

// A file whose only encrypted data is its attachments, by a filter to be
// opened with the password (AuthEvent EFOpen), opens without a password, as
// pdftotext opens it, both loaded and read straight from the file; one whose
// strings or streams are encrypted besides keeps asking for it.
TEST(FileTextCryptFilters, OnlyAttachmentsForOpeningThemNeedNoPassword) {
  REQUIRE_PROGRAM("pdftotext");
  const std::string attachments = "/CF << /Att << /CFM /AESV2 /Length 16 /AuthEvent /EFOpen >> >>";
  const FilterCase opens{"attachments only", "/EFF /Att " + attachments, kPlain, kPlain, kAES, "", "", ""};
  const FilterCase asks{"streams too", "/StmF /Att /EFF /Att " + attachments, kPlain, kAES, kAES, "", "", ""};
  testsupport::ScratchDir dir;
  const std::string file = Put(dir, "attachments.pdf", CraftFile(opens));
  const auto oracle = RunOracle({"pdftotext", file, "-"});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  ASSERT_EQ(Words(oracle.out), "Filters of their own Second line");
  for (const std::u16string password : {u"", u"user"}) {
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), password), 1);
    EXPECT_EQ(Words(Utf16ToUtf8(engine.ExtractPageText(8))), Words(oracle.out));
    EXPECT_EQ(Words(Utf16ToUtf8(engine.ReadFilePageText(Wide(file), password, 1, 8))), Words(oracle.out));
    EXPECT_EQ(engine.TakeLastError(), 0);
  }
  const std::string asking = Put(dir, "asking.pdf", CraftFile(asks));
  TCorvanPDFLibrary1111 engine;
  EXPECT_EQ(engine.OpenDocumentFile(Wide(asking), u""), 0);
  EXPECT_EQ(engine.TakeLastError(), 404);
  EXPECT_EQ(engine.ReadFilePageText(Wide(asking), u"", 1, 8), u"");
  EXPECT_EQ(engine.TakeLastError(), 404);
  ASSERT_EQ(engine.OpenDocumentFile(Wide(asking), u"user"), 1);
  EXPECT_EQ(Words(Utf16ToUtf8(engine.ExtractPageText(8))), Words(oracle.out));
}

// A version 2 dictionary without Length made with a 128-bit key: 40 bits by
// the standard, but such files mean 128. The loaded document tries 128 bits
// when 40 fail, and so does the fast reader.
TEST(FileTextCryptFilters, AMissingLengthOpensWith128BitKeysAsInTheDocument) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  const std::string o = ComputeOwnerValue(ComputeOwnerRC4Key("owner", 16, true), "user", true);
  const std::string fileKey = ComputeFileKey("user", o, static_cast<uint32_t>(-4), kId0, true, 16, true);
  const std::string u = ComputeUserValue(fileKey, kId0, true);
  const std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>"),
      StreamObj(4, "", RC4Crypt(ComputeObjectKey(fileKey, 4, 0, false), kContent)),
      Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
      Obj(6, "<< /Filter /Standard /V 2 /R 3 /O " + Hex(o) + " /U " + Hex(u) + " /P -4 >>"),
  };
  testsupport::ScratchDir dir;
  const std::string file =
      Put(dir, "nolength.pdf",
          doctest::MakePdf(objects, "/Encrypt 6 0 R /ID [" + Hex(kId0) + Hex(kId0) + "]").bytes);
  // qpdf opens it with 128 bits too (poppler refuses it); its decrypted
  // copy gives pdftotext's text.
  const std::string oracle = DecryptedText(file, dir);
  EXPECT_EQ(Words(oracle), "Filters of their own Second line");
  TCorvanPDFLibrary1111 engine;
  for (const std::u16string password : {u"user", u"owner"}) {
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), password), 1);
    const std::u16string loaded = engine.ExtractPageText(8);
    EXPECT_EQ(Words(Utf16ToUtf8(loaded)), Words(oracle));
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), password, 1, 8), loaded);
    EXPECT_EQ(engine.TakeLastError(), 0);
  }
  EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"wrong", 1, 8), u"");
  EXPECT_EQ(engine.TakeLastError(), 404);
}
