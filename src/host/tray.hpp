#pragma once
// Notification-area (tray) icons: what the backend shows, what it reports back, and the
// builder with which the application makes one. The host keeps every icon it built, with
// its handlers, until the program ends.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/menu.hpp"

namespace mivra::host {

class AppState;
class ApplicationHandle;

// Straight (not premultiplied) RGBA pixels, row by row.
struct TrayImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  bool operator==(const TrayImage&) const = default;
};

// What the backend shows for one icon.
struct TrayIconDescription {
  std::string id;
  TrayImage image;
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
  // The menu opens on the release of a right click, and with this also of a left click.
  bool menu_on_left_click = true;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayPoint {
  double x = 0, y = 0;  // physical pixels
};
struct TrayRect {
  TrayPoint position;
  double width = 0, height = 0;
};

// The pointer over a tray icon. button and button_state are meaningful for clicks only.
struct TrayIconEvent {
  enum Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Click;
  std::string id;
  TrayPoint position;
  TrayRect rect;
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;
};

// A built tray icon. Holds no native resource; the host keeps the icon itself.
class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<AppState> app, std::string id)
      : app_(std::move(app)), id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  ApplicationHandle app() const;

 private:
  std::shared_ptr<AppState> app_;
  std::string id_;
};

using TrayIconHandler = std::function<void(const TrayIcon&, TrayIconEvent)>;
using MenuEventHandler = std::function<void(const ApplicationHandle&, MenuEvent)>;

// An icon that the host keeps, with its handlers.
struct TrayIconEntry {
  std::string id;
  MenuEventHandler on_menu_event;
  TrayIconHandler on_icon_event;
};

class TrayIconBuilder {
 public:
  TrayIconBuilder& icon(TrayImage image);
  TrayIconBuilder& menu(Menu menu);
  TrayIconBuilder& tooltip(std::string text);
  TrayIconBuilder& on_menu_event(MenuEventHandler handler);
  TrayIconBuilder& on_tray_icon_event(TrayIconHandler handler);
  // Shows the icon through the backend and hands it to the host; uses the builder up. Made
  // on the loop's thread; fails for an icon without a usable image, or when the backend
  // cannot show it.
  std::expected<TrayIcon, std::string> build(const ApplicationHandle& app);

 private:
  TrayIconDescription description_;
  TrayIconEntry entry_;
};

}  // namespace mivra::host
