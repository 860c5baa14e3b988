/*
 * Decodes error replies to plain text and passes a call's one answer to its receiver, through a
 * slot that copies of a channel share.
 */
#include "host/ipc.hpp"

#include "support/json_read.hpp"

namespace mivra::host {

std::string CommandReply::error_text() const {
  auto value = support::read_json(json);
  if (value && value->is_string()) return value->get<std::string>();
  return json;
}

ReplyChannel::ReplyChannel(Deliver deliver) : slot_(std::make_shared<Slot>()) {
  slot_->deliver = std::move(deliver);
}

bool ReplyChannel::answer(CommandReply reply) const {
  if (!slot_) return false;
  Deliver deliver;
  {
    std::lock_guard guard(slot_->lock);
    deliver = std::move(slot_->deliver);
    // A moved-from std::function has an unspecified value, so this null is what reliably marks the
    // slot answered.
    slot_->deliver = nullptr;
  }
  if (!deliver) return false;
  deliver(std::move(reply));
  return true;
}

bool ReplyChannel::answered() const {
  if (!slot_) return true;
  std::lock_guard guard(slot_->lock);
  return !slot_->deliver;
}

}  // namespace mivra::host
