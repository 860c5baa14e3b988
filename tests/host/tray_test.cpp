/*
 * Checks menu items, menus and tray icons from construction to the events they deliver. Items and
 * menus are validated when created, so those tests need no application. The icon tests share a
 * fixture whose builder records chosen items and clicks in vectors, while the headless backend
 * plays the user. Building an icon hands its handlers to the host, and a failed build must leave
 * nothing behind in either the backend or the host.
 */
#include "host/tray.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/test_app.hpp"
#include "host/app_state.hpp"

namespace mivra::host {
namespace {

TEST(Menu, ItemsAndMenusRefuseWhatCannotBeShownOrChosen) {
  auto item = MenuItem::create("quit", "Quitter", true, "Control+Q");
  ASSERT_TRUE(item);
  // The accelerator is parsed and written back in a normal form, so "Q" comes out as "KeyQ".
  EXPECT_EQ(item->accelerator->text(), "Control+KeyQ");
  EXPECT_FALSE(MenuItem::create("quit", "Quitter", true, std::nullopt)->accelerator);

  EXPECT_EQ(MenuItem::create("", "Quitter", true, std::nullopt).error(), "a menu item needs an id");
  // The trailing plus leaves nothing after it, which is reported as an empty part.
  EXPECT_EQ(MenuItem::create("quit", "Quitter", true, "Control+").error(),
            "invalid accelerator `Control+`: empty part");

  auto a = *MenuItem::create("a", "A", true, std::nullopt);
  auto b = *MenuItem::create("b", "B", false, std::nullopt);
  auto menu = Menu::create({a, b});
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->find("b")->text, "B");
  // Lookup goes by id and is case-sensitive: "B" is the text of item "b", not its id.
  EXPECT_EQ(menu->find("B"), nullptr);
  // Ids must be unique within a menu because a menu event identifies the chosen item by id alone.
  EXPECT_EQ(Menu::create({a, b, a}).error(), "two menu items have the id `a`");
}

class TrayTest : public ::testing::Test {
 protected:
  // The backend pointer is taken from the test application, so t_ has to be declared before
  // backend_ to be initialized first.
  TrayTest() : t_(testing::make_test_app({}, false)), backend_(t_.backend) {}
  const ApplicationHandle& handle() const { return t_.app; }

  TrayIconBuilder builder() {
    TrayIconBuilder b;
    // A valid image holds four bytes per pixel, so 2 by 2 pixels need 16 bytes.
    b.icon({std::vector<std::uint8_t>(16, 0xff), 2, 2})
        .menu(*Menu::create({*MenuItem::create("show", "Show", true, std::nullopt),
                             *MenuItem::create("off", "Off", false, std::nullopt)}))
        .tooltip("tip")
        .on_menu_event([this](const ApplicationHandle&, MenuEvent e) { chosen_.push_back(e.id); })
        .on_tray_icon_event([this](const TrayIcon& icon, TrayIconEvent e) {
          icon_events_.push_back(e);
          icon_ids_.push_back(icon.id());
        });
    return b;
  }

  testing::TestApp t_;
  headless::HeadlessBackend* backend_;
  std::vector<std::string> chosen_;
  std::vector<TrayIconEvent> icon_events_;
  std::vector<std::string> icon_ids_;
};

TEST_F(TrayTest, BuildShowsTheIconAndTheHostKeepsItsHandlers) {
  std::string id;
  {
    // The handle lives only in this block; the id is saved to address the icon afterwards.
    auto icon = builder().build(handle());
    ASSERT_TRUE(icon);
    id = icon->id();
  }
  auto shown = backend_->tray_icons();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, id);
  EXPECT_EQ(shown[0].image, (TrayImage{std::vector<std::uint8_t>(16, 0xff), 2, 2}));
  EXPECT_EQ(shown[0].tooltip, "tip");
  EXPECT_TRUE(shown[0].menu_on_left_click);
  EXPECT_EQ(shown[0].menu->items.size(), 2u);

  // The caller's handle is gone; the host still routes the icon's events.
  backend_->click_tray_icon(id, MouseButton::Right);
  // One click arrives as two events, the press and then the release, both with the same button.
  ASSERT_EQ(icon_events_.size(), 2u);
  EXPECT_EQ(icon_events_[0].button_state, MouseButtonState::Down);
  EXPECT_EQ(icon_events_[1].button_state, MouseButtonState::Up);
  EXPECT_EQ(icon_events_[1].button, MouseButton::Right);
  EXPECT_EQ(icon_ids_, (std::vector<std::string>{id, id}));
  EXPECT_EQ(backend_->tray_menu_openings(id), 1);
  backend_->click_tray_icon(id, MouseButton::Left);
  backend_->click_tray_icon(id, MouseButton::Middle);
  // The left click opens the menu a second time, after the right click above. The middle click
  // adds nothing, so the count stops at 2.
  EXPECT_EQ(backend_->tray_menu_openings(id), 2);

  EXPECT_TRUE(backend_->choose_menu_item(id, "show"));
  EXPECT_FALSE(backend_->choose_menu_item(id, "off"));   // disabled
  EXPECT_FALSE(backend_->choose_menu_item(id, "Show"));  // no such item
  // Only the accepted choice reached the handler; the disabled and the unknown item left no event.
  EXPECT_EQ(chosen_, std::vector<std::string>{"show"});
}

TEST_F(TrayTest, ARefusedOrUnusableIconIsAnErrorAndNothingIsKept) {
  auto bad = builder();
  // One byte short of the 16 that 2 by 2 pixels need.
  bad.icon({std::vector<std::uint8_t>(15), 2, 2});
  EXPECT_EQ(bad.build(handle()).error(),
            "invalid tray icon image: 15 bytes for 2 by 2 RGBA pixels");
  auto empty = builder();
  empty.icon({});
  EXPECT_FALSE(empty.build(handle()));

  backend_->fail_tray_icon("no notification area on this display");
  // The backend's own message is passed on unchanged.
  EXPECT_EQ(builder().build(handle()).error(), "no notification area on this display");
  // Neither failures of validation nor the backend's refusal may leave an icon, so both the
  // backend's list and the host's are checked.
  EXPECT_TRUE(backend_->tray_icons().empty());
  EXPECT_TRUE(handle().state()->tray_icons.empty());

  std::expected<TrayIcon, std::string> off_loop = std::unexpected("");
  // The build runs on a thread other than the loop's. Joining before the result is read keeps the
  // two threads from touching it at once.
  std::thread([&] { off_loop = builder().build(handle()); }).join();
  EXPECT_EQ(off_loop.error(), "a tray icon is built on the event loop's thread");
}

}  // namespace
}  // namespace mivra::host
