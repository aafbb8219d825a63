// Small PDF files built by the fast reader's and the form's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace smarttest {

inline std::string Pad10(int64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%010lld", static_cast<long long>(v));
  return buffer;
}

struct FileSpec {
  std::vector<std::string> bodies;   // object i + 1
  std::string junk;                  // bytes before the header
  std::string header = "%PDF-1.7\n";
  bool offsetsFromHeader = false;
  int firstNumber = 0;               // of the table's subsection
  std::string trailerExtra;
  std::string beforeXRef;            // written between the objects and the table
};

// A file with one classic table; object i + 1 holds bodies[i].
inline std::string Build(const FileSpec& spec) {
  std::string out = spec.junk + spec.header;
  const int64_t base = spec.offsetsFromHeader ? static_cast<int64_t>(spec.junk.size()) : 0;
  std::vector<int64_t> offsets;
  for (size_t i = 0; i < spec.bodies.size(); ++i) {
    offsets.push_back(static_cast<int64_t>(out.size()) - base);
    out += std::to_string(i + 1) + " 0 obj\n" + spec.bodies[i] + "\nendobj\n";
  }
  out += spec.beforeXRef;
  const int64_t xref = static_cast<int64_t>(out.size()) - base;
  out += "xref\n" + std::to_string(spec.firstNumber) + " " + std::to_string(spec.bodies.size() + 1) + "\n";
  out += "0000000000 65535 f \n";
  for (int64_t o : offsets) out += Pad10(o) + " 00000 n \n";
  out += "trailer\n<< /Size " + std::to_string(spec.bodies.size() + 1) + " /Root 1 0 R" + spec.trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}


}  // namespace smarttest
