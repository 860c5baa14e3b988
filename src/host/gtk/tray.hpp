#pragma once
// Tray icons in an XEmbed notification area. GtkStatusIcon is used because it reports left
// clicks, which a StatusNotifier indicator does not; the left click shows or hides "main".
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/tray.hpp"

namespace mivra::host::gtk {

struct TrayHooks {
  std::function<void(const TrayIconEvent&)> icon_event;
  std::function<void(const std::string& tray_id, const std::string& item_id)> menu_event;
  // No notification area embeds any of the icons any more, after one did.
  std::function<void()> area_gone;
};

class TrayIcons {
 public:
  explicit TrayIcons(TrayHooks hooks);
  ~TrayIcons();
  std::expected<void, std::string> add(const TrayIconDescription& description);
  // True while a notification area embeds one of the icons. GTK follows the area as it
  // appears and goes (XEmbed), so this is the present state.
  bool shown() const;

 private:
  struct Icon;
  void embedding_changed();
  TrayHooks hooks_;
  bool was_shown_ = false;
  std::vector<std::unique_ptr<Icon>> icons_;
};

}  // namespace mivra::host::gtk
