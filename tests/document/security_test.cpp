// The standard security handler: files encrypted here with the shared
// algorithms (and read back by qpdf), files encrypted by qpdf in every
// revision, permissions, missing identifiers and unencrypted metadata.
#include <gtest/gtest.h>

#include <cstdio>

#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"
#include "document_qpdf_view.h"
#include "document_test_helpers.h"

using namespace doctest;

namespace {

using testsupport::kPython;

// Writes each byte as two upper-case hex digits inside angle brackets, so "\x01\xAB" becomes
// "<01AB>". Reading through unsigned char keeps bytes above 0x7F from sign-extending, and the
// three-char buffer leaves room for snprintf's terminator.
std::string Hex(const std::string& bytes) {
  std::string out = "<";
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out + ">";
}

// Used as both elements of the trailer's /ID and as the identifier fed to the key derivation,
// unless a case turns withID off.
const std::string kId0 = "0123456789ABCDEF";
const std::string kSecret = "secret text";
const std::string kStreamData = "BT /F1 12 Tf (hidden) Tj ET";

// Describes one RC4-encrypted test file. pText and pValue are separate so a case can write P as an
// unsigned number while the key is still derived from the signed value.
struct RC4File {
  int version, revision, bits;
  std::string user, owner;
  std::string pText;     // P as written
  int32_t pValue;        // P as used for the key
  bool withID = true;
  std::string ownerValue = {};  // set by Make
};

// A file whose object 3 (a string) and 4 (a stream) are RC4-encrypted, with
// an indirect Encrypt dictionary as object 5.
std::string Make(RC4File& f) {
  // Revision 3 and above take the stronger branch of every shared derivation used below.
  const bool strong = f.revision >= 3;
  // The key length in bytes: 40 bits gives 5, 56 gives 7 and 128 gives 16.
  const int32_t n = f.bits / 8;
  // Without an identifier the key is derived from an empty ID, matching a file that writes no /ID
  // at all.
  const std::string id0 = f.withID ? kId0 : std::string();
  // An empty owner password falls back to the user password for the owner key.
  const std::string ownerKey = ComputeOwnerRC4Key(f.owner.empty() ? f.user : f.owner, n, strong);
  // The O value must exist before the file key, because ComputeFileKey takes it as input.
  f.ownerValue = ComputeOwnerValue(ownerKey, f.user, strong);
  // Casting to uint32_t makes a P of -4 feed the same bits as 4294967292. This lets the "P written
  // unsigned" case open with the same key.
  const std::string fileKey =
      ComputeFileKey(f.user, f.ownerValue, static_cast<uint32_t>(f.pValue), id0, true, n, strong);
  const std::string userValue = ComputeUserValue(fileKey, id0, strong);
  // Each object gets its own key from the file key, its object number and generation 0; the final
  // false selects the non-AES form.
  const std::string secret = RC4Crypt(ComputeObjectKey(fileKey, 3, 0, false), kSecret);
  const std::string data = RC4Crypt(ComputeObjectKey(fileKey, 4, 0, false), kStreamData);
  std::vector<std::string> objects = MinimalObjects();
  // The encrypted string is written in hex, so bytes such as parentheses or backslashes in the
  // ciphertext need no escaping.
  objects.push_back(Obj(3, Hex(secret)));
  objects.push_back(StreamObj(4, "", data));
  objects.push_back(Obj(5, "<< /Filter /Standard /V " + std::to_string(f.version) + " /R " +
                               std::to_string(f.revision) + " /Length " + std::to_string(f.bits) + " /O " +
                               Hex(f.ownerValue) + " /U " + Hex(userValue) + " /P " + f.pText + " >>"));
  const std::string id = f.withID ? "/ID [" + Hex(kId0) + Hex(kId0) + "]" : "";
  // The trailer points /Encrypt at object 5 and appends the /ID only when the case has one.
  return MakePdf(objects, "/Encrypt 5 0 R " + id).bytes;
}

// Checks that a loaded document hands back object 3 and stream 4 decrypted, equal to the plain
// text used in Make.
void ExpectPlain(TPDFDocument& doc) {
  EXPECT_EQ(Text(doc.LookupIndirectObject(3)), Text(doc.Store->NewString(kSecret, true)));
  TPDFObject* stream = doc.LookupIndirectObject(4);
  // 'S' is the kind tag for a stream; anything else means object 4 was not read as one.
  ASSERT_TRUE(stream && stream->KindTag() == 'S');
  EXPECT_EQ(static_cast<TPDFStream*>(stream)->Data(), kStreamData);
}

}  // namespace

