// Resource ids belong to the document that made them, and go with it.
#include "host/facilities/resources/resources.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "page_host.hpp"

namespace mivra::test {
namespace {

using host::CallingWebview;
using host::facilities::ResourceTable;
using nlohmann::json;

const json kPixel = {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}};

// A document of the headless backend: its window, and its frame ("" is the top document).
struct Doc {
  std::string window;
  std::string frame;
};

PageReply call(PageHost& host, const Doc& doc, const std::string& cmd,
               json payload = json::object()) {
  return host.call(doc.window, host::PageOrigin::local(), cmd, std::move(payload), doc.frame);
}

std::uint32_t make_image(PageHost& host, const Doc& doc) {
  auto made = call(host, doc, "plugin:image|new", kPixel);
  if (!made.ok) throw std::runtime_error(made.value.dump());
  return made.value.get<std::uint32_t>();
}

TEST(Resources, OnlyTheDocumentThatMadeAnIdUsesOrClosesIt) {
  PageHost host;
  const Doc top{"main", ""};
  const std::uint32_t rid = make_image(host, top);
  const json arg = {{"rid", rid}};
  const std::string invalid = "resource id " + std::to_string(rid) + " is invalid";
  struct Case {
    const char* why;
    Doc doc;
  } others[] = {
      {"another frame of the same web view", {"main", "ad"}},
      {"another web view", {"overlay", ""}},
      {"the same frame name in another web view", {"overlay", "ad"}},
  };
  for (const auto& c : others) {
    auto size = call(host, c.doc, "plugin:image|size", arg);
    EXPECT_FALSE(size.ok) << c.why;
    EXPECT_EQ(size.value, invalid) << c.why;
    auto closed = call(host, c.doc, "plugin:resources|close", arg);
    EXPECT_FALSE(closed.ok) << c.why;
    EXPECT_EQ(closed.value, invalid) << c.why;
  }
  EXPECT_TRUE(call(host, top, "plugin:image|size", arg).ok);
  EXPECT_TRUE(call(host, top, "plugin:resources|close", arg).ok);
  EXPECT_FALSE(call(host, top, "plugin:image|size", arg).ok);
  EXPECT_FALSE(call(host, top, "plugin:resources|close", arg).ok);
}

TEST(Resources, AnEndedDocumentsIdsAreGoneAndANewTopDocumentOrAClosedWindowEndsEveryFrames) {
  PageHost host;
  auto& table = host::facilities::resources_of(host.app());
  const Doc top{"main", ""}, frame{"main", "ad"}, other_frame{"main", "chat"},
      overlay{"overlay", ""};
  const std::uint32_t top_rid = make_image(host, top);
  const std::uint32_t frame_rid = make_image(host, frame);
  const std::uint32_t other_rid = make_image(host, other_frame);
  const std::uint32_t overlay_rid = make_image(host, overlay);
  ASSERT_EQ(table.size(), 4u);

  // The headless backend names the next document of a frame as it named the last, so a call
  // under the old name shows whether the id was let go.
  host.backend().end_frame("main", "ad");
  EXPECT_EQ(table.size(), 3u);
  EXPECT_FALSE(call(host, frame, "plugin:image|size", {{"rid", frame_rid}}).ok);
  EXPECT_TRUE(call(host, top, "plugin:image|size", {{"rid", top_rid}}).ok);
  EXPECT_TRUE(call(host, other_frame, "plugin:image|size", {{"rid", other_rid}}).ok);

  host.backend().load_document("main");
  EXPECT_EQ(table.size(), 1u);
  EXPECT_FALSE(call(host, top, "plugin:image|size", {{"rid", top_rid}}).ok);
  EXPECT_FALSE(call(host, other_frame, "plugin:image|size", {{"rid", other_rid}}).ok);
  EXPECT_TRUE(call(host, overlay, "plugin:image|size", {{"rid", overlay_rid}}).ok);

  // A window that is closed takes its documents' ids with it.
  host.backend().destroy_window("overlay");
  EXPECT_EQ(table.size(), 0u);

  // A page that keeps navigating, making an image each time, leaves nothing behind.
  for (int i = 0; i < 50; ++i) {
    make_image(host, top);
    make_image(host, frame);
    if (i % 2) host.backend().end_frame("main", "ad");
    host.backend().load_document("main");
  }
  EXPECT_EQ(table.size(), 0u);
}

struct Value {
  int payload = 0;
};

const CallingWebview kTop{"main", "main", ""}, kFrame{"main", "main", "f1"},
    kOtherFrame{"main", "main", "f2"}, kOverlay{"overlay", "overlay", ""};

TEST(ResourceTable, EndedDocumentsValuesAreLetGoWhileWorkThatHoldsOneKeepsIt) {
  ResourceTable table;
  std::map<const CallingWebview*, std::weak_ptr<Value>> kept;
  std::map<const CallingWebview*, std::uint32_t> rids;
  for (const auto* doc : {&kTop, &kFrame, &kOtherFrame, &kOverlay}) {
    auto value = std::make_shared<Value>(Value{7});
    kept[doc] = value;
    rids[doc] = table.add(*doc, std::move(value));
  }
  // Work under way (a download) holds the value of the frame that is about to end.
  auto in_use = table.get<Value>(rids[&kFrame], kFrame);
  ASSERT_TRUE(in_use);

  table.forget({"main", "f1"});
  EXPECT_FALSE(table.get<Value>(rids[&kFrame], kFrame));
  EXPECT_EQ(in_use->payload, 7) << "the work keeps its value whole";
  in_use.reset();
  EXPECT_TRUE(kept[&kFrame].expired()) << "the table let go of the ended frame's value";
  EXPECT_FALSE(kept[&kTop].expired());
  EXPECT_FALSE(kept[&kOtherFrame].expired());

  table.forget({"main", std::nullopt});
  EXPECT_TRUE(kept[&kTop].expired());
  EXPECT_TRUE(kept[&kOtherFrame].expired());
  EXPECT_FALSE(kept[&kOverlay].expired());
  EXPECT_EQ(table.get<Value>(rids[&kOverlay], kOverlay)->payload, 7);
  EXPECT_EQ(table.size(), 1u);
}

TEST(ResourceTable, APlaceIsFilledOnlyWhileItsDocumentLasts) {
  ResourceTable table;
  // Filled while the document lasts: the id is its own.
  auto place = table.reserve(kFrame);
  auto rid = place.fill(std::make_shared<Value>(Value{1}));
  ASSERT_TRUE(rid);
  EXPECT_EQ(table.get<Value>(*rid, kFrame)->payload, 1);
  EXPECT_FALSE(table.get<Value>(*rid, kOtherFrame));
  EXPECT_TRUE(table.close(*rid, kFrame));

  // The document ends while the work runs: the value it brings is not kept.
  auto late = table.reserve(kFrame);
  table.forget({"main", "f1"});
  auto value = std::make_shared<Value>(Value{2});
  std::weak_ptr<Value> watched = value;
  EXPECT_FALSE(late.fill(std::move(value)));
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(table.size(), 0u);

  // The work finds nothing to keep: the place goes with the work.
  {
    auto unused = table.reserve(kTop);
    auto copy = unused;
    EXPECT_EQ(table.size(), 1u);
  }
  EXPECT_EQ(table.size(), 0u);

  // A place that outlives its table fills nothing.
  std::optional<ResourceTable::Place> orphan;
  {
    ResourceTable gone;
    orphan = gone.reserve(kTop);
  }
  EXPECT_FALSE(orphan->fill(std::make_shared<Value>()));
}

}  // namespace
}  // namespace mivra::test
