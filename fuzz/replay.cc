#include "fuzz/replay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace morvane::fuzz {

std::vector<std::string> CorpusFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool ReplayFile(FuzzEntry entry, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  SetFuzzInputName(path);
  entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  SetFuzzInputName("");
  return true;
}

const FuzzTarget* FindFuzzTarget(const std::string& name) {
  for (const FuzzTarget& target : kFuzzTargets) {
    if (name == target.name) return &target;
  }
  return nullptr;
}

}  // namespace morvane::fuzz
