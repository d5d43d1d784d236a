#include "tests/support/pe_builder.h"

#include <algorithm>

namespace morvane::test {
namespace {

void Put(std::string& out, std::size_t at, const void* data, std::size_t size) {
  if (out.size() < at + size) out.resize(at + size, '\0');
  out.replace(at, size, static_cast<const char*>(data), size);
}

void PutU16(std::string& out, std::size_t at, std::uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  Put(out, at, b, 2);
}

void PutU32(std::string& out, std::size_t at, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  Put(out, at, b, 4);
}

}  // namespace

std::size_t SectionTableOffset(const PeSpec& spec) {
  return static_cast<std::size_t>(spec.e_lfanew) + 24 + spec.optional_header_size;
}

std::string BuildPe(const PeSpec& spec) {
  std::string out(64, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  PutU32(out, 60, static_cast<std::uint32_t>(spec.e_lfanew));
  const std::size_t lfanew = static_cast<std::uint32_t>(spec.e_lfanew);
  Put(out, lfanew, "PE\0\0", 4);
  PutU16(out, lfanew + 4, 0x8664);
  const auto count = spec.number_of_sections >= 0 ? static_cast<std::uint16_t>(spec.number_of_sections)
                                                  : static_cast<std::uint16_t>(spec.sections.size());
  PutU16(out, lfanew + 6, count);
  PutU16(out, lfanew + 20, spec.optional_header_size);
  const std::size_t table = SectionTableOffset(spec);
  if (out.size() < table) out.resize(table, '\0');
  std::size_t end = table + 40 * spec.sections.size();
  for (std::size_t i = 0; i < spec.sections.size(); ++i) {
    const auto& s = spec.sections[i];
    const std::size_t entry = table + 40 * i;
    char name[8] = {};
    std::copy_n(s.name.data(), std::min<std::size_t>(8, s.name.size()), name);
    Put(out, entry, name, 8);
    PutU32(out, entry + 16, s.raw_size);
    PutU32(out, entry + 20, s.raw_pointer);
  }
  if (out.size() < end) out.resize(end, '\0');
  for (const auto& s : spec.sections) {
    if (!s.bytes.empty()) {
      Put(out, s.raw_pointer, s.bytes.data(), s.bytes.size());
      end = std::max(end, static_cast<std::size_t>(s.raw_pointer) + s.bytes.size());
    }
  }
  if (out.size() < end) out.resize(end, '\0');
  out += spec.overlay;
  if (spec.total_size != 0) out.resize(spec.total_size, '\0');
  return out;
}

std::string SamplePe() {
  PeSpec spec;
  std::string text(0x200, '\x90');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(0xC3 + i % 5);
  std::string rdata;
  for (int i = 0; i < 0x100; ++i) rdata += "Hello, histogram! "[i % 18];
  std::string data(0x100, '\0');
  for (std::size_t i = 0; i < data.size(); i += 4) data[i] = static_cast<char>(i);
  spec.sections = {{".text", 0x200, 0x200, text}, {".rdata", 0x100, 0x400, rdata}, {".data", 0x100, 0x500, data}};
  spec.overlay = std::string(0x40, '\xAB');
  return BuildPe(spec);
}

}  // namespace morvane::test