TEST(StandardSecurity, PaddingAndOwnerValueRoundTrip) {
  EXPECT_EQ(PadPDFPassword(""), PDFPasswordPadding());
  // Padding follows the password directly. The test pins only the third byte of "ab" padded.
  EXPECT_EQ(PadPDFPassword("ab").substr(0, 3), std::string("ab\x28", 3));
  // A password longer than 32 bytes is cut to 32 and gets no padding.
  EXPECT_EQ(PadPDFPassword(std::string(40, 'x')), std::string(32, 'x'));
  for (bool strong : {false, true}) {
    const std::string key = ComputeOwnerRC4Key("owner", strong ? 16 : 5, strong);
    // Decrypting the O value with the owner key must give back the padded user password, for both
    // the weak and the strong derivation.
    EXPECT_EQ(RecoverUserPassword(key, ComputeOwnerValue(key, "user", strong), strong), PadPDFPassword("user"));
  }
  // ANSI conversion keeps é as one byte and maps € to its one-byte code. A character with no such
  // code becomes '?'.
  EXPECT_EQ(PasswordToAnsiBytes(u"a\u00e9\u20ac\u4e00"), "a\xe9\x80?");
  // 130 two-byte characters would take 260 bytes in UTF-8; the result is held to 127.
  EXPECT_EQ(PasswordToUTF8Bytes(std::u16string(130, u'\u00e9')).size(), 127u);
  // A 7-byte file key gives a 12-byte RC4 object key, five bytes longer than the file key.
  EXPECT_EQ(ComputeObjectKey(std::string(7, 'k'), 1, 0, false).size(), 12u);
  // The AES form of a 16-byte key stays at 16 bytes.
  EXPECT_EQ(ComputeObjectKey(std::string(16, 'k'), 1, 0, true).size(), 16u);
}

TEST(StandardSecurity, StrongPasswordsArePreparedAndNormalised) {
  struct Case {
    std::u16string password;
    std::string bytes;
  } cases[] = {
      {u"user", "user"},
      {u"\uFB01le", "file"},            // a ligature falls apart (form KC)
      {u"A\u030A", "\xC3\x85"},         // a base and its accent compose
      {u"\uFF21\u00A0b\u00AD", "A b"},  // full width; a no-break space; a soft hyphen is dropped
  };
  // The expected bytes go into the failure message, since the u16string password cannot be
  // streamed by gtest as text.
  for (const Case& c : cases) EXPECT_EQ(PasswordToUTF8Bytes(c.password), c.bytes) << c.bytes;
}

TEST(StandardSecurity, FilesEncryptedHereOpenWithTheirPasswords) {
  struct Case {
    const char* name;
    RC4File file;
    int32_t keyBits;
  } cases[] = {
      {"RC4 40-bit revision 2", {1, 2, 40, "user", "owner", "-4", -4}, 40},
      {"RC4 56-bit revision 3", {2, 3, 56, "user", "owner", "-4", -4}, 56},
      {"RC4 128-bit revision 3", {2, 3, 128, "user", "owner", "-3904", -3904}, 128},
      {"P written unsigned", {2, 3, 128, "user", "owner", "4294967292", -4}, 128},
  };
  // Each file is tried with four passwords. The user and owner passwords load with 0; the empty
  // and wrong ones fail with 1.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Make(c.file);
    struct Try {
      std::u16string password;
      int32_t result;
      bool user, owner;
    } tries[] = {{u"user", 0, true, false}, {u"owner", 0, false, true}, {u"", 1, false, false}, {u"wrong", 1, false, false}};
    for (const Try& t : tries) {
      TPDFDocument doc;
      ASSERT_EQ(Load(doc, bytes, t.password), t.result);
      // Only a successful load has state worth checking.
      if (t.result != 0) continue;
      EXPECT_EQ(doc.UserAccepted, t.user);
      EXPECT_EQ(doc.OwnerAccepted, t.owner);
      EXPECT_EQ(doc.EncryptionStatus(), 1);
      EXPECT_EQ(doc.EncryptionKeyBits(), c.keyBits);
      EXPECT_EQ(doc.EncryptionMethod(), 1);
      EXPECT_TRUE(doc.NeedsPassword());
      EXPECT_TRUE(doc.IsRestricted());
      ExpectPlain(doc);
      // The Encrypt dictionary's own strings stay as written.
      auto* encrypt = static_cast<TPDFDictionary*>(doc.LookupIndirectObject(5));
      // The Encrypt dictionary's O string is not run through decryption, so it must equal the
      // value Make computed.
      EXPECT_EQ(encrypt->StringValue("O"), c.file.ownerValue);
      // In every case this expects the signed P, including the case where P was written as
      // 4294967292.
      EXPECT_EQ(doc.PermissionFlags, -4 == c.file.pValue ? -4 : c.file.pValue);
    }
  }
}

