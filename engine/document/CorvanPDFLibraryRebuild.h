// Rebuilding a damaged cross-reference table: a raw scan of the file for
// "n g obj" headers and for the last trailer dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TStream;

class TOPLRawAnalyser {
public:
  // Scans stream from its start; replaces any earlier result.
  void Scan(TStream& stream);

  int32_t ObjectCount = 0;
  // Each 0 for an index outside 0 to ObjectCount - 1.
  int32_t ObjectNumberAt(int32_t index) const;
  int32_t GenerationAt(int32_t index) const;
  int64_t OffsetAt(int32_t index) const;
  // The text from the "<<" after the last "trailer" to the first ">>" within
  // 2048 bytes; empty when there is none.
  std::string TrailerText;
  // The highest object number an "n g R" reference in the file names,
  // among those the file could hold (a number above a quarter of its size
  // plus 1024 is none of its objects'); 0 when there is none.
  int32_t HighestReference = 0;

private:
  // Tests the window that ends two bytes after an "o" at file position
  // oPos; window holds the bytes from windowStart.
  void TestWindow(const char* window, int64_t length, int64_t windowStart);
  // Tests the window that ends with an "R" followed by a delimiter for a
  // reference, raising HighestReference to its number up to Most.
  void TestReference(const char* window, int64_t length, int64_t Most);

  std::vector<int32_t> objectNumbers_;
  std::vector<int32_t> generations_;
  std::vector<int64_t> offsets_;
};
