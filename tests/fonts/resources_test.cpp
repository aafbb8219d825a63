// Resource blobs: what tools/embed_resource.py packs, the engine unpacks to
// the same bytes; a blob that is cut short, lies about its size or is not a
// zlib stream is refused with a conversion error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CorvanResources.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "../core/stream_test_helpers.h"

namespace {

using testsupport::kPython;

TCorvanResource Over(const std::string& blob) {
  const auto* begin = reinterpret_cast<const unsigned char*>(blob.data());
  return {begin, begin + blob.size()};
}

// The size header: the size as 8 bytes, least significant first.
std::string SizeHeader(uint64_t size) {
  std::string header;
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<char>(size >> (8 * i)));
  return header;
}

// The embedding tool's blob of data, made through its own command line
// (stored as it is, or compressed).
std::string Packed(const std::string& data, bool stored = false) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.bin", data);
  std::vector<std::string> command{kPython, std::string(CORVAN_SOURCE_DIR) + "/tools/embed_resource.py"};
  if (stored) command.push_back("--stored");
  command.push_back((dir / "in.bin").string());
  command.push_back((dir / "out.blob").string());
  const auto r = testsupport::RunOracle(command);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return testsupport::ReadFileBytes(dir / "out.blob");
}

TEST(ResourceBlobs, WhatTheToolPacksUnpacksToTheSameBytes) {
  REQUIRE_PROGRAM(kPython);
  for (const bool stored : {false, true})
    for (const std::string& data : {std::string(), std::string("x"), streamtest::SampleBytes(300000, 7)}) {
      SCOPED_TRACE(testing::Message() << (stored ? "stored " : "compressed ") << data.size());
      const std::string blob = Packed(data, stored);
      ASSERT_GE(blob.size(), 8u);
      EXPECT_EQ(blob.substr(0, 8), SizeHeader(data.size() | (stored ? kStoredResource : 0)));
      if (stored) {
        EXPECT_EQ(blob.substr(8), data);
      }
      EXPECT_EQ(LoadCorvanResource(Over(blob)), data);
    }
}

TEST(ResourceBlobs, DamagedBlobsAreRefused) {
  REQUIRE_PROGRAM(kPython);
  const std::string data = streamtest::SampleBytes(5000, 3);
  const std::string blob = Packed(data);
  const std::string stream = blob.substr(8);
  const struct {
    const char* what;
    std::string blob;
  } cases[] = {
      {"empty", std::string()},
      {"header cut short", blob.substr(0, 5)},
      {"header without a stream", SizeHeader(data.size())},
      {"stream cut short", blob.substr(0, blob.size() / 2)},
      {"size one too small", SizeHeader(data.size() - 1) + stream},
      {"size one too large", SizeHeader(data.size() + 1) + stream},
      {"size beyond any limit", SizeHeader(UINT64_MAX) + stream},
      {"not a zlib stream", SizeHeader(data.size()) + data},
      {"stored, cut short", SizeHeader(data.size() | kStoredResource) + data.substr(1)},
      {"stored, with a byte more", SizeHeader(data.size() | kStoredResource) + data + "x"},
  };
  for (const auto& c : cases) EXPECT_THROW(LoadCorvanResource(Over(c.blob)), EConvertError) << c.what;
}

}  // namespace
