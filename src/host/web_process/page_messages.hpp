#pragma once
// What the host and the page bridge module in each web process tell each other, as the web
// engine's user messages. Both ends are built from this header.
namespace mivra::host::web_process {

// Module -> host, answered with kReply: one call of a document, as (the document's name, the
// address of its frame as the engine knows it, the call's text as UTF-8 bytes).
inline constexpr const char* kCall = "mivra.call";
inline constexpr const char* kCallType = "(ssay)";
// Host -> module: the reply's text, UTF-8 bytes.
inline constexpr const char* kReply = "mivra.reply";
inline constexpr const char* kReplyType = "ay";
// Module -> host, answered with the same name and a flag (b): whether a document at this
// address (s) may make any call at all in the page's window. Asked once for each document that
// calls, before its first call goes out; the module answers the calls of a document that may
// make none itself, as the host would, and sends the host nothing of them.
inline constexpr const char* kRights = "mivra.rights";
inline constexpr const char* kRightsType = "s";
inline constexpr const char* kRightsReplyType = "b";
// Module -> host, not answered: the document of that name (s) has gone away.
inline constexpr const char* kEnded = "mivra.ended";
// Host -> module, not answered: a text for the document of that name, as (name, UTF-8 bytes).
inline constexpr const char* kDeliver = "mivra.deliver";
inline constexpr const char* kDeliverType = "(say)";

// The module lies alone in this folder next to the program, under this file name.
inline constexpr const char* kModuleFolder = "web-process";
inline constexpr const char* kModuleFile = "mivra-page-bridge.so";

// Where the module leaves each document's send function for the host's first script, which
// takes it away before any page code runs.
inline constexpr const char* kSendGlobal = "__MIVRA_SEND__";

}  // namespace mivra::host::web_process
