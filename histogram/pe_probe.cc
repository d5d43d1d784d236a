#include "histogram/pe_probe.h"

#include "platform/files.h"

namespace morvane {
namespace {

constexpr std::int64_t kLfanewOffset = 60;
constexpr std::int64_t kSectionEntrySize = 40;

// Position of section-table entry `index`: e_lfanew + 24 +
// SizeOfOptionalHeader + 40 * index, from sign-extended fields in 64-bit
// arithmetic (no overflow is possible from 32- and 16-bit inputs).
std::int64_t EntryOffset(InputFile& file, std::int64_t index) {
  const std::int64_t lfanew = file.ReadI32(kLfanewOffset);
  const std::int64_t optional_size = file.ReadI16(lfanew + 20);
  return lfanew + 24 + optional_size + kSectionEntrySize * index;
}

struct RawData {
  std::int64_t size;     // SizeOfRawData, sign-extended
  std::int64_t pointer;  // PointerToRawData, sign-extended
};

RawData ReadRawData(InputFile& file, std::int64_t index) {
  const std::int64_t entry = EntryOffset(file, index);
  return {file.ReadI32(entry + 16), file.ReadI32(entry + 20)};
}

}  // namespace

ProbeState& Probe() {
  static ProbeState state;
  return state;
}

void ResetProbe() { Probe() = ProbeState{}; }

bool IsPEFile(const std::string& path) {
  InputFile file(path);
  return file.ReadU16(0) == 0x5A4D;
}

std::int16_t GetSectionCount(const std::string& path) {
  auto& cached = Probe().CachedSectionCount;
  if (cached >= 0) return cached;
  InputFile file(path);
  const std::int64_t lfanew = file.ReadI32(kLfanewOffset);
  const std::int16_t count = file.ReadI16(lfanew + 6);
  if (count >= 0) cached = count;
  return count;
}

bool HasRestData(const std::string& path) {
  const std::int16_t count = GetSectionCount(path);
  InputFile file(path);
  const RawData last = ReadRawData(file, static_cast<std::int64_t>(count) - 1);
  return last.pointer + last.size < file.Length();
}

std::optional<DataRange> ReadSectionData(const std::string& path, std::int16_t index) {
  InputFile file(path);
  const RawData raw = ReadRawData(file, index);
  // A size of 0, or one that reads as negative, means no raw data.
  if (raw.size <= 0) return std::nullopt;
  return DataRange{raw.pointer, raw.size};
}

std::optional<DataRange> ReadRestData(const std::string& path) {
  const std::int16_t count = GetSectionCount(path);
  InputFile file(path);
  const RawData last = ReadRawData(file, static_cast<std::int64_t>(count) - 1);
  const std::int64_t end = last.pointer + last.size;
  const std::int64_t length = file.Length();
  if (end >= length) return std::nullopt;
  // `end` may lie before the start of the file; those bytes count as zeros.
  return DataRange{end, length - end};
}

std::string GetSectionName(const std::string& path, std::int16_t index) {
  InputFile file(path);
  char raw[8];
  file.ReadAt(EntryOffset(file, index), raw, sizeof raw);
  std::string name;
  for (char c : raw) {
    if (c != '\0') name += c;
  }
  return name;
}

int HistogramSectionCount(const std::string& path) {
  if (!IsPEFile(path)) return 0;
  const int count = GetSectionCount(path);
  if (count <= 0) return 0;
  return count < kMaxSectionHistograms ? count : kMaxSectionHistograms;
}

int ExtraHistogramCount(const std::string& path) {
  const int sections = HistogramSectionCount(path);
  if (sections == 0) return 0;
  return sections + (HasRestData(path) ? 1 : 0);
}

}  // namespace morvane
