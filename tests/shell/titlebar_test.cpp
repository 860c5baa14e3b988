/*
 * Checks which colours are sent to the window manager for a title bar. RecordingDwm takes the
 * place of the system interface and keeps each call in order, and the tests compare that list
 * after colouring one window or running the start-up colouring. Both windows get made-up Win32
 * handles, 0x1001 for main and 0x2002 for the overlay, so a recorded call shows which window it
 * was for. Attribute 35 carries the caption colour and 36 the text colour.
 */
#include "commands/titlebar.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "shell/handlers.hpp"
#include "common/headless_app.hpp"

namespace mivra::commands {
namespace {

// One recorded call; the defaulted comparison lets whole lists be compared.
struct Call {
  std::uintptr_t hwnd;
  std::uint32_t attribute;
  host::dwm::ColorRef color;
  bool operator==(const Call&) const = default;
};

// Stands in for the Desktop Window Manager and records what it was asked to set.
class RecordingDwm : public host::dwm::Api {
 public:
  std::int32_t set_window_attribute(std::uintptr_t hwnd, std::uint32_t attribute, const void* value,
                                    std::uint32_t size) override {
    EXPECT_EQ(size, 4u);
    host::dwm::ColorRef color;
    // The value arrives as an untyped pointer, so its bytes are copied out after the size is
    // checked.
    std::memcpy(&color, value, sizeof color);
    calls.push_back({hwnd, attribute, color});
    // The failure code becomes negative as a signed number, which is how an HRESULT marks failure.
    return fail ? static_cast<std::int32_t>(0x80070057) : 0;
  }
  std::vector<Call> calls;
  bool fail = false;
};

class TitlebarTest : public ::testing::Test {
 protected:
  TitlebarTest() {
    t.window("main").native_handle = {host::NativeHandleKind::Win32, 0x1001};
    t.window("overlay").native_handle = {host::NativeHandleKind::Win32, 0x2002};
  }
  testing::HeadlessApp t;
  RecordingDwm dwm;
};

// Colours are packed with blue highest and red lowest: 10, 14, 19 is 0A, 0E, 13 in hex and becomes
// 0x130E0A. The text is dark on a bright caption and white otherwise, with the limit at a
// luminance of 0.55. For greys, 140/255 is about 0.549 and 141/255 about 0.553, one on each side.
TEST_F(TitlebarTest, CaptionTakesTheColourAndTextTheReadableOne) {
  struct Case {
    std::uint8_t r, g, b;
    host::dwm::ColorRef caption, text;
  };
  const Case cases[] = {
      {255, 255, 255, 0xFFFFFF, 0x140D09},  // white: dark text
      {0, 0, 0, 0x000000, 0xFFFFFF},        // black: white text
      {140, 140, 140, 0x8C8C8C, 0xFFFFFF},  // just under the threshold
      {141, 141, 141, 0x8D8D8D, 0x140D09},  // just over it
      {255, 0, 0, 0x0000FF, 0xFFFFFF},      // pure red
      {0, 255, 0, 0x00FF00, 0x140D09},      // pure green
      {0, 0, 255, 0xFF0000, 0xFFFFFF},      // pure blue
      {10, 14, 19, 0x130E0A, 0xFFFFFF},     // the start colour
  };
  for (const auto& c : cases) {
    dwm.calls.clear();
    set_titlebar_color(t.get("main"), c.r, c.g, c.b, dwm);
    EXPECT_EQ(dwm.calls, (std::vector<Call>{{0x1001, 35, c.caption}, {0x1001, 36, c.text}}))
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  EXPECT_LT(caption_luminance(140, 140, 140), 0.55f);
  EXPECT_GT(caption_luminance(141, 141, 141), 0.55f);
}

TEST_F(TitlebarTest, AppliesToTheCallingWindow) {
  set_titlebar_color(t.get("overlay"), 1, 2, 3, dwm);
  EXPECT_EQ(dwm.calls, (std::vector<Call>{{0x2002, 35, 0x030201}, {0x2002, 36, 0xFFFFFF}}));
}

TEST_F(TitlebarTest, AFailingAttributeCallIsIgnoredAndTheNextIsStillMade) {
  dwm.fail = true;
  set_titlebar_color(t.get("main"), 255, 255, 255, dwm);
  // Two calls mean that the text colour was still tried after the caption colour had been refused.
  EXPECT_EQ(dwm.calls.size(), 2u);
  dwm.calls.clear();
  apply_setup_titlebar_colors(t.app(), dwm);
  EXPECT_EQ(dwm.calls.size(), 2u);
}

TEST_F(TitlebarTest, NothingIsSetWithoutAWin32Handle) {
  // Three ways to have no usable handle follow: one of another window system, none at all, and,
  // further down, a query that fails although the window has a Win32 handle.
  t.window("main").native_handle = {host::NativeHandleKind::X11, 0x3c00007};
  t.window("overlay").native_handle = {host::NativeHandleKind::None, 0};
  set_titlebar_color(t.get("main"), 10, 14, 19, dwm);
  set_titlebar_color(t.get("overlay"), 10, 14, 19, dwm);
  apply_setup_titlebar_colors(t.app(), dwm);
  t.window("main").native_handle = {host::NativeHandleKind::Win32, 0x1001};
  t.backend().fail_op("main", host::WindowOp::GetNativeHandle,
                      {host::PlatformError::Os, "no handle"});
  set_titlebar_color(t.get("main"), 10, 14, 19, dwm);
  EXPECT_TRUE(dwm.calls.empty());
}

TEST_F(TitlebarTest, SetupGivesMainItsStartColours) {
  apply_setup_titlebar_colors(t.app(), dwm);
  // The overlay has a Win32 handle too, yet only main is coloured at setup.
  EXPECT_EQ(dwm.calls, (std::vector<Call>{{0x1001, 35, 0x130E0A}, {0x1001, 36, 0xFFFFFF}}));
  dwm.calls.clear();
  // With main gone, the start-up colouring has to do nothing rather than fail.
  t.backend().destroy_window("main");
  apply_setup_titlebar_colors(t.app(), dwm);
  EXPECT_TRUE(dwm.calls.empty());
}

// On this system the window manager's call is refused for every handle; setup goes on.
TEST_F(TitlebarTest, TheSystemCallIsHarmlessHere) {
  host::dwm::set_color(host::dwm::system_api(), {host::NativeHandleKind::Win32, 0x1001},
                       host::dwm::kCaptionColor, 0);
  EXPECT_TRUE(shell::setup_app(t.app()));
}

}  // namespace
}  // namespace mivra::commands