TEST(StandardSecurity, QpdfReadsFilesEncryptedHere) {
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir dir;
  RC4File cases[] = {{1, 2, 40, "user", "owner", "-4", -4}, {2, 3, 56, "user", "owner", "-4", -4},
                     {2, 3, 128, "", "owner", "4294967292", -4}};
  for (RC4File& f : cases) {
    SCOPED_TRACE(f.bits);
    testsupport::WriteFileBytes(dir / "crafted.pdf", Make(f));
    // qpdf derives the owner key of keys shorter than 16 bytes its own way
    // (it disagrees on the owner password of the 56-bit file only); the file
    // key and U value agree.
    std::vector<std::string> passwords = {f.user};
    // Each password that qpdf accepts must let it print object 3 decrypted.
    if (f.bits != 56) passwords.push_back(f.owner);
    for (const std::string& password : passwords) {
      const auto shown = testsupport::RunOracle({"qpdf", "--password=" + password, "--show-object=3", (dir / "crafted.pdf").string()});
      EXPECT_EQ(shown.exitCode, 0) << password << " " << shown.err;
      EXPECT_NE(shown.out.find("secret text"), std::string::npos) << shown.out;
    }
  }
}

TEST(StandardSecurity, EmptyUserPasswordOpensWithoutAskingAndGivesFullAccessOnlyWithBoth) {
  // With both passwords empty the file opens with no prompt and, since the empty password also
  // matches the owner, with full access.
  RC4File f{2, 3, 128, "", "", "-4", -4};
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, Make(f)), 0);
  EXPECT_TRUE(doc.OpensWithoutPassword);
  EXPECT_TRUE(doc.FullAccess);
  EXPECT_FALSE(doc.NeedsPassword());
  EXPECT_FALSE(doc.IsRestricted());
  ExpectPlain(doc);

  // An empty user password with a real owner password still opens unprompted, but only as user, so
  // the document stays restricted.
  RC4File g{2, 3, 128, "", "owner", "-4", -4};
  TPDFDocument restricted;
  ASSERT_EQ(Load(restricted, Make(g)), 0);
  EXPECT_TRUE(restricted.OpensWithoutPassword);
  EXPECT_FALSE(restricted.FullAccess);
  EXPECT_TRUE(restricted.IsRestricted());
}

TEST(StandardSecurity, FileWithoutIdentifierKeepsItsEncryption) {
  // The key is made with an empty identifier; a copy saved from it must be
  // encrypted the same way, never written in the clear.
  RC4File f{1, 2, 40, "user", "owner", "-4", -4, false};
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, Make(f), u"user"), 0);
  EXPECT_EQ(doc.EncryptionStatus(), 1);
  // The trailer really has no /ID, so the key came from an empty identifier.
  EXPECT_EQ(doc.Trailer->FindValue("ID", false), nullptr);
  ExpectPlain(doc);
  TMemoryStream stream;
  ASSERT_TRUE(doc.SaveToStream(stream));
  const std::string saved = stream.DataString();
  // The saved bytes must not contain the secret in the clear.
  EXPECT_EQ(saved.find(kSecret), std::string::npos);
  TPDFDocument without;
  // A load result of 1 shows the saved copy still asks for a password.
  EXPECT_EQ(Load(without, saved), 1);
  TPDFDocument again;
  ASSERT_EQ(Load(again, saved, u"user"), 0);
  ExpectPlain(again);
  // The password is not kept once the key is derived.
  EXPECT_TRUE(again.AcceptedPassword.empty());
  // The user password is also cleared from the security settings.
  EXPECT_TRUE(again.Security.UserPassword.empty());
}

