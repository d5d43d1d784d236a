// Writes Portable Executables for the benchmarks, without the internet:
//   make_pe FILE           a 6.5 KB PE with .text, .rdata, .data and bytes
//                          after the last section (five histograms)
//   make_pe --corpus DIR N N PE files of 2 to 9 sections and 4 to 200 KB,
//                          with code-like, text, table and zero-filled data
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Section {
  std::string name;
  std::string bytes;
};

void Put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Headers, a section table and the sections at 512-byte aligned offsets,
// then `overlay`.
std::string BuildPe(const std::vector<Section>& sections, const std::string& overlay) {
  constexpr std::size_t kLfanew = 0x80;
  constexpr std::uint16_t kOptionalSize = 0xF0;
  const std::size_t table = kLfanew + 24 + kOptionalSize;
  std::string pe(0x400, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32(pe, 0x3C, kLfanew);
  pe.replace(kLfanew, 4, std::string("PE\0\0", 4));
  Put16(pe, kLfanew + 4, 0x8664);
  Put16(pe, kLfanew + 6, static_cast<std::uint16_t>(sections.size()));
  Put16(pe, kLfanew + 20, kOptionalSize);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t entry = table + 40 * i;
    const std::size_t size = (sections[i].bytes.size() + 511) / 512 * 512;
    pe.replace(entry, sections[i].name.size(), sections[i].name);
    Put32(pe, entry + 16, static_cast<std::uint32_t>(size));
    Put32(pe, entry + 20, static_cast<std::uint32_t>(pe.size()));
    std::string data = sections[i].bytes;
    data.resize(size, '\0');
    pe += data;
  }
  return pe + overlay;
}

// Bytes that look like x86 code: common opcodes often, the rest seldom.
std::string CodeLike(std::mt19937& rng, std::size_t n) {
  static const unsigned char common[] = {0x48, 0x89, 0x8B, 0xE8, 0x0F, 0x85, 0x84, 0xC3, 0x83, 0xFF, 0x00, 0x24, 0x44, 0x4C};
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 3 != 0 ? common[rng() % sizeof common] : rng() & 0xFF);
  return s;
}

std::string TextLike(std::mt19937& rng, std::size_t n) {
  static const char* words[] = {"kernel32.dll", "GetProcAddress", "LoadLibraryW", "%s: %d\n", "error",
                                "CreateFileW", "memcpy", "HeapAlloc", "Software\\Wine", "\0\0\0\0"};
  std::string s;
  while (s.size() < n) s += words[rng() % (sizeof words / sizeof words[0])];
  s.resize(n);
  return s;
}

std::string TableLike(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) Put32(s, i, 0x40001000u + static_cast<std::uint32_t>(rng() % 0x40000));
  return s;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string SmallPe() {
  std::mt19937 rng(5);
  return BuildPe({{".text", CodeLike(rng, 0x800)}, {".rdata", TextLike(rng, 0x600)}, {".data", TableLike(rng, 0x300)}},
                 CodeLike(rng, 0x400));
}

std::string CorpusPe(unsigned seed) {
  std::mt19937 rng(seed);
  static const char* names[] = {".text", ".rdata", ".data", ".pdata", ".xdata", ".idata", ".reloc", ".rsrc", ".tls"};
  const std::size_t count = 2 + rng() % 8;
  // Sizes spread so that most files are small and a few reach ~200 KB.
  const std::size_t scale = std::size_t{512} << (rng() % 7);
  std::vector<Section> sections;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = 64 + rng() % (scale * (i == 0 ? 8 : 2));
    std::string bytes = i == 0 ? CodeLike(rng, n) : (i % 2 ? TextLike(rng, n) : TableLike(rng, n));
    sections.push_back({names[i], bytes});
  }
  return BuildPe(sections, rng() % 2 ? CodeLike(rng, rng() % 4096) : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return WriteFile(argv[1], SmallPe()) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "--corpus") == 0) {
    const unsigned long n = std::strtoul(argv[3], nullptr, 10);
    for (unsigned long i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/pe%04lu.dll", i);
      if (!WriteFile(argv[2] + std::string(name), CorpusPe(static_cast<unsigned>(i) + 1))) return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s FILE | --corpus DIR N\n", argv[0]);
  return 2;
}
