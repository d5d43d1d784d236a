/*
 * Runs ChooseDisplay over a table of environment settings and checks whether a window can open,
 * which platform is named and how often the X server was probed. Both probes are plain functions
 * that answer from globals set before each call, so no display server is needed.
 */
#include "viewer/qt/application.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

int g_x_probes = 0;
bool g_x_answers = false;
bool g_wayland_plugin = false;

bool FakeXReachable() {
  ++g_x_probes;
  return g_x_answers;
}
bool FakeWaylandPlugin() { return g_wayland_plugin; }

TEST(ChooseDisplayTest, PicksAPlatformOnlyWhenAWindowCanOpen) {
  struct Case {
    const char* name;
    std::string qpa, display, wayland;
    bool x_answers, wayland_plugin;
    bool usable;
    std::string platform;
    int x_probes;
  };
  // With qpa set, platform stays empty even when usable. The first entry of its list settles the
  // probe: "vnc;xcb" makes none, "xcb:foo=1;offscreen" makes one.
  const Case cases[] = {
      {"nothing set", "", "", "", true, true, false, "", 0},
      {"X server answers", "", ":0", "", true, false, true, "xcb", 1},
      {"X server does not answer", "", ":7", "", false, true, false, "", 1},
      {"Wayland after a dead X", "", ":7", "wayland-0", false, true, true, "wayland", 1},
      {"Wayland without its plugin", "", "", "wayland-0", false, false, false, "", 0},
      {"offscreen asked for", "offscreen", "", "", false, false, true, "", 0},
      {"xcb asked for, no server", "xcb", ":0", "", false, false, false, "", 1},
      {"xcb with options and fallbacks", "xcb:foo=1;offscreen", ":0", "", true, false, true, "", 1},
      {"another plugin first", "vnc;xcb", "", "", false, false, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is shared by all cases, so each must start from zero.
    g_x_probes = 0;
    g_x_answers = c.x_answers;
    g_wayland_plugin = c.wayland_plugin;
    const DisplayChoice choice =
        ChooseDisplay({c.qpa, c.display, c.wayland, &FakeXReachable, &FakeWaylandPlugin});
    EXPECT_EQ(choice.usable, c.usable);
    EXPECT_EQ(choice.platform, c.platform);
    EXPECT_EQ(g_x_probes, c.x_probes);
    if (!c.usable) {
      EXPECT_EQ(choice.reason, "no display");
    }
  }
}

}  // namespace
}  // namespace morvane
