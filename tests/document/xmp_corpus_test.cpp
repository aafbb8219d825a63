// Real packets: the metadata of corpus PDFs (as pdfinfo prints it) is loaded,
// one property changed and the packet written again. xmllint must read what
// we write, find every original property in it, and agree with the author
// we read back.
#include <filesystem>
#include <string>
#include <vector>

#include "CorvanPDFLibraryXMP.h"
#include "MSXML.h"
#include "TestSupport.h"

namespace {

const std::string kCreatorItem =
    "/*[local-name()='xmpmeta']/*[local-name()='RDF']/*[local-name()='Description']/*[local-name()='creator']/*[local-"
    "name()='%s']/*[local-name()='li'][1]/node()[1]";

std::string Query(const std::string& packet, const std::string& expression, int* exitCode = nullptr) {
  auto r = testsupport::RunOracle({"xmllint", "--xpath", expression, "-"}, packet, 30);
  if (exitCode) *exitCode = r.exitCode;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::string CreatorQuery(const char* container) {
  std::string q = kCreatorItem;
  q.replace(q.find("%s"), 2, container);
  return "string(" + q + ")";
}

TEST(XMPCorpus, RealPacketsSurviveARewrite) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("xmllint");
  REQUIRE_PROGRAM("pdfinfo");
  int checked = 0;
  for (const char* folder : {"py-pdf", "format-corpus", "pdfium"}) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      if (checked >= 40) break;
      auto info = testsupport::RunOracle({"pdfinfo", "-meta", file.string()}, {}, 30);
      const std::string& packet = info.out;
      if (info.exitCode != 0 || packet.find("xmpmeta") == std::string::npos ||
          packet.find("<!DOCTYPE") != std::string::npos)
        continue;
      int status = 0;
      const std::string count = Query(packet, "count(/*[local-name()='xmpmeta']//*)", &status);
      if (status != 0) continue;  // xmllint does not read it either
      SCOPED_TRACE(file.filename().string());
      ++checked;

      TCorvanPDFLibraryXMP xmp;
      xmp.LoadFromString(packet);
      std::string expected = Query(packet, CreatorQuery("Seq"));
      if (expected.empty()) expected = Query(packet, CreatorQuery("Bag"));
      if (!expected.empty()) {
        EXPECT_EQ(Utf16ToUtf8(xmp.Author()), expected);
      }

      xmp.SetProducer(u"Rewritten");
      const std::string saved = xmp.SaveToString();
      ASSERT_FALSE(saved.empty());
      EXPECT_EQ(Query(saved, "normalize-space(//*[local-name()='Producer' and "
                             "namespace-uri()='http://ns.adobe.com/pdf/1.3/'][last()])"),
                "Rewritten");
      // Every element of the original is still there, plus at most the
      // new pdf:Producer (and a description for it).
      const int before = std::stoi(count);
      const int after = std::stoi(Query(saved, "count(/*[local-name()='xmpmeta']//*)"));
      EXPECT_GE(after, before);
      EXPECT_LE(after, before + 2);
      if (packet.find("<?xpacket end=") != std::string::npos) {
        EXPECT_NE(saved.find(std::string(1023, ' ') + "\n<?xpacket end="), std::string::npos);
      }
    }
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
