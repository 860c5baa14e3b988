#pragma once
// Windows as the shell sees them: found by label, driven through window operations.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace mivra::host {

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// What kind of native window a handle names. Only a Win32 handle can take DWM attributes.
enum class NativeHandleKind { None, Win32, X11 };
struct NativeHandle {
  NativeHandleKind kind = NativeHandleKind::None;
  std::uintptr_t value = 0;
  bool operator==(const NativeHandle&) const = default;
};

struct WindowOp {
  enum Kind : std::uint8_t {
    Show,
    Hide,
    Unminimize,
    Focus,
    SetAlwaysOnTop,
    SetLogicalSize,      // inner size: x = width, y = height
    SetLogicalPosition,  // outer top-left corner
    GetOuterPosition,    // physical pixels
    GetScaleFactor,
    IsVisible,
    SetClickThrough,
    BeginDrag,
    GetNativeHandle,
    SetMaximized,  // flag: maximize, or restore the size it had before
    Minimize,      // iconify: the window stays on the task bar
  };
  Kind kind = Show;
  double x = 0, y = 0;
  bool flag = false;

  static WindowOp show() { return {Show}; }
  static WindowOp hide() { return {Hide}; }
  static WindowOp unminimize() { return {Unminimize}; }
  static WindowOp focus() { return {Focus}; }
  static WindowOp set_always_on_top(bool on) { return {SetAlwaysOnTop, 0, 0, on}; }
  static WindowOp set_logical_size(double w, double h) { return {SetLogicalSize, w, h}; }
  static WindowOp set_logical_position(double x, double y) { return {SetLogicalPosition, x, y}; }
  static WindowOp get_outer_position() { return {GetOuterPosition}; }
  static WindowOp get_scale_factor() { return {GetScaleFactor}; }
  static WindowOp is_visible() { return {IsVisible}; }
  static WindowOp set_click_through(bool on) { return {SetClickThrough, 0, 0, on}; }
  static WindowOp begin_drag() { return {BeginDrag}; }
  static WindowOp get_native_handle() { return {GetNativeHandle}; }
  static WindowOp set_maximized(bool on) { return {SetMaximized, 0, 0, on}; }
  static WindowOp minimize() { return {Minimize}; }

  bool is_query() const {
    return kind == GetOuterPosition || kind == GetScaleFactor || kind == IsVisible ||
           kind == GetNativeHandle;
  }
  bool operator==(const WindowOp&) const = default;
};

std::string_view window_op_name(WindowOp::Kind kind);

// The value of a query: position, scale factor, visibility or native handle.
using WindowValue = std::variant<std::monostate, PhysicalPosition, double, bool, NativeHandle>;

struct PlatformError {
  enum Kind {
    EventLoopClosed,  // the loop no longer takes operations
    NoAnswer,         // a query was posted and got no answer
    Os,               // the window system refused; message says why
  };
  Kind kind = Os;
  std::string message;
  bool operator==(const PlatformError&) const = default;
};

// The text a page receives for a failed window operation.
std::string platform_error_text(const PlatformError& error);

using WindowOpResult = std::expected<WindowValue, PlatformError>;

struct WindowEvent {
  enum Kind {
    CloseRequested,
    Destroyed,
    Focused,
    Unfocused,
    Moved,
    Resized,
    // No notification area shows the program's tray icon any more (it was shown until now):
    // a window hidden to the tray has no way back through it. Sent to every window; the
    // program's own, not one that pages hear.
    TrayIconGone,
  };
  Kind kind = CloseRequested;
  // Set for CloseRequested: a listener that sets it keeps the window open.
  bool* prevent_close = nullptr;
  void cancel_close() const {
    if (prevent_close) *prevent_close = true;
  }
};

}  // namespace mivra::host
