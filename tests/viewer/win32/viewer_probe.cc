// A helper of the real-window test of the Windows viewer, run under Wine on
// the same desktop as the program it watches.
//   viewer_probe readout
//     Prints the text of the visible tool tip owned by a window titled
//     "morvane"; exit code 1 when there is none.
//   viewer_probe profile FILE K OUT.bmp
//     Writes the entropy profile picture of FILE with the range of its
//     histogram K marked, as the viewer should show it after E.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/render/profile_image.h"
#include "morvane/morvane.h"

namespace {

struct Found {
  std::wstring text;
  bool any = false;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != L"tooltips_class32" || !IsWindowVisible(window)) return TRUE;
  HWND owner = GetWindow(window, GW_OWNER);
  wchar_t title[16] = {};
  if (owner == nullptr || GetWindowTextW(owner, title, 16) == 0 || std::wstring(title) != L"morvane") return TRUE;
  wchar_t text[1024] = {};
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                          &length) == 0) {
    return TRUE;
  }
  found->text.assign(text);
  found->any = true;
  return FALSE;
}

int Readout() {
  Found found;
  EnumWindows(&VisitWindow, reinterpret_cast<LPARAM>(&found));
  if (!found.any) return 1;
  std::string out;
  for (const wchar_t c : found.text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  std::printf("%s\n", out.c_str());
  return 0;
}

int Profile(const std::string& file, int k, const std::string& out) {
  morvane::AnalyzeOptions options;
  options.profile = true;
  morvane::FileAnalysis analysis;
  if (morvane::AnalyzeFile(file, options, &analysis) != morvane::AnalyzeStatus::kOk || !analysis.profile ||
      k < 0 || static_cast<std::size_t>(k) >= analysis.plans.size()) {
    std::fprintf(stderr, "cannot analyse %s\n", file.c_str());
    return 1;
  }
  const morvane::HistogramPlan& plan = analysis.plans[static_cast<std::size_t>(k)];
  const morvane::Image image = morvane::DrawProfileImage(analysis.profile->entropy, analysis.profile->window,
                                                         analysis.size, plan.offset, plan.size);
  std::string bytes;
  if (!morvane::EncodeImage(image, morvane::ImageFormat::kBmp, 0, &bytes)) return 1;
  std::ofstream(out, std::ios::binary) << bytes;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "readout") return Readout();
  if (argc == 5 && std::string(argv[1]) == "profile") return Profile(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: viewer_probe readout | profile FILE K OUT.bmp\n");
  return 2;
}
