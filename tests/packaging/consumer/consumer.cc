// A program that builds on the installed library alone: it analyses FILE
// from the file and from the same bytes in memory, prints the JSON line of
// the analysis (the program's -j line), and checks cancelling and progress
// on the calling thread. Exit 0 when every check held.
#include <morvane/morvane.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "consumer: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: consumer FILE\n";
    return 2;
  }
  const std::string path = argv[1];

  morvane::AnalyzeOptions options;
  options.sha256 = true;
  options.profile = true;  // the program's -j line carries the entropy profile
  morvane::FileAnalysis from_file;
  if (morvane::AnalyzeFile(path, options, &from_file) != morvane::AnalyzeStatus::kOk) {
    std::cerr << "consumer: " << path << ": " << morvane::ErrorMessage(from_file) << '\n';
    return 1;
  }
  const std::string json = morvane::HistogramsJson(from_file, morvane::JsonLayout::kOneLine);
  std::cout << json << '\n';

  // The same bytes in memory, under the same name: the same document.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  morvane::FileAnalysis from_memory;
  Check(morvane::AnalyzeBytes(bytes.data(), bytes.size(), path, options, &from_memory) == morvane::AnalyzeStatus::kOk,
        "the bytes in memory could not be analysed");
  Check(morvane::HistogramsJson(from_memory, morvane::JsonLayout::kOneLine) == json,
        "the bytes in memory give another document than the file");

  // One counting thread: every report on this thread, the last one complete.
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  std::uint64_t last_done = 0;
  std::uint64_t last_total = 1;
  int reports = 0;
  morvane::AnalyzeOptions one_thread;
  one_thread.threads = 1;
  one_thread.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    last_done = done;
    last_total = total;
    ++reports;
  };
  morvane::FileAnalysis counted;
  Check(morvane::AnalyzeFile(path, one_thread, &counted) == morvane::AnalyzeStatus::kOk, "threads = 1 failed");
  Check(reports > 0 && !elsewhere && last_done == last_total,
        "progress came from another thread or did not end with done == total");

  // A cancelled analysis says so.
  std::atomic<bool> cancel{true};
  morvane::AnalyzeOptions cancelled;
  cancelled.cancel = &cancel;
  morvane::FileAnalysis stopped;
  Check(morvane::AnalyzeFile(path, cancelled, &stopped) == morvane::AnalyzeStatus::kCancelled,
        "a cancelled analysis did not return kCancelled");
  Check(morvane::ErrorMessage(stopped) == "cancelled", "a cancelled analysis has another message");

  // A missing file: what failed and the system's reason.
  morvane::FileAnalysis missing;
  Check(morvane::AnalyzeFile(path + ".missing", options, &missing) == morvane::AnalyzeStatus::kCantOpen &&
            morvane::ErrorMessage(missing).rfind("can't open: ", 0) == 0 && missing.error != 0,
        "a missing file is not reported as can't open with the system's reason");

  // Drawing and encoding in memory.
  const morvane::HistogramImages images = morvane::DrawHistograms(from_file, morvane::BarScale::kLinear);
  std::string png;
  Check(!images.images.empty() &&
            morvane::EncodeImage(images.images[0], morvane::ImageFormat::kPng, 10, &png) && png.size() > 8 &&
            png.compare(1, 3, "PNG") == 0,
        "the first histogram could not be drawn and encoded as PNG");

  Check(std::string(MORVANE_VERSION_STRING) == std::to_string(MORVANE_VERSION_MAJOR) + "." +
                                                   std::to_string(MORVANE_VERSION_MINOR) + "." +
                                                   std::to_string(MORVANE_VERSION_PATCH),
        "the version macros disagree");
  return failures == 0 ? 0 : 1;
}