TEST(StandardSecurity, UnknownHandlersAreRefusedWithTheirOwnError) {
  struct Case {
    const char* name;
    std::string encrypt;
  } cases[] = {
      {"other filter", "<< /Filter /Other /V 1 /R 2 /O <00> /U <00> /P -4 >>"},
      {"unknown revision", "<< /Filter /Standard /V 1 /R 7 /O <00> /U <00> /P -4 >>"},
      {"version 4 with an unknown crypt filter",
       "<< /Filter /Standard /V 4 /R 4 /StrF /X /StmF /X /CF << /X << /CFM /Rot13 >> >> /O <00> /U <00> /P -4 >>"},
      {"revision 6 with AESV2", "<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = MinimalObjects();
    objects.push_back(Obj(5, c.encrypt));
    const std::string bytes = MakePdf(objects, "/Encrypt 5 0 R /ID [<00><00>]").bytes;
    // No password can open such a file: it is refused as unreadable, with
    // its own reason, not as a password error.
    for (const std::u16string password : {u"", u"x"}) {
      TPDFDocument doc;
      // Result 2 is the unreadable-file outcome, separate from the password failure 1.
      EXPECT_EQ(Load(doc, bytes, password), 2);
      EXPECT_NE(doc.LoadError.find("Unsupported security handler"), std::string::npos) << doc.LoadError;
    }
    // Reading only the cross reference, with no password attempt, is enough for the status to
    // report 2 and the method 0.
    TPDFDocument doc;
    doc.FileData = bytes;
    ASSERT_TRUE(doc.ReadCrossReference());
    EXPECT_EQ(doc.EncryptionStatus(), 2);
    EXPECT_EQ(doc.EncryptionMethod(), 0);
  }
}

namespace {

// A plain file with a text string, a content stream and an XMP stream.
std::string PlainFile() {
  // Object 3 holds the secret as a literal string and object 5 is an XMP stream. This lets qpdf's
  // --cleartext-metadata cases be told apart from fully encrypted ones.
  return MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /Secret 3 0 R /Content 4 0 R >>"),
                  Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>"), Obj(3, "(" + kSecret + ")"),
                  StreamObj(4, "", kStreamData), StreamObj(5, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>")},
                 "/ID [<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]")
      .bytes;
}

}  // namespace

TEST(StandardSecurity, FilesEncryptedByQpdfDecryptAsQpdfDoes) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "plain.pdf", PlainFile());
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int32_t method, keyBits;
    bool revision6;
  } cases[] = {
      {"RC4 40-bit R2", {"40"}, 1, 40, false},
      {"RC4 128-bit R3", {"128", "--use-aes=n"}, 1, 128, false},
      {"RC4 128-bit R4", {"128", "--use-aes=n", "--force-V4"}, 1, 128, false},
      {"AES-128 R4", {"128", "--use-aes=y"}, 2, 128, false},
      {"AES-128 R4 clear metadata", {"128", "--use-aes=y", "--cleartext-metadata"}, 2, 128, false},
      {"AES-256 R5", {"256", "--force-R5"}, 3, 256, false},
      {"AES-256 R6", {"256"}, 3, 256, true},
      {"AES-256 R6 clear metadata", {"256", "--cleartext-metadata"}, 3, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // --allow-weak-crypto lets qpdf write the RC4 cases. "view" and "master" are the user and
    // owner passwords.
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "view", "master"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // "--" ends qpdf's encryption options before the input and output paths.
    argv.insert(argv.end(), {"--", (dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
    const auto made = testsupport::RunOracle(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = testsupport::ReadFileBytes(dir / "enc.pdf");
    // qpdf's view of every object, read with the user password, is the reference each load is
    // compared with.
    const QpdfView view = ReadQpdfView(dir / "enc.pdf", "view");
    ASSERT_TRUE(view.ok);
    for (const std::u16string password : {u"view", u"master"}) {
      TPDFDocument doc;
      ASSERT_EQ(Load(doc, bytes, password), 0);
      EXPECT_EQ(doc.EncryptionMethod(), c.method);
      EXPECT_EQ(doc.EncryptionKeyBits(), c.keyBits);
      EXPECT_EQ(doc.IsRevision6(), c.revision6);
      // Only the owner password makes the document report owner access.
      EXPECT_EQ(doc.OwnerAccepted, password == u"master");
      const ViewComparison cmp = CompareWithQpdf(doc, view);
      EXPECT_GE(cmp.objects, 5);
      EXPECT_EQ(cmp.differing, 0) << cmp.firstDifferences;
      // Unencrypted metadata is read as written.
      bool sawSecret = false, sawMetadata = false;
      for (const auto& entry : doc.IndObjs) {
        TPDFObject* obj = entry->GetObject();
        // Decrypting is no change of the document.
        EXPECT_FALSE(entry->IsChanged()) << entry->ObjectNumber;
        if (obj->KindTag() == 's' && static_cast<TPDFString*>(obj)->Value() == kSecret) sawSecret = true;
        // For a metadata stream, the decoded XML must be the plain XMP whether or not qpdf left it
        // unencrypted.
        if (obj->KindTag() == 'S' && static_cast<TPDFStream*>(obj)->Dictionary()->TypeName() == "Metadata")
        {
          std::string xml;
          static_cast<TPDFStream*>(obj)->Decode(xml);
          sawMetadata = xml == "<x:xmpmeta/>";
        }
      }
      EXPECT_TRUE(sawSecret);
      EXPECT_TRUE(sawMetadata);
    }
    // Both a missing and a wrong password must fail with 1 in every revision.
    for (const std::u16string password : {u"", u"wrong"}) {
      TPDFDocument doc;
      EXPECT_EQ(Load(doc, bytes, password), 1);
    }
  }
}

TEST(StandardSecurity, LongPasswordsAreCutTo127Bytes) {
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "plain.pdf", PlainFile());
  // qpdf sets a 127-byte user password for an AES-256 file.
  const std::string password(127, 'b');
  const auto made = testsupport::RunOracle({"qpdf", "--encrypt", password, "master", "256", "--",
                                            (dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string bytes = testsupport::ReadFileBytes(dir / "enc.pdf");
  TPDFDocument doc;
  // The three extra characters fall past byte 127 and are dropped, so the password still matches.
  EXPECT_EQ(Load(doc, bytes, std::u16string(127, u'b') + u"xyz"), 0);
  EXPECT_TRUE(doc.UserAccepted);
  TPDFDocument shorter;
  // One byte short no longer matches.
  EXPECT_EQ(Load(shorter, bytes, std::u16string(126, u'b')), 1);
}

TEST(StandardSecurity, PermsReplacesPermissionsOnlyWhenItChecksOut) {
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "plain.pdf", PlainFile());
  const auto made = testsupport::RunOracle({"qpdf", "--encrypt", "view", "master", "256", "--",
                                            (dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string bytes = testsupport::ReadFileBytes(dir / "enc.pdf");
  TPDFDocument original;
  ASSERT_EQ(Load(original, bytes, u"view"), 0);
  // Revision 6 uses a 32-byte file key.
  ASSERT_EQ(original.FileKey.size(), 32u);
  EXPECT_EQ(original.Security.Permissions, -4);
  const size_t at = bytes.find("/Perms <");
  ASSERT_NE(at, std::string::npos);

  // Permissions -60 with the check bytes, encrypted with the file key; and
  // a block that decrypts to bytes without them.
  std::string block = std::string("\xC4\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) + "Tadb" + std::string(4, '\0');
  std::string checked;
  // The block is 8 + 4 + 4 = 16 bytes, one AES block, encrypted with a zero IV so it can stand in
  // for /Perms.
  ASSERT_EQ(AESEncryptCBC(original.FileKey, std::string(16, '\0'), block, checked), 0);
  struct Case {
    const char* name;
    std::string perms;
    int32_t permissions;
  } cases[] = {{"checks out", checked, -60}, {"no check bytes", std::string(16, '\0'), -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = bytes;
    // at + 7 is the '<' of "/Perms <". The 34 characters replaced are the 16-byte value as 32 hex
    // digits plus its two angle brackets, which Hex writes in the same form.
    patched.replace(at + 7, 34, Hex(c.perms));
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, patched, u"view"), 0);
    EXPECT_EQ(doc.Security.Permissions, c.permissions);
    // PermissionFlags stays at -4 in both cases; only Security.Permissions takes the value from
    // /Perms.
    EXPECT_EQ(doc.PermissionFlags, -4);
  }
}
